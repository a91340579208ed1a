#pragma once
// The clocks of the start-up marks, and the one line each mark prints on
// stderr ("kovi start-up: <phase> at N ms (CPU time N ms) GUI thread N ms"),
// which the start-up benchmarks read from Kovi and from their floor alike.
// Needs only Qt Core, so that the benchmark's floor can build it on its own.
#include <QByteArray>
#include <time.h>

namespace kovi::window {

struct StartupStamp {
    double ms = 0;        // since the process started (-1 when unknown)
    double cpuMs = 0;     // the process's CPU time until then, every thread
    double guiCpuMs = 0;  // the GUI thread's CPU time until then
};

class StartupClock {
public:
    // Made on the GUI thread, whose CPU time the stamps then carry.
    StartupClock();
    // Safe on any thread: the render thread stamps the frames it swaps.
    StartupStamp now() const;

    // Milliseconds from the process's start (the kernel's start time, so
    // loading the libraries counts) to now.
    static double msSinceProcessStart();
    // The process's CPU time so far (user and system, every thread).
    static double processCpuMs();
    // The calling thread's CPU time so far.
    static double threadCpuMs();
    static void print(const QByteArray& phase, const StartupStamp& stamp);

private:
    clockid_t m_guiThreadClock;
};

} // namespace kovi::window
