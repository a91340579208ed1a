// Bytes left on the sync target after clips are deleted: N clips (default
// 1,000) are uploaded through the product's transfer of originals to a
// folder target, half of them are deleted, and the collection of unnamed
// blobs runs once at the deletion and once past the grace period, on a
// manual clock. Goal: only the live clips' bytes remain. Exits 1 when any
// upload failed or the goal is missed.
//
//   kovi_bench_sync_collection [--clips N] [--kb AVERAGE]
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/synctarget/FolderSyncTarget.h"
#include "sync/BlobCollection.h"
#include "sync/SyncWorker.h"
#include "sync/TargetOriginalTransfer.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

using namespace kovi;

namespace {

// Takes the argument right after name. An absent name, or one that ends the line, gives the
// fallback, but text that is no number gives 0, because toInt reports failure that way. The
// callers in main therefore raise the result to a least value: "--clips abc" becomes 0 and then 2.
int option(const QStringList& args, const QString& name, int fallback)
{
    const int i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
}

// Sums the files lying directly in the blob folder, as the iterator is not told to enter
// subfolders. A folder that does not exist yet counts as 0. Reading the disk keeps the figure
// independent of what the transfer reports about itself.
qint64 blobBytes(const QString& targetRoot)
{
    qint64 total = 0;
    QDirIterator it(targetRoot + QStringLiteral("/blobs/sha256"), QDir::Files);
    while (it.hasNext())
        total += QFileInfo(it.next()).size();
    return total;
}

// Waits while still running this thread's events, so work that is posted back to the main thread
// can finish. A plain waitForFinished would hold those events up. Once the loop ends, result()
// returns without blocking.
template <typename T>
T await(QFuture<T> future)
{
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return future.result();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Two is the least that leaves one clip deleted (index 0) and one live (index 1).
    const int clips = std::max(2, option(args, QStringLiteral("--clips"), 1000));
    // Widened to 64 bits before the multiplication. The least of 1 KB keeps the bound of the
    // random size below positive.
    const qint64 averageBytes = qint64(std::max(1, option(args, QStringLiteral("--kb"), 200))) * 1024;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    QTemporaryDir library, target;
    // Time moves only through advance() below, so the grace period passes without waiting for it.
    ManualClock clock(QDateTime::currentDateTimeUtc());
    // The transfer gets plain pointers to these defaults and to the clock. Both are declared
    // before it and so are destroyed after it.
    auto defaults = Defaults::inMemory();
    defaults->setValue(QStringLiteral("iCloudSyncEnabled"), true);
    sync::TargetOriginalTransfer::Services services;
    services.defaults = defaults.get();
    services.clock = &clock;
    services.storageRoot = library.path();
    services.target = std::make_unique<platform::FolderSyncTarget>(target.path());
    const auto joined = sync::setUpSyncTarget(*services.target);
    services.joinedTargetId = [id = joined.valueOr(QString())] { return std::optional<QString>(id); };
    // The target's ownership moves into the transfer here, so from now on the sizes are read
    // through the folder's path.
    sync::TargetOriginalTransfer transfer(std::move(services));

    std::printf("uploading %d originals (about %lld KB each)…\n", clips, averageBytes / 1024);
    QList<QUuid> ids;
    QList<qint64> sizes;
    QByteArray bytes;
    for (int i = 0; i < clips; ++i) {
        // From half the average to just under one and a half times it: 200 KB (204,800 bytes)
        // gives 102,400 to 307,199.
        const qint64 size = averageBytes / 2 + QRandomGenerator::global()->bounded(averageBytes);
        bytes.resize(size);
        // Random content keeps the files different from each other. The live total adds one size
        // per clip, which fits the folder only when no two clips share a blob. The count is in
        // 32-bit words, so up to three bytes at the end are not refilled.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
        const QString name = QStringLiteral("original-%1.jpg").arg(i);
        QFile f(library.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        // Closing flushes the file, so the upload finds all of its bytes on disk.
        f.close();
        sync::UploadRequest request;
        request.clipID = QUuid::createUuid();
        request.path = f.fileName();
        request.fileName = name;
        transfer.upload(request).waitForFinished();
        ids << request.clipID;
        sizes << size;
    }
    // The futures awaited above are not asked for an outcome, so failures are read here, before
    // any figure rests on the uploads.
    const auto failures = transfer.uploadFailures();
    if (failures.count > 0) {
        std::fprintf(stderr, "%d upload(s) failed: %s\n", failures.count, qPrintable(failures.lastError));
        return 1;
    }
    const qint64 uploaded = blobBytes(target.path());

    qint64 live = 0;
    for (int i = 0; i < clips; ++i) {
        // Even indexes are deleted and odd ones stay. With 5 clips, 0, 2 and 4 go while 1 and 3
        // add to the live total.
        if (i % 2 == 0)
            transfer.clipsDeleted(ids[i]);
        else
            live += sizes[i];
    }
    // The deletions must be through before the collection looks for blobs without a name.
    transfer.waitForIdle();
    QElapsedTimer timer;
    timer.start();
    const auto marked = await(transfer.collectUnnamedBlobs());
    const qint64 markMs = timer.elapsed();
    const qint64 afterDeletion = blobBytes(target.path());
    // One millisecond more than the grace period, so the blobs marked by the first pass are past
    // it and not just at its edge.
    clock.advance(sync::BlobCollection::graceMilliseconds(*defaults) + 1);
    timer.restart();
    const auto collected = await(transfer.collectUnnamedBlobs());
    const qint64 collectMs = timer.elapsed();
    const qint64 left = blobBytes(target.path());
    // When the first pass succeeded, the error must be the second's, which is how the message
    // below picks it.
    if (!marked.ok() || !collected.ok()) {
        std::fprintf(stderr, "collection failed: %s\n",
                     qPrintable((marked.ok() ? collected.error() : marked.error()).description()));
        return 1;
    }

    std::printf("uploaded:                          %12lld bytes (%d blobs)\n", uploaded, clips);
    std::printf("after deleting half, at once:      %12lld bytes (%d waiting, %.2f s)\n", afterDeletion,
                marked.value().waiting, markMs / 1000.0);
    std::printf("after collection past the grace:   %12lld bytes (%d removed, %.2f s)\n", left,
                collected.value().removed, collectMs / 1000.0);
    std::printf("the live clips' bytes:             %12lld bytes\n", live);
    std::printf("left over the live clips' bytes:   %12lld bytes (goal 0)\n", left - live);
    // Equal sizes alone would also hold if nothing had needed removing, so the upload must have
    // been larger than the live part.
    return left == live && uploaded > live ? 0 : 1;
}
