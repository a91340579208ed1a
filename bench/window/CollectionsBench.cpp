// Sidebar and bulk-action figures on a real store:
// - rebuilding the sidebar (badge counts and rows) for 500 collections and
//   20,000 memberships, as after every save;
// - bulk delete and bulk filing of 1,000 clips through the window's actions
//   (one save each), against deleting the same rows with one SQL statement.
//
//   kovi_bench_window_collections [CLIPS]
#include "platform/Defaults.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "window/CollectionActions.h"
#include "window/SidebarRules.h"
#include "window/StoreLibraryData.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>
#include <sqlite3.h>

using namespace kovi;

namespace {

// Ends the process with status 1 when the store cannot be created, so callers use the controller
// without a check. The defaults and clock go in by reference; main declares both before any store
// and so destroys them after it.
std::unique_ptr<store::PersistenceController> openStore(const QString& root, Defaults& defaults, Clock& clock)
{
    auto created = store::PersistenceController::create({root, {}, {}}, defaults, clock);
    if (!created.ok()) {
        std::fprintf(stderr, "store: %s\n", qPrintable(created.error().description()));
        std::exit(1);
    }
    return std::move(created.value());
}

// Inserts n notes and commits them with a single save after the loop. Callers run it outside their
// timed stretches, so the cost of making clips is in no figure.
QList<store::Clip*> makeClips(os::Context& ctx, int n)
{
    QList<store::Clip*> clips;
    for (int i = 0; i < n; ++i) {
        auto* c = ctx.insert<store::Clip>();
        c->setId(QUuid::createUuid());
        // Each clip is one second older than the one before, so creation times differ however fast
        // the loop runs: clip 0 is the newest, clip 59 about a minute older.
        c->setCreatedAt(QDateTime::currentDateTimeUtc().addSecs(-i));
        c->setKind(store::ClipKind::Note);
        c->setTitle(QStringLiteral("Clip %1").arg(i));
        clips << c;
    }
    (void)ctx.save();
    return clips;
}

QStringList urisOf(const QList<store::Clip*>& clips)
{
    QStringList out;
    for (auto* c : clips)
        out << c->objectID().uriString();
    return out;
}

void sidebarFigures(os::Context& ctx, const QString& root)
{
    const QList<store::Clip*> clips = makeClips(ctx, 4000);
    QList<store::ClipCollection*> collections;
    for (int i = 0; i < 500; ++i) {
        auto* c = ctx.insert<store::ClipCollection>();
        c->setTitle(QStringLiteral("Collection %1").arg(i));
        c->setSortIndex(i);
        c->setCreatedAt(QDateTime::currentDateTimeUtc());
        // Groups of five: each multiple of 5 is a root and the next four are its children, so
        // collection 7 goes under 5. A parent's index is always below i, so it is already in the
        // list.
        if (i % 5 != 0 && i > 0)
            c->setParent(collections[(i / 5) * 5]);
        collections << c;
    }
    for (int m = 0; m < 20000; ++m)
        collections[m % 500]->addClip(clips[(m * 7919) % clips.size()]);
    (void)ctx.save();

    window::StoreLibraryData data(ctx, root);
    // Reads still running in the background would otherwise compete with the first timed rounds.
    data.waitForBackgroundReads();
    QSet<QString> expanded;
    // Multiples of 10 are all roots, so 50 of the 100 roots are expanded and the other 50 stay
    // collapsed.
    for (int i = 0; i < 500; i += 10)
        expanded.insert(collections[i]->objectID().uriString());
    QElapsedTimer t;
    double best = 1e9, total = 0;
    const int rounds = 20;
    for (int r = 0; r < rounds; ++r) {
        t.start();
        const auto counts = window::badgeCounts(data.clips(), data.collections());
        const auto rows = window::sidebarRows(data.collections(), expanded);
        // Read before the emptiness check, so printing a warning never counts towards a round.
        const double ms = t.nsecsElapsed() / 1e6;
        best = std::min(best, ms);
        total += ms;
        if (counts.isEmpty() || rows.empty())
            std::fprintf(stderr, "empty sidebar\n");
    }
    std::printf("sidebar rebuild, 500 collections, 20000 memberships: best %.2f ms, mean %.2f ms (goal <= 5 ms)\n", best,
                total / rounds);
}

void bulkFigures(os::Context& ctx, const QString& path, int n)
{
    window::CollectionActions actions(ctx);
    auto* target = ctx.insert<store::ClipCollection>();
    target->setTitle(QStringLiteral("Target"));
    target->setCreatedAt(QDateTime::currentDateTimeUtc());
    (void)ctx.save();
    const QString targetURI = target->objectID().uriString();

    // The URIs are collected before the clock starts, and the same list serves filing and then
    // deletion, so deletion must come second.
    QStringList uris = urisOf(makeClips(ctx, n));
    QElapsedTimer t;
    t.start();
    const auto filed = actions.addClips(uris, targetURI);
    std::printf("bulk filing of %d clips (one save): %.1f ms%s\n", n, t.nsecsElapsed() / 1e6,
                filed.ok ? "" : " (failed)");

    t.start();
    const auto deleted = actions.deleteClips(uris);
    std::printf("bulk delete of %d clips (one save): %.1f ms, %d deleted\n", n, t.nsecsElapsed() / 1e6, deleted.count);

    // A fresh batch for the SQL statement, since the first was handed to the bulk delete. The
    // statement has no WHERE clause, so it counts on this store holding no other clips.
    makeClips(ctx, n);
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    t.start();
    sqlite3_exec(db, "DELETE FROM Clip", nullptr, nullptr, nullptr);
    std::printf("one SQL DELETE of the same %d rows: %.1f ms\n", n, t.nsecsElapsed() / 1e6);
    sqlite3_close(db);
}

} // namespace

int main(int argc, char** argv)
{
    // Must precede the application object, whose constructor picks the platform plugin; it also
    // overrides a value set by the caller.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Text that is not a number reads as 0 and is raised to 1, as are negative counts.
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    auto defaults = Defaults::inMemory();
    SystemClock clock;
    QTemporaryDir sidebarDir, bulkDir;
    {
        // The inner scope closes this store before the bulk figures start, and before its
        // temporary folder is removed.
        auto controller = openStore(sidebarDir.path(), *defaults, clock);
        sidebarFigures(controller->mainContext(), sidebarDir.path());
    }
    {
        auto controller = openStore(bulkDir.path(), *defaults, clock);
        bulkFigures(controller->mainContext(), bulkDir.path() + QStringLiteral("/ClipModel.sqlite"), n);
    }
    return 0;
}
