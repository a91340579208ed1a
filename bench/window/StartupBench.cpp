// The real `kovi` executable from process start to its first painted window
// (its first swapped frame; then the grid's cards, or an empty library's
// empty state, when the library window is what opened), as a person starts
// it: each round starts a fresh process on the library with
// KOVI_STARTUP_TRACE=1, reads its start-up marks from stderr and ends it.
// Run it under Xvfb with QT_QPA_PLATFORM=xcb; offscreen works for a smoke run.
//
//   kovi_bench_startup ROOT [--rounds N] [--first-run] [--kovi PATH]
//
// Kovi starts as for a person who has been through the first run (the
// library window opens), or with --first-run as on a first launch.
// ROOT is a library made by kovi_make_library (an empty folder gives an empty
// library). The process gets a private settings file and runtime folder, so
// it never meets a Kovi already running. Fails when a round shows no window.
// --kovi runs another build of the executable (a before/after comparison in
// the same minute); the default is the one built with this benchmark.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>

namespace {

struct Round {
    std::map<QByteArray, std::pair<double, double>> marks; // phase -> (ms since start, CPU ms)
    bool painted = false; // the first frame of the first window
    bool grid = false;    // the library window's grid (or empty state) too
};

Round runOnce(const QString& executable, const QString& root, const QString& privateDir, bool firstRun)
{
    // A person who has been through the first run opens the library window.
    QFile defaults(privateDir + QStringLiteral("/defaults.json"));
    if (defaults.open(QIODevice::WriteOnly))
        defaults.write(firstRun ? "{}" : "{\"hasOnboardedV1\":true}");
    defaults.close();
    Round round;
    QProcess kovi;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOVI_STORAGE_ROOT"), root);
    env.insert(QStringLiteral("KOVI_DEFAULTS_FILE"), privateDir + QStringLiteral("/defaults.json"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), privateDir + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("KOVI_STARTUP_TRACE"), QStringLiteral("1"));
    kovi.setProcessEnvironment(env);
    kovi.setProgram(executable);
    kovi.setProcessChannelMode(QProcess::SeparateChannels);
    kovi.start();
    if (!kovi.waitForStarted(10000)) {
        std::fprintf(stderr, "could not start %s\n", qPrintable(executable));
        return round;
    }
    static const QRegularExpression line(QStringLiteral("^kovi start-up: (.+) at (\\d+) ms \\(CPU time (\\d+) ms\\)"));
    QByteArray pending;
    QElapsedTimer waited;
    waited.start();
    // After the first frame, a little longer for the grid when the library window is what opened.
    QElapsedTimer sincePainted;
    while (!round.grid && waited.elapsed() < 60000 && kovi.state() == QProcess::Running
           && !(round.painted && sincePainted.elapsed() > 5000)) {
        kovi.waitForReadyRead(200);
        pending += kovi.readAllStandardError();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray text = pending.left(end);
            pending.remove(0, end + 1);
            const auto m = line.match(QString::fromUtf8(text));
            if (!m.hasMatch())
                continue;
            const QByteArray phase = m.captured(1).toUtf8();
            round.marks[phase] = {m.captured(2).toDouble(), m.captured(3).toDouble()};
            if (phase == "first frame swapped" && !round.painted) {
                round.painted = true;
                sincePainted.start();
            }
            round.grid = round.grid || phase == "grid painted";
        }
    }
    kovi.terminate();
    if (!kovi.waitForFinished(5000)) {
        kovi.kill();
        kovi.waitForFinished(5000);
    }
    return round;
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
    std::map<QByteArray, std::vector<double>> ms, cpu;
    for (int r = 0; r < rounds; ++r) {
        QTemporaryDir privateDir;
        QDir().mkpath(privateDir.filePath(QStringLiteral("runtime")));
        QFile::setPermissions(privateDir.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const Round round = runOnce(executable, root, privateDir.path(), firstRun);
        if (!round.painted) {
            std::printf("FAILED: round %d showed no painted window within 60 s\n", r + 1);
            return 1;
        }
        const auto& first = round.marks.at("first frame swapped");
        std::printf("  round %d: first painted window %.0f ms after the process started (CPU %.0f ms)%s\n", r + 1,
                    first.first, first.second,
                    round.grid ? qPrintable(QStringLiteral("; grid painted %1 ms").arg(round.marks.at("grid painted").first, 0, 'f', 0))
                               : "; no library grid (first run's window)");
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
    std::printf("\nfirst painted window: median %.0f ms (goal <= 500 ms with an empty library, <= 1000 ms with "
                "100,000 clips, on a quiet machine)\n",
                median(ms["first frame swapped"]));
    return 0;
}
