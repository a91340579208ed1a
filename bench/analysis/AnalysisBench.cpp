// Analysis of mixed images (12 MP JPEG photos, 4K screenshots full of text,
// HEIC photos) without a language model, end to end through the clip
// analyzer with the real text recogniser and media store: clips per minute,
// time per stage, peak memory, the longest stretch the GUI thread was kept
// from its event loop, and how long a capture saved while the analyses are
// queued waits compared with an idle library.
//   kovi_bench_analysis [count=100]
// The CLIP encoders are not part of this build: the figures are those of an
// install without the CLIP model (no labels, no embedding).
// GLib (through libvips) comes before Qt, whose "signals" macro it would trip on.
#include <vips/vips8>

#include "analysis/AnalysisMedia.h"
#include "analysis/AnalysisProgress.h"
#include "analysis/ClipAnalyzer.h"
#include "analysis/PowerSource.h"
#include "analysis/TesseractOcr.h"
#include "media/Vips.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>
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

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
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

// Times every event the analyzer handles on the GUI thread (inputs, the
// saved text, the write step).
class BenchApp final : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (receiver != watched)
            return QGuiApplication::notify(receiver, event);
        const qint64 start = nowNs();
        const bool r = QGuiApplication::notify(receiver, event);
        const qint64 spent = nowNs() - start;
        guiNs += spent;
        longestNs = std::max(longestNs, spent);
        return r;
    }
    QObject* watched = nullptr;
    qint64 guiNs = 0;
    qint64 longestNs = 0;
};

class Progress final : public analysis::AnalysisProgress {
public:
    bool begin(const os::ObjectID& id, os::Context& context) override
    {
        if (!context.existingObject(id))
            return false;
        m_active.insert(id);
        return true;
    }
    void setPhase(const os::ObjectID&, analysis::AnalysisPhase) override {}
    void finish(const os::ObjectID& id) override
    {
        m_active.remove(id);
        ++finished;
    }
    QSet<os::ObjectID> activeIDs() const override { return m_active; }
    int batchTotal() const override { return int(m_active.size()); }
    int finished = 0;

private:
    QSet<os::ObjectID> m_active;
};

// Stage clocks around the real services (summed over worker threads).
std::atomic<qint64> ocrNs{0}, colorNs{0}, previewNs{0};

class TimedOcr final : public analysis::OcrEngine {
public:
    std::optional<QStringList> recognizeLines(const QImage& image) override
    {
        const qint64 s = nowNs();
        auto r = real.recognizeLines(image);
        ocrNs += nowNs() - s;
        return r;
    }
    analysis::TesseractOcr real;
};

class TimedMedia final : public analysis::AnalysisMedia {
public:
    Measures measure(const QString& p, const Needs& needs) override
    {
        const qint64 s = nowNs();
        auto r = real.measure(p, needs);
        colorNs += nowNs() - s;
        return r;
    }
    analysis::MediaStoreAnalysisMedia real;
};

vips::VImage photo(int width, int height, int seed)
{
    vips::VImage x = vips::VImage::xyz(width, height);
    vips::VImage r = (x[0] * (255.0 / width)).cast(VIPS_FORMAT_UCHAR);
    vips::VImage g = (x[1] * (255.0 / height)).cast(VIPS_FORMAT_UCHAR);
    vips::VImage b = vips::VImage::black(width, height) + double((seed * 37) % 255);
    vips::VImage noise = vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 6.0));
    vips::VImage rgb = r.bandjoin({g, b.cast(VIPS_FORMAT_UCHAR)});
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
double timeCapture(BenchApp& app, os::Context& ctx, const QString& fileName)
{
    const qint64 dropped = nowNs();
    double ms = -1;
    QTimer::singleShot(0, &app, [&] {
        insertClip(ctx, fileName);
        (void)ctx.save();
        ms = double(nowNs() - dropped) / 1e6;
    });
    while (ms < 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApp app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    media::ensureVips();

    QTemporaryDir dir;
    const QString root = dir.path();
    std::fprintf(stderr, "making fixtures…\n");
    QDir().mkpath(root + QStringLiteral("/library"));
    const QString fixtures = argc > 2 ? QString::fromLocal8Bit(argv[2]) : root + QStringLiteral("/library");
    QDir().mkpath(fixtures);
    const QStringList sources = makeFixtures(fixtures, count);
    QStringList files;
    for (const QString& f : sources) {
        const QString inLibrary = root + QStringLiteral("/library/") + QFileInfo(f).fileName();
        if (!QFile::exists(inLibrary))
            QFile::link(QFileInfo(f).absoluteFilePath(), inLibrary);
        files.append(inLibrary);
    }

    auto defaults = Defaults::inMemory();
    SystemClock storeClock;
    auto created = store::PersistenceController::create({root + QStringLiteral("/library"), {}, {}}, *defaults,
                                                        storeClock);
    if (!created.ok()) {
        std::fprintf(stderr, "store: %s\n", qPrintable(created.error().description()));
        return 1;
    }
    auto controller = std::move(created.value());
    os::Context& ctx = controller->mainContext();

    const double idleCaptureMs = timeCapture(app, ctx, QFileInfo(files.first()).fileName());
    for (store::Clip* c : analysis::ClipAnalyzer::fetchUntaggedClips(ctx, 10))
        c->setTaggedBy(QStringLiteral("vision")); // the capture is not part of the batch
    (void)ctx.save();

    QList<os::ObjectID> ids;
    for (const QString& f : files)
        ids.append(insertClip(ctx, QFileInfo(f).fileName())->objectID());
    (void)ctx.save();
    ids.clear();
    for (store::Clip* c : analysis::ClipAnalyzer::fetchUntaggedClips(ctx, count + 10))
        ids.append(c->objectID());

    Progress progress;
    analysis::SysfsPowerSource power;
    TimedOcr ocr;
    TimedMedia media;
    SystemClock clock;
    analysis::ClipAnalyzer::Services s;
    s.store = controller.get();
    s.defaults = defaults.get();
    s.clock = &clock;
    s.progress = &progress;
    s.power = &power;
    s.media = &media;
    s.ocr = &ocr;
    analysis::ClipAnalyzer analyzer(std::move(s));
    app.watched = &analyzer;

    // The GUI thread's heartbeat: the longest gap between 1 ms ticks.
    qint64 lastTick = nowNs(), longestGapNs = 0;
    QTimer heart;
    heart.setInterval(1);
    QObject::connect(&heart, &QTimer::timeout, [&] {
        const qint64 now = nowNs();
        longestGapNs = std::max(longestGapNs, now - lastTick);
        lastTick = now;
    });

    resetPeakRss();
    const double cpuAtStart = cpuSeconds();
    const double loadAtStart = loadAverage();
    const qint64 start = nowNs();
    heart.start();
    lastTick = nowNs();
    for (int i = 0; i < ids.size(); ++i)
        analyzer.analyzeClip(ids[i], root + QStringLiteral("/library/") + QFileInfo(files[i % files.size()]).fileName());
    const double busyCaptureMs = timeCapture(app, ctx, QFileInfo(files.first()).fileName());
    while (progress.finished < ids.size())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    const double seconds = double(nowNs() - start) / 1e9;
    const double cpu = cpuSeconds() - cpuAtStart;
    heart.stop();

    int tagged = 0, withText = 0;
    for (const auto& id : ids) {
        auto* c = static_cast<store::Clip*>(ctx.existingObject(id));
        tagged += c && c->taggedBy() ? 1 : 0;
        withText += c && c->ocrText() ? 1 : 0;
    }
    const double n = double(ids.size());
    std::printf("analysis of %d images (50%% 12 MP JPEG, 25%% 4K text PNG, 25%% 12 MP HEIC), no CLIP model, no language model\n",
                int(ids.size()));
    std::printf("  tagged %d, with recognised text %d, worker threads %d\n", tagged, withText, QThread::idealThreadCount());
    std::printf("  load average %.1f at the start, %.1f at the end (%d processors)\n", loadAtStart, loadAverage(),
                QThread::idealThreadCount());
    std::printf("  wall %.1f s: %.0f clips per minute (goal >= 100); CPU %.2f s per clip, so %.0f clips per minute on 8 idle cores\n",
                seconds, n * 60.0 / seconds, cpu / n, 8.0 * 60.0 / (cpu / n));
    std::printf("  per clip, summed over workers: decode + OCR %.0f ms, colours %.0f ms, preview %.0f ms\n",
                double(ocrNs) / 1e6 / n, double(colorNs) / 1e6 / n, double(previewNs) / 1e6 / n);
    std::printf("  GUI thread in the analyzer (text save, inputs, write step): %.2f ms per clip\n", double(app.guiNs) / 1e6 / n);
    std::printf("  longest GUI-thread stall %.1f ms (goal <= 16); longest single analyzer step on it %.1f ms\n",
                double(longestGapNs) / 1e6, double(app.longestNs) / 1e6);
    std::printf("  capture saved after %.1f ms with %d analyses queued; %.1f ms idle\n", busyCaptureMs, int(ids.size()),
                idleCaptureMs);
    std::printf("  peak RSS %lld MiB\n", peakRssKiB() / 1024);
    return 0;
}
