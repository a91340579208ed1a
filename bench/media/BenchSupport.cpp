/*
 * Runs child programs and reads the system's own accounts of memory and processor time, so that a
 * benchmark can take a figure before and after some work and report the difference. Memory comes
 * from /proc/self/status, processor time from getrusage. Nothing is kept here between calls.
 */
#include "BenchSupport.h"

#include <QFile>
#include <QProcess>
#include <algorithm>
#include <sys/resource.h>

namespace kovi::bench {

bool run(const QString& program, const QStringList& args, QString* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // Waits without a time limit; also false when the program could not be started.
    if (!p.waitForFinished(-1))
        return false;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

static qint64 statusField(const char* name)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(name)) {
            // "VmHWM:   1234 kB" becomes three parts, and the second is the number.
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() >= 2)
                return parts[1].toLongLong();
        }
    }
    return -1;
}

qint64 peakRssKiB() { return statusField("VmHWM:"); }
qint64 currentRssKiB() { return statusField("VmRSS:"); }

void resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    // If this cannot be opened, the old peak simply stays.
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

void warmUp(const QStringList& files)
{
    for (const QString& path : files) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            while (!f.read(1 << 20).isEmpty()) {
            }
    }
}

QString median(QList<double> values, double* out)
{
    std::sort(values.begin(), values.end());
    // Four values give the third smallest, with no averaging; an empty list gives 0.
    const double m = values.isEmpty() ? 0 : values[values.size() / 2];
    if (out)
        *out = m;
    return QString::number(m, 'f', 3);
}

static double seconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

double cpuSeconds() { return seconds(RUSAGE_SELF); }
double childrenCpuSeconds() { return seconds(RUSAGE_CHILDREN); }

} // namespace kovi::bench
