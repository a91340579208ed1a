// Quitting the real `kovi` with a long job under way: the executable on a
// library of its own (private KOVI_STORAGE_ROOT, settings file and runtime
// folder under a temporary folder), its window on a private Xvfb display,
// one job running, and the time from the Ctrl+Q a person presses (xdotool,
// into the focused library window) to the end of the process. The jobs: an
// import of the photos (`kovi add`, as "Open with Kovi" hands them over),
// their analysis, the CLIP vector backfill with the label vectors once the
// model is there, and a first sync round to a folder target
// (KOVI_SYNC_TARGET=file://…) that sends a library of clips with their
// previews and card images. The floor is the same quit with nothing
// running. Kovi's window needs a display that takes keys from another
// program, which the offscreen platform is not, and Kovi offers no other
// way to quit it.
//
// Ctrl+Q comes once the job is seen under way in what it writes: some of
// the clips saved, analysed or given a vector and not all of them, or a
// change log on the target and the round not ended. After each quit the
// library goes through `kovi check-library`: what was saved must be whole.
//
//   kovi_bench_quit [--files 200] [--sync-clips 5000] [--rounds 5] [--only import,sync,…]
//
// Goal at the 95th percentile: at most 1.2 s with the CLIP backfill under
// way (its encodes stop between one image or prompt and the next), at most
// 2 s with any other job; each job's margin is printed and the benchmark
// exits 1 when one is over. Fails too when a job was not seen under way
// before the quit (nothing measured), when Kovi does not end by itself
// within a minute or ends with an error, or when the library check fails.
#include "media/ImageEncoders.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "support/ClipModelFixture.h"
#include "support/GoalMargin.h"
#include "support/KoviProcess.h"

#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>

using namespace kovi;

namespace {

enum class Job { none, import, analysis, backfill, sync };

// The names --only takes.
const char* jobKey(Job job)
{
    switch (job) {
    case Job::none: return "none";
    case Job::import: return "import";
    case Job::analysis: return "analysis";
    case Job::backfill: return "backfill";
    case Job::sync: return "sync";
    }
    return "";
}

const char* jobName(Job job)
{
    switch (job) {
    case Job::none: return "nothing running (floor)";
    case Job::import: return "an import of the photos";
    case Job::analysis: return "analysis of the photos";
    case Job::backfill: return "CLIP backfill and label vectors";
    case Job::sync: return "a first sync round";
    }
    return "";
}

constexpr int kQuitTimeoutMs = 60000;
constexpr int kJobTimeoutMs = 180000;

// A photo of the fixture with the images a saved clip keeps in the store.
struct Photo {
    QString path;
    QByteArray preview;
    QByteArray thumbnail;
};

// 2 MP photos with shapes and noise, so that decoders and encoders have work.
std::vector<Photo> makePhotos(const QString& folder, int count)
{
    QDir().mkpath(folder);
    std::vector<Photo> photos;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("%1/photo-%2.jpg").arg(folder).arg(i, 4, 10, QLatin1Char('0'));
        if (!QFile::exists(path)) {
            QRandomGenerator rng(quint32(i + 1));
            QImage image(1632, 1224, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(int(rng.bounded(360)), 180, 200));
            QPainter painter(&image);
            for (int s = 0; s < 30; ++s) {
                painter.setBrush(QColor::fromHsv(int(rng.bounded(360)), int(rng.bounded(256)), int(rng.bounded(256))));
                painter.drawEllipse(QPointF(rng.bounded(image.width()), rng.bounded(image.height())), rng.bounded(200.0),
                                    rng.bounded(200.0));
            }
            painter.setPen(Qt::black);
            painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 48));
            painter.drawText(QPointF(80, 200), QStringLiteral("Quarterly board %1").arg(i));
            painter.end();
            image.save(path, "JPEG", 88);
        }
        photos.push_back({path, media::makePreviewData(path).value_or(QByteArray()),
                          media::makeThumbnailData(path).value_or(QByteArray())});
    }
    return photos;
}

// The X server Kovi's windows go to, started with the benchmark.
class PrivateDisplay {
public:
    bool start()
    {
        m_server.setProgram(QStringLiteral("Xvfb"));
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_server.start();
        if (!m_server.waitForStarted(10000))
            return false;
        QDeadlineTimer deadline(20000);
        QByteArray out;
        while (!out.contains('\n') && !deadline.hasExpired() && m_server.state() == QProcess::Running) {
            m_server.waitForReadyRead(100);
            out += m_server.readAllStandardOutput();
        }
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (ok)
            m_name = QStringLiteral(":%1").arg(number);
        return ok;
    }
    ~PrivateDisplay()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
        m_server.waitForFinished(5000);
    }
    const QString& name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

// Runs a helper program (xdotool, `kovi add`) to its end; its output, or nothing when it failed.
std::optional<QByteArray> runTool(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                                  int timeoutMs = 30000)
{
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(program, args);
    if (!tool.waitForFinished(timeoutMs) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed: %s\n", qPrintable(program), qPrintable(args.join(QLatin1Char(' '))),
                     tool.readAllStandardError().constData());
        return std::nullopt;
    }
    return tool.readAllStandardOutput();
}

// Reads what Kovi has committed, through a read-only connection of its own.
class StoreReader {
public:
    explicit StoreReader(QString path) : m_path(std::move(path)) {}
    ~StoreReader() { sqlite3_close(m_db); }
    // The count a query gives; -1 while the store cannot be read.
    qint64 count(const char* query)
    {
        if (!m_db && sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(std::exchange(m_db, nullptr));
            return -1;
        }
        sqlite3_busy_timeout(m_db, 200);
        sqlite3_stmt* st = nullptr;
        qint64 n = -1;
        if (sqlite3_prepare_v2(m_db, query, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return n;
    }

private:
    QString m_path;
    sqlite3* m_db = nullptr;
};

int logFilesOn(const QString& target)
{
    int n = 0;
    QDirIterator it(target + QStringLiteral("/devices"), {QStringLiteral("*.changeset")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

bool libraryIsSound(const QString& storage)
{
    QProcess check;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOVI_STORAGE_ROOT"), storage);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    check.setProcessEnvironment(env);
    check.start(QStringLiteral(KOVI_EXECUTABLE), {QStringLiteral("check-library")});
    if (!check.waitForFinished(120000) || check.exitCode() != 0) {
        std::fprintf(stderr, "kovi check-library: %s%s\n", check.readAllStandardOutput().constData(),
                     check.readAllStandardError().constData());
        return false;
    }
    return true;
}

// Clips saved earlier, their files in the library and their images in the
// store: for the analysis not yet analysed, for the backfill tagged without
// the model and with no vector yet, for the sync round analysed.
bool prepareLibrary(const QString& storage, Job job, const std::vector<Photo>& photos, int clips)
{
    auto defaults = Defaults::inMemory();
    SystemClock clock;
    store::PersistenceController persistence({storage, {}, {}}, *defaults, clock);
    if (!persistence.open().ok())
        return false;
    os::Context& ctx = persistence.mainContext();
    for (int i = 0; i < clips; ++i) {
        const Photo& photo = photos[size_t(i) % photos.size()];
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".jpeg");
        // A file of its own for each clip, sharing the photo's bytes.
        const QString file = QDir(storage).filePath(name);
        if (::link(QFile::encodeName(photo.path).constData(), QFile::encodeName(file).constData()) != 0
            && !QFile::copy(photo.path, file))
            return false;
        auto* clip = ctx.insert<store::Clip>();
        clip->setId(QUuid::createUuid());
        clip->setCreatedAt(QDateTime::currentDateTimeUtc().addSecs(-i));
        clip->setKind(store::ClipKind::Image);
        clip->setTitle(QStringLiteral("Photo %1").arg(i));
        clip->setFileName(name);
        clip->setPreviewData(photo.preview);
        auto* asset = ctx.insert<store::ClipAsset>();
        asset->setImageData(photo.thumbnail);
        clip->setAsset(asset);
        if (job != Job::analysis)
            clip->setTaggedBy(QStringLiteral("vision"));
    }
    return ctx.save().ok();
}

struct Quit {
    double ms = 0;
    QString underWay; // what the job had done when Ctrl+Q came
    bool endedFirst = false; // no quit timed: the job ended before it could come
};

// One round: a fresh library, Kovi started on it, the job, Ctrl+Q, the end.
// A job that ended before the quit could come answers endedFirst.
std::optional<Quit> quitOnce(Job job, const std::vector<Photo>& photos, int syncClips, const QString& weights,
                             const QString& display)
{
    QTemporaryDir dir;
    const QString storage = dir.filePath(QStringLiteral("library"));
    const QString target = dir.filePath(QStringLiteral("target"));
    QDir().mkpath(storage);
    QDir().mkpath(target);
    const int total = job == Job::sync ? syncClips : int(photos.size());
    if (job != Job::none && job != Job::import && !prepareLibrary(storage, job, photos, total))
        return std::nullopt;
    if (job == Job::backfill && !bench::installClipModel(storage, weights))
        return std::nullopt;

    bench::PrivateProfile profile(false);
    QJsonObject settings{{QStringLiteral("hasOnboardedV1"), true}};
    if (job == Job::sync)
        settings.insert(QStringLiteral("iCloudSyncEnabled"), true);
    {
        QFile file(profile.settingsFile());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return std::nullopt;
        file.write(QJsonDocument(settings).toJson());
    }
    std::map<QString, QString> env{
        {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
        {QStringLiteral("DISPLAY"), display},
        // No session bus: Kovi must not meet the person's own Kovi or desktop there.
        {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:")},
        // What Kovi says it does (for a round that fails).
        {QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kovi.*.info=true")},
        // The CLIP model is never fetched from the internet into a round's library.
        {QStringLiteral("KOVI_MODEL_ORIGIN"), QStringLiteral("https://127.0.0.1:1")},
    };
    if (job == Job::sync)
        env[QStringLiteral("KOVI_SYNC_TARGET")] = QUrl::fromLocalFile(target).toString();
    QProcessEnvironment tools = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : env)
        tools.insert(name, value);
    tools.insert(QStringLiteral("KOVI_STORAGE_ROOT"), storage);
    tools.insert(QStringLiteral("KOVI_DEFAULTS_FILE"), profile.settingsFile());
    tools.insert(QStringLiteral("XDG_RUNTIME_DIR"), profile.runtimeDir());

    bench::KoviProcess kovi(QStringLiteral(KOVI_EXECUTABLE), storage, profile, env);
    if (!kovi.start())
        return std::nullopt;
    kovi.readMarks(60000, [&] { return kovi.has("first frame swapped"); });
    if (!kovi.has("first frame swapped")) {
        std::fprintf(stderr, "%s: the library window did not show\n", jobName(job));
        return std::nullopt;
    }
    // The library window takes the keys, as when a person clicked into it.
    const auto windows = runTool(QStringLiteral("xdotool"),
                                 {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--all"),
                                  QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--pid"), QString::number(kovi.pid()), QStringLiteral("--name"),
                                  QStringLiteral("^Kovi$")},
                                 tools);
    if (!windows || windows->trimmed().isEmpty())
        return std::nullopt;
    const QString window = QString::fromLatin1(windows->trimmed().split('\n').first());
    if (!runTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}, tools))
        return std::nullopt;

    // `kovi add` answers once its imports have ended, so it runs beside the
    // measurement; the quit cuts its imports short and it then exits too.
    QProcess adder;
    if (job == Job::import) {
        QStringList args{QStringLiteral("add")};
        for (const Photo& photo : photos)
            args << photo.path;
        adder.setProcessEnvironment(tools);
        adder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        adder.start(QStringLiteral(KOVI_EXECUTABLE), args);
        if (!adder.waitForStarted(10000)) {
            std::fprintf(stderr, "kovi add did not start: %s\n", qPrintable(adder.errorString()));
            return std::nullopt;
        }
    }

    // Waits until the job is seen under way: what it wrote (or, for the
    // backfill, whose first writes wait for the label vectors, what it said
    // it began) shows it started, and it has not ended.
    StoreReader reader(QDir(storage).filePath(QStringLiteral("ClipModel.sqlite")));
    const auto said = [&](const char* text) {
        return std::any_of(kovi.log().begin(), kovi.log().end(), [&](const QByteArray& line) { return line.contains(text); });
    };
    struct Progress {
        qint64 done = 0;
        bool started = false;
        bool ended = false;
    };
    const auto progress = [&]() -> Progress {
        switch (job) {
        case Job::none: return {0, true, false};
        case Job::import: {
            const qint64 n = reader.count("SELECT COUNT(*) FROM Clip");
            return {n, n > 0, n >= total};
        }
        case Job::analysis: {
            const qint64 n = reader.count("SELECT COUNT(*) FROM Clip WHERE taggedBy IS NOT NULL");
            return {n, n > 0, n >= total};
        }
        case Job::backfill: {
            const qint64 n = reader.count("SELECT COUNT(*) FROM Clip WHERE clipEmbedding IS NOT NULL");
            return {n, n > 0 || said("adding CLIP vectors"), n >= total};
        }
        case Job::sync: {
            const qint64 logs = logFilesOn(target);
            return {logs, logs > 0, QFile::exists(target + QStringLiteral("/changed.json"))};
        }
        }
        return {};
    };
    QElapsedTimer waited;
    waited.start();
    Progress seen;
    while (!(seen = progress()).started && !seen.ended && waited.elapsed() < kJobTimeoutMs && kovi.running())
        kovi.readMarks(20, [] { return false; });
    // The floor waits as long as a job takes to be seen, about; the backfill's
    // encoders are at work a moment after it began.
    if (job == Job::none || (job == Job::backfill && seen.done == 0)) {
        kovi.readMarks(job == Job::none ? 1000 : 500, [] { return false; });
        seen = progress();
    }
    if (!seen.started || seen.ended || !kovi.running()) {
        std::fprintf(stderr, "%s: %s before the quit; Kovi's log:\n", jobName(job),
                     !kovi.running() ? "Kovi ended" : seen.ended ? "the job had already ended" : "not seen under way");
        for (const QByteArray& line : kovi.log())
            std::fprintf(stderr, "  %s\n", line.constData());
        if (seen.ended && kovi.running())
            return Quit{0, {}, true};
        return std::nullopt;
    }
    Quit quit;
    if (job == Job::sync)
        quit.underWay = QStringLiteral("%1 change log(s) sent of a round of %2 clips").arg(seen.done).arg(total);
    else if (job != Job::none)
        quit.underWay = QStringLiteral("%1 of %2 clips").arg(seen.done).arg(total);

    QElapsedTimer timer;
    timer.start();
    if (!runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+q")},
                 tools))
        return std::nullopt;
    if (!kovi.waitForCleanExit(kQuitTimeoutMs)) {
        std::fprintf(stderr, "%s: Kovi %s\n", jobName(job),
                     kovi.running() ? "did not end within a minute of Ctrl+Q"
                                    : qPrintable(QStringLiteral("ended with an error (%1)").arg(kovi.howItEnded())));
        for (const QByteArray& line : kovi.log())
            std::fprintf(stderr, "  %s\n", line.constData());
        return std::nullopt;
    }
    quit.ms = double(timer.nsecsElapsed()) / 1e6;
    if (adder.state() != QProcess::NotRunning && !adder.waitForFinished(10000)) {
        std::fprintf(stderr, "%s: kovi add did not end after Kovi quit\n", jobName(job));
        return std::nullopt;
    }
    if (!libraryIsSound(storage))
        return std::nullopt;
    return quit;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv)
{
    // The photos' images are made here without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"files", "photos in the library or the import", "count", "200"});
    parser.addOption({"sync-clips", "clips the sync round sends (the photos again and again)", "count", "5000"});
    parser.addOption({"rounds", "quits per job", "count", "5"});
    parser.addOption({"only", "only these jobs: none, import, analysis, backfill, sync (comma-separated)", "jobs"});
    parser.process(app);
    const int files = std::max(1, parser.value("files").toInt());
    const int syncClips = std::max(1, parser.value("sync-clips").toInt());
    const int rounds = std::max(1, parser.value("rounds").toInt());
    const QStringList only = parser.value("only").split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const char* tool : {"Xvfb", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::fprintf(stderr, "%s is missing (scripts/install-deps installs it)\n", tool);
            return 1;
        }

    const QString fixtures = QDir::tempPath() + QStringLiteral("/kovi-bench-quit");
    std::fprintf(stderr, "making %d photos…\n", files);
    const std::vector<Photo> photos = makePhotos(fixtures + QStringLiteral("/photos-%1").arg(files), files);
    const QString weights = bench::randomClipCheckpoint(fixtures);
    if (weights.isEmpty())
        return 1;
    PrivateDisplay display;
    if (!display.start()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }

    std::printf("Quitting the kovi executable with Ctrl+Q while a job runs: %d photos (2 MP), a sync round of %d clips, "
                "%d rounds each; from the key to the end of the process\n",
                files, syncClips, rounds);
    bool met = true;
    for (const Job job : {Job::none, Job::import, Job::analysis, Job::backfill, Job::sync}) {
        if (!only.isEmpty() && !only.contains(QLatin1String(jobKey(job))))
            continue;
        std::vector<double> ms;
        QString underWay;
        int roundClips = syncClips;
        std::vector<Photo> roundPhotos = photos;
        for (int r = 0; r < rounds; ++r) {
            auto quit = quitOnce(job, roundPhotos, roundClips, weights, display.name());
            // A fast machine can finish a small job before the quit comes:
            // the round is run again with twice the work, a few times.
            for (int tries = 1; quit && quit->endedFirst && tries < 4; ++tries) {
                if (job == Job::sync) {
                    roundClips *= 2;
                    std::fprintf(stderr, "%s: again with %d clips\n", jobName(job), roundClips);
                } else {
                    const int count = int(roundPhotos.size()) * 2;
                    std::fprintf(stderr, "%s: again with %d photos\n", jobName(job), count);
                    roundPhotos = makePhotos(fixtures + QStringLiteral("/photos-%1").arg(count), count);
                }
                quit = quitOnce(job, roundPhotos, roundClips, weights, display.name());
            }
            if (!quit || quit->endedFirst) {
                std::fprintf(stderr, "%s: nothing measured\n", jobName(job));
                return 1;
            }
            ms.push_back(quit->ms);
            underWay = quit->underWay;
        }
        const double p95 = percentile(ms, 0.95);
        const double goalMs = job == Job::backfill ? 1200 : 2000;
        met = met && (job == Job::none || p95 <= goalMs);
        std::printf("  %-32s quit p50 %6.0f ms, p95 %6.0f ms, longest %6.0f ms", jobName(job), percentile(ms, 0.5), p95,
                    *std::max_element(ms.begin(), ms.end()));
        if (job != Job::none)
            std::printf("  (goal p95 <= %.0f ms: %s)", goalMs, bench::goalMargin(p95, goalMs).constData());
        std::printf("\n");
        if (!underWay.isEmpty())
            std::printf("  %-32s under way at the last quit: %s\n", "", qPrintable(underWay));
    }
    std::printf("  every library passed kovi check-library\n");
    if (qEnvironmentVariableIsSet("KOVI_BENCH_SMOKE"))
        return 0;
    return met ? 0 : 1;
}
