// The first search after typing starts: a library of clips with 512-value
// CLIP vectors, the window's search model (ContentViewModel, as the
// application makes it) and the CLIP encoders on a random-weight checkpoint
// of the real shapes, loaded from scratch for every run. Keys are typed
// 120 ms apart on the real clock; the figure is the time from the debounce
// applying the query to the ranked clips arriving.
//
//   build/bench/search/kovi_bench_search_first_query [clips] [runs] [threads]   (default 10000 5 8)
//
// Three ways, each from a fresh model and a fresh search model:
//   - as shipped: the first key loads the encoders (preload) while the rest is typed;
//   - without preload: the encoders load inside the first ranking (what preload saves);
//   - floor: a later query, the encoders loaded (embedding and ranking alone).
// Fails when the first query with preload takes more than 100 ms at the median.
#include "analysis/clip/ClipModelFiles.h"
#include "analysis/clip/TorchClipModel.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/WordNetAnalyzer.h"
#include "platform/objectstore/PersistentStore.h"
#include "search/ContentViewModel.h"
#include "search/SearchIndex.h"
#include "store/ClipModel.h"
#include "support/ClipModelFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

using namespace kovi;

namespace {

constexpr int kKeyGapMs = 120;
constexpr double kGoalMs = 100;
const QString kFirstQuery = QStringLiteral("sunset over the sea");
const QString kLaterQuery = QStringLiteral("mountain lake at dawn");

// The shipped model with its preload switched off.
class WithoutPreload final : public analysis::ClipModel {
public:
    explicit WithoutPreload(analysis::ClipModel& model) : m_model(model) {}
    bool isAvailable() const override { return m_model.isAvailable(); }
    int dimension() const override { return m_model.dimension(); }
    std::optional<std::vector<float>> encodeImage(const QString& p) override { return m_model.encodeImage(p); }
    std::optional<std::vector<float>> encodeDecodedImage(const QImage& i) override { return m_model.encodeDecodedImage(i); }
    std::vector<std::optional<std::vector<float>>> encodeImages(const QStringList& p) override { return m_model.encodeImages(p); }
    std::optional<std::vector<float>> encodeText(const QString& t) override { return m_model.encodeText(t); }

private:
    analysis::ClipModel& m_model;
};

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

QString encodeVector(std::mt19937& rng)
{
    std::normal_distribution<float> n(0, 1);
    std::vector<float> v(512);
    double norm = 0;
    for (float& x : v) {
        x = n(rng);
        norm += double(x) * x;
    }
    for (float& x : v)
        x = float(x / std::sqrt(norm));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size() * 4)).toBase64());
}

QList<os::ObjectID> fillLibrary(os::PersistentStore& store, int clips)
{
    static const QStringList words = {"sunset", "sea", "beach", "mountain", "lake", "city", "street", "poster",
                                      "type", "logo", "forest", "river", "bridge", "night", "light", "shadow",
                                      "portrait", "studio", "chair", "table", "lamp", "glass", "paper", "brick",
                                      "garden", "flower", "desert", "snow", "cloud", "storm", "market", "train"};
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> pick(0, int(words.size()) - 1);
    auto text = [&](int n) {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << words[pick(rng)];
        return out.join(QLatin1Char(' '));
    };
    os::Context& ctx = store.mainContext();
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    for (int i = 0; i < clips; ++i) {
        auto* c = ctx.insert<store::Clip>();
        c->setId(QUuid::createUuid());
        c->setCreatedAt(start.addSecs(i * 60));
        c->setKind(store::ClipKind::Image);
        c->setTitle(text(3));
        c->setOcrText(text(40));
        c->setClipEmbedding(encodeVector(rng));
        if ((i + 1) % 2000 == 0) {
            ctx.save();
            ctx.rollback();
        }
    }
    ctx.save();
    QList<os::ObjectID> ids;
    auto fetched = ctx.fetch<store::Clip>({}, {{QStringLiteral("createdAt"), false}});
    for (store::Clip* c : fetched.value())
        ids << c->objectID();
    return ids;
}

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Timing {
    double firstMs = 0; // the first ranked clips (keywords alone while the encoders load)
    double fullMs = 0;  // the ranking with meaning
};

// Types query key by key into a search model over the clips and answers the
// milliseconds from the applied query to its first ranked clips and to its
// whole ranking; the ranking's count is handed back so that an empty answer
// does not pass for a fast one.
Timing timeQuery(search::ContentViewModel& model, const QString& query, qsizetype* rankedCount)
{
    QElapsedTimer clock;
    clock.start();
    qint64 applied = -1, first = -1, ranked = -1;
    auto a = QObject::connect(&model, &search::ContentViewModel::appliedQueryChanged, [&] {
        if (model.appliedQuery() == query)
            applied = clock.nsecsElapsed();
    });
    auto r = QObject::connect(&model, &search::ContentViewModel::rankedClipsChanged, [&] {
        if (applied >= 0 && first < 0)
            first = clock.nsecsElapsed();
        if (applied >= 0 && !model.isRanking())
            ranked = clock.nsecsElapsed();
    });
    for (qsizetype k = 1; k <= query.size(); ++k) {
        model.setSearchText(query.left(k));
        waitMs(kKeyGapMs);
    }
    while (ranked < 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QObject::disconnect(a);
    QObject::disconnect(r);
    *rankedCount = model.rankedClips().size();
    return {double(first - applied) / 1e6, double(ranked - applied) / 1e6};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double medianFirst(const std::vector<Timing>& v)
{
    std::vector<double> ms;
    for (const Timing& t : v)
        ms.push_back(t.firstMs);
    return median(ms);
}

double medianFull(const std::vector<Timing>& v)
{
    std::vector<double> ms;
    for (const Timing& t : v)
        ms.push_back(t.fullMs);
    return median(ms);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int clips = argc > 1 ? std::max(100, atoi(argv[1])) : 10000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const int threads = argc > 3 ? std::max(1, atoi(argv[3])) : 8; // the application's encoder threads
    std::printf("load average before: %s\n", qPrintable(loadAverage()));

    const QString fixtures = QDir::tempPath() + QStringLiteral("/kovi-bench-clip");
    QDir().mkpath(fixtures);
    const QString weights = bench::randomClipCheckpoint(fixtures);
    QTemporaryDir dir;
    if (weights.isEmpty() || !dir.isValid() || !bench::installClipModel(dir.path(), weights)) {
        std::fprintf(stderr, "could not install the model files\n");
        return 1;
    }

    SystemClock clock;
    auto defaults = Defaults::inMemory();
    auto opened = os::PersistentStore::open(store::clipModel(), dir.filePath(QStringLiteral("ClipModel.sqlite")),
                                            {clock, *defaults});
    if (!opened.ok()) {
        std::fprintf(stderr, "could not open the store\n");
        return 1;
    }
    auto store = std::move(opened.value());
    QElapsedTimer t;
    t.start();
    const QList<os::ObjectID> fetched = fillLibrary(*store, clips);
    WordNetAnalyzer analyzer;
    search::SearchIndex index(*store, analyzer);
    index.start();
    index.waitForIdle();
    std::printf("library: %d clips with vectors, indexed in %.1f s\n", clips, t.elapsed() / 1000.0);

    std::vector<Timing> shipped, unloaded, floor, keywords;
    double loadMs = 0;
    for (int run = 0; run < runs; ++run) {
        qsizetype count = 0;
        {
            analysis::TorchClipModel model({analysis::modelsDirectory(dir.path()), threads, {}, {}});
            search::ContentViewModel search(index, &model, clock);
            search.setFetchedClips(fetched);
            shipped.push_back(timeQuery(search, kFirstQuery, &count));
            if (count == 0)
                return std::fprintf(stderr, "the first query ranked nothing\n"), 1;
            floor.push_back(timeQuery(search, kLaterQuery, &count));
            if (count == 0)
                return std::fprintf(stderr, "the later query ranked nothing\n"), 1;
        }
        {
            analysis::TorchClipModel model({analysis::modelsDirectory(dir.path()), threads, {}, {}});
            WithoutPreload cold(model);
            search::ContentViewModel search(index, &cold, clock);
            search.setFetchedClips(fetched);
            unloaded.push_back(timeQuery(search, kFirstQuery, &count));
        }
        {
            search::ContentViewModel search(index, nullptr, clock);
            search.setFetchedClips(fetched);
            keywords.push_back(timeQuery(search, kFirstQuery, &count));
        }
        {
            analysis::TorchClipModel model({analysis::modelsDirectory(dir.path()), threads, {}, {}});
            QElapsedTimer load;
            load.start();
            model.preload();
            loadMs += double(load.nsecsElapsed()) / 1e6 / runs;
        }
    }
    std::printf("encoders load in %.0f ms (typing the %lld keys of \"%s\" takes %lld ms)\n", loadMs,
                qlonglong(kFirstQuery.size()), qPrintable(kFirstQuery), qlonglong(kFirstQuery.size() * kKeyGapMs));
    std::printf("debounce to ranked clips, median of %d runs at %d clips (first answer / ranking with meaning):\n",
                runs, clips);
    std::printf("  first query, as shipped (preload on the first key): %7.1f / %7.1f ms   (goal <= %.0f ms)\n",
                medianFirst(shipped), medianFull(shipped), kGoalMs);
    std::printf("  first query without preload:                       %7.1f / %7.1f ms\n", medianFirst(unloaded),
                medianFull(unloaded));
    std::printf("  floor, a later query with the encoders loaded:     %7.1f / %7.1f ms\n", medianFirst(floor),
                medianFull(floor));
    std::printf("  keywords alone (no CLIP model):                    %7.1f ms\n", medianFull(keywords));
    std::printf("load average after: %s\n", qPrintable(loadAverage()));
    // A smoke run (tiny sizes beside the rest of the test suite) shows that the
    // benchmark runs; its timing on a shared machine says nothing of the goal.
    if (qEnvironmentVariableIsSet("KOVI_BENCH_SMOKE"))
        return 0;
    return medianFirst(shipped) <= kGoalMs ? 0 : 2;
}
