// An untouched library window: once its start-up work has ended, how much
// of a core the real `kovi` uses over a minute in which nothing happens (its
// CPU time read from /proc), with its resident memory beside it, under
// software rendering and under the default (GPU) renderer. The floor beside
// each is a minimal Qt Quick Controls window open over the same minute.
// Run it under Xvfb with QT_QPA_PLATFORM=xcb; offscreen works for a smoke run.
//
//   kovi_bench_at_rest ROOT [--seconds 60] [--settle 300] [--kovi PATH]
//
// ROOT is a library made by kovi_make_library (an empty folder gives an empty
// library). Kovi first opens it once until its start-up work has ended (the
// search cache written, thumbnails filled in, analyses resumed), with a
// private settings file that the timed launches keep, as a person's next
// launch finds it. A launch has settled when it used under 2 % of a core for
// three seconds in a row (at most --settle seconds). Goal: at most 1 % of a
// core. Fails when a window was not shown or a process ended early, and
// when a timed launch logs one-time work again (a thumbnail migration or
// repair that had run, analyses resumed that the first launch finished).
#include "support/KoviProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cstdio>

using namespace kovi;

namespace {

// Waits until the process has used under 2 % of a core for three seconds in
// a row, or maxSeconds have passed; the seconds it took (-1: never settled).
// What it prints meanwhile is read, so that it never waits on a full pipe.
double settle(bench::KoviProcess& process, double maxSeconds)
{
    QElapsedTimer waited;
    waited.start();
    int quiet = 0;
    double before = bench::processCpuSeconds(process.pid());
    while (waited.elapsed() < maxSeconds * 1000) {
        process.readMarks(1000, [] { return false; });
        const double now = bench::processCpuSeconds(process.pid());
        if (now < 0)
            return -1;
        quiet = now - before < 0.02 ? quiet + 1 : 0;
        before = now;
        if (quiet >= 3)
            return waited.elapsed() / 1000.0;
    }
    return -1;
}

// The log lines of start-up work that a launch after the first must not repeat.
QList<QByteArray> repeatedWork(const QList<QByteArray>& log)
{
    static const char* const kinds[] = {"thumb migration", "resuming analysis", "synced preview", "backfill filled",
                                        "fat asset"};
    QList<QByteArray> out;
    for (const QByteArray& line : log)
        for (const char* kind : kinds)
            if (line.contains(kind))
                out.append(line);
    return out;
}

struct AtRest {
    bool ok = false;
    QList<QByteArray> repeated; // one-time work the launch did again
    double settledAfter = -1; // seconds, -1: never
    double coreShare = 0;     // % of one core
    double residentMiB = 0;
};

// Opens the window, waits for it to settle, then measures `seconds` of rest.
AtRest measure(const QString& executable, const QString& root, const bench::PrivateProfile& profile,
               const std::map<QString, QString>& env, double seconds, double settleSeconds)
{
    AtRest out;
    bench::KoviProcess process(executable, root, profile, env);
    if (!process.start())
        return out;
    process.readMarks(60000, [&] { return process.has("first frame swapped"); });
    if (!process.has("first frame swapped"))
        return out;
    out.settledAfter = settle(process, settleSeconds);
    QElapsedTimer wall;
    const double before = bench::processCpuSeconds(process.pid());
    wall.start();
    // Reads what the process prints meanwhile, so that its pipe never fills.
    process.readMarks(int(seconds * 1000), [] { return false; });
    const double after = bench::processCpuSeconds(process.pid());
    const double elapsed = wall.elapsed() / 1000.0;
    out.residentMiB = bench::residentMiB(process.pid());
    out.ok = process.running() && before >= 0 && after >= 0 && elapsed > 0.5;
    out.repeated = repeatedWork(process.log());
    out.coreShare = out.ok ? 100 * (after - before) / elapsed : 0;
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: kovi_bench_at_rest ROOT [--seconds 60] [--settle 300] [--kovi PATH]\n");
        return 2;
    }
    const auto option = [&](const char* name, const QString& fallback) {
        const qsizetype at = args.indexOf(QString::fromLatin1(name));
        return at > 0 && at + 1 < args.size() ? args[at + 1] : fallback;
    };
    const QString root = QDir(args[1]).absolutePath();
    const double seconds = std::max(1.0, option("--seconds", QStringLiteral("60")).toDouble());
    const double settleSeconds = std::max(1.0, option("--settle", QStringLiteral("300")).toDouble());
    const QString executable = option("--kovi", QStringLiteral(KOVI_EXECUTABLE));
    QDir().mkpath(root);
    std::printf("%s at rest on %s, %.0f s each, platform %s\n", qPrintable(executable), qPrintable(root), seconds,
                qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? "default" : qgetenv("QT_QPA_PLATFORM").constData());

    // The first launch does the library's one-time work (and keeps its markers in the profile).
    bench::PrivateProfile profile(false);
    {
        bench::KoviProcess first(executable, root, profile);
        if (!first.start())
            return 1;
        first.readMarks(60000, [&] { return first.has("first frame swapped"); });
        const double took = first.has("first frame swapped") ? settle(first, settleSeconds) : -1;
        if (took < 0)
            std::printf("first launch: did not settle within %.0f s\n", settleSeconds);
        else
            std::printf("first launch: start-up work ended %.1f s after the first frame\n", took);
        for (const QByteArray& line : repeatedWork(first.log()))
            std::printf("first launch: %s\n", line.constData());
    }

    const struct {
        const char* name;
        std::map<QString, QString> env;
    } renderers[] = {
        {"software rendering", {{QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software")}}},
        {"default rendering", {}},
    };
    bool failed = false;
    for (const auto& r : renderers) {
        const AtRest kovi = measure(executable, root, profile, r.env, seconds, settleSeconds);
        const AtRest floor = measure(QStringLiteral(KOVI_STARTUP_FLOOR), root, profile, r.env, seconds, settleSeconds);
        if (!kovi.ok || !floor.ok) {
            std::printf("FAILED (%s): %s showed no window or ended early\n", r.name, kovi.ok ? "the floor" : "kovi");
            failed = true;
            continue;
        }
        for (const QByteArray& line : kovi.repeated) {
            std::printf("FAILED (%s): one-time work done again: %s\n", r.name, line.constData());
            failed = true;
        }
        std::printf("%s: kovi %.2f %% of a core over %.0f s (settled %s), resident %.0f MiB; "
                    "the floor (a minimal Qt Quick Controls window) %.2f %%, resident %.0f MiB (goal: kovi <= 1 %%)\n",
                    r.name, kovi.coreShare, seconds,
                    kovi.settledAfter < 0 ? "never"
                                          : qPrintable(QStringLiteral("%1 s after the first frame").arg(kovi.settledAfter, 0, 'f', 1)),
                    kovi.residentMiB, floor.coreShare, floor.residentMiB);
    }
    return failed ? 1 : 0;
}
