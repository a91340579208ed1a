// Save-to-applied latency between two libraries, on a folder target, on
// `rclone serve webdav` and on nginx's WebDAV (its dav and dav-ext modules,
// with a password, when they are installed) on loopback, in the same run: a
// clip saved in library A until library B has applied it. Each target is
// used with the options the application gives it: B notices A's new log
// through its folder watcher on the folder, and through the change file's
// mark, asked every few seconds, on a server (its entity tag on rclone's;
// nginx gives none, and the small file is read whole). The sweep that follows
// waits a further 3 s gate, added to the figure printed against the 5 s goal.
// Exits 1 when a change never arrived or a server did not start. A run on a
// folder target that went away and came back before the changes shows that
// they still travel by the folder watch.
//
//   kovi_bench_sync_latency [--changes N]
#include "SyncBenchServer.h"
#include "platform/synctarget/SyncSecret.h"
#include "support/NginxWebDav.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/objectstore/PersistentStore.h"
#include "platform/synctarget/SyncTargetFactory.h"
#include "store/ClipModel.h"
#include "sync/SyncEngine.h"
#include "sync/SyncInstall.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

using namespace kovi;

namespace {

constexpr qint64 kSweepGateMs = 3000;
// Past the full read that follows a quick check that missed: such a change
// shows as a worst figure of about a minute rather than as a failure.
constexpr qint64 kGiveUpMs = 150000;

struct Library {
    QTemporaryDir folder;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    std::unique_ptr<os::PersistentStore> store;
    std::unique_ptr<sync::SyncEngine> engine;
};

std::unique_ptr<Library> library(const QUrl& target, Clock& clock, const platform::SyncTargetOptions& options)
{
    auto made = platform::makeSyncTarget(target, options);
    if (!made.ok())
        return nullptr;
    auto l = std::make_unique<Library>();
    l->store = std::move(os::PersistentStore::open(store::clipModel(), l->folder.filePath(QStringLiteral("ClipModel.sqlite")),
                                                      {clock, *l->defaults})
                             .value());
    l->engine = std::make_unique<sync::SyncEngine>(*l->store, std::move(made.value()), clock, sync::syncEngineOptions(target));
    if (!l->engine->start().ok())
        return nullptr;
    return l;
}

void roundOn(Library& l)
{
    QFuture<void> f = l.engine->syncNow();
    while (!f.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The sorted latencies of `changes` saves; none when one never arrived.
// meanwhile runs once both are set up, before the first change.
std::optional<QList<qint64>> measure(const QUrl& target, int changes, Clock& clock,
                                     const std::function<void(Library&, Library&)>& meanwhile = {},
                                     const platform::SyncTargetOptions& options = {})
{
    auto a = library(target, clock, options);
    auto b = library(target, clock, options);
    if (!a || !b)
        return std::nullopt;
    // Both set up before measuring.
    for (auto* l : {a.get(), b.get()})
        roundOn(*l);
    if (meanwhile)
        meanwhile(*a, *b);
    bool applied = false;
    QObject::connect(b->engine.get(), &sync::SyncEngine::remoteChangesApplied, [&] { applied = true; });
    QList<qint64> latencies;
    for (int n = 0; n < changes; ++n) {
        // Apart from the last change, as a person's edits are.
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        applied = false;
        QElapsedTimer timer;
        timer.start();
        auto* clip = a->store->mainContext().insert<store::Clip>();
        clip->setId(QUuid::createUuid());
        clip->setTitle(QStringLiteral("change %1").arg(n));
        (void)a->store->mainContext().save();
        while (!applied && timer.elapsed() < kGiveUpMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!applied)
            return std::nullopt;
        latencies << timer.elapsed();
    }
    std::sort(latencies.begin(), latencies.end());
    return latencies;
}

void report(const char* target, const QList<qint64>& latencies)
{
    const qint64 median = latencies[latencies.size() / 2], worst = latencies.last();
    std::printf("%-8s save to applied over %lld changes: median %lld ms, worst %lld ms; with the sweep's 3 s gate: "
                "median %.2f s, worst %.2f s (goal <= 5 s)\n",
                target, qlonglong(latencies.size()), median, worst, (median + kSweepGateMs) / 1000.0,
                (worst + kSweepGateMs) / 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int i = app.arguments().indexOf(QStringLiteral("--changes"));
    const int changes = std::max(1, i > 0 && i + 1 < app.arguments().size() ? app.arguments()[i + 1].toInt() : 20);
    SystemClock clock;

    QTemporaryDir folder;
    const auto onFolder = measure(QUrl::fromLocalFile(folder.path()), changes, clock);
    if (!onFolder) {
        std::fprintf(stderr, "a change never arrived over the folder target\n");
        return 1;
    }

    QTemporaryDir served;
    QDir().mkpath(served.filePath(QStringLiteral("kovi"))); // the target's folder: Kovi never makes it
    sync::bench::RcloneServer server;
    if (!server.start(served.path())) {
        std::fprintf(stderr, "rclone serve webdav did not start (install rclone)\n");
        return 1;
    }
    const auto onServer = measure(server.url(QStringLiteral("kovi/")), changes, clock);
    if (!onServer) {
        std::fprintf(stderr, "a change never arrived over WebDAV\n");
        return 1;
    }
    // The folder goes away (an unplugged disk) and comes back; both machines
    // notice, and the changes after it still travel by the folder watch.
    QTemporaryDir returning, elsewhere;
    const QString away = elsewhere.filePath(QStringLiteral("away"));
    const auto afterReturn = measure(QUrl::fromLocalFile(returning.path()), changes, clock, [&](Library& a, Library& b) {
        QDir().rename(returning.path(), away);
        roundOn(a);
        roundOn(b);
        QDir().rename(away, returning.path());
        roundOn(a);
        roundOn(b);
    });
    if (!afterReturn) {
        std::fprintf(stderr, "a change never arrived over the folder target after it came back\n");
        return 1;
    }
    // nginx, signed in with a password kept in the file beside the settings.
    std::optional<QList<qint64>> onNginx;
    QTemporaryDir nginxServed, secrets;
    test::NginxWebDav nginx;
    if (const QString missing = test::NginxWebDav::missing(); !missing.isEmpty()) {
        std::printf("nginx    skipped: %s\n", qPrintable(missing));
    } else {
        QDir().mkpath(nginxServed.filePath(QStringLiteral("kovi")));
        if (!nginx.start(nginxServed.path())) {
            std::fprintf(stderr, "nginx did not start: %s\n", qPrintable(nginx.error()));
            return 1;
        }
        QFile password(secrets.filePath(QString::fromLatin1(platform::kSyncPasswordFileName)));
        if (!password.open(QIODevice::WriteOnly) || password.write(test::NginxWebDav::kPassword) < 0)
            return 1;
        password.close();
        password.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        onNginx = measure(nginx.url(QStringLiteral("kovi/")), changes, clock, {}, {secrets.path()});
        if (!onNginx) {
            std::fprintf(stderr, "a change never arrived over nginx's WebDAV\n");
            return 1;
        }
    }
    report("folder", *onFolder);
    report("rclone", *onServer);
    if (onNginx)
        report("nginx", *onNginx);
    report("returned", *afterReturn);
    return 0;
}
