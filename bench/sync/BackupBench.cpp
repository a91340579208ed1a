// Backup export of a generated library (default 2,000 clips of mixed sizes,
// about 2 GB of incompressible media) against `zip -0 -r` plus `openssl dgst
// -sha256` (which uses the processor's SHA instructions)
// over the same files, both with a warm page cache; and the export's peak RSS.
//
//   kovi_bench_sync_backup [--clips N] [--mb TOTAL] [--rounds R] [--keep DIR]
#include "sync/DataExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>

using namespace kovi::sync;

namespace {

// The kernel's high-water mark of this process's resident memory, in KiB, or -1 when it cannot be
// read. It does not fall when memory is freed, so a figure for one stretch of work needs
// resetPeakRss() before it.
qint64 vmHwmKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

void resetPeakRss()
{
    // Writing 5 here sets the high-water mark back to the present resident size, so memory used
    // earlier and since freed no longer counts.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Sizes in a mix of photos, screenshots and short videos, scaled to the total.
QList<qint64> fileSizes(int clips, qint64 totalBytes)
{
    QList<qint64> sizes;
    qint64 sum = 0;
    for (int i = 0; i < clips; ++i) {
        // Every ten clips hold six of 0.4 MB, three of 1.5 MB and one of 8 MB, 14.9 MB in all
        // before scaling.
        const int kind = i % 10;
        const qint64 s = kind < 6 ? 400'000 : kind < 9 ? 1'500'000 : 8'000'000;
        sizes << s;
        sum += s;
    }
    // Multiplying before dividing keeps the precision of whole numbers. With 2,000 clips and 2,000
    // MB the sum is 2,980 MB, so 400,000 bytes become 268,456. Rounding down loses less than a
    // byte per clip, and with no clips the loop does not run, so nothing is divided by zero.
    for (qint64& s : sizes)
        s = s * totalBytes / sum;
    return sizes;
}

QStringList makeLibrary(const QString& root, int clips, qint64 totalBytes)
{
    QStringList paths;
    const QList<qint64> sizes = fileSizes(clips, totalBytes);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < clips; ++i) {
        // The remainder 9 is the same clip that fileSizes() makes largest, so the big files are
        // the ones named .mov.
        const QString path = root + QStringLiteral("/%1.%2").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                                                                 i % 10 == 9 ? QStringLiteral("mov") : QStringLiteral("jpg"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // Fresh random bytes for each block keep the media incompressible and without repeats. The
        // last write is cut to what is left: 5,369,127 bytes take five full blocks and one of
        // 126,247.
        for (qint64 left = sizes[i]; left > 0; left -= block.size()) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            f.write(block.constData(), std::min<qint64>(left, block.size()));
        }
        paths << path;
    }
    return paths;
}

double runCommand(const QString& folder, const QString& shell)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setWorkingDirectory(folder);
    // A shell is needed because the commands use wildcards, redirection and &&; its own start is
    // part of the time returned.
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), shell});
    // No time limit, since a large library can take longer than QProcess's default of 30 seconds.
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "command failed: %s\n%s\n", qPrintable(shell), p.readAllStandardError().constData());
    return t.elapsed() / 1000.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int clips = 2000;
    qint64 megabytes = 2000;
    int rounds = 3;
    const QStringList args = app.arguments();
    // Options are read as pairs of name and value, so a last name without a value is ignored.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--clips"))
            clips = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--mb"))
            megabytes = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
    }
    QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("kovi-bench-backup-XXXXXX")));
    // The three folders are siblings, so that neither the export's work files nor the baseline's
    // output land among the media that the shell commands pick up with "." and "*".
    const QString library = dir.filePath(QStringLiteral("library"));
    const QString work = dir.filePath(QStringLiteral("work"));
    const QString baseline = dir.filePath(QStringLiteral("baseline"));
    QDir().mkpath(library);
    QDir().mkpath(work);
    QDir().mkpath(baseline);
    std::printf("generating %d clips, %lld MB…\n", clips, megabytes);
    DataExport::Records records;
    records.assets = makeLibrary(library, clips, megabytes * 1'000'000);
    for (const QString& path : records.assets) {
        DataExport::ClipRecord r;
        // A new identifier, unrelated to the one in the file's name; fileName is what ties the
        // record to its file.
        r.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        r.fileName = QFileInfo(path).fileName();
        r.title = QStringLiteral("Generated clip");
        r.tags = {QStringLiteral("bench")};
        records.records << r;
    }
    // Warm the page cache for both sides alike.
    runCommand(library, QStringLiteral("cat * > /dev/null"));

    // Starting values far above any real time, so the first round replaces them.
    double bestOurs = 1e9, bestTheirs = 1e9;
    qint64 peak = 0;
    for (int round = 0; round < rounds; ++round) {
        DataExport::BackupOptions options;
        options.storageRoot = library;
        options.workFolder = work;
        // Before the timer, so that each round's peak is that of the export and the reset is not
        // timed. The baseline's tools run in processes of their own and do not count towards it.
        resetPeakRss();
        QElapsedTimer t;
        t.start();
        const auto zip = DataExport::exportBackup(records, options);
        const double ours = t.elapsed() / 1000.0;
        peak = std::max(peak, vmHwmKiB());
        if (!zip.ok()) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(zip.error().description()));
            return 1;
        }
        // Each round's archive is about as large as the library, so it is deleted before the next
        // one is made.
        QFile::remove(zip.value().path);
        // An export that left clips out did less work than the baseline, so its time could not be
        // compared.
        if (!zip.value().skipped.isEmpty()) {
            std::fprintf(stderr, "export left out %lld clips\n", qint64(zip.value().skipped.size()));
            return 1;
        }
        // The steps run one after the other and are timed together, the deletion included. The
        // archive has to go because zip would otherwise update the existing one in the next round
        // instead of writing it anew.
        const double theirs = runCommand(library, QStringLiteral("zip -0 -r -q %1/base.zip . && openssl dgst -sha256 -r * > %1/sums && rm %1/base.zip")
                                                      .arg(baseline));
        std::printf("round %d: backup %.2f s, zip -0 -r + openssl dgst -sha256 %.2f s (%.2fx)\n", round + 1, ours, theirs, ours / theirs);
        bestOurs = std::min(bestOurs, ours);
        bestTheirs = std::min(bestTheirs, theirs);
    }
    // The ratio is between the two best times, which may come from different rounds. The rate uses
    // the megabytes asked for: 2,000 MB in 2.5 s prints 800 MB/s. The goal is only printed;
    // missing it does not change the exit status.
    std::printf("best: backup %.2f s (%.0f MB/s), baseline %.2f s, ratio %.2fx (goal <= 1.20x); peak RSS %lld MiB\n", bestOurs,
                megabytes / bestOurs, bestTheirs, bestOurs / bestTheirs, peak / 1024);
    return 0;
}
