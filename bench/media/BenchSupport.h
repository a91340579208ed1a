#pragma once
// Helpers shared by the media benchmarks.
#include <QString>
#include <QStringList>

namespace kovi::bench {

// Runs a program with arguments; false when it fails.
bool run(const QString& program, const QStringList& args, QString* output = nullptr);
// Peak resident memory of this process in KiB (VmHWM), and a reset of it.
qint64 peakRssKiB();
qint64 currentRssKiB();
void resetPeakRss();
// Reads every file once so both contenders start with a warm page cache.
void warmUp(const QStringList& files);
QString median(QList<double> values, double* out);
// Processor time (user and system) of this process and of its waited-for
// children, in seconds: a signal that holds on a busy machine.
double cpuSeconds();
double childrenCpuSeconds();

} // namespace kovi::bench
