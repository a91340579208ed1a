#pragma once
// Plays an animated GIF: frames are decoded off the GUI thread, downsampled
// to at most maxPixel on the long side and within a budget of decoded bytes
// (64 MiB in cover mode, 192 MiB in fit mode); the view only switches
// between decoded frames. Files that are not animated, too large for the
// budget or unreadable show nothing, so the picture underneath stays. The
// frames turn only while the view is on screen (OnScreen).
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QThreadPool>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace kovi::window {

namespace gif {
inline constexpr qint64 kCoverBudget = 67'108'864;
inline constexpr qint64 kFitBudget = 201'326'592;

// The long side frames are decoded at: the estimate of n frames of W × H at
// min(maxPixel, long side) is scaled to the budget; never below 64.
int decodeLongSide(int frames, double width, double height, int maxPixel, qint64 budget);

struct Decoded {
    std::vector<QImage> frames;
    std::vector<double> delays; // seconds, at least 0.02 each
};
// Decodes every frame; nothing for fewer than 2 frames, a decode over the
// budget, or cancellation (checked before each frame).
std::optional<Decoded> decode(const QString& path, int maxPixel, qint64 budget, const std::atomic<bool>& cancelled);
// Start of each frame as a fraction of the whole duration (max(0.02, Σ delays)).
std::vector<double> keyTimes(const std::vector<double>& delays);
} // namespace gif

class GifAnimationView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY changed)
    Q_PROPERTY(bool fill READ fill WRITE setFill NOTIFY changed)
    Q_PROPERTY(int maxPixel READ maxPixel WRITE setMaxPixel NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
public:
    explicit GifAnimationView(QQuickItem* parent = nullptr);
    ~GifAnimationView() override;

    QString source() const { return m_source; }
    void setSource(const QString& source); // a path or a file URL
    bool fill() const { return m_fill; }
    void setFill(bool f);
    int maxPixel() const { return m_maxPixel; }
    void setMaxPixel(int m);
    bool playing() const { return !m_frames.empty(); }
    // Whether the frames are turning: only while the view is on screen.
    bool animating() const { return m_timer.isActive(); }

    void paint(QPainter* painter) override;

signals:
    void changed();
    void playingChanged();

protected:
    void componentComplete() override;

private:
    struct Request {
        QString source;
        int maxPixel;
        qint64 budget;
        bool operator==(const Request&) const = default;
    };
    void configure();
    void cancel();
    void showFrame(size_t index);

    QString m_source;
    bool m_fill = true;
    int m_maxPixel = 900;
    std::optional<Request> m_request;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    std::vector<QImage> m_frames;
    std::vector<double> m_delays;
    size_t m_current = 0;
    QTimer m_timer;
    QThreadPool m_pool;
};

} // namespace kovi::window
