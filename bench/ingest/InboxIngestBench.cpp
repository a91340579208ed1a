// Mixed files placed in the inbox, timed until every one is a clip with its
// card thumbnail and preview in the store; against the floor of making the
// same outputs with command-line tools: copying the files with cp, card
// thumbnails of the pictures and of the PDFs' first pages with vipsthumbnail,
// poster frames and their thumbnails of the videos with ffmpeg (one lane per core, one process per kind of work in a lane),
// at the nice value of the pipeline's workers. Also measures how long the GUI
// thread was kept from its event loop: the longest gap between heartbeats
// and the longest event by the thread's CPU time (with what that event was).
//   kovi_bench_ingest_inbox [count=1000] [--rounds N]
// GLib (through libvips) comes before Qt, whose "signals" macro it would trip on.
#include <vips/vips8>

#include "ingest/InboxDoor.h"
#include "ingest/IngestPipeline.h"
#include "platform/BackgroundPriority.h"
#include "platform/Clock.h"
#include "media/ImageEncoders.h"
#include "media/ImageSizing.h"
#include "media/Vips.h"
#include "media/VideoFrames.h"
#include "platform/Defaults.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "support/GuiStallMeter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>
#include <atomic>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace kovi;

namespace {

struct Kind {
    const char* ext;
    double share;
};
// The mix of files, by share of the count.
const Kind kMix[] = {{"jpg", 0.40}, {"png", 0.20}, {"heic", 0.10}, {"gif", 0.10}, {"mp4", 0.10}, {"pdf", 0.10}};
constexpr int kVariants = 8; // distinct sources per kind

vips::VImage picture(int width, int height, int seed, double sigma = 10.0)
{
    // A smooth gradient with noise: compresses like a photograph.
    vips::VImage x = vips::VImage::xyz(width, height);
    vips::VImage r = (x[0] * (255.0 / width)).cast(VIPS_FORMAT_UCHAR);
    vips::VImage g = (x[1] * (255.0 / height)).cast(VIPS_FORMAT_UCHAR);
    vips::VImage b = vips::VImage::black(width, height) + double((seed * 37) % 255);
    vips::VImage noise = vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", sigma)->set("mean", 0.0));
    vips::VImage rgb = vips::VImage::bandjoin({r, g, b.cast(VIPS_FORMAT_UCHAR)});
    return (rgb + noise).cast(VIPS_FORMAT_UCHAR).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

QByteArray pdfBytes(int seed)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter p(&writer);
    p.fillRect(QRect(200, 200, 4000, 3000), QColor::fromHsv((seed * 40) % 360, 200, 220));
    p.drawText(300, 4000, QStringLiteral("Kovi benchmark page %1").arg(seed));
    p.end();
    return bytes;
}

// Runs a tool; `background` runs it at the nice value of the pipeline's
// workers, so that on a busy machine both sides get the same share of it.
bool runProcess(const QString& program, const QStringList& args, bool background = false)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (background)
        p.setChildProcessModifier([] { ::setpriority(PRIO_PROCESS, 0, platform::kBackgroundNice); });
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Writes kVariants sources of the kind into dir; returns their paths.
QStringList makeSources(const QString& dir, const QString& ext)
{
    QStringList paths;
    for (int i = 0; i < kVariants; ++i)
        paths.append(dir + QStringLiteral("/src-%1-%2.%3").arg(ext).arg(i).arg(ext));
    QtConcurrent::blockingMap(paths, [&](const QString& path) {
        const int seed = int(qHash(path) % 1000);
        const QByteArray p = path.toUtf8();
        if (ext == QLatin1String("jpg"))
            picture(1800, 1200, seed, 5.0).jpegsave(p.constData(), vips::VImage::option()->set("Q", 85));
        else if (ext == QLatin1String("png"))
            picture(800, 534, seed, 1.5).pngsave(p.constData());
        else if (ext == QLatin1String("heic"))
            picture(1800, 1200, seed, 5.0).heifsave(p.constData(), vips::VImage::option()->set("Q", 50));
        else if (ext == QLatin1String("gif")) {
            vips::VImage frame = picture(480, 320, seed, 2.0);
            std::vector<vips::VImage> frames;
            for (int f = 0; f < 8; ++f)
                frames.push_back(frame.flip(f % 2 ? VIPS_DIRECTION_HORIZONTAL : VIPS_DIRECTION_VERTICAL));
            vips::VImage strip = vips::VImage::arrayjoin(frames, vips::VImage::option()->set("across", 1));
            strip.set("page-height", 320);
            strip.gifsave(p.constData());
        } else if (ext == QLatin1String("mp4")) {
            runProcess(QStringLiteral("ffmpeg"),
                       {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                        QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc2=size=640x360:rate=30:duration=2"), QStringLiteral("-pix_fmt"),
                        QStringLiteral("yuv420p"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                        QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-crf"),
                        QString::number(20 + seed % 5), path});
        } else if (ext == QLatin1String("pdf")) {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(pdfBytes(seed));
        }
    });
    return paths;
}

QString suffixOf(const QString& path) { return QFileInfo(path).suffix(); }

bool isVideo(const QString& path) { return suffixOf(path) == QLatin1String("mp4"); }

double childrenCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

struct FloorTime {
    double wall = 0;
    double cpu = 0; // of the cp, vipsthumbnail and ffmpeg processes
};

// The floor makes what the product makes: a copy of every file, and a
// thumbnail of every picture and of every PDF's first page (vipsthumbnail
// renders it), and for every video a poster frame (PNG) with its thumbnail
// (ffmpeg). The work is dealt to one lane per core; a lane runs one
// vipsthumbnail for its pictures and documents, then one ffmpeg for its videos.
FloorTime floorTime(const QStringList& files, const QString& out, const QString& size, int longSide)
{
    QDir().mkpath(out + QStringLiteral("/copies"));
    QDir().mkpath(out + QStringLiteral("/thumbs"));
    QStringList stills, videos;
    for (const QString& f : files)
        (isVideo(f) ? videos : stills).append(f);
    QElapsedTimer t;
    t.start();
    const double cpuBefore = childrenCpuSeconds();
    runProcess(QStringLiteral("cp"), QStringList{QStringLiteral("-t"), out + QStringLiteral("/copies")} + files, true);
    const int cores = QThread::idealThreadCount();
    QList<int> lanes;
    for (int c = 0; c < cores; ++c)
        lanes.append(c);
    QThreadPool pool;
    pool.setMaxThreadCount(cores);
    QtConcurrent::blockingMap(&pool, lanes, [&](int lane) {
        QStringList args{QStringLiteral("-s"), size, QStringLiteral("-o"), out + QStringLiteral("/thumbs/%s.jpg")};
        for (int i = lane; i < stills.size(); i += cores)
            args.append(stills[i]);
        runProcess(QStringLiteral("vipsthumbnail"), args, true);
        // One ffmpeg for all the lane's videos: a process per kind of work, not per file.
        QStringList inputs, outputs;
        int k = 0;
        for (int i = lane; i < videos.size(); i += cores, ++k) {
            const QString base = out + QStringLiteral("/thumbs/") + QFileInfo(videos[i]).completeBaseName();
            const QString stream = QStringLiteral("%1:v:0").arg(k);
            inputs << QStringLiteral("-i") << videos[i];
            outputs << QStringLiteral("-map") << stream << QStringLiteral("-frames:v") << QStringLiteral("1")
                    << base + QStringLiteral("-poster.png") << QStringLiteral("-map") << stream
                    << QStringLiteral("-frames:v") << QStringLiteral("1") << QStringLiteral("-vf")
                    << QStringLiteral("scale='min(iw,%1)':-2").arg(longSide) << base + QStringLiteral(".jpg");
        }
        if (k > 0)
            runProcess(QStringLiteral("ffmpeg"),
                       QStringList{QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")} + inputs + outputs,
                       true);
    });
    return {t.nsecsElapsed() / 1e9, childrenCpuSeconds() - cpuBefore};
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

struct IngestRun {
    double wall = 0;
    double cpu = 0;
    double longestGapMs = 0;
    double longestEventMs = 0;
    int eventType = 0;
    QByteArray eventReceiver;
    int clips = 0;
    int withThumbs = 0;
    int left = 0;
};

// One run of the product's inbox on a new library: the files are linked into
// its inbox (each link is removed once imported, the file stays for the next
// round) and the run ends when every file is a clip saved with its card
// thumbnail and preview. The files were written long before, so none waits
// to settle.
std::optional<IngestRun> ingestOnce(bench::MeteredApplication<QGuiApplication>& app, const QStringList& files,
                                    const QString& root)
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
    os::Context& context = controller->mainContext();
    ingest::IngestServices services;
    services.posterFrame = [](const QString& path) { return media::VideoFrames::posterFrameData(path); };
    auto pipeline = std::make_unique<ingest::IngestPipeline>(controller->container(), root, systemClock, *defaults,
                                                             services, ingest::AnalyzeHook{});
    for (const QString& f : files) {
        const QString link = root + QStringLiteral("/inbox/") + QFileInfo(f).fileName();
        if (::link(QFile::encodeName(f).constData(), QFile::encodeName(link).constData()) != 0) {
            std::perror("link");
            return std::nullopt;
        }
    }

    const int count = int(files.size());
    std::atomic<int> stored{0};
    QElapsedTimer clock;
    double cpuStart = 0;
    const ingest::DidPersist didPersist = [&](store::Clip*, const QString&) {
        if (++stored == count)
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    QObject round;
    QTimer::singleShot(0, &round, [&] {
        clock.start();
        cpuStart = cpuSeconds();
        app.resetMeters();
        ingest::processInbox(*pipeline, didPersist);
    });
    QTimer::singleShot(30 * 60 * 1000, &round, [&] {
        std::fprintf(stderr, "gave up after 30 minutes\n");
        app.quit();
    });
    app.exec();
    IngestRun run;
    run.wall = clock.nsecsElapsed() / 1e9;
    run.cpu = cpuSeconds() - cpuStart;
    run.longestGapMs = app.longestHeartbeatGapMs();
    run.longestEventMs = app.longestEventCpuMs();
    run.eventType = app.longestEventType();
    run.eventReceiver = app.longestEventReceiver();
    auto clips = context.fetch<store::Clip>();
    for (store::Clip* c : clips.valueOr({}))
        if (c->asset() && c->asset()->imageData() && c->previewData())
            ++run.withThumbs;
    run.clips = int(clips.valueOr({}).size());
    // An item leaves the inbox just after its clip is saved: the pipeline
    // finishes its work before the inbox is counted.
    pipeline.reset();
    run.left = int(QDir(root + QStringLiteral("/inbox")).entryList(QDir::Files).size());
    controller.reset();
    return run;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::MeteredApplication<QGuiApplication> app(argc, argv);
    int count = 1000;
    int rounds = 1;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, atoi(argv[++i]));
        else
            count = std::max(6, atoi(argv[i]));
    }
    media::ensureVips();
    QTemporaryDir work;
    const QString srcDir = work.filePath(QStringLiteral("sources"));
    const QString placed = work.filePath(QStringLiteral("placed"));
    QDir().mkpath(srcDir);
    QDir().mkpath(placed);

    // Fixtures: `count` files named uniquely, copied from a few sources per kind.
    QStringList files;
    qint64 bytes = 0;
    int made = 0;
    for (const Kind& kind : kMix) {
        const QString ext = QString::fromLatin1(kind.ext);
        const QStringList sources = makeSources(srcDir, ext);
        const int n = &kind == &kMix[std::size(kMix) - 1] ? count - made : int(count * kind.share);
        for (int i = 0; i < n; ++i) {
            const QString path = placed + QStringLiteral("/%1-%2.%3").arg(ext).arg(i, 4, 10, QLatin1Char('0')).arg(ext);
            QFile::copy(sources[i % sources.size()], path);
            bytes += QFileInfo(path).size();
            files.append(path);
        }
        made += n;
    }
    std::printf("fixtures: %d files, %.0f MB (", int(files.size()), bytes / 1e6);
    for (const Kind& kind : kMix)
        std::printf("%s%s", kind.ext, &kind == &kMix[std::size(kMix) - 1] ? ")\n" : " ");
    for (const QString& f : files) { // warm page cache for both contenders
        QFile file(f);
        file.open(QIODevice::ReadOnly);
        while (!file.read(1 << 20).isEmpty()) {}
    }

    // Each round times the floor at the card size of the grid and at the size
    // of the card thumbnail the store keeps (long side 1024 for these
    // pictures, never enlarged), then the product; on a shared machine the
    // median of several rounds is the figure to quote.
    QList<double> ratios, cardRatios, cpuRatios, cpuCardRatios;
    double longestGapMs = 0, longestEventMs = 0;
    for (int r = 0; r < rounds; ++r) {
        const QString tag = QString::number(r);
        const FloorTime floorCard = floorTime(files, work.filePath(QStringLiteral("floor-card-") + tag),
                                              QString::number(media::kCardPixelSize), media::kCardPixelSize);
        std::printf("floor (cp + vipsthumbnail -s %d of pictures and PDFs + ffmpeg posters, %d lanes): %.2f s, cpu %.1f s\n",
                    media::kCardPixelSize, QThread::idealThreadCount(), floorCard.wall, floorCard.cpu);
        const FloorTime floor = floorTime(files, work.filePath(QStringLiteral("floor-stored-") + tag),
                                          QStringLiteral("1024>"), 1024);
        std::printf("floor (cp + vipsthumbnail -s '1024>' of pictures and PDFs + ffmpeg posters, %d lanes): %.2f s, cpu %.1f s\n",
                    QThread::idealThreadCount(), floor.wall, floor.cpu);

        const auto run = ingestOnce(app, files, work.filePath(QStringLiteral("library-") + tag));
        if (!run)
            return 1;
        std::printf("ingest: %.2f s for %d clips (%d with card thumbnail and preview, %d files left in the inbox)\n",
                    run->wall, run->clips, run->withThumbs, run->left);
        if (run->withThumbs != count || run->left != 0) {
            std::fprintf(stderr, "not every file became a clip with its card thumbnail and preview\n");
            return 1;
        }
        std::printf("ratio to floor: %.2f at the stored thumbnail size, %.2f at the card size (goal <= 1.3)\n",
                    run->wall / floor.wall, run->wall / floorCard.wall);
        std::printf("cpu: %.1f s over %.2f s wall = %.1f of %d cores busy; cpu ratio to the floor's processes %.2f "
                    "(stored size), %.2f (card size)\n",
                    run->cpu, run->wall, run->cpu / run->wall, QThread::idealThreadCount(), run->cpu / floor.cpu,
                    run->cpu / floorCard.cpu);
        std::printf("longest GUI-thread gap between 1 ms heartbeats: %.1f ms (goal <= 16 ms)\n", run->longestGapMs);
        std::printf("longest GUI-thread event by cpu time: %.1f ms (goal <= 16 ms; event type %d to a %s)\n",
                    run->longestEventMs, run->eventType, run->eventReceiver.constData());
        ratios.append(run->wall / floor.wall);
        cardRatios.append(run->wall / floorCard.wall);
        cpuRatios.append(run->cpu / floor.cpu);
        cpuCardRatios.append(run->cpu / floorCard.cpu);
        longestGapMs = std::max(longestGapMs, run->longestGapMs);
        longestEventMs = std::max(longestEventMs, run->longestEventMs);
    }
    if (rounds > 1) {
        std::printf("median of %d rounds: ratio to floor %.2f at the stored thumbnail size, %.2f at the card size "
                    "(goal <= 1.3); cpu ratio %.2f, %.2f\n",
                    rounds, median(ratios), median(cardRatios), median(cpuRatios), median(cpuCardRatios));
        std::printf("worst of %d rounds (not a median): longest GUI-thread gap %.1f ms, longest GUI-thread event %.1f ms\n",
                    rounds, longestGapMs, longestEventMs);
    }
    return 0;
}
