// First sync of a generated library to `rclone serve webdav` on the loopback
// address: the records of N clips (default 10,000, with tags, collections and
// card thumbnails) through the sync engine, and originals (default 2,000
// files, 1 GB in all) as content-addressed blobs under blobs/sha256/<hash>
// through the same WebDAV target; against `rclone copy` of the library file
// and the same originals to the same server, in the same run.
//
//   kovi_bench_sync_first [--clips N] [--originals N] [--mb TOTAL] [--uploads PARALLEL]
#include "SyncBenchServer.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/objectstore/PersistentStore.h"
#include "platform/synctarget/SyncTargetFactory.h"
#include "store/ClipModel.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFutureSynchronizer>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <cstdio>

using namespace kovi;

namespace {

int option(const QStringList& args, const QString& name, int fallback)
{
    const int i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
}

// Originals in a mix of photo, screenshot and video sizes, scaled to the total.
QStringList makeOriginals(const QString& folder, int count, qint64 totalBytes)
{
    QList<qint64> sizes;
    qint64 sum = 0;
    for (int i = 0; i < count; ++i) {
        const qint64 s = i % 10 < 6 ? 400'000 : i % 10 < 9 ? 1'500'000 : 8'000'000;
        sizes << s;
        sum += s;
    }
    QByteArray block(1 << 20, Qt::Uninitialized);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const qint64 size = sizes[i] * totalBytes / sum;
        const QString path = QStringLiteral("%1/original-%2.jpg").arg(folder).arg(i);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        for (qint64 left = size; left > 0;) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            const qint64 n = std::min<qint64>(left, block.size());
            f.write(block.constData(), n);
            left -= n;
        }
        paths << path;
    }
    return paths;
}

void makeLibrary(os::PersistentStore& store, int clips, const QStringList& originals)
{
    os::Context& ctx = store.mainContext();
    QList<store::Tag*> tags;
    for (int i = 0; i < 200; ++i) {
        auto* t = ctx.insert<store::Tag>();
        t->setTitle(QStringLiteral("tag %1").arg(i));
        tags << t;
    }
    QList<store::ClipCollection*> collections;
    for (int i = 0; i < 20; ++i) {
        auto* c = ctx.insert<store::ClipCollection>();
        c->setTitle(QStringLiteral("Collection %1").arg(i));
        collections << c;
    }
    QByteArray thumbnail(6000, Qt::Uninitialized);
    for (int i = 0; i < clips; ++i) {
        auto* clip = ctx.insert<store::Clip>();
        clip->setId(QUuid::createUuid());
        clip->setKind(store::ClipKind::Image);
        clip->setTitle(QStringLiteral("Clip %1").arg(i));
        clip->setNote(QStringLiteral("A note about clip %1 and what it shows.").arg(i));
        clip->setOcrText(QStringLiteral("some recognised text %1").arg(i));
        if (i < originals.size())
            clip->setFileName(QFileInfo(originals[i]).fileName());
        clip->setClipEmbedding(QString(680, QLatin1Char('A'))); // a base64 vector's size
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(thumbnail.data()), thumbnail.size() / 4);
        auto* asset = ctx.insert<store::ClipAsset>();
        asset->setImageData(thumbnail);
        clip->setAsset(asset);
        for (int k = 0; k < 3; ++k)
            clip->addTag(tags[(i * 7 + k * 13) % tags.size()]);
        collections[i % collections.size()]->addClip(clip);
    }
    if (!ctx.save().ok())
        std::fprintf(stderr, "cannot save the library\n");
}

QString sha256Of(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int clips = option(args, QStringLiteral("--clips"), 10000);
    const int originalsCount = option(args, QStringLiteral("--originals"), 2000);
    const qint64 totalBytes = qint64(option(args, QStringLiteral("--mb"), 1024)) << 20;
    const int uploads = option(args, QStringLiteral("--uploads"), 4);

    QTemporaryDir work;
    const QString originalsFolder = work.filePath(QStringLiteral("library/originals"));
    QDir().mkpath(originalsFolder);
    QDir().mkpath(work.filePath(QStringLiteral("served")));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("generating %d clips and %d originals (%lld MB)…\n", clips, originalsCount, totalBytes >> 20);
    const QStringList originals = makeOriginals(originalsFolder, originalsCount, totalBytes);
    SystemClock storeClock;
    auto storeDefaults = Defaults::inMemory();
    auto opened = os::PersistentStore::open(store::clipModel(), work.filePath(QStringLiteral("library/ClipModel.sqlite")),
                                            {storeClock, *storeDefaults});
    if (!opened.ok())
        return 1;
    auto store = std::move(opened.value());
    makeLibrary(*store, clips, originals);

    sync::bench::RcloneServer server;
    if (!server.start(work.filePath(QStringLiteral("served")))) {
        std::fprintf(stderr, "rclone serve webdav did not start (install rclone)\n");
        return 1;
    }

    // rclone copy of the library file and the originals.
    QElapsedTimer timer;
    timer.start();
    QProcess copy;
    copy.setProcessEnvironment(server.environment());
    copy.setProcessChannelMode(QProcess::ForwardedChannels);
    copy.start(server.rclone(), {QStringLiteral("copy"), work.filePath(QStringLiteral("library")), QStringLiteral(":webdav:rclone-copy"),
                                 QStringLiteral("--webdav-url"), server.url(QString()).toString()});
    copy.waitForFinished(-1);
    const qint64 rcloneMs = timer.elapsed();

    // Kovi: originals as blobs (in parallel), then the records.
    auto target = platform::makeSyncTarget(server.url(QStringLiteral("kovi/")), {});
    if (!target.ok())
        return 1;
    SystemClock clock;
    timer.restart();
    QThreadPool pool;
    pool.setMaxThreadCount(uploads);
    std::atomic_int failures = 0;
    QFutureSynchronizer<void> blobs;
    for (const QString& path : originals)
        blobs.addFuture(QtConcurrent::run(&pool, [&, path] {
            const Status s = target.value()->writeFromFile(QStringLiteral("blobs/sha256/") + sha256Of(path), path);
            if (!s.ok() && failures++ == 0)
                std::fprintf(stderr, "upload failed: %s\n", qPrintable(s.error().description()));
        }));
    blobs.waitForFinished();
    const qint64 blobsMs = timer.elapsed();

    timer.restart();
    sync::SyncEngine engine(*store, std::move(target.value()), clock, {});
    if (!engine.start().ok())
        return 1;
    QFuture<void> round = engine.syncNow();
    while (!round.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const qint64 recordsMs = timer.elapsed();

    const qint64 koviMs = blobsMs + recordsMs;
    std::printf("rclone copy:            %7.2f s\n", rcloneMs / 1000.0);
    std::printf("kovi originals (blobs): %7.2f s (%d failures)\n", blobsMs / 1000.0, int(failures));
    std::printf("kovi records:           %7.2f s (%d clips)\n", recordsMs / 1000.0, clips);
    std::printf("kovi first sync:        %7.2f s = %.2fx rclone copy (goal <= 1.5x)\n", koviMs / 1000.0,
                double(koviMs) / double(std::max<qint64>(rcloneMs, 1)));
    return failures == 0 ? 0 : 1;
}
