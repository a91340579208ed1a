// Search benchmark over synthetic libraries: clips with a three-word title,
// about 150 words of recognised text, 5 tags and a 512-dimension CLIP vector.
//
//   build/bench/search/kovi_bench_search [clips...]      (default 10000 100000)
//
// For each size it prints: the cold start (WordNet, documents and vectors
// built off the GUI thread) with the longest GUI-thread stall meanwhile, and
// the next start from the index's cache file;
// keyword-only and hybrid ranking of every clip (p50, p95 over 30 queries);
// semantic scoring alone (the matrix's scores()) against a plain dot-product loop over the
// same contiguous vectors; auto-add of one new clip with 50 smart
// collections; and the candidates of one stored query over the library.
//
// Goal at 100,000 clips or more: ready from the cache file within 700 ms and
// 1.2 s of CPU on all threads; the margin is printed and the benchmark exits
// 1 when over either.
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/WordNetAnalyzer.h"
#include "platform/objectstore/PersistentStore.h"
#include "search/HybridRanking.h"
#include "search/SearchIndex.h"
#include "search/SmartCollections.h"
#include "search/TextTokens.h"
#include "store/ClipModel.h"
#include "support/GoalMargin.h"
#include "support/GuiStallMeter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sys/resource.h>

using namespace kovi;
using namespace kovi::search;

namespace {

// Builds a synthetic library per size in a temporary store and drives the real search index over
// it. runSize starts a first index cold, ranks generated queries through it, uses it for the smart
// collections, and then starts a second index over the same store to time the cache file. Waits
// run the event loop, and the starts and the candidate search are metered for stalls of the GUI
// thread meanwhile. The figures of each size go to printGrowth, and their failed flags decide the
// exit code. Random draws use fixed seeds, so changing the order of draws changes the library and
// the queries.
constexpr int kDimension = 512;

// A library that failed to save would leave the benchmark timing nothing.
void saveOrExit(os::Context& ctx)
{
    if (const Status saved = ctx.save(); !saved) {
        std::fprintf(stderr, "saving the generated library failed: %s\n", qPrintable(saved.error().description()));
        std::exit(1);
    }
}

constexpr int kQueries = 30;

// The start from the cache file at the goal's library size.
constexpr int kGoalClips = 100000;
constexpr double kGoalReadyMs = 700;
constexpr double kGoalReadyCpuS = 1.2;

// The steady clock is not moved by changes to the system time during a long run.
double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Answers exactly count words. Up to four times as many are read, shuffled with a fixed seed and
// cut down, so the pick is not simply the alphabetical start of the file.
QStringList dictionaryWords(int count)
{
    QStringList words;
    QFile f(QStringLiteral("/usr/share/wordnet/index.noun"));
    if (f.open(QIODevice::ReadOnly)) {
        while (!f.atEnd() && words.size() < count * 4) {
            const QByteArray line = f.readLine();
            // The licence text at the head of WordNet's index files is indented; entries start in
            // the first column.
            if (line.startsWith(' '))
                continue;
            const QByteArray w = line.left(line.indexOf(' '));
            // WordNet joins the words of a phrase with underscores; leaving those out keeps each
            // entry a single plain word.
            if (w.size() >= 3 && !w.contains('_') && !w.contains('-') && !w.contains('.'))
                words << QString::fromLatin1(w);
        }
    }
    std::mt19937 rng(7);
    std::shuffle(words.begin(), words.end(), rng);
    words = words.mid(0, count);
    // Makes up what the file did not give. Without WordNet installed the whole list is word0,
    // word1 and so on, and the benchmark still runs.
    while (words.size() < count)
        words << QStringLiteral("word%1").arg(words.size());
    return words;
}

// Normally distributed components divided by the vector's length give a direction with no
// preferred axis. As the length is 1, the dot product of two such vectors is their cosine
// similarity. The squares are summed in double to limit rounding over 512 terms.
std::vector<float> randomUnit(std::mt19937& rng)
{
    std::normal_distribution<float> n(0, 1);
    std::vector<float> v(kDimension);
    double norm = 0;
    for (float& x : v) {
        x = n(rng);
        norm += double(x) * x;
    }
    for (float& x : v)
        x = float(x / std::sqrt(norm));
    return v;
}

// Packs the floats' bytes as they lie in memory: 512 values are 2048 bytes, or 2732 base64
// characters.
QString encodeVector(const std::vector<float>& v)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size() * 4)).toBase64());
}

// Words drawn with a Zipf-like skew, as in real text.
class WordSource {
public:
    explicit WordSource(const QStringList& words) : m_words(words), m_rng(11) {}
    QString next()
    {
        const double u = std::uniform_real_distribution<double>(0, 1)(m_rng);
        // Raises the word count to a random power between 0 and 1. With 20,000 words, u = 0.5
        // gives 141 and so index 140, which means that half of all draws fall on the first 141
        // words and the rest spread thinly over the tail.
        const int i = int(std::pow(double(m_words.size()), u)) - 1;
        // The clamp keeps rounding in pow from leaving the list; the list itself must not be
        // empty.
        return m_words[std::clamp(i, 0, int(m_words.size()) - 1)];
    }
    QString text(int n)
    {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << next();
        return out.join(QLatin1Char(' '));
    }
    // Shared with the callers, so that text, tags, vectors and queries all come from one seeded
    // sequence.
    std::mt19937& rng() { return m_rng; }

private:
    QStringList m_words;
    std::mt19937 m_rng;
};

void fillLibrary(os::PersistentStore& store, int clips, WordSource& words)
{
    os::Context& ctx = store.mainContext();
    QList<store::Tag*> tags;
    for (int i = 0; i < 400; ++i) {
        auto* t = ctx.insert<store::Tag>();
        // The number tells tags apart when the skewed draw gives the same word twice.
        t->setTitle(words.next() + QString::number(i));
        tags << t;
    }
    QList<store::ClipCollection*> collections;
    for (int i = 0; i < 20; ++i) {
        auto* c = ctx.insert<store::ClipCollection>();
        c->setTitle(words.text(2));
        collections << c;
    }
    // Tags and collections are stored before the first clip refers to them.
    saveOrExit(ctx);
    std::uniform_int_distribution<int> tagPick(0, int(tags.size()) - 1);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    for (int i = 0; i < clips; ++i) {
        auto* c = ctx.insert<store::Clip>();
        c->setId(QUuid::createUuid());
        // One minute apart from a fixed date, so a later clip is always newer and no two share a
        // time. The newest-first order of the rankings builds on this.
        c->setCreatedAt(start.addSecs(i * 60));
        c->setKind(store::ClipKind::Image);
        c->setTitle(words.text(3));
        c->setOcrText(words.text(150));
        c->setSourceURL(QStringLiteral("https://site%1.example.com/p/%2").arg(i % 40).arg(i));
        // The same tag can be drawn twice, so five is the most a clip has, not a fixed number of
        // different ones.
        for (int t = 0; t < 5; ++t)
            c->addTag(tags[tagPick(words.rng())]);
        if (i % 5 == 0)
            c->addToCollection(collections[i % collections.size()]);
        c->setClipEmbedding(encodeVector(randomUnit(words.rng())));
        if ((i + 1) % 2000 == 0) {
            saveOrExit(ctx);
            // Comes right after a save, so no clip is lost. The tag and collection pointers are
            // used again for the next batch and must stay valid across it.
            ctx.rollback();
        }
    }
    saveOrExit(ctx);
}

struct Percentiles {
    double p50 = 0;
    double p95 = 0;
};

// Takes a copy to sort, which must not be empty. For 30 values p50 is index 15, the upper of the
// two middle ones, and p95 is index 28, the second largest.
Percentiles percentiles(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))]};
}

using App = bench::MeteredApplication<QCoreApplication>;

struct GuiMeters {
    double longestGapMs = 0;      // between heartbeats: what a person sees, other load included
    double longestOwnStallMs = 0; // the same less the GUI thread's waits for a processor
    double longestEventCpuMs = 0; // CPU time of the GUI thread's longest event: the product's own work
    double controlGapMs = 0;      // a thread that only wakes every 1 ms: what the machine alone does
    // The control thread's gap less its own waits for a processor, to set beside
    // longestOwnStallMs.
    double controlOwnGapMs = 0;
};

// Runs the event loop until done() holds, metering the GUI (this) thread.
GuiMeters meterWhile(App& app, const std::function<bool()>& done)
{
    // Meters are cleared and the control thread is started just before the loop, so both cover the
    // same stretch. Work done by the caller before this call is not in the stall figures.
    app.resetMeters();
    bench::IdleThreadProbe control;
    // Sleeps until an event arrives and tests done() again only afterwards, so whatever makes it
    // true has to come with an event for this thread.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return {app.longestHeartbeatGapMs(), app.longestOwnStallMs(), app.longestEventCpuMs(), control.longestGapMs(),
            control.longestOwnGapMs()};
}

// startNs must be an earlier reading of bench::threadCpuNanoseconds() on the same thread, since
// each thread has its own count.
double threadCpuMsSince(qint64 startNs)
{
    return double(bench::threadCpuNanoseconds() - startNs) / 1e6;
}

// User and system time of all threads together, so a difference can exceed the wall time: four
// busy threads use 2 s of CPU in half a second.
double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The figures of one library size, for the table of growth at the end.
struct Figures {
    int clips = 0;
    // Names ending in Ms are milliseconds of wall time except for the EventMs ones, which are CPU
    // time; CpuS is seconds of CPU over all threads. The P50 fields are milliseconds too.
    double coldMs = 0, coldCpuS = 0, coldGapMs = 0, coldEventMs = 0;
    double keywordP50 = 0, hybridP50 = 0, keywordCpuP50 = 0, hybridCpuP50 = 0, matrixP50 = 0, plainP50 = 0;
    double autoAddMs = 0, candidatesMs = 0, candidatesGapMs = 0, candidatesEventMs = 0;
    double warmMs = 0, warmCpuS = 0, warmGapMs = 0;
    // Set by the start from the cache file alone: when the index was rebuilt instead, or when a
    // goal was missed.
    bool failed = false;
};

Figures runSize(App& app, int clips)
{
    Figures fig;
    fig.clips = clips;
    // Declared first and so destroyed last, after the store and the indexes that use files in it.
    // The clock and defaults likewise come before the store that is given them.
    QTemporaryDir dir;
    auto defaults = Defaults::inMemory();
    SystemClock clock;
    auto opened = os::PersistentStore::open(store::clipModel(), dir.filePath(QStringLiteral("ClipModel.sqlite")),
                                            {clock, *defaults});
    if (!opened.ok()) {
        std::printf("cannot open a store: %s\n", qPrintable(opened.error().description()));
        return fig;
    }
    os::PersistentStore& library = *opened.value();
    WordSource words(dictionaryWords(20000));
    auto t0 = std::chrono::steady_clock::now();
    fillLibrary(library, clips, words);
    std::printf("\n== %d clips (library made in %.0f s)\n", clips, msSince(t0) / 1000);

    // Cold start, as at launch: nothing loaded yet.
    t0 = std::chrono::steady_clock::now();
    // Read before the analyzer is built, so that loading WordNet counts towards the cold start.
    const double cpu0 = processCpuSeconds();
    WordNetAnalyzer analyzer;
    SearchIndex index(library, analyzer);
    index.start();
    // Covers the constructors and start() on this thread. meterWhile clears its meters after this,
    // so the set-up is reported separately and is not part of the longest stall.
    const double guiSetup = msSince(t0);
    const GuiMeters coldMeters = meterWhile(app, [&] { return index.isReady(); });
    fig.coldMs = msSince(t0);
    fig.coldCpuS = processCpuSeconds() - cpu0;
    fig.coldGapMs = coldMeters.longestGapMs;
    fig.coldEventMs = coldMeters.longestEventCpuMs;
    std::printf("cold start: %.0f ms (%.1f s CPU on all threads) off the GUI thread; GUI-thread set-up %.1f ms, "
                "longest GUI stall %.1f ms, longest GUI event %.2f ms CPU\n",
                fig.coldMs, fig.coldCpuS, guiSetup, fig.coldGapMs, fig.coldEventMs);
    std::printf("  GUI stall less its waits for a processor %.1f ms; control thread (wakes every 1 ms, no work): "
                "longest gap %.1f ms, %.1f ms less its waits for a processor\n",
                coldMeters.longestOwnStallMs, coldMeters.controlGapMs, coldMeters.controlOwnGapMs);

    // Entries that are no longer live keep their place in the list and are passed over.
    QList<os::ObjectID> ids = index.read([](const SearchIndex::Data& d) {
        QList<os::ObjectID> out;
        for (const auto& e : d.entries)
            if (e.live)
                out << e.id;
        return out;
    });
    std::reverse(ids.begin(), ids.end()); // newest first, as the window fetches

    std::vector<QString> queries;
    std::vector<std::vector<float>> vectors;
    for (int i = 0; i < kQueries; ++i) {
        // Ten of the 30 queries have two words and twenty have one, drawn with the same skew as
        // the clips' text, so common words come up often.
        queries.push_back(i % 3 == 0 ? words.text(2) : words.next());
        vectors.push_back(randomUnit(words.rng()));
    }
    std::vector<double> keyword, hybrid, matrix, naive, keywordCpu, hybridCpu;
    // Adding up the result sizes gives the rankings a use, so the compiler cannot drop them as
    // dead work.
    size_t kept = 0;
    for (int i = 0; i < kQueries; ++i) {
        // The same steps as the window model's worker.
        auto t = std::chrono::steady_clock::now();
        qint64 cpu = bench::threadCpuNanoseconds();
        index.read([&](const SearchIndex::Data& d) {
            const QStringList tokens = queryTokens(analyzer, queries[size_t(i)]);
            kept += size_t(rankClips(d, queries[size_t(i)], tokens, {}, ids).size());
        });
        keyword.push_back(msSince(t));
        keywordCpu.push_back(threadCpuMsSince(cpu));
        // Both clocks restart, and the hybrid pass splits the query into tokens again. The two
        // timings therefore differ by the similarities and their effect on the ranking, not by
        // shared preparation.
        t = std::chrono::steady_clock::now();
        cpu = bench::threadCpuNanoseconds();
        index.read([&](const SearchIndex::Data& d) {
            const QStringList tokens = queryTokens(analyzer, queries[size_t(i)]);
            const auto sims = similaritiesBySlot(d, vectors[size_t(i)]);
            kept += size_t(rankClips(d, queries[size_t(i)], tokens, sims, ids).size());
        });
        hybrid.push_back(msSince(t));
        hybridCpu.push_back(threadCpuMsSince(cpu));
        index.read([&](const SearchIndex::Data& d) {
            // Timed inside the callback, so that getting at the index's data is left out, unlike
            // in the two rankings above.
            auto t1 = std::chrono::steady_clock::now();
            const std::vector<float> rows = d.vectors.scores(vectors[size_t(i)]);
            matrix.push_back(msSince(t1));
            t1 = std::chrono::steady_clock::now();
            // Allocated within the timed span because scores() also returns a new vector of one
            // value per row.
            std::vector<float> plain(d.vectors.rows());
            const std::vector<float>& q = vectors[size_t(i)];
            // The floor: a plain loop over the same contiguous matrix.
            const float* m = d.vectors.rowData();
            // Rows lie kDimension floats apart, so row 3 starts at m[1536]. This holds only while
            // the library's vectors have exactly that length.
            for (size_t r = 0; r < plain.size(); ++r) {
                float s = 0;
                for (int k = 0; k < kDimension; ++k)
                    s += m[r * kDimension + size_t(k)] * q[size_t(k)];
                plain[r] = s;
            }
            naive.push_back(msSince(t1));
            kept += size_t(rows.size() == plain.size());
        });
    }
    const auto kw = percentiles(keyword), hy = percentiles(hybrid), sg = percentiles(matrix), nv = percentiles(naive);
    fig.keywordP50 = kw.p50;
    fig.hybridP50 = hy.p50;
    fig.matrixP50 = sg.p50;
    fig.plainP50 = nv.p50;
    const auto kwCpu = percentiles(keywordCpu), hyCpu = percentiles(hybridCpu);
    fig.keywordCpuP50 = kwCpu.p50;
    fig.hybridCpuP50 = hyCpu.p50;
    // The CPU time of the ranking thread holds under other load; wall time does not.
    std::printf("keyword-only ranking: p50 %.1f ms  p95 %.1f ms  (thread CPU p50 %.1f ms)\n", kw.p50, kw.p95, kwCpu.p50);
    std::printf("hybrid ranking:       p50 %.1f ms  p95 %.1f ms  (thread CPU p50 %.1f ms)\n", hy.p50, hy.p95, hyCpu.p50);
    // A ratio below 1 means that the matrix beats the plain loop.
    std::printf("semantic scoring (matrix): p50 %.2f ms; plain dot-product loop p50 %.2f ms; ratio %.2f\n", sg.p50, nv.p50,
                sg.p50 / nv.p50);

    // Smart collections: 50 collections with text, tag and kind queries.
    SmartCollections engine(library, analyzer, nullptr, &index);
    os::Context& ctx = library.mainContext();
    for (int i = 0; i < 50; ++i) {
        auto* c = ctx.insert<store::ClipCollection>();
        c->setTitle(QStringLiteral("Smart %1").arg(i));
        StoredSearchQuery q;
        q.text = words.next();
        // Each collection asks for one word; 17 of the 50, numbers 0, 3 up to 48, also accept
        // images only.
        if (i % 3 == 0)
            q.kinds = {QStringLiteral("image")};
        c->setSmartQuery(q.toJson());
    }
    auto* fresh = ctx.insert<store::Clip>();
    fresh->setTitle(words.text(3));
    fresh->setOcrText(words.text(150));
    // Stores the collections and the new clip before the clock starts, so the auto-add figure does
    // not include the save.
    saveOrExit(ctx);
    bool added = false;
    auto t = std::chrono::steady_clock::now();
    engine.autoAdd(fresh->objectID(), ctx, [&] { added = true; });
    // The callback writes to a local variable, so the function must not go on before it has run.
    // If it ran during the call itself, the loop is skipped.
    while (!added)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    fig.autoAddMs = msSince(t);
    std::printf("auto-add of one clip with 50 smart collections: %.1f ms\n", fig.autoAddMs);

    StoredSearchQuery query;
    query.text = words.next();
    bool counted = false;
    SmartCollections::Candidates found;
    t = std::chrono::steady_clock::now();
    engine.candidates(query, {}, true, [&](SmartCollections::Candidates c) {
        found = std::move(c);
        counted = true;
    });
    // The time in candidatesMs starts before the candidates() call, while the stall meters start
    // here and see only the wait for the answer.
    const GuiMeters candidateMeters = meterWhile(app, [&] { return counted; });
    fig.candidatesMs = msSince(t);
    fig.candidatesGapMs = candidateMeters.longestGapMs;
    fig.candidatesEventMs = candidateMeters.longestEventCpuMs;
    std::printf("candidates over %d clips: %.0f ms (%lld shown, %lld to add), longest GUI stall %.1f ms, longest GUI "
                "event %.2f ms CPU\n",
                clips, fig.candidatesMs, qlonglong(found.display.size()), qlonglong(found.autoAdd.size()),
                fig.candidatesGapMs, fig.candidatesEventMs);
    // Lets the first index finish its outstanding work, so that it does not compete with the start
    // timed next.
    index.waitForIdle();
    if (kept == 0)
        std::printf("(no clip kept)\n");

    // The next launch: the index read back from its cache file, the clips
    // saved since read again from the store.
    t0 = std::chrono::steady_clock::now();
    const double warmCpu0 = processCpuSeconds();
    // A second analyzer, built inside the timed span as in the cold start, so both starts pay for
    // WordNet and can be compared.
    WordNetAnalyzer warmAnalyzer;
    SearchIndex warm(library, warmAnalyzer);
    warm.start();
    const GuiMeters warmMeters = meterWhile(app, [&] { return warm.isReady(); });
    fig.warmMs = msSince(t0);
    fig.warmCpuS = processCpuSeconds() - warmCpu0;
    fig.warmGapMs = warmMeters.longestGapMs;
    std::printf("start from the cache file: ready in %.0f ms (%.2f s CPU on all threads), longest GUI stall %.1f ms "
                "(%.1f ms less its waits for a processor), longest GUI event %.2f ms CPU\n",
                fig.warmMs, fig.warmCpuS, fig.warmGapMs, warmMeters.longestOwnStallMs, warmMeters.longestEventCpuMs);
    // A rebuild fails at any size, since the time would then be that of a cold start. The time and
    // CPU goals apply only from kGoalClips upwards.
    if (!warm.restoredFromCache()) {
        std::printf("FAILED: the index was rebuilt, not read from its cache file\n");
        fig.failed = true;
    } else if (clips >= kGoalClips) {
        std::printf("  goal: ready %.0f ms against %.0f ms -> %s; CPU %.2f s against %.1f s -> %s\n", fig.warmMs,
                    kGoalReadyMs, bench::goalMargin(fig.warmMs, kGoalReadyMs).constData(), fig.warmCpuS, kGoalReadyCpuS,
                    bench::goalMargin(fig.warmCpuS, kGoalReadyCpuS).constData());
        // Landing exactly on a goal still passes; going over either one fails.
        fig.failed = fig.warmMs > kGoalReadyMs || fig.warmCpuS > kGoalReadyCpuS;
    }
    return fig;
}

void printGrowth(const std::vector<Figures>& all)
{
    // Growth is measured against the first size, so a single size has nothing to compare.
    if (all.size() < 2)
        return;
    std::printf("\n== growth (each figure, and its ratio to the first size)\n");
    std::printf("%-34s", "clips");
    for (const Figures& f : all)
        std::printf("%18d", f.clips);
    std::printf("\n");
    // Takes a pointer to a member of Figures, so one lambda prints any of the double fields for
    // all sizes.
    auto row = [&](const char* name, double Figures::*field) {
        std::printf("%-34s", name);
        // 40 ms at the first size and 120 ms at the next print as 3.0x; a first figure of zero
        // prints 0.0x instead of dividing by it. Number and ratio fill 18 characters, the width of
        // the clip counts in the heading.
        for (const Figures& f : all)
            std::printf("%10.1f (%4.1fx)", f.*field, all.front().*field > 0 ? f.*field / (all.front().*field) : 0.0);
        std::printf("\n");
    };
    row("cold start ms", &Figures::coldMs);
    row("cold start CPU s", &Figures::coldCpuS);
    row("cold start GUI stall ms", &Figures::coldGapMs);
    row("cold start GUI event CPU ms", &Figures::coldEventMs);
    row("start from cache ms", &Figures::warmMs);
    row("start from cache CPU s", &Figures::warmCpuS);
    row("start from cache GUI stall ms", &Figures::warmGapMs);
    row("keyword-only p50 ms", &Figures::keywordP50);
    row("hybrid p50 ms", &Figures::hybridP50);
    row("keyword-only thread CPU p50 ms", &Figures::keywordCpuP50);
    row("hybrid thread CPU p50 ms", &Figures::hybridCpuP50);
    row("matrix scoring p50 ms", &Figures::matrixP50);
    row("plain dot-product loop p50 ms", &Figures::plainP50);
    row("auto-add ms", &Figures::autoAddMs);
    row("candidates ms", &Figures::candidatesMs);
    row("candidates GUI event CPU ms", &Figures::candidatesEventMs);
}

} // namespace

int main(int argc, char** argv)
{
    App app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLatin1(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {10000, 100000};
    // Sizes run in the order given, each with its own store, and the first becomes the base of the
    // growth table.
    std::vector<Figures> all;
    for (int n : sizes)
        all.push_back(runSize(app, n));
    printGrowth(all);
    // One failed size is enough for exit code 1, but the remaining sizes are still run and printed
    // first.
    return std::any_of(all.begin(), all.end(), [](const Figures& f) { return f.failed; }) ? 1 : 0;
}
