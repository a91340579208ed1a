// Save-to-applied latency between two libraries on one folder target: a
// clip saved in library A until library B has applied it (B notices A's new
// log through its folder watcher). The sweep that follows waits a further
// 3 s gate, added to the figure printed against the 5 s goal.
//
//   kovi_bench_sync_latency [--changes N]
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/objectstore/PersistentStore.h"
#include "platform/synctarget/FolderSyncTarget.h"
#include "store/ClipModel.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace kovi;

namespace {

constexpr qint64 kSweepGateMs = 3000;

struct Library {
    QTemporaryDir folder;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    std::unique_ptr<os::PersistentStore> store;
    std::unique_ptr<sync::SyncEngine> engine;
};

std::unique_ptr<Library> library(const QString& target, Clock& clock)
{
    auto l = std::make_unique<Library>();
    l->store = std::move(os::PersistentStore::open(store::clipModel(), l->folder.filePath(QStringLiteral("ClipModel.sqlite")),
                                                      {clock, *l->defaults})
                             .value());
    sync::SyncEngine::Options options;
    options.watchedFolder = target;
    l->engine = std::make_unique<sync::SyncEngine>(*l->store, std::make_unique<platform::FolderSyncTarget>(target), clock, options);
    (void)l->engine->start();
    return l;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int i = app.arguments().indexOf(QStringLiteral("--changes"));
    const int changes = i > 0 && i + 1 < app.arguments().size() ? app.arguments()[i + 1].toInt() : 20;
    SystemClock clock;
    QTemporaryDir target;
    auto a = library(target.path(), clock);
    auto b = library(target.path(), clock);
    // Both set up before measuring.
    for (auto* l : {a.get(), b.get()}) {
        QFuture<void> f = l->engine->syncNow();
        while (!f.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    bool applied = false;
    QObject::connect(b->engine.get(), &sync::SyncEngine::remoteChangesApplied, [&] { applied = true; });
    QList<qint64> latencies;
    for (int n = 0; n < changes; ++n) {
        applied = false;
        QElapsedTimer timer;
        timer.start();
        auto* clip = a->store->mainContext().insert<store::Clip>();
        clip->setId(QUuid::createUuid());
        clip->setTitle(QStringLiteral("change %1").arg(n));
        (void)a->store->mainContext().save();
        while (!applied && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        latencies << timer.elapsed();
    }
    std::sort(latencies.begin(), latencies.end());
    const qint64 median = latencies[latencies.size() / 2], worst = latencies.last();
    std::printf("save to applied over %d changes: median %lld ms, worst %lld ms\n", changes, median, worst);
    std::printf("with the sweep's 3 s gate: median %.2f s, worst %.2f s (goal <= 5 s)\n", (median + kSweepGateMs) / 1000.0,
                (worst + kSweepGateMs) / 1000.0);
    return 0;
}
