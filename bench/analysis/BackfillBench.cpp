// The CLIP vector backfill: a library of clips analysed while the encoders
// were missing gets its vectors once they are ready, through the analyzer's
// own queue, permits and GUI-thread writes. In the same run, on the same
// files: the decode floor (decode and resize to the encoder's input alone,
// on every core) and the encoders' own batch path (decode + resize + encode
// of all files in one call, what the CLIP benchmark measures). The backfill
// should reach at least 0.6 of the batch path's images per second, and keep
// the GUI thread's longest stall within 16 ms.
//
// The run begins as the model's arrival does in the application: the label
// text vectors are made (no cache file yet) beside the backfill; they
// should be ready within 3 times one batch-encode of all label prompts.
// Meanwhile queries are typed into the window's search model (20 unless
// --queries N): from the debounce to the keyword ranking on screen (goal
// p95 <= 100 ms) and to the ranking with meaning (goal p95 <= 300 ms).
//
//   kovi_bench_backfill [--clips 1000] [--queries 20] [--fixtures DIR] [--weights mobileclip_s0.pt]
//
// Without --weights the encoders run on a random-weight checkpoint of the
// real shapes. Fails when no vector was written, when the label vectors
// never became ready or when a query ranked nothing.
#include "analysis/AnalysisMedia.h"
#include "analysis/AnalysisProgress.h"
#include "analysis/ClipAnalyzer.h"
#include "analysis/LabelClassifier.h"
#include "analysis/PowerSource.h"
#include "analysis/VisionPass.h"
#include "analysis/clip/ClipModelFiles.h"
#include "analysis/clip/ClipModels.h"
#include "analysis/clip/ClipTorchModule.h"
#include "analysis/clip/ModelFolder.h"
#include "media/Vips.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/WordNetAnalyzer.h"
#include "platform/objectstore/Context.h"
#include "search/ContentViewModel.h"
#include "search/SearchIndex.h"
#include "search/TextTokens.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "support/GuiStallMeter.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <zlib.h>

using namespace kovi;

namespace {

double loadAverage()
{
    double load[1] = {-1};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Photos of a phone's usual 4:3 shape at 2 MP, each different: gradients,
// shapes and noise, so that the JPEG decoder has real work.
QStringList makeFixtures(const QString& folder, int count)
{
    QDir().mkpath(folder);
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("%1/photo-%2.jpg").arg(folder).arg(i, 5, 10, QLatin1Char('0'));
        files.append(path);
        if (QFile::exists(path))
            continue;
        QRandomGenerator rng(quint32(i + 1));
        QImage image(1632, 1224, QImage::Format_RGB32);
        QLinearGradient gradient(0, 0, image.width(), image.height());
        gradient.setColorAt(0, QColor::fromHsv(int(rng.bounded(360)), 200, 230));
        gradient.setColorAt(1, QColor::fromHsv(int(rng.bounded(360)), 160, 90));
        QPainter painter(&image);
        painter.fillRect(image.rect(), gradient);
        for (int s = 0; s < 40; ++s) {
            painter.setBrush(QColor::fromHsv(int(rng.bounded(360)), int(rng.bounded(256)), int(rng.bounded(256))));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPointF(rng.bounded(image.width()), rng.bounded(image.height())), rng.bounded(200.0),
                                rng.bounded(200.0));
        }
        painter.end();
        for (int y = 0; y < image.height(); y += 3) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); x += 3)
                line[x] ^= rng.generate() & 0x0f0f0f;
        }
        image.save(path, "JPEG", 88);
    }
    return files;
}

// Random weights (or the given checkpoint) and a small vocabulary under
// "<storage>/models", with the pinned markers, as a finished download leaves them.
bool installModel(const QString& storage, const QString& weights)
{
    const QString models = analysis::modelsDirectory(storage);
    for (const auto& manifest : analysis::clipManifests()) {
        auto folder = analysis::ModelFolder::open(models, manifest.id);
        if (!folder.ok() || !folder.value().destination(manifest.files[0]).ok()
            || !folder.value().writeMarker(manifest.revision).ok())
            return false;
    }
    if (weights.isEmpty()) {
        QString error;
        const auto module = analysis::ClipTorchModule::open(analysis::ClipTorchModule::defaultPath(), &error);
        if (!module || !module->backend().writeRandomCheckpoint(analysis::clipWeightsPath(models), 1, &error)) {
            std::fprintf(stderr, "random weights: %s\n", qPrintable(error));
            return false;
        }
    } else if (!QFile::link(QFileInfo(weights).absoluteFilePath(), analysis::clipWeightsPath(models))) {
        return false;
    }
    gzFile vocab = gzopen(QFile::encodeName(analysis::clipVocabularyPath(models)).constData(), "wb");
    if (!vocab)
        return false;
    QByteArray merges = "#version: 0.2\n";
    for (const char* m : {"t h", "th e</w>", "o f</w>", "c a", "ca t</w>", "d o", "do g</w>", "p h", "ph o"})
        merges += QByteArray(m) + '\n';
    gzwrite(vocab, merges.constData(), unsigned(merges.size()));
    gzclose(vocab);
    return true;
}

class Progress final : public analysis::AnalysisProgress {
public:
    bool begin(const os::ObjectID& id, os::Context& context) override
    {
        if (!context.existingObject(id))
            return false;
        m_active.insert(id);
        ++m_total;
        Q_EMIT changed();
        return true;
    }
    void setPhase(const os::ObjectID&, analysis::AnalysisPhase) override {}
    void finish(const os::ObjectID& id) override
    {
        m_active.remove(id);
        Q_EMIT changed();
    }
    QSet<os::ObjectID> activeIDs() const override { return m_active; }
    int batchTotal() const override { return m_total; }

private:
    QSet<os::ObjectID> m_active;
    int m_total = 0;
};

struct Rate {
    double seconds = 0;
    double cpuSeconds = 0;
    int images = 0;
    double perSecond() const { return seconds > 0 ? images / seconds : 0; }
};

template <typename Fn>
Rate timed(int images, Fn run)
{
    const double cpu = processCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    run();
    return {double(timer.nsecsElapsed()) / 1e9, processCpuSeconds() - cpu, images};
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Queries typed into the window's search model one after another, each
// applied as the debounce does; the milliseconds from the applied query to
// its keyword ranking and to its ranking with meaning.
class QueryProbe : public QObject {
public:
    QueryProbe(search::ContentViewModel& model, int queries, int count) : m_model(model), m_queries(queries), m_count(count)
    {
        QObject::connect(&model, &search::ContentViewModel::rankedClipsChanged, this, [this] { ranked(); });
    }
    void next()
    {
        if (int(keywordMs.size()) >= m_queries)
            return;
        const int n = int(keywordMs.size());
        m_query = QStringLiteral("photo %1").arg((n * 37) % std::max(1, m_count));
        m_first = m_full = -1;
        m_model.setSearchText(m_query);
        m_timer.start();
        m_model.applySearchText();
    }
    bool done() const { return int(fullMs.size()) >= m_queries; }
    bool rankedNothing() const { return m_empty; }
    std::vector<double> keywordMs, fullMs; // one entry per query

private:
    void ranked()
    {
        if (m_model.appliedQuery() != m_query || !m_timer.isValid())
            return;
        const double ms = double(m_timer.nsecsElapsed()) / 1e6;
        if (m_first < 0) {
            m_first = ms;
            keywordMs.push_back(ms);
            m_empty = m_empty || m_model.rankedClips().isEmpty();
        }
        if (m_full < 0 && !m_model.isRanking()) {
            m_full = ms;
            fullMs.push_back(ms);
            m_timer.invalidate();
            QTimer::singleShot(250, this, [this] { next(); });
        }
    }
    search::ContentViewModel& m_model;
    const int m_queries;
    const int m_count;
    QString m_query;
    QElapsedTimer m_timer;
    double m_first = -1, m_full = -1;
    bool m_empty = false;
};

void printRate(const char* what, const Rate& r)
{
    std::printf("  %-58s %7.1f images/s  (%.1f s wall, %.1f ms CPU per image)\n", what, r.perSecond(), r.seconds,
                r.cpuSeconds * 1000.0 / std::max(1, r.images));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::MeteredApplication<QGuiApplication> app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"clips", "clips in the library", "count", "1000"});
    parser.addOption({"queries", "queries typed during the backfill", "count", "20"});
    parser.addOption({"fixtures", "a folder that keeps the generated photos between runs", "folder"});
    parser.addOption({"weights", "a real mobileclip_s0.pt instead of random weights", "file"});
    parser.process(app);
    const int count = std::max(1, parser.value("clips").toInt());
    media::ensureVips();

    QTemporaryDir dir;
    const QString fixtures = parser.isSet("fixtures") ? parser.value("fixtures") : dir.filePath(QStringLiteral("fixtures"));
    std::fprintf(stderr, "making %d photos…\n", count);
    const QStringList files = makeFixtures(fixtures, count);
    const QString library = dir.filePath(QStringLiteral("library"));
    QDir().mkpath(library);
    if (!installModel(library, parser.value("weights"))) {
        std::fprintf(stderr, "could not install the model files\n");
        return 1;
    }
    analysis::ClipModels models(library);
    analysis::ClipModel* model = models.model().get();
    const QString modelsDir = analysis::modelsDirectory(library);
    if (!model->isAvailable()) {
        std::fprintf(stderr, "the encoders did not load\n");
        return 1;
    }

    // A library whose clips were analysed without the encoders.
    auto defaults = Defaults::inMemory();
    SystemClock clock;
    auto created = store::PersistenceController::create({library, {}, {}}, *defaults, clock);
    if (!created.ok()) {
        std::fprintf(stderr, "store: %s\n", qPrintable(created.error().description()));
        return 1;
    }
    auto controller = std::move(created.value());
    os::Context& ctx = controller->mainContext();
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
    for (int i = 0; i < files.size(); ++i) {
        const QString name = QFileInfo(files[i]).fileName();
        QFile::link(QFileInfo(files[i]).absoluteFilePath(), QDir(library).filePath(name));
        auto* clip = ctx.insert<store::Clip>();
        clip->setId(QUuid::createUuid());
        clip->setCreatedAt(start.addSecs(i));
        clip->setKind(store::ClipKind::Image);
        clip->setTitle(QStringLiteral("Photo %1").arg(i));
        clip->setFileName(name);
        clip->setTaggedBy(QStringLiteral("vision"));
    }
    if (!ctx.save().ok()) {
        std::fprintf(stderr, "could not save the clips\n");
        return 1;
    }

    const int threads = QThread::idealThreadCount();
    std::printf("CLIP vector backfill of %d clips (2 MP JPEG photos), %s weights, %d processors\n", count,
                parser.isSet("weights") ? "published" : "random", threads);
    std::printf("  load average %.1f at the start\n", loadAverage());

    // The decode floor: decode and resize to the encoder's input, nothing else, on every core.
    analysis::MediaStoreAnalysisMedia media;
    analysis::AnalysisMedia::Needs needs;
    needs.clipShortSide = analysis::ImageAnalysis::kClipShortSide;
    QThreadPool floorPool;
    floorPool.setMaxThreadCount(threads);
    const Rate floor = timed(count, [&] {
        QtConcurrent::blockingMap(&floorPool, files, [&](const QString& f) { (void)media.measure(f, needs); });
    });
    // The encoders' batch path: decode + resize + encode of every file in one call.
    const Rate batch = timed(count, [&] { (void)model->encodeImages(files); });
    // One batch-encode of every label prompt: the floor of the label vectors.
    QStringList prompts;
    for (const QString& label : analysis::LabelClassifier::labelNames())
        prompts.append(QStringLiteral("a photo of ") + QString(label).replace(QLatin1Char('_'), QLatin1Char(' ')));
    // A smoke run times the first batch only and scales it: it must stay short.
    const bool smoke = qEnvironmentVariableIsSet("KOVI_BENCH_SMOKE");
    const QStringList floorPrompts = smoke ? prompts.mid(0, analysis::LabelClassifier::kBatchSize) : prompts;
    Rate promptBatch = timed(int(floorPrompts.size()), [&] { (void)model->encodeTexts(floorPrompts); });
    promptBatch.seconds *= double(prompts.size()) / double(floorPrompts.size());
    for (const QString& cache : QDir(modelsDir).entryList({QStringLiteral("label-vectors-*.bin")}))
        QFile::remove(QDir(modelsDir).filePath(cache));

    // The window's search over the library, as the application makes it.
    WordNetAnalyzer words;
    search::SearchIndex index(controller->container(), words);
    index.start();
    index.waitForIdle();
    QList<os::ObjectID> fetched;
    if (auto all = ctx.fetch<store::Clip>({}, {{QStringLiteral("createdAt"), false}}); all.ok())
        for (store::Clip* clip : all.value())
            fetched.append(clip->objectID());
    search::ContentViewModel search(index, model, clock);
    search.setFetchedClips(fetched);
    QueryProbe queries(search, std::max(1, parser.value("queries").toInt()), count);

    // The backfill, as the application runs it once the encoders are ready.
    analysis::SysfsPowerSource power;
    Progress progress;
    const WordNetAnalyzer language;
    const search::LanguageTextAnalysis text(language);
    analysis::ClipAnalyzer::Services s;
    s.store = controller.get();
    s.defaults = defaults.get();
    s.clock = &clock;
    s.progress = &progress;
    s.power = &power;
    s.media = &media;
    s.clip = model;
    s.text = &text;
    s.labelCacheFolder = modelsDir;
    s.clipModelFile = analysis::clipWeightsPath(modelsDir);
    analysis::ClipAnalyzer analyzer(std::move(s));
    app.resetMeters();
    std::optional<bench::IdleThreadProbe> idle(std::in_place);
    bool finished = false;
    QElapsedTimer sinceArrival;
    double labelsMs = -1;
    QTimer labelsPoll;
    QObject::connect(&labelsPoll, &QTimer::timeout, [&] {
        if (labelsMs < 0 && analyzer.labelsReady())
            labelsMs = double(sinceArrival.nsecsElapsed()) / 1e6;
    });
    labelsPoll.start(5);
    double backfillSeconds = 0;
    const Rate backfill = timed(count, [&] {
        // What the application does when the encoders are ready.
        sinceArrival.start();
        analyzer.prepareLabels();
        analyzer.embedMissingVectors([&] {
            finished = true;
            backfillSeconds = double(sinceArrival.nsecsElapsed()) / 1e9;
        });
        QTimer::singleShot(200, &queries, [&] { queries.next(); });
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    });
    // Queries still to come after a short backfill (a smoke run) end outside it.
    while (!queries.done() || labelsMs < 0) {
        if (!analyzer.labelsReady() && sinceArrival.elapsed() > 600'000)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    labelsPoll.stop();
    const double idleGap = idle->longestGapMs();
    idle.reset();

    int withVector = 0, withTags = 0;
    auto clips = ctx.fetch<store::Clip>();
    for (store::Clip* clip : clips.ok() ? clips.value() : QList<store::Clip*>{}) {
        withVector += clip->clipEmbedding() ? 1 : 0;
        withTags += clip->tagTitles().isEmpty() ? 0 : 1;
    }
    printRate("decode floor (decode + resize alone, all cores)", floor);
    printRate("encoders' batch path (decode + resize + encode, one call)", batch);
    printRate("backfill (queue, permits, labels, store writes)", backfill);
    std::printf("  label vectors ready %.0f ms after the encoders, beside the backfill; one batch-encode of all %lld "
                "prompts %.0f ms: %.2f of it (goal <= 3)\n",
                labelsMs, qlonglong(prompts.size()), promptBatch.seconds * 1000.0,
                labelsMs / std::max(1e-9, promptBatch.seconds * 1000.0));
    std::printf("  %zu queries typed during the backfill (%.1f s): keyword ranking p50 %.1f / p95 %.1f ms after the "
                "debounce (goal p95 <= 100), ranking with meaning p50 %.1f / p95 %.1f ms (goal p95 <= 300)\n",
                queries.fullMs.size(), backfillSeconds, percentile(queries.keywordMs, 0.5),
                percentile(queries.keywordMs, 0.95), percentile(queries.fullMs, 0.5), percentile(queries.fullMs, 0.95));
    std::printf("  backfill / batch path: %.2f (goal >= 0.6); backfill / decode floor: %.2f\n",
                backfill.perSecond() / std::max(1e-9, batch.perSecond()),
                backfill.perSecond() / std::max(1e-9, floor.perSecond()));
    std::printf("  %d of %d clips with a vector, %d with label tags; %d analysis permits\n", withVector, count, withTags,
                analyzer.throttle().limit());
    std::printf("  GUI thread: longest stall %.1f ms (goal <= 16), %.1f ms less its waits for a processor, longest "
                "event %.1f ms CPU\n",
                app.longestHeartbeatGapMs(), app.longestOwnStallMs(), app.longestEventCpuMs());
    std::printf("  control, a thread that only wakes every 1 ms: longest gap %.1f ms (what the machine alone does)\n",
                idleGap);
    std::printf("  load average %.1f at the end\n", loadAverage());
    if (withVector == 0) {
        std::fprintf(stderr, "no vector was written: nothing measured\n");
        return 1;
    }
    if (labelsMs < 0) {
        std::fprintf(stderr, "the label vectors never became ready\n");
        return 1;
    }
    if (!queries.done() || queries.rankedNothing()) {
        std::fprintf(stderr, "a query ranked nothing\n");
        return 1;
    }
    return 0;
}
