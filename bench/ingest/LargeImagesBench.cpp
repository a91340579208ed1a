// Pictures within the import limits that decode to far more than they weigh:
// PNGs of 20000 x 5000 pixels at 16 bits per channel with alpha, under a
// megabyte each on disk and 800 MB each as pixels, placed in the inbox at
// once and imported until each is a clip with its card thumbnail and
// preview. Reports the process's peak memory over the import against the
// card benchmark's budget (the card cache's 256 MiB plus four card decodes
// of a 24-megapixel photograph, the worse of JPEG and PNG, each measured in
// a fresh process), and the
// peak of vipsthumbnail making the card of one such file in its own process
// for reference. Fails when a file did not become a clip with its card
// images, or when the peak is over the budget.
//   kovi_bench_ingest_large_images [count=8] [--width 20000] [--height 5000]
// GLib (through libvips) comes before Qt, whose "signals" macro it would trip on.
#include <vips/vips8>

#include "../media/BenchSupport.h"
#include "ingest/InboxDoor.h"
#include "ingest/IngestPipeline.h"
#include "media/CardImages.h"
#include "media/ImageSizing.h"
#include "media/Vips.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace kovi;

namespace {

// One flat-coloured 16-bit RGBA PNG per seed (each a distinct picture), and
// the 24-megapixel photograph of the budget.
int makeFixtures(const QString& dir, int count, int width, int height)
{
    media::ensureVips();
    QDir().mkpath(dir);
    for (int i = 0; i < count; ++i) {
        const QString path = QDir(dir).filePath(QStringLiteral("wide-%1.png").arg(i));
        if (QFileInfo::exists(path))
            continue;
        vips::VImage pixels = (vips::VImage::black(width, height, vips::VImage::option()->set("bands", 4))
                               + std::vector<double>{double(i * 997 % 65535), 20000.0, 40000.0, 65535.0})
                                  .cast(VIPS_FORMAT_USHORT)
                                  .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
        pixels.pngsave(QFile::encodeName(path).constData(), vips::VImage::option()->set("compression", 9));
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
    return 0;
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
    qint64 peakKiB = 0; // above the memory held before the import
};

// The product's inbox on a new library: every file is linked into the inbox
// at once, and the run ends when each is a clip saved with its card images.
std::optional<ImportRun> importAll(QGuiApplication& app, const QStringList& files, const QString& root)
{
    QDir().mkpath(root + QStringLiteral("/inbox"));
    auto defaults = Defaults::inMemory();
    SystemClock systemClock;
    auto created = store::PersistenceController::create({root, {}, {}}, *defaults, systemClock);
    if (!created.ok()) {
        std::fprintf(stderr, "store: %s\n", qPrintable(created.error().description()));
        return std::nullopt;
    }
    auto controller = std::move(created.value());
    auto pipeline = std::make_unique<ingest::IngestPipeline>(controller->container(), root, systemClock, *defaults,
                                                             ingest::IngestServices{}, ingest::AnalyzeHook{});
    for (const QString& f : files) {
        const QString link = root + QStringLiteral("/inbox/") + QFileInfo(f).fileName();
        if (::link(QFile::encodeName(f).constData(), QFile::encodeName(link).constData()) != 0) {
            std::perror("link");
            return std::nullopt;
        }
    }
    const int count = int(files.size());
    std::atomic<int> stored{0};
    const ingest::DidPersist didPersist = [&](store::Clip*, const QString&) {
        if (++stored == count)
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    QElapsedTimer clock;
    qint64 before = 0;
    QObject round;
    QTimer::singleShot(0, &round, [&] {
        before = bench::currentRssKiB();
        bench::resetPeakRss();
        clock.start();
        ingest::processInbox(*pipeline, didPersist);
    });
    QTimer::singleShot(30 * 60 * 1000, &round, [&] {
        std::fprintf(stderr, "gave up after 30 minutes\n");
        app.quit();
    });
    app.exec();
    ImportRun run;
    run.wall = clock.nsecsElapsed() / 1e9;
    run.peakKiB = bench::peakRssKiB() - before;
    auto clips = controller->mainContext().fetch<store::Clip>();
    for (store::Clip* c : clips.valueOr({}))
        if (c->asset() && c->asset()->imageData() && c->previewData())
            ++run.withCards;
    run.clips = int(clips.valueOr({}).size());
    pipeline.reset();
    controller.reset();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int count = 8, width = 20000, height = 5000;
    QString fixtures, decodeOne;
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
        else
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
    QTemporaryDir work;
    const QString dir = work.filePath(QStringLiteral("fixtures"));
    // Fixtures are made in a child so that their memory is not ours.
    if (!bench::run(QCoreApplication::applicationFilePath(),
                    {QString::number(count), "--width", QString::number(width), "--height", QString::number(height),
                     "--make-fixtures", dir})) {
        std::fprintf(stderr, "could not make the fixtures\n");
        return 1;
    }
    QStringList files;
    qint64 bytes = 0;
    for (int i = 0; i < count; ++i) {
        files << QDir(dir).filePath(QStringLiteral("wide-%1.png").arg(i));
        bytes += QFileInfo(files.last()).size();
    }
    std::printf("%d PNGs of %dx%d, 16 bits per channel with alpha: %.0f KB each on disk, %.0f MB each as pixels\n",
                count, width, height, bytes / 1e3 / count, double(width) * height * 8 / 1e6);
    bench::warmUp(files);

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
                                         {files.first(), "-s", QString::number(media::thumbnailPixelSizeForImage(width, height)),
                                          "-o", work.filePath(QStringLiteral("floor-%s.jpg"))},
                                         &ok);
    if (!ok) {
        std::fprintf(stderr, "vipsthumbnail failed\n");
        return 1;
    }
    std::printf("floor: vipsthumbnail of one file in its own process: peak %.0f MiB, %.2f s\n", floorKiB / 1024.0,
                floorClock.nsecsElapsed() / 1e9);

    const auto run = importAll(app, files, work.filePath(QStringLiteral("library")));
    if (!run)
        return 1;
    std::printf("import: %d clips (%d with card thumbnail and preview) in %.2f s\n", run->clips, run->withCards, run->wall);
    if (run->withCards != count || run->peakKiB <= 0) {
        std::fprintf(stderr, "not every file became a clip with its card images\n");
        return 1;
    }
    const double peakMiB = run->peakKiB / 1024.0;
    std::printf("peak memory of the import: +%.0f MiB; budget: card cache 256 MiB + 4 card decodes of a 24 MP photograph "
                "(worse of JPEG and PNG) x %.0f MiB = %.0f MiB -> %s\n",
                peakMiB, photoDecodeMiB, budgetMiB, peakMiB <= budgetMiB ? "within" : "OVER");
    return peakMiB <= budgetMiB ? 0 : 1;
}
