#include "PicturePacer.h"

#include <algorithm>

namespace kovi::window {

PicturePacer::PicturePacer(qint64 pixelsPerInterval, int intervalMs, QObject* parent)
    : QObject(parent), m_budget(std::max<qint64>(1, pixelsPerInterval)), m_left(m_budget), m_timer(this)
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &PicturePacer::refill);
}

void PicturePacer::submit(qint64 pixels, std::function<bool()> release)
{
    pixels = std::max<qint64>(0, pixels);
    if (m_queue.empty() && fits(pixels)) {
        if (release() && pixels > 0) {
            m_left = std::max<qint64>(0, m_left - pixels);
            if (!m_timer.isActive())
                m_timer.start(); // the budget comes back one interval after it was first spent
        }
        return;
    }
    m_queue.push_back({pixels, std::move(release)});
    if (!m_timer.isActive())
        m_timer.start();
}

void PicturePacer::refill()
{
    m_left = m_budget;
    // Taken off the queue before running: a release may submit again.
    while (!m_queue.empty() && fits(m_queue.front().pixels)) {
        Pending next = std::move(m_queue.front());
        m_queue.pop_front();
        if (next.release())
            m_left = std::max<qint64>(0, m_left - next.pixels);
    }
    if (m_queue.empty() && m_left == m_budget)
        m_timer.stop(); // idle: the next picture goes at once
}

} // namespace kovi::window
