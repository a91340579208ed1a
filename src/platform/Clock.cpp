/*
 * Runs one-shot callbacks from Qt's event loop or, in the manual form, from inside advance(). Both
 * forms hold pending timers in a map under rising ids. An entry leaves the map before its callback
 * runs, so the callback may schedule or cancel others.
 */
#include "Clock.h"

#include <QTimer>

#include <algorithm>
#include <limits>

namespace kovi {

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

quint64 SystemClock::singleShot(qint64 ms, QObject* context, std::function<void()> fn)
{
    // A given context owns the timer, so destroying the context drops the pending callback too.
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    const quint64 id = m_next++;
    m_timers[id] = timer;
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fn = std::move(fn)] {
        m_timers.erase(id);
        timer->deleteLater();
        fn();
    });
    timer->start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
    return id;
}

void SystemClock::cancel(quint64 id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    // Null once the context has deleted its timer; only the map entry is left.
    if (it->second)
        it->second->deleteLater();
    m_timers.erase(it);
}

ManualClock::ManualClock(QDateTime start) : m_now(std::move(start)) {}

QDateTime ManualClock::now() const
{
    QMutexLocker lock(&m_nowMutex);
    return m_now;
}

void ManualClock::setNow(const QDateTime& moment)
{
    QMutexLocker lock(&m_nowMutex);
    m_now = moment;
}

quint64 ManualClock::singleShot(qint64 ms, QObject* context, std::function<void()> fn)
{
    const quint64 id = m_next++;
    m_timers[id] = Timer{now().addMSecs(ms), context, context != nullptr, std::move(fn)};
    return id;
}

void ManualClock::cancel(quint64 id) { m_timers.erase(id); }

void ManualClock::advance(qint64 ms)
{
    const QDateTime target = now().addMSecs(ms);
    for (;;) {
        // The earliest timer due by the target, in order of scheduling on ties.
        auto best = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            if (it->second.due <= target && (best == m_timers.end() || it->second.due < best->second.due))
                best = it;
        }
        if (best == m_timers.end())
            break;
        // Time moves to the due moment before the callback runs: in advance(100), a timer due at
        // 30 that schedules another 50 later sees that one run at 80.
        Timer t = std::move(best->second);
        m_timers.erase(best);
        if (t.due > now())
            setNow(t.due);
        // A null context means gone only if one was given.
        if (!t.hasContext || t.context)
            t.fn();
    }
    setNow(target);
}

} // namespace kovi
