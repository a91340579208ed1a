#pragma once
// Three measures of how long the GUI thread is kept from running: the longest
// gap between the runs of a 1 ms heartbeat timer (what a person sees, but it
// also counts time the thread waited for a CPU on a busy machine), the same
// gap less the time the thread sat runnable in the kernel's run queue (the
// stall of the product's own making: its work and its waits on locks and
// disks), and the longest CPU time the thread spent handling one event (the
// product's own work, independent of other load). Make the application through
// MeteredApplication<QGuiApplication> (or another application class) so that
// every event passes the meter.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>
#include <atomic>
#include <cstdlib>
#include <poll.h>
#include <thread>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace kovi::bench {

inline qint64 threadCpuNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The nanoseconds the thread behind fd (its /proc/thread-self/schedstat,
// opened on that thread) has spent runnable but waiting for a processor; 0
// when unknown.
inline qint64 runQueueWaitNanoseconds(int fd)
{
    char buffer[96];
    const ssize_t n = fd >= 0 ? ::pread(fd, buffer, sizeof buffer - 1, 0) : -1;
    if (n <= 0)
        return 0;
    buffer[n] = '\0';
    char* end = nullptr;
    std::strtoll(buffer, &end, 10); // time on a processor
    return std::strtoll(end, nullptr, 10);
}

// The control for a busy machine: a thread of the same process that does
// nothing but wake every millisecond, measured like the GUI thread's
// heartbeat. The longest gaps it sees are what the machine alone does to a
// thread that does no work; a GUI thread stall near them is not the product's.
class IdleThreadProbe {
public:
    IdleThreadProbe()
        : m_thread([this] {
              const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
              qint64 last = nowNs(), lastWaited = runQueueWaitNanoseconds(fd);
              while (!m_stop) {
                  ::poll(nullptr, 0, 1);
                  const qint64 now = nowNs(), waited = runQueueWaitNanoseconds(fd);
                  m_longestGap = std::max<qint64>(m_longestGap, now - last);
                  m_longestOwnGap = std::max<qint64>(m_longestOwnGap, now - last - (waited - lastWaited));
                  last = now;
                  lastWaited = waited;
              }
              if (fd >= 0)
                  ::close(fd);
          })
    {
    }
    ~IdleThreadProbe()
    {
        m_stop = true;
        m_thread.join();
    }
    double longestGapMs() const { return m_longestGap / 1e6; }
    double longestOwnGapMs() const { return m_longestOwnGap / 1e6; }

private:
    static qint64 nowNs()
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_longestGap{0};
    std::atomic<qint64> m_longestOwnGap{0};
    std::thread m_thread;
};

template <typename App>
class MeteredApplication : public App {
public:
    using App::App;

    ~MeteredApplication() override
    {
        if (m_schedstat >= 0)
            ::close(m_schedstat);
    }

    bool notify(QObject* receiver, QEvent* event) override
    {
        // Events of other threads pass through untouched: the meter's state
        // belongs to the GUI thread.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            return App::notify(receiver, event);
        if (m_depth++ > 0 || !m_metering) {
            const bool handled = App::notify(receiver, event);
            --m_depth;
            return handled;
        }
        const qint64 start = threadCpuNanoseconds();
        const QEvent::Type type = event->type();
        const char* className = receiver ? receiver->metaObject()->className() : "";
        const qint64 wallStart = m_wall.nsecsElapsed();
        const bool handled = App::notify(receiver, event);
        const qint64 wall = m_wall.nsecsElapsed() - wallStart;
        // On a virtual machine the thread's CPU clock can jump ahead by more
        // than the time that passed (a processor taken away by the host is
        // still counted as running); no event uses more of its thread than
        // the time it took.
        const qint64 spent = std::min(threadCpuNanoseconds() - start, wall);
        if (m_printGaps) {
            if (wall > 2'000'000 && m_gapEvents.size() < 64)
                m_gapEvents.push_back(QByteArray::number(wallStart / 1e6, 'f', 1) + " ms: type " + QByteArray::number(int(type))
                                      + " to a " + className + ", " + QByteArray::number(wall / 1e6, 'f', 1) + " ms ("
                                      + QByteArray::number(spent / 1e6, 'f', 1) + " ms CPU)");
        }
        if (spent > m_longestEventCpu) {
            m_longestEventCpu = spent;
            m_longestEventType = type;
            m_longestEventReceiver = className;
        }
        --m_depth;
        return handled;
    }

    // Starts both measures from zero.
    void resetMeters()
    {
        m_metering = true;
        m_longestEventCpu = 0;
        m_longestEventType = QEvent::None;
        m_longestEventReceiver = "";
        m_longestGap = 0;
        m_longestOwnGap = 0;
        if (!m_heart.isActive()) {
            m_schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
            m_heart.setInterval(1);
            QObject::connect(&m_heart, &QTimer::timeout, [this] {
                const qint64 now = m_wall.nsecsElapsed();
                const qint64 waited = runQueueWaitNanoseconds(m_schedstat);
                m_longestGap = std::max(m_longestGap, now - m_last);
                if (m_printGaps && now - m_last > 16'000'000) {
                    std::fprintf(stderr, "heartbeat gap of %.1f ms from %.1f ms:", (now - m_last) / 1e6, m_last / 1e6);
                    for (const QByteArray& e : m_gapEvents)
                        std::fprintf(stderr, " [%s]", e.constData());
                    std::fprintf(stderr, "\n");
                }
                m_gapEvents.clear();
                m_longestOwnGap = std::max(m_longestOwnGap, now - m_last - (waited - m_lastWaited));
                m_last = now;
                m_lastWaited = waited;
            });
            m_wall.start();
            m_heart.start();
        }
        m_last = m_wall.nsecsElapsed();
        m_lastWaited = runQueueWaitNanoseconds(m_schedstat);
    }

    double longestHeartbeatGapMs() const { return m_longestGap / 1e6; }
    // The longest gap less the time the GUI thread waited for a processor in
    // it (equal to the gap on an idle machine; -1 where the kernel keeps no
    // run-queue times).
    double longestOwnStallMs() const { return m_schedstat >= 0 ? m_longestOwnGap / 1e6 : -1.0; }
    double longestEventCpuMs() const { return m_longestEventCpu / 1e6; }
    // What the longest event was: its type (QEvent::Type) and the class of its receiver.
    int longestEventType() const { return int(m_longestEventType); }
    const char* longestEventReceiver() const { return m_longestEventReceiver; }

private:
    int m_depth = 0;
    bool m_metering = false;
    qint64 m_longestEventCpu = 0;
    QEvent::Type m_longestEventType = QEvent::None;
    const char* m_longestEventReceiver = "";
    qint64 m_longestGap = 0;
    qint64 m_last = 0;
    qint64 m_longestOwnGap = 0;
    qint64 m_lastWaited = 0;
    int m_schedstat = -1;
    QElapsedTimer m_wall;
    QTimer m_heart;
    // KOVI_BENCH_GAPS=1: each heartbeat gap over 16 ms is printed on stderr
    // with the events of over 2 ms wall time that ran in it.
    const bool m_printGaps = qEnvironmentVariableIsSet("KOVI_BENCH_GAPS");
    std::vector<QByteArray> m_gapEvents;
};

} // namespace kovi::bench
