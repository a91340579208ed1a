#pragma once
// What the X server shows of a window, watched from a thread of its own: a
// few rows and columns of the window's pixels are read every two
// milliseconds and the time of each read that differs from the one before
// is kept. It sees the frames a person sees (those presented, not only those
// drawn), so a stretch in which the window swapped frames that were all
// alike, or none, shows as a long gap between changes.
#include <QElapsedTimer>
#include <QMutex>
#include <QRect>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace kovi::bench {

class ScreenChanges {
public:
    // Watches `area` of the X window `window` (both in the window's pixels),
    // stamping changes on `clock`. Does nothing where no X display answers.
    ScreenChanges(quint32 window, QRect area, const QElapsedTimer& clock) : m_window(window), m_area(area), m_clock(clock)
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return;
        }
        m_thread = std::thread([this] { run(); });
    }
    ~ScreenChanges()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    bool watching() const { return m_connection != nullptr; }

    // The times (ns on the clock) at which what was shown changed, from `ns` on.
    std::vector<qint64> changesSince(qint64 ns)
    {
        QMutexLocker lock(&m_mutex);
        std::vector<qint64> out;
        for (qint64 at : m_changes)
            if (at >= ns)
                out.push_back(at);
        return out;
    }

private:
    // Eight rows and eight columns across the area, hashed together.
    std::uint64_t read()
    {
        std::uint64_t hash = 1469598103934665603ull;
        auto strip = [&](int x, int y, int w, int h) {
            auto cookie = xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, std::int16_t(x),
                                        std::int16_t(y), std::uint16_t(w), std::uint16_t(h), ~0u);
            xcb_get_image_reply_t* reply = xcb_get_image_reply(m_connection, cookie, nullptr);
            if (!reply)
                return;
            const std::uint8_t* data = xcb_get_image_data(reply);
            const int length = xcb_get_image_data_length(reply);
            for (int i = 0; i < length; ++i)
                hash = (hash ^ data[i]) * 1099511628211ull;
            free(reply);
        };
        for (int i = 1; i <= 8; ++i) {
            strip(m_area.x(), m_area.y() + m_area.height() * i / 9, m_area.width(), 1);
            strip(m_area.x() + m_area.width() * i / 9, m_area.y(), 1, m_area.height());
        }
        return hash;
    }
    void run()
    {
        std::uint64_t last = read();
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::uint64_t now = read();
            if (now == last)
                continue;
            last = now;
            const qint64 at = m_clock.nsecsElapsed();
            QMutexLocker lock(&m_mutex);
            m_changes.push_back(at);
        }
    }

    xcb_connection_t* m_connection = nullptr;
    const quint32 m_window;
    const QRect m_area;
    const QElapsedTimer& m_clock;
    std::atomic<bool> m_stop{false};
    QMutex m_mutex;
    std::vector<qint64> m_changes;
    std::thread m_thread;
};

} // namespace kovi::bench
