#pragma once
// Hands finished card pictures on to their image items at a bounded rate: at
// most a budget of pixels per interval (about a frame). Each picture handed
// on becomes a texture uploaded on the thread that draws, so a burst of them
// (the first screenful, the cards made again after the list lands, pictures
// answered from the cache while scrolling fast) would make one long frame;
// paced, they spread over the next frames. A picture larger than the budget
// goes alone in an interval of its own. Lives on the GUI thread; submit and
// refill are called there.
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>

namespace kovi::window {

class PicturePacer final : public QObject {
    Q_OBJECT
public:
    PicturePacer(qint64 pixelsPerInterval, int intervalMs, QObject* parent = nullptr);

    // Runs release now when the interval's budget has room for pixels (and
    // nothing waits before it), else when a later interval has. release
    // returns false when its picture is no longer wanted (its request was
    // cancelled meanwhile): it then takes nothing from the budget.
    void submit(qint64 pixels, std::function<bool()> release);

    // Starts the next interval: a whole budget, and the waiting pictures it covers.
    void refill();

    int waiting() const { return int(m_queue.size()); }

private:
    struct Pending {
        qint64 pixels;
        std::function<bool()> release;
    };
    bool fits(qint64 pixels) const { return pixels <= m_left || m_left == m_budget; }

    const qint64 m_budget;
    qint64 m_left;
    std::deque<Pending> m_queue;
    QTimer m_timer; // a child: it moves with the pacer to the GUI thread
};

} // namespace kovi::window
