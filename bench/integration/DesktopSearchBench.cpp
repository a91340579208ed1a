// The desktop search index over a generated library:
//  - a full rebuild (titles, recognised text, tags, collections): time and
//    peak resident memory;
//  - search-provider queries over that index (GNOME Shell's initial result
//    set with the metas of the first five, KRunner's match): p50 and p95;
//  - a burst of ten saves of one clip within a second: how many index
//    writes, and when (on a manual clock).
// Usage: kovi_integration_bench [CLIPS]   (default 100000)
#include "integration/SearchProviders.h"
#include "integration/DesktopSearchIndexer.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <sqlite3.h>
#include <sys/resource.h>

using namespace kovi;
using namespace kovi::integration;

namespace {

using Clock_ = std::chrono::steady_clock;

double msSince(Clock_::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock_::now() - start).count();
}

long peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

const QStringList& words()
{
    static const QStringList list = [] {
        QStringList w;
        for (const char* s : {"poster", "zebra", "brutal", "swiss", "grid", "serif", "neon", "pastel", "kinetic",
                              "mono", "bold", "retro", "paper", "ink", "collage", "gradient", "type", "motion",
                              "cover", "album", "logo", "sketch", "photo", "studio", "chair", "lamp", "garden",
                              "ocean", "mountain", "desert", "forest", "city", "night", "sunset", "portrait"})
            w << QString::fromLatin1(s);
        for (int i = 0; i < 2000; ++i)
            w << QStringLiteral("word%1").arg(i);
        return w;
    }();
    return list;
}

QString phrase(std::mt19937& rng, int count)
{
    std::uniform_int_distribution<qsizetype> pick(0, words().size() - 1);
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << words().at(pick(rng));
    return out.join(QLatin1Char(' '));
}

void makeLibrary(os::Context& ctx, int clips, std::mt19937& rng)
{
    QList<store::Tag*> tags;
    for (int i = 0; i < 400; ++i) {
        auto* t = ctx.insert<store::Tag>();
        t->setTitle(words().at(i % words().size()) + QString::number(i));
        tags << t;
    }
    QList<store::ClipCollection*> collections;
    for (int i = 0; i < 40; ++i) {
        auto* c = ctx.insert<store::ClipCollection>();
        c->setTitle(QStringLiteral("Board %1").arg(i));
        collections << c;
    }
    std::uniform_int_distribution<qsizetype> tagPick(0, tags.size() - 1);
    std::uniform_int_distribution<qsizetype> colPick(0, collections.size() - 1);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    for (int i = 0; i < clips; ++i) {
        auto* c = ctx.insert<store::Clip>();
        c->setId(QUuid::createUuid());
        c->setKind(store::ClipKind::Image);
        c->setCreatedAt(start.addSecs(i));
        c->setTitle(phrase(rng, 3));
        c->setOcrText(phrase(rng, 12));
        for (int k = 0; k < 3; ++k)
            c->addTag(tags.at(tagPick(rng)));
        if (i % 4 == 0)
            c->addToCollection(collections.at(colPick(rng)));
        if ((i + 1) % 5000 == 0 && !ctx.save().ok()) {
            std::fprintf(stderr, "save failed\n");
            std::exit(1);
        }
    }
    if (!ctx.save().ok())
        std::exit(1);
}

void benchRebuild(DesktopSearchIndexer& indexer)
{
    const long rssBefore = peakRssMiB();
    const auto start = Clock_::now();
    bool done = false;
    indexer.rebuild([&] { done = true; });
    while (!done) {
        indexer.waitForIdle();
        QCoreApplication::processEvents();
    }
    std::printf("full rebuild: %.0f ms; peak RSS %ld MiB (%ld MiB before the rebuild)\n", msSince(start),
                peakRssMiB(), rssBefore);
}

void benchQueries(const QString& indexPath, std::mt19937& rng)
{
    DesktopSearchResults results(indexPath, [](const QString&) {});
    GnomeSearchProvider gnome(results, {});
    KRunnerProvider krunner(results);
    std::vector<double> gnomeMs;
    std::vector<double> krunnerMs;
    std::uniform_int_distribution<qsizetype> pick(0, 34); // the named words
    for (int i = 0; i < 300; ++i) {
        const QString a = words().at(pick(rng));
        const QString b = words().at(pick(rng)).left(3); // a prefix, as typed
        auto start = Clock_::now();
        const QStringList ids = gnome.GetInitialResultSet({a, b});
        (void)gnome.GetResultMetas(ids.mid(0, 5));
        gnomeMs.push_back(msSince(start));
        start = Clock_::now();
        (void)krunner.Match(a + QLatin1Char(' ') + b);
        krunnerMs.push_back(msSince(start));
    }
    auto report = [](const char* what, std::vector<double>& ms) {
        std::sort(ms.begin(), ms.end());
        std::printf("%s: p50 %.2f ms, p95 %.2f ms (%zu queries)\n", what, ms[ms.size() / 2],
                    ms[ms.size() * 95 / 100], ms.size());
    };
    report("GNOME initial result set + metas of 5", gnomeMs);
    report("KRunner match (20 results)", krunnerMs);
}

// Counts commits to the index file seen from another connection.
class WriteCounter {
public:
    explicit WriteCounter(const QString& path) { sqlite3_open(path.toUtf8().constData(), &m_db); m_last = version(); }
    ~WriteCounter() { sqlite3_close(m_db); }
    bool changed()
    {
        const qint64 v = version();
        const bool c = v != m_last;
        m_last = v;
        return c;
    }

private:
    qint64 version()
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(m_db, "PRAGMA data_version", -1, &st, nullptr);
        const qint64 v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        return v;
    }
    sqlite3* m_db = nullptr;
    qint64 m_last = 0;
};

void benchDebounce(os::Context& ctx, DesktopSearchIndexer& indexer, ManualClock& clock, const QString& indexPath)
{
    auto fetched = ctx.fetch<store::Clip>({}, {}, 1);
    store::Clip* clip = fetched.value().first();
    WriteCounter writes(indexPath);
    int count = 0;
    std::optional<qint64> writtenAt;
    qint64 now = 0;
    auto step = [&](qint64 ms) {
        clock.advance(ms);
        now += ms;
        indexer.waitForIdle();
        QCoreApplication::processEvents();
        indexer.waitForIdle();
        if (writes.changed()) {
            ++count;
            writtenAt = now;
        }
    };
    for (int i = 0; i < 10; ++i) {
        clip->setTitle(QStringLiteral("burst %1").arg(i));
        if (!ctx.save().ok())
            std::exit(1);
        QCoreApplication::processEvents();
        step(i < 9 ? 100 : 0);
    }
    const qint64 lastSave = now;
    for (int i = 0; i < 40; ++i)
        step(100);
    std::printf("10 saves of one clip within %lld ms: %d index write(s)", static_cast<long long>(lastSave), count);
    if (writtenAt)
        std::printf(", %lld ms after the last save", static_cast<long long>(*writtenAt - lastSave));
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int clips = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    QTemporaryDir dir;
    auto defaults = Defaults::inMemory();
    ManualClock clock;
    auto created = store::PersistenceController::create({dir.path(), {}, {}}, *defaults, clock);
    if (!created.ok()) {
        std::fprintf(stderr, "store: %s\n", qPrintable(created.error().description()));
        return 1;
    }
    auto controller = std::move(created.value());
    std::mt19937 rng(7);
    auto start = Clock_::now();
    makeLibrary(controller->mainContext(), clips, rng);
    std::printf("library of %d clips made in %.0f ms\n", clips, msSince(start));

    {
        DesktopSearchIndexer indexer(controller->container(), *defaults, clock, dir.path());
        benchRebuild(indexer);
        benchQueries(indexer.databasePath(), rng);
        indexer.start(); // follows saves from here (the backfill is not done yet: it rebuilds once more)
        bool idle = false;
        while (!idle) {
            indexer.waitForIdle();
            QCoreApplication::processEvents();
            indexer.waitForIdle();
            idle = defaults->boolValue(SettingsKey::DesktopSearchBackfilled);
        }
        benchDebounce(controller->mainContext(), indexer, clock, indexer.databasePath());
    }
    return 0;
}
