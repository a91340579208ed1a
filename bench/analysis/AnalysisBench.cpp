// Analysis of mixed images (12 MP JPEG photos, 4K screenshots full of text,
// HEIC photos) without a language model, end to end through the clip
// analyzer with the real text recogniser and media store: clips per minute,
// CPU time per clip and per stage, peak memory, the longest stretch the GUI
// thread was kept from its event loop (also less the time it waited for a
// processor, beside the same figures of a thread that does nothing, which
// show what a busy machine alone does), its longest event by CPU and by wall
// time, and how long a capture saved while the analyses are queued waits
// compared with an idle library.
//   kovi_bench_analysis [count=100] [fixture folder] [--clip STORAGE_ROOT]
// The fixture folder keeps the generated images between runs (they take
// minutes to make). The batch runs without the CLIP model; with --clip it
// runs again with the CLIP encoders of STORAGE_ROOT/models (for example the
// random-weight model kovi_bench_clip leaves in /tmp/kovi-bench-clip/storage).
// GLib (through libvips) comes before Qt, whose "signals" macro it would trip on.
#include <vips/vips8>

#include "analysis/AnalysisMedia.h"
#include "analysis/AnalysisProgress.h"
#include "support/CountingProgress.h"
#include "analysis/ClipAnalyzer.h"
#include "analysis/LabelClassifier.h"
#include "analysis/PowerSource.h"
#include "analysis/TesseractOcr.h"
#include "analysis/clip/ClipModelFiles.h"
#include "analysis/clip/ClipModels.h"
#include "media/Vips.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/WordNetAnalyzer.h"
#include "platform/objectstore/Context.h"
#include "search/TextTokens.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "support/GuiStallMeter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

using namespace kovi;

namespace {

qint64 nowNs()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.nsecsElapsed();
}

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of the live threads named like libvips' workers.
double vipsWorkerCpuSeconds()
{
    const long ticks = sysconf(_SC_CLK_TCK);
    double sum = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        const int open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < 0 || stat.mid(open + 1, close - open - 1) != "libvips worker")
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 12)
            sum += double(fields[11].toLongLong() + fields[12].toLongLong()) / double(ticks);
    }
    return sum;
}

void resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

qint64 peakRssKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// The meter of the GUI thread, which also names its longest event and sums
// the CPU time of the events the analyzer handles (the recognised-text
// save, the analysis inputs, the write step and the exit tasks).
class BenchApp final : public bench::MeteredApplication<QGuiApplication> {
public:
    using MeteredApplication::MeteredApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth++ > 0) {
            const bool handled = MeteredApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        const double longestBefore = longestEventCpuMs();
        const QString what = describe(receiver, event);
        const qint64 start = bench::threadCpuNanoseconds();
        const qint64 wallStart = nowNs();
        const bool handled = MeteredApplication::notify(receiver, event);
        const qint64 spent = bench::threadCpuNanoseconds() - start;
        const qint64 wall = nowNs() - wallStart;
        if (wall > longestEventWallNs) {
            longestEventWallNs = wall;
            longestEventWallCpuNs = spent;
            longestWallEvent = what;
        }
        if (receiver == analyzer) {
            analyzerCpuNs += spent;
            longestAnalyzerNs = std::max(longestAnalyzerNs, spent);
        }
        if (longestEventCpuMs() > longestBefore)
            longestEvent = what;
        --m_depth;
        return handled;
    }
    void resetAll()
    {
        resetMeters();
        analyzerCpuNs = longestAnalyzerNs = longestEventWallNs = longestEventWallCpuNs = 0;
        longestEvent.clear();
        longestWallEvent.clear();
    }
    QObject* analyzer = nullptr;
    qint64 analyzerCpuNs = 0;
    qint64 longestAnalyzerNs = 0;
    QString longestEvent;
    // The event that kept the thread longest by the clock, and its CPU time:
    // far less CPU than wall means it waited (a lock, or for a core).
    qint64 longestEventWallNs = 0;
    qint64 longestEventWallCpuNs = 0;
    QString longestWallEvent;

private:
    static QString describe(QObject* receiver, QEvent* event)
    {
        static const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
        const char* type = types.valueToKey(event->type());
        return QStringLiteral("%1 to %2").arg(type ? QString::fromLatin1(type) : QString::number(int(event->type())),
                                             QString::fromLatin1(receiver->metaObject()->className()));
    }
    int m_depth = 0;
};

// The three kinds of the mix, told apart by the file's suffix.
enum Kind { jpeg, png, heic, kindCount };
const char* const kKindNames[kindCount] = {"JPEG", "PNG", "HEIC"};
Kind kindOf(const QString& path)
{
    return path.endsWith(QLatin1String(".png")) ? png : path.endsWith(QLatin1String(".heic")) ? heic : jpeg;
}

// Wall and calling-thread CPU time of one stage, summed over workers, by kind.
struct StageClock {
    std::array<std::atomic<qint64>, kindCount> wallNs{}, cpuNs{};
    std::array<std::atomic<int>, kindCount> calls{};
    template <typename F>
    auto time(Kind kind, F&& f)
    {
        const qint64 wall = nowNs(), cpu = bench::threadCpuNanoseconds();
        auto result = f();
        wallNs[kind] += nowNs() - wall;
        cpuNs[kind] += bench::threadCpuNanoseconds() - cpu;
        ++calls[kind];
        return result;
    }
    double total(const std::array<std::atomic<qint64>, kindCount>& ns) const
    {
        qint64 sum = 0;
        for (const auto& v : ns)
            sum += v;
        return double(sum);
    }
    // "a ms (JPEG b, PNG c, HEIC d)": per clip overall, then per clip of each kind.
    QString perClip(const std::array<std::atomic<qint64>, kindCount>& ns, int clips) const
    {
        QString out = QString::asprintf("%.0f ms (", total(ns) / 1e6 / std::max(1, clips));
        for (int k = 0; k < kindCount; ++k)
            out += QString::asprintf("%s%s %.0f", k ? ", " : "", kKindNames[k],
                                     calls[k] ? double(ns[k]) / 1e6 / calls[k] : 0.0);
        return out + QLatin1Char(')');
    }
};

// The kind of the image the calling worker is reading (the text is
// recognised on the thread that decoded the image).
thread_local Kind t_kind = jpeg;

class TimedOcr final : public analysis::OcrEngine {
public:
    std::optional<QStringList> recognizeLines(const QImage& image) override
    {
        return clock.time(t_kind, [&] { return real.recognizeLines(image); });
    }
    std::optional<analysis::OcrReading> read(const QImage& image) override
    {
        return clock.time(t_kind, [&] { return real.read(image); });
    }
    analysis::TesseractOcr real;
    StageClock clock;
};

class TimedMedia final : public analysis::AnalysisMedia {
public:
    Measures measure(const QString& path, const Needs& needs) override
    {
        t_kind = kindOf(path);
        return clock.time(t_kind, [&] { return real.measure(path, needs); });
    }
    analysis::MediaStoreAnalysisMedia real;
    StageClock clock;
};

// The CLIP encoders; image encodes are timed (the labels are a few hundred
// dot products after them).
class TimedClip final : public analysis::ClipModel {
public:
    explicit TimedClip(analysis::ClipModel& real) : real(real) {}
    bool isAvailable() const override { return real.isAvailable(); }
    int dimension() const override { return real.dimension(); }
    std::optional<std::vector<float>> encodeImage(const QString& path) override
    {
        return clock.time(kindOf(path), [&] { return real.encodeImage(path); });
    }
    // The analysis encodes the image it decoded, on the worker that decoded it.
    std::optional<std::vector<float>> encodeDecodedImage(const QImage& image) override
    {
        return clock.time(t_kind, [&] { return real.encodeDecodedImage(image); });
    }
    std::vector<std::optional<std::vector<float>>> encodeImages(const QStringList& paths) override
    {
        return real.encodeImages(paths);
    }
    std::optional<std::vector<float>> encodeText(const QString& text) override { return real.encodeText(text); }
    analysis::ClipModel& real;
    StageClock clock;
};

vips::VImage photo(int width, int height, int seed)
{
    vips::VImage x = vips::VImage::xyz(width, height);
    vips::VImage r = (x[0] * (255.0 / width)).cast(VIPS_FORMAT_UCHAR);
    vips::VImage g = (x[1] * (255.0 / height)).cast(VIPS_FORMAT_UCHAR);
    vips::VImage b = vips::VImage::black(width, height) + double((seed * 37) % 255);
    vips::VImage noise = vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 6.0));
    vips::VImage rgb = vips::VImage::bandjoin({r, g, b.cast(VIPS_FORMAT_UCHAR)});
    return (rgb + noise).cast(VIPS_FORMAT_UCHAR).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

void screenshot(const QString& path, int seed)
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    image.fill(QColor(245, 245, 245));
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(34);
    p.setFont(font);
    p.setPen(QColor(20, 20, 20));
    for (int line = 0; line < 40; ++line)
        p.drawText(120, 120 + line * 48,
                   QStringLiteral("Row %1 of the quarterly planning sheet: budget, schedule and owner %2")
                       .arg(line + 1)
                       .arg(seed));
    p.end();
    image.save(path, "PNG", 1);
}

// Writes a few sources of each kind into dir (those already there are kept,
// so a fixture folder given on the command line is made once); answers
// `count` paths drawn from them in the mix.
QStringList makeFixtures(const QString& dir, int count)
{
    constexpr int kVariants = 6;
    QStringList jpg, png, heic;
    for (int i = 0; i < kVariants; ++i) {
        jpg.append(dir + QStringLiteral("/photo-%1.jpg").arg(i));
        png.append(dir + QStringLiteral("/shot-%1.png").arg(i));
        heic.append(dir + QStringLiteral("/photo-%1.heic").arg(i));
    }
    auto missing = [](const QStringList& paths) {
        QStringList out;
        for (const QString& p : paths)
            if (!QFile::exists(p))
                out.append(p);
        return out;
    };
    QtConcurrent::blockingMap(missing(jpg), [](const QString& path) {
        photo(4000, 3000, int(qHash(path) % 1000)).jpegsave(path.toUtf8().constData(), vips::VImage::option()->set("Q", 85));
    });
    QtConcurrent::blockingMap(missing(heic), [](const QString& path) {
        photo(4000, 3000, int(qHash(path) % 1000)).heifsave(path.toUtf8().constData(), vips::VImage::option()->set("Q", 50));
    });
    for (int i = 0; i < kVariants; ++i)
        if (!QFile::exists(png[i]))
            screenshot(png[i], i);
    // The mix: half photos, a quarter screenshots, a quarter HEIC.
    QStringList out;
    for (int i = 0; i < count; ++i) {
        const int k = i % 4;
        const QStringList& pool = k < 2 ? jpg : (k == 2 ? png : heic);
        out.append(pool[(i / 4) % kVariants]);
    }
    return out;
}

store::Clip* insertClip(os::Context& ctx, const QString& fileName)
{
    auto* clip = ctx.insert<store::Clip>();
    clip->setId(QUuid::createUuid());
    clip->setCreatedAt(QDateTime::currentDateTimeUtc());
    clip->setKind(store::ClipKind::Image);
    clip->setTitle(QStringLiteral("IMG"));
    clip->setFileName(fileName);
    return clip;
}

// A capture: the clip is inserted and saved on the GUI thread as soon as the
// event loop gets to it; answers the milliseconds from the drop to the save.
double timeCapture(os::Context& ctx, const QString& fileName)
{
    const qint64 dropped = nowNs();
    double ms = -1;
    QTimer::singleShot(0, QCoreApplication::instance(), [&] {
        insertClip(ctx, fileName);
        (void)ctx.save();
        ms = double(nowNs() - dropped) / 1e6;
    });
    while (ms < 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return ms;
}

struct ClipSetup {
    analysis::ClipModel* model = nullptr;
    QString labelCacheFolder;
    QString modelFile;
    QString description;
};

// One batch in a library of its own: every fixture path becomes a clip whose
// file is a link to it. Answers false when the store could not be made.
bool runBatch(BenchApp& app, const QString& folder, const QStringList& sources, const ClipSetup& clip)
{
    QDir().mkpath(folder);
    QStringList files;
    for (const QString& f : sources) {
        const QString inLibrary = folder + QLatin1Char('/') + QFileInfo(f).fileName();
        if (!QFile::exists(inLibrary))
            QFile::link(QFileInfo(f).absoluteFilePath(), inLibrary);
        files.append(inLibrary);
    }

    auto defaults = Defaults::inMemory();
    SystemClock clock;
    auto created = store::PersistenceController::create({folder, {}, {}}, *defaults, clock);
    if (!created.ok()) {
        std::fprintf(stderr, "store: %s\n", qPrintable(created.error().description()));
        return false;
    }
    auto controller = std::move(created.value());
    os::Context& ctx = controller->mainContext();

    const double idleCaptureMs = timeCapture(ctx, QFileInfo(files.first()).fileName());
    for (store::Clip* c : analysis::ClipAnalyzer::fetchUntaggedClips(ctx, 10))
        c->setTaggedBy(QStringLiteral("vision")); // the capture is not part of the batch
    (void)ctx.save();

    for (const QString& f : files)
        insertClip(ctx, QFileInfo(f).fileName());
    (void)ctx.save();
    // Object ids are final once saved.
    QList<os::ObjectID> ids;
    QStringList paths;
    for (store::Clip* c : analysis::ClipAnalyzer::fetchUntaggedClips(ctx, int(files.size()) + 10)) {
        ids.append(c->objectID());
        paths.append(folder + QLatin1Char('/') + c->fileName().value_or(QString()));
    }

    bench::CountingProgress progress;
    analysis::SysfsPowerSource power;
    TimedOcr ocr;
    TimedMedia media;
    std::optional<TimedClip> timedClip;
    if (clip.model)
        timedClip.emplace(*clip.model);
    const WordNetAnalyzer language;
    const search::LanguageTextAnalysis text(language);
    analysis::ClipAnalyzer::Services s;
    s.store = controller.get();
    s.defaults = defaults.get();
    s.clock = &clock;
    s.progress = &progress;
    s.power = &power;
    s.media = &media;
    s.ocr = &ocr;
    s.text = &text;
    s.clip = timedClip ? &*timedClip : nullptr;
    s.labelCacheFolder = clip.labelCacheFolder;
    s.clipModelFile = clip.modelFile;
    auto analyzer = std::make_unique<analysis::ClipAnalyzer>(std::move(s));
    app.analyzer = analyzer.get();

    resetPeakRss();
    const double cpuAtStart = processCpuSeconds();
    const double vipsAtStart = vipsWorkerCpuSeconds();
    const qint64 guiAtStart = bench::threadCpuNanoseconds();
    const double loadAtStart = loadAverage();
    const qint64 start = nowNs();
    app.resetAll();
    std::optional<bench::IdleThreadProbe> idleProbe(std::in_place);
    for (int i = 0; i < ids.size(); ++i)
        analyzer->analyzeClip(ids[i], paths[i]);
    const double busyCaptureMs = timeCapture(ctx, QFileInfo(files.first()).fileName());
    // The GUI thread sleeps until an event comes, as in the application's
    // event loop (processEvents with a time limit never sleeps: it kept the
    // thread busy polling and counted that as the GUI thread's CPU).
    while (progress.finished < ids.size())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const double seconds = double(nowNs() - start) / 1e9;
    const double idleGapMs = idleProbe->longestGapMs(), idleOwnGapMs = idleProbe->longestOwnGapMs();
    idleProbe.reset();
    const double guiCpu = double(bench::threadCpuNanoseconds() - guiAtStart) / 1e9;
    const double workerCpu = processCpuSeconds() - cpuAtStart - guiCpu;
    const double vipsCpu = vipsWorkerCpuSeconds() - vipsAtStart;
    const int permits = analyzer->throttle().limit();
    analyzer.reset();
    app.analyzer = nullptr;

    int tagged = 0, withText = 0, withVector = 0;
    for (const auto& id : ids) {
        auto* c = static_cast<store::Clip*>(ctx.existingObject(id));
        tagged += c && c->taggedBy() ? 1 : 0;
        withText += c && c->ocrText() ? 1 : 0;
        withVector += c && c->clipEmbedding() ? 1 : 0;
    }
    const int n = int(ids.size());
    std::printf("analysis of %d images (50%% 12 MP JPEG, 25%% 4K text PNG, 25%% 12 MP HEIC), %s, no language model\n", n,
                qPrintable(clip.description));
    std::printf("  tagged %d, with recognised text %d, with a CLIP vector %d; %d analysis permits, %d processors\n",
                tagged, withText, withVector, permits, QThread::idealThreadCount());
    std::printf("  load average %.1f at the start, %.1f at the end\n", loadAtStart, loadAverage());
    std::printf("  wall %.1f s: %.0f clips per minute (goal >= 100)\n", seconds, n * 60.0 / seconds);
    std::printf("  CPU off the GUI thread %.2f s per clip, so %.0f clips per minute on 8 idle cores; "
                "libvips workers %.2f s per clip of it\n",
                workerCpu / n, 8.0 * 60.0 / (workerCpu / n), vipsCpu / n);
    std::printf("  stages per clip (CPU of the calling worker; the decode's libvips workers above):\n");
    std::printf("    decode, preview, colours: CPU %s, wall %s\n", qPrintable(media.clock.perClip(media.clock.cpuNs, n)),
                qPrintable(media.clock.perClip(media.clock.wallNs, n)));
    std::printf("    text recognition: CPU %s\n", qPrintable(ocr.clock.perClip(ocr.clock.cpuNs, n)));
    if (timedClip)
        std::printf("    labels + embedding: CPU %s, wall %s (the encoder's own threads not in CPU)\n",
                    qPrintable(timedClip->clock.perClip(timedClip->clock.cpuNs, n)),
                    qPrintable(timedClip->clock.perClip(timedClip->clock.wallNs, n)));
    else
        std::printf("    labels + embedding: none (no CLIP model)\n");
    std::printf("    store write and the other analyzer steps on the GUI thread: CPU %.2f ms per clip, longest %.1f ms\n",
                double(app.analyzerCpuNs) / 1e6 / n, double(app.longestAnalyzerNs) / 1e6);
    std::printf("  GUI thread: longest stall %.1f ms (goal <= 16), longest event %.1f ms CPU (%s), CPU %.2f s in all\n",
                app.longestHeartbeatGapMs(), app.longestEventCpuMs(), qPrintable(app.longestEvent), guiCpu);
    std::printf("  GUI thread: longest stall less its waits for a processor %.1f ms (the product's own part of the "
                "stall: its work and its waits on locks and disks)\n",
                app.longestOwnStallMs());
    std::printf("  control, a thread that only wakes every 1 ms: longest gap %.1f ms, %.1f ms less its waits for a "
                "processor (what the machine alone does; on an idle machine both near 1 ms)\n",
                idleGapMs, idleOwnGapMs);
    std::printf("  GUI thread: longest event by wall time %.1f ms (%.1f ms CPU of it, %s)\n",
                double(app.longestEventWallNs) / 1e6, double(app.longestEventWallCpuNs) / 1e6,
                qPrintable(app.longestWallEvent));
    std::printf("  capture saved after %.1f ms with %d analyses queued; %.1f ms idle\n", busyCaptureMs, n, idleCaptureMs);
    std::printf("  peak RSS %lld MiB\n", peakRssKiB() / 1024);
    std::fflush(stdout);
    return true;
}

// The CLIP model of a storage root, with the label text vectors computed
// before the timed run (they are made once per model and kept on disk).
std::unique_ptr<analysis::ClipModels> loadClip(const QString& storageRoot, ClipSetup& setup)
{
    auto models = std::make_unique<analysis::ClipModels>(storageRoot);
    const QString modelsDir = storageRoot + QStringLiteral("/models");
    setup.model = models->model().get();
    setup.labelCacheFolder = modelsDir;
    setup.modelFile = analysis::clipWeightsPath(modelsDir);
    setup.description = QStringLiteral("CLIP model of %1").arg(storageRoot);
    if (!setup.model->isAvailable())
        return nullptr;
    analysis::LabelClassifier labels(setup.model, setup.labelCacheFolder, setup.modelFile);
    (void)labels.prepare();
    return models;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApp app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString clipStorage;
    if (const qsizetype at = args.indexOf(QStringLiteral("--clip")); at >= 0 && at + 1 < args.size()) {
        clipStorage = args[at + 1];
        args.remove(at, 2);
    }
    const int count = !args.isEmpty() ? std::max(1, args[0].toInt()) : 100;
    media::ensureVips();

    QTemporaryDir dir;
    const QString root = dir.path();
    const QString fixtures = args.size() > 1 ? args[1] : root + QStringLiteral("/fixtures");
    QDir().mkpath(fixtures);
    std::fprintf(stderr, "making fixtures…\n");
    const QStringList sources = makeFixtures(fixtures, count);

    if (!runBatch(app, root + QStringLiteral("/without-clip"), sources, {nullptr, {}, {}, QStringLiteral("no CLIP model")}))
        return 1;
    if (clipStorage.isEmpty())
        return 0;
    ClipSetup setup;
    const auto models = loadClip(clipStorage, setup);
    if (!models) {
        std::fprintf(stderr, "no CLIP model in %s\n", qPrintable(clipStorage));
        return 1;
    }
    return runBatch(app, root + QStringLiteral("/with-clip"), sources, setup) ? 0 : 1;
}
