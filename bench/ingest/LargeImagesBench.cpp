// Pictures within the import limits that decode to far more than they weigh,
// placed in the inbox of the application's services (the import with its
// card images, then every analysis: text recognition, colours, the small
// images, and the CLIP input the vector backfill reads): PNGs of 20000 x
// 5000 pixels at 16 bits per channel with alpha, plain and interlaced (under
// a megabyte each on disk, 800 MB each as pixels), two GIFs of 10000 x 10000,
// a WebP of 10000 x 10000 and a HEIC of 10000 x 8000. Each group is imported
// on a new library in a process of its own, and then all of them at once;
// each run's peak memory is compared with the card benchmark's budget (the
// card cache's 256 MiB plus four card decodes of a 24-megapixel photograph,
// the worse of JPEG and PNG, each measured in a fresh process), and the
// peak of vipsthumbnail making the card of one such file in its own process
// is shown for reference. Fails when a file did not become a clip with its
// card images (but for a picture only decodable whole and beyond the decode
// budget, which is stored without them), when an analysis did not end, or
// when a peak is over the budget.
//   kovi_bench_ingest_large_images [count=8] [--width 20000] [--height 5000]
// GLib (through libvips) comes before Qt, whose "signals" macro it would trip on.
#include <vips/vips8>

#include "../media/BenchSupport.h"
#include "analysis/AnalysisMedia.h"
#include "analysis/IngestProgress.h"
#include "analysis/clip/ClipImagePreprocess.h"
#include "analysis/VisionPass.h"
#include "app/CoreServices.h"
#include "ingest/InboxDoor.h"
#include "ingest/IngestPipeline.h"
#include "media/CardImages.h"
#include "media/DecodeAdmission.h"
#include "media/ImageSizing.h"
#include "media/Vips.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/HeapArenas.h"
#include "platform/Events.h"
#include "platform/SettingsKey.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "support/LargePictures.h"
#include "web/BoundedDownload.h"
#include "web/HostResolver.h"
#include "web/PinnedHostProxy.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>
#include <atomic>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace kovi;

namespace {

// The sizes of the other bombs, from the PNGs' size.
struct BombSizes {
    int gifSide, webpSide, heicWidth, heicHeight;
};
BombSizes bombSizes(int width, int height)
{
    const int longSide = std::max(width, height);
    // Within the import's limits of 100 megapixels and 20000 pixels a side.
    return {longSide / 2, longSide / 2, longSide / 2, std::min(longSide, height * 8 / 5)};
}

// One flat-coloured 16-bit RGBA PNG per seed, plain and interlaced (each a
// distinct picture), the GIFs, the WebP and the HEIC, and the 24-megapixel
// photograph of the budget.
int makeFixtures(const QString& dir, int count, int width, int height)
{
    media::ensureVips();
    QDir().mkpath(dir);
    QList<int> seeds;
    for (int i = 0; i < count; ++i)
        seeds << i;
    QThreadPool writers;
    writers.setMaxThreadCount(4);
    std::atomic<bool> ok{true};
    QtConcurrent::blockingMap(&writers, seeds, [&](int i) {
        const QString plain = QDir(dir).filePath(QStringLiteral("wide-%1.png").arg(i));
        const QString interlaced = QDir(dir).filePath(QStringLiteral("interlaced-%1.png").arg(i));
        if (!test::writeFlatPng(plain, width, height, false, i) || !test::writeFlatPng(interlaced, width, height, true, i + count))
            ok = false;
    });
    const BombSizes sizes = bombSizes(width, height);
    for (int i = 0; i < 2; ++i)
        if (!test::writeFlatGif(QDir(dir).filePath(QStringLiteral("huge-%1.gif").arg(i)), sizes.gifSide, sizes.gifSide, i))
            ok = false;
    auto flat = [](int w, int h) {
        return (vips::VImage::black(w, h, vips::VImage::option()->set("bands", 3)) + std::vector<double>{40.0, 120.0, 200.0})
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    };
    try {
        flat(sizes.webpSide, sizes.webpSide)
            .webpsave(QFile::encodeName(QDir(dir).filePath(QStringLiteral("bomb.webp"))).constData(),
                      vips::VImage::option()->set("Q", 50));
        flat(sizes.heicWidth, sizes.heicHeight)
            .heifsave(QFile::encodeName(QDir(dir).filePath(QStringLiteral("bomb.heic"))).constData(),
                      vips::VImage::option()->set("Q", 30)->set("effort", 0));
    } catch (const vips::VError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        ok = false;
    }
    const QString photo = QDir(dir).filePath(QStringLiteral("photo-24mp"));
    if (!QFileInfo::exists(photo + QStringLiteral(".jpg"))) {
        vips::VImage x = vips::VImage::xyz(6000, 4000);
        vips::VImage noise = vips::VImage::gaussnoise(6000, 4000, vips::VImage::option()->set("sigma", 20.0));
        const vips::VImage rgb = vips::VImage::bandjoin({(x[0] * (255.0 / 6000)), (x[1] * (255.0 / 4000)), noise + 128})
                                     .cast(VIPS_FORMAT_UCHAR)
                                     .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                                     .copy_memory();
        rgb.jpegsave(QFile::encodeName(photo + QStringLiteral(".jpg")).constData(), vips::VImage::option()->set("Q", 90));
        rgb.pngsave(QFile::encodeName(photo + QStringLiteral(".png")).constData(),
                    vips::VImage::option()->set("compression", 1));
    }
    return ok ? 0 : 1;
}

// The peak memory (KiB) of a program run to its end in a process of its own.
qint64 childPeakKiB(const QString& program, const QStringList& args, bool* ok)
{
    std::vector<QByteArray> owned{QFile::encodeName(program)};
    for (const QString& a : args)
        owned.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        *ok = false;
        return 0;
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *ok = false;
        return 0;
    }
    return usage.ru_maxrss;
}

struct ImportRun {
    double wall = 0;
    int clips = 0;
    int withCards = 0;
    int refused = 0;  // only decodable whole and beyond the decode budget: no card images
    int rejected = 0; // moved to the inbox's .rejected
    int analysed = 0;
    int clipInputs = 0;
    qint64 peakKiB = 0; // above the memory held before the import
    qint64 admittedPeak = 0;
};

// An address where nothing listens, for the model server the analysis would ask.
QString silentServerAddress()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return {};
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("http://127.0.0.1:%1/v1").arg(port);
}

// The application's services on a new library: every file is linked into
// the inbox at once, and the run ends when each is a clip saved with its
// card images and analysed, and the CLIP input of each has been read as
// the vector backfill reads it.
std::optional<ImportRun> importGroup(QGuiApplication& app, const QStringList& files, const QString& root)
{
    QDir().mkpath(root + QStringLiteral("/inbox"));
    auto defaults = Defaults::inMemory();
    defaults->setValue(storedName(SettingsKey::SystemModelURL), silentServerAddress());
    SystemClock clock;
    Events events;
    store::PersistenceController persistence({root, {}, {}}, *defaults, clock);
    if (const auto opened = persistence.open(); !opened.ok()) {
        std::fprintf(stderr, "store: %s\n", qPrintable(opened.error().description()));
        return std::nullopt;
    }
    web::PinnedHostProxy proxy{web::HostResolver::system()};
    const web::FetchEnvironment fetch = web::FetchEnvironment::overSystem(proxy);
    auto core = std::make_unique<app::CoreServices>(app::CoreServices::Environment{persistence, fetch, *defaults, clock, events});
    for (const QString& f : files) {
        const QString link = root + QStringLiteral("/inbox/") + QFileInfo(f).fileName();
        if (::link(QFile::encodeName(f).constData(), QFile::encodeName(link).constData()) != 0) {
            std::perror("link");
            return std::nullopt;
        }
    }
    const int count = int(files.size());
    QStringList stored;
    ImportRun run;
    auto clips = [&] { return persistence.mainContext().fetch<store::Clip>().valueOr({}); };
    QElapsedTimer wall;
    qint64 before = 0;
    QObject round;
    QFuture<void> clipInputs;
    QThreadPool clipLanes;
    clipLanes.setMaxThreadCount(4);
    analysis::MediaStoreAnalysisMedia clipMedia(&core->decodeAdmission);
    std::atomic<int> clipInputsRead{0};
    bool readingClipInputs = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &round, [&] {
        if (readingClipInputs) {
            if (clipInputs.isFinished())
                app.quit();
            return;
        }
        QList<store::Clip*> all = clips();
        run.rejected = int(QDir(root + QStringLiteral("/inbox/.rejected")).entryList({QStringLiteral("*.why.txt")}, QDir::Files).size());
        const bool analysed = all.size() + run.rejected == count && core->progress.activeIDs().isEmpty()
            && std::all_of(all.begin(), all.end(), [](store::Clip* c) { return c->taggedBy().has_value(); });
        if (!analysed)
            return;
        // The vector backfill's read of each picture once the encoders arrive.
        for (store::Clip* c : all)
            if (const auto path = store::fileInStorageRoot(c->fileName().value_or(QString()), persistence.mainContext()))
                stored << *path;
        readingClipInputs = true;
        clipInputs = QtConcurrent::map(&clipLanes, stored, [&](const QString& path) {
            analysis::AnalysisMedia::Needs needs;
            needs.clipShortSide = analysis::ImageAnalysis::kClipShortSide;
            const auto measures = clipMedia.measure(path, needs);
            if (analysis::clipImagePixels(measures.clipImage))
                ++clipInputsRead;
        });
    });
    QTimer::singleShot(0, &round, [&] {
        before = bench::currentRssKiB();
        bench::resetPeakRss();
        wall.start();
        ingest::processInbox(core->ingestHost.pipeline());
        poll.start(50);
    });
    QTimer::singleShot(30 * 60 * 1000, &round, [&] {
        std::fprintf(stderr, "gave up after 30 minutes\n");
        app.quit();
    });
    app.exec();
    poll.stop();
    clipInputs.waitForFinished();
    run.wall = wall.nsecsElapsed() / 1e9;
    run.peakKiB = bench::peakRssKiB() - before;
    run.admittedPeak = core->decodeAdmission.peakBytesInFlight();
    run.clipInputs = clipInputsRead;
    for (store::Clip* c : clips()) {
        ++run.clips;
        if (c->taggedBy())
            ++run.analysed;
        if (c->asset() && c->asset()->imageData() && c->previewData())
            ++run.withCards;
    }
    for (const QString& f : files) {
        const auto header = media::readHeader(f);
        if (header && media::decodeCost(*header, media::thumbnailPixelSizeForImage(header->width, header->height))
                          > media::kMaxDecodeBytes)
            ++run.refused;
    }
    core->drain();
    core.reset();
    return run;
}

// The files of a group in the fixture folder.
QStringList groupFiles(const QString& dir, const QString& group, int count)
{
    QStringList files;
    const bool all = group == QLatin1String("all");
    for (int i = 0; i < count; ++i) {
        if (all || group == QLatin1String("png"))
            files << QDir(dir).filePath(QStringLiteral("wide-%1.png").arg(i));
        if (all || group == QLatin1String("interlaced-png"))
            files << QDir(dir).filePath(QStringLiteral("interlaced-%1.png").arg(i));
    }
    if (all || group == QLatin1String("gif"))
        files << QDir(dir).filePath(QStringLiteral("huge-0.gif")) << QDir(dir).filePath(QStringLiteral("huge-1.gif"));
    if (all || group == QLatin1String("webp"))
        files << QDir(dir).filePath(QStringLiteral("bomb.webp"));
    if (all || group == QLatin1String("heic"))
        files << QDir(dir).filePath(QStringLiteral("bomb.heic"));
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    shareHeapArenas(); // as kovi does
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int count = 8, width = 20000, height = 5000;
    QString fixtures, decodeOne, importDir, group;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--width" && i + 1 < argc)
            width = std::max(1, atoi(argv[++i]));
        else if (a == "--height" && i + 1 < argc)
            height = std::max(1, atoi(argv[++i]));
        else if (a == "--make-fixtures" && i + 1 < argc)
            fixtures = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--decode-one" && i + 1 < argc)
            decodeOne = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--import" && i + 2 < argc) {
            importDir = QString::fromLocal8Bit(argv[++i]);
            group = QString::fromLocal8Bit(argv[++i]);
        } else
            count = std::max(1, atoi(argv[i]));
    }
    if (!fixtures.isEmpty())
        return makeFixtures(fixtures, count, width, height);
    if (!decodeOne.isEmpty()) {
        // Peak memory of one card decode, measured in a fresh process.
        media::ensureVips();
        const qint64 before = bench::currentRssKiB();
        bench::resetPeakRss();
        const auto cards = media::makeCardImages(decodeOne);
        std::printf("%lld\n", qlonglong(bench::peakRssKiB() - before));
        return cards ? 0 : 1;
    }

    QGuiApplication app(argc, argv);
    if (!importDir.isEmpty()) {
        // One group's import and analyses, in a process of its own.
        QTemporaryDir library;
        const QStringList files = groupFiles(importDir, group, count);
        bench::warmUp(files);
        const auto run = importGroup(app, files, library.filePath(QStringLiteral("library")));
        if (!run)
            return 1;
        std::printf("%d %d %d %d %d %lld %lld %.3f %d\n", run->clips, run->withCards, run->refused, run->analysed,
                    run->clipInputs, qlonglong(run->peakKiB), qlonglong(run->admittedPeak), run->wall, run->rejected);
        return 0;
    }

    QTemporaryDir work;
    const QString dir = work.filePath(QStringLiteral("fixtures"));
    // Fixtures are made in a child so that their memory is not ours.
    if (!bench::run(QCoreApplication::applicationFilePath(),
                    {QString::number(count), "--width", QString::number(width), "--height", QString::number(height),
                     "--make-fixtures", dir})) {
        std::fprintf(stderr, "could not make the fixtures\n");
        return 1;
    }
    const BombSizes sizes = bombSizes(width, height);
    auto sizeOf = [&](const QString& name) { return QFileInfo(QDir(dir).filePath(name)).size() / 1e3; };
    std::printf("%d PNGs of %dx%d, 16 bits per channel with alpha, plain and interlaced: %.0f and %.0f KB on disk, "
                "%.0f MB each as pixels\n",
                count, width, height, sizeOf(QStringLiteral("wide-0.png")), sizeOf(QStringLiteral("interlaced-0.png")),
                double(width) * height * 8 / 1e6);
    std::printf("2 GIFs of %dx%d (%.0f KB), a WebP of %dx%d (%.0f KB), a HEIC of %dx%d (%.0f KB)\n", sizes.gifSide,
                sizes.gifSide, sizeOf(QStringLiteral("huge-0.gif")), sizes.webpSide, sizes.webpSide,
                sizeOf(QStringLiteral("bomb.webp")), sizes.heicWidth, sizes.heicHeight, sizeOf(QStringLiteral("bomb.heic")));

    // As the card benchmark does: the worst of the formats' decodes.
    double photoDecodeMiB = 0;
    for (const char* format : {"jpg", "png"}) {
        QString output;
        if (!bench::run(QCoreApplication::applicationFilePath(),
                        {"--decode-one", QDir(dir).filePath(QStringLiteral("photo-24mp.") + QLatin1String(format))},
                        &output)) {
            std::fprintf(stderr, "the card decode of the 24-megapixel %s failed\n", format);
            return 1;
        }
        photoDecodeMiB = std::max(photoDecodeMiB, output.trimmed().split('\n').last().toLongLong() / 1024.0);
    }
    const double budgetMiB = 256.0 + 4 * photoDecodeMiB;

    bool ok = true;
    QElapsedTimer floorClock;
    floorClock.start();
    const qint64 floorKiB = childPeakKiB(QStringLiteral("vipsthumbnail"),
                                         {QDir(dir).filePath(QStringLiteral("wide-0.png")), "-s",
                                          QString::number(media::thumbnailPixelSizeForImage(width, height)), "-o",
                                          work.filePath(QStringLiteral("floor-%s.jpg"))},
                                         &ok);
    if (!ok) {
        std::fprintf(stderr, "vipsthumbnail failed\n");
        return 1;
    }
    std::printf("floor: vipsthumbnail of one plain PNG in its own process: peak %.0f MiB, %.2f s\n", floorKiB / 1024.0,
                floorClock.nsecsElapsed() / 1e9);
    std::printf("budget: card cache 256 MiB + 4 card decodes of a 24 MP photograph (worse of JPEG and PNG) x %.0f MiB "
                "= %.0f MiB\n",
                photoDecodeMiB, budgetMiB);

    int failures = 0;
    for (const QString& g : {QStringLiteral("png"), QStringLiteral("interlaced-png"), QStringLiteral("gif"),
                             QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("all")}) {
        QString output;
        if (!bench::run(QCoreApplication::applicationFilePath(), {QString::number(count), "--import", dir, g}, &output)) {
            std::printf("%-15s FAILED: the import did not end\n", qPrintable(g));
            ++failures;
            continue;
        }
        const QStringList f = output.trimmed().split('\n').last().split(' ');
        if (f.size() < 9) {
            std::printf("%-15s FAILED: no figures\n", qPrintable(g));
            ++failures;
            continue;
        }
        const int files = int(groupFiles(dir, g, count).size());
        const int clips = f[0].toInt(), withCards = f[1].toInt(), refused = f[2].toInt(), analysed = f[3].toInt(),
                  clipInputs = f[4].toInt(), rejected = f[8].toInt();
        const double peakMiB = f[5].toLongLong() / 1024.0, admittedMiB = f[6].toLongLong() / 1048576.0;
        // A refused picture has neither card images nor a CLIP input.
        const bool complete =
            clips == files && withCards + refused == files && analysed == files && clipInputs + refused == files;
        const bool within = peakMiB <= budgetMiB;
        std::printf("%-15s %2d files: %2d clips, %2d with card images (%d beyond the decode budget stored without), "
                    "%2d analysed, %2d CLIP inputs, %.1f s; peak +%.0f MiB (decodes admitted at once at most %.0f MiB) "
                    "-> %s\n",
                    qPrintable(g), files, clips, withCards, refused, analysed, clipInputs, f[7].toDouble(), peakMiB,
                    admittedMiB,
                    rejected > 0 ? "FAILED: the inbox rejected a file"
                    : !complete  ? "FAILED: not every file went the whole way"
                    : within     ? "within"
                                 : "OVER");
        if (rejected > 0 || !complete || !within)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
