// The real `kovi` executable from process start to its first painted window
// (its first swapped frame; then the grid's cards, or an empty library's
// empty state, when the library window is what opened), as a person starts
// it: each round starts a fresh process on the library with
// KOVI_STARTUP_TRACE=1, reads its start-up marks from stderr and ends it.
// Each round also starts the floor, a minimal Qt Quick Controls window of the
// same size timed the same way, so that the ratio holds on a busy machine.
// Run it under Xvfb with QT_QPA_PLATFORM=xcb; offscreen works for a smoke run.
//
//   kovi_bench_startup ROOT [--rounds N] [--first-run] [--kovi PATH]
//
// Kovi starts as for a person who has been through the first run (the
// library window opens), or with --first-run as on a first launch.
// ROOT is a library made by kovi_make_library (an empty folder gives an empty
// library). The process gets a private settings file and runtime folder, so
// it never meets a Kovi already running. A library without its search cache
// file is first opened once until Kovi has written it, as a person's second
// launch finds it. Fails when a round shows no window.
// --kovi runs another build of the executable (a before/after comparison in
// the same minute); the default is the one built with this benchmark.
#include "support/KoviProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <map>

using namespace kovi;

namespace {

struct Round {
    std::map<QByteArray, std::pair<double, double>> marks; // phase -> (ms since start, CPU ms)
    bool painted = false; // the first frame of the first window
    bool grid = false;    // the library window's grid (or empty state) too
};

// library: Kovi itself, which goes on to paint the grid; else the floor.
Round runOnce(const QString& executable, const QString& root, bool firstRun, bool library)
{
    bench::PrivateProfile profile(firstRun);
    bench::KoviProcess kovi(executable, root, profile);
    Round round;
    if (!kovi.start()) {
        std::fprintf(stderr, "could not start %s\n", qPrintable(executable));
        return round;
    }
    // After the first frame, a little longer for the grid when the library window is what opened.
    kovi.readMarks(60000, [&] { return kovi.has("first frame swapped"); });
    if (library && kovi.has("first frame swapped"))
        kovi.readMarks(5000, [&] { return kovi.has("grid painted"); });
    kovi.end();
    round.marks = kovi.marks();
    round.painted = kovi.has("first frame swapped");
    round.grid = kovi.has("grid painted");
    return round;
}

// Opens the library once until Kovi has written its search cache file, so
// that the timed rounds read it as every launch after the first does.
void writeSearchCache(const QString& executable, const QString& root)
{
    const QString cache = QDir(root).filePath(QStringLiteral("SearchIndex.cache"));
    if (QFile::exists(cache))
        return;
    bench::PrivateProfile profile(false);
    bench::KoviProcess kovi(executable, root, profile);
    QElapsedTimer took;
    took.start();
    if (!kovi.start())
        return;
    kovi.readMarks(180000, [&] { return QFile::exists(cache); });
    // The file is renamed into place whole; give the writer a moment to finish its fsync.
    kovi.readMarks(500, [] { return false; });
    kovi.end();
    std::printf("search cache %s after %.1f s of a first launch\n", QFile::exists(cache) ? "written" : "NOT written",
                took.elapsed() / 1000.0);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: kovi_bench_startup ROOT [--rounds N] [--first-run] [--kovi PATH]\n");
        return 2;
    }
    const QString root = QDir(args[1]).absolutePath();
    const qsizetype at = args.indexOf(QStringLiteral("--rounds"));
    const int rounds = at > 0 && at + 1 < args.size() ? std::max(1, args[at + 1].toInt()) : 5;
    const bool firstRun = args.contains(QStringLiteral("--first-run"));
    const qsizetype kovi = args.indexOf(QStringLiteral("--kovi"));
    const QString executable = kovi > 0 && kovi + 1 < args.size() ? args[kovi + 1] : QStringLiteral(KOVI_EXECUTABLE);
    QDir().mkpath(root);
    std::printf("%s start-up on %s (%s), %d rounds, platform %s\n", qPrintable(executable), qPrintable(root),
                firstRun ? "first run" : "returning person", rounds,
                qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? "default" : qgetenv("QT_QPA_PLATFORM").constData());
    if (!firstRun)
        writeSearchCache(executable, root);
    std::map<QByteArray, std::vector<double>> ms, cpu;
    std::vector<double> floor, floorCpu;
    for (int r = 0; r < rounds; ++r) {
        const Round base = runOnce(QStringLiteral(KOVI_STARTUP_FLOOR), root, firstRun, false);
        if (base.painted) {
            floor.push_back(base.marks.at("first frame swapped").first);
            floorCpu.push_back(base.marks.at("first frame swapped").second);
        }
        const Round round = runOnce(executable, root, firstRun, true);
        if (!round.painted) {
            std::printf("FAILED: round %d showed no painted window within 60 s\n", r + 1);
            return 1;
        }
        const auto& first = round.marks.at("first frame swapped");
        std::printf("  round %d: first painted window %.0f ms after the process started (CPU %.0f ms)%s; floor %s\n",
                    r + 1, first.first, first.second,
                    round.grid ? qPrintable(QStringLiteral("; grid painted %1 ms").arg(round.marks.at("grid painted").first, 0, 'f', 0))
                               : "; no library grid (first run's window)",
                    base.painted ? qPrintable(QStringLiteral("%1 ms (CPU %2 ms)").arg(floor.back(), 0, 'f', 0).arg(floorCpu.back(), 0, 'f', 0))
                                 : "showed no window");
        for (const auto& [phase, value] : round.marks) {
            ms[phase].push_back(value.first);
            cpu[phase].push_back(value.second);
        }
    }
    std::printf("medians, ms after the process started (process CPU ms):");
    std::vector<std::pair<double, QByteArray>> order;
    for (const auto& [phase, values] : ms)
        order.push_back({median(values), phase});
    std::sort(order.begin(), order.end());
    for (const auto& [value, phase] : order)
        std::printf(" %s %.0f (%.0f);", phase.constData(), value, median(cpu[phase]));
    const double painted = median(ms["first frame swapped"]);
    if (floor.empty()) {
        std::printf("\nFAILED: the floor (a minimal Qt Quick Controls window) showed no window\n");
        return 1;
    }
    std::printf("\nfirst painted window: median %.0f ms; the floor, a minimal Qt Quick Controls window: median %.0f ms; "
                "ratio %.2f (goal <= 1.2 with an empty library, <= 1000 ms with 100,000 clips); CPU until then "
                "%.0f ms against the floor's %.0f ms (ratio %.2f)\n",
                painted, median(floor), painted / median(floor), median(cpu["first frame swapped"]), median(floorCpu),
                median(cpu["first frame swapped"]) / median(floorCpu));
    return 0;
}
