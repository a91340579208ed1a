/*
 * Gathers wall time since process start, process CPU time and one chosen thread's CPU time into a
 * stamp, all in milliseconds. The constructor picks the thread, and now() reads that clock from
 * whichever thread calls it.
 */
#include "StartupClock.h"

#include <QFile>
#include <QList>
#include <cstdio>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kovi::window {

namespace {

double msOf(clockid_t clock)
{
    timespec t{};
    if (clock_gettime(clock, &t) != 0)
        return -1;
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

} // namespace

StartupClock::StartupClock()
{
    // The id names the constructing thread wherever it is read later; the fallback id means the
    // thread that reads it.
    if (pthread_getcpuclockid(pthread_self(), &m_guiThreadClock) != 0)
        m_guiThreadClock = CLOCK_THREAD_CPUTIME_ID;
}

StartupStamp StartupClock::now() const { return {msSinceProcessStart(), processCpuMs(), msOf(m_guiThreadClock)}; }

double StartupClock::msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // The list starts at field 3, so field 22 has index 19.
    const double startTicks = fields.value(19).toDouble(); // field 22: start time in clock ticks after boot
    const double now = uptime.readAll().split(' ').value(0).toDouble();
    // Both times count from boot: uptime 500 s and start tick 49900 at 100 ticks a second give
    // 1000 ms.
    return (now - startTicks / double(sysconf(_SC_CLK_TCK))) * 1000;
}

double StartupClock::processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Seconds and microseconds are summed apart: 1 s and 250000 µs give 1250 ms.
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double StartupClock::threadCpuMs() { return msOf(CLOCK_THREAD_CPUTIME_ID); }

void StartupClock::print(const QByteArray& phase, const StartupStamp& stamp)
{
    std::fprintf(stderr, "kovi start-up: %s at %.0f ms (CPU time %.0f ms) GUI thread %.0f ms\n", phase.constData(),
                 stamp.ms, stamp.cpuMs, stamp.guiCpuMs);
}

} // namespace kovi::window
