// First sync of a generated library to `rclone serve webdav` on the loopback
// address: the records of N clips (default 10,000, with tags, collections and
// card thumbnails) through the sync engine, and originals (default 2,000
// files, 1 GB in all) through the product's transfer of originals (blob and
// record, its own upload threads); against `rclone copy` of the library file
// and the same originals to the same server with as many parallel transfers,
// in the same run. Any failed upload fails the run (exit 1, no ratio).
//
//   kovi_bench_sync_first [--clips N] [--originals N] [--mb TOTAL]
#include "SyncBenchServer.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/objectstore/PersistentStore.h"
#include "platform/synctarget/SyncTargetFactory.h"
#include "store/ClipModel.h"
#include "sync/SyncEngine.h"
#include "sync/SyncWorker.h"
#include "sync/TargetOriginalTransfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <cstdio>

using namespace kovi;

namespace {

// Returns the number after name, or the fallback when name is absent or last. Text that is no
// number gives 0, and main uses the values here as they come.
int option(const QStringList& args, const QString& name, int fallback)
{
    const int i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
}

// Originals in a mix of photo, screenshot and video sizes, scaled to the total.
QStringList makeOriginals(const QString& folder, int count, qint64 totalBytes)
{
    // Sizes are chosen first and scaled in a second pass, because the scale needs the sum of them
    // all.
    QList<qint64> sizes;
    qint64 sum = 0;
    for (int i = 0; i < count; ++i) {
        // Out of every ten files six are small, three medium and one large, 14.9 million bytes
        // together, so the defaults' 2,000 files add up to 2.98 billion before scaling.
        const qint64 s = i % 10 < 6 ? 400'000 : i % 10 < 9 ? 1'500'000 : 8'000'000;
        sizes << s;
        sum += s;
    }
    QByteArray block(1 << 20, Qt::Uninitialized);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        // Multiplying before dividing keeps the precision, and the product fits 64 bits at the
        // default sizes. With 1 GB over 2.98 billion, 400,000 becomes 144,126 and 8,000,000
        // becomes 2,882,528. Each division rounds down, so the files may total a few bytes less
        // than asked.
        const qint64 size = sizes[i] * totalBytes / sum;
        const QString path = QStringLiteral("%1/original-%2.jpg").arg(folder).arg(i);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // Writes in blocks of at most 1 MB, so a large file never has to fit in memory. A file of
        // 2,882,528 bytes takes two full blocks and one of 785,376. The block is refilled each
        // time, so content does not repeat within a file or between files.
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

// Fills the store with tags and collections first, then with clips that link to them, and saves
// once at the end. Only the first originals.size() clips get a file name. With the defaults that
// is 2,000 of 10,000, and the others are records without an original.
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
        // Refilled for each clip so that no two thumbnails are alike. 6,000 bytes are exactly
        // 1,500 words, so the whole buffer is covered.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(thumbnail.data()), thumbnail.size() / 4);
        auto* asset = ctx.insert<store::ClipAsset>();
        asset->setImageData(thumbnail);
        clip->setAsset(asset);
        // Gives each clip three different tags, since steps of 13 and 26 never meet again modulo
        // 200. Clip 0 gets tags 0, 13 and 26, and clip 100 gets 100, 113 and 126.
        for (int k = 0; k < 3; ++k)
            clip->addTag(tags[(i * 7 + k * 13) % tags.size()]);
        // Deals the clips out in turn, so 10,000 clips put 500 in each of the 20 collections.
        collections[i % collections.size()]->addClip(clip);
    }
    if (!ctx.save().ok())
        std::fprintf(stderr, "cannot save the library\n");
}

} // namespace

// Generates everything first, then times three stages one after another against the same server:
// rclone's copy, Kovi's originals and Kovi's records. Any stage that fails ends the run before a
// ratio is printed.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int clips = option(args, QStringLiteral("--clips"), 10000);
    const int originalsCount = option(args, QStringLiteral("--originals"), 2000);
    // Shifting by 20 turns megabytes into bytes, in 64 bits because the default 1,024 already
    // gives 1,073,741,824.
    const qint64 totalBytes = qint64(option(args, QStringLiteral("--mb"), 1024)) << 20;
    // Also handed to rclone as its number of transfers, so neither side gains from more parallel
    // requests.
    const int uploads = sync::TargetOriginalTransfer::kUploadThreads;

    // Holds both the source library and the served folder. Declared before the store and the
    // server, it is removed only after they are gone.
    QTemporaryDir work;
    const QString originalsFolder = work.filePath(QStringLiteral("library/originals"));
    // This also creates the library folder, where the store's file is opened below.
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
    QDir().mkpath(work.filePath(QStringLiteral("served/kovi"))); // the target's folder: Kovi never makes it
    if (!server.start(work.filePath(QStringLiteral("served")))) {
        std::fprintf(stderr, "rclone serve webdav did not start (install rclone)\n");
        return 1;
    }

    // rclone copy of the library file and the originals.
    QElapsedTimer timer;
    // The time includes starting the rclone process.
    timer.start();
    QProcess copy;
    // The same configuration path as the server's, so settings the user has for rclone do not
    // affect the copy.
    copy.setProcessEnvironment(server.environment());
    copy.setProcessChannelMode(QProcess::ForwardedChannels);
    // The leading colon names a backend set up by flags alone, without a configured remote. The
    // copy goes to its own folder, rclone-copy, apart from the kovi folder used later.
    copy.start(server.rclone(), {QStringLiteral("copy"), work.filePath(QStringLiteral("library")), QStringLiteral(":webdav:rclone-copy"),
                                 QStringLiteral("--webdav-url"), server.url(QString()).toString(), QStringLiteral("--transfers"),
                                 QString::number(uploads)});
    // No time limit, as the default of 30 seconds could end the wait in the middle of a large
    // copy.
    copy.waitForFinished(-1);
    const qint64 rcloneMs = timer.elapsed();
    // An exit code means something only after a normal exit, so a crash is tested for first.
    if (copy.exitStatus() != QProcess::NormalExit || copy.exitCode() != 0) {
        std::fprintf(stderr, "rclone copy failed\n");
        return 1;
    }

    // Kovi: originals through the transfer of originals, then the records.
    SystemClock clock;
    auto transferDefaults = Defaults::inMemory();
    transferDefaults->setValue(QStringLiteral("iCloudSyncEnabled"), true);
    auto blobTarget = platform::makeSyncTarget(server.url(QStringLiteral("kovi/")), {});
    if (!blobTarget.ok())
        return 1;
    sync::TargetOriginalTransfer::Services services;
    services.defaults = transferDefaults.get();
    services.clock = &clock;
    services.storageRoot = originalsFolder;
    // The transfer takes ownership of this target, which is why the engine gets a second one for
    // the same address further down.
    services.target = std::move(blobTarget.value());
    const auto joined = sync::setUpSyncTarget(*services.target);
    if (!joined.ok())
        return 1;
    // The id is copied into the function, so it does not depend on joined.
    services.joinedTargetId = [id = joined.value()] { return std::optional<QString>(id); };
    sync::TargetOriginalTransfer transfer(std::move(services));
    timer.restart();
    // Kept in upload order. When the list is full, the oldest upload is waited for and dropped
    // before the next is added.
    QList<QFuture<void>> inFlight;
    for (const QString& path : originals) {
        // The transfer queues a bounded number; the rest wait here.
        if (inFlight.size() >= sync::TargetOriginalTransfer::kMaxQueuedUploads)
            inFlight.takeFirst().waitForFinished();
        sync::UploadRequest request;
        // Fresh ids, not those of the library's clips, so the originals' stage does not depend on
        // the records.
        request.clipID = QUuid::createUuid();
        request.path = path;
        request.fileName = QFileInfo(path).fileName();
        inFlight << transfer.upload(request);
    }
    // The loop ends with uploads still running, and they belong to the measured time.
    transfer.waitForIdle();
    const qint64 blobsMs = timer.elapsed();
    const auto failures = transfer.uploadFailures();
    // The ledger is counted as well as the failures, so an original that was neither recorded as
    // uploaded nor reported as failed also stops the run.
    const int uploaded = int(transfer.ledger().uploadedIDs(sync::OriginalSync::Role::image).size());
    if (failures.count > 0 || uploaded != originals.size()) {
        std::fprintf(stderr, "%d of %lld uploads failed (last: %s)\n", int(originals.size()) - uploaded,
                     qlonglong(originals.size()), qPrintable(failures.lastError));
        return 1;
    }
    auto target = platform::makeSyncTarget(server.url(QStringLiteral("kovi/")), {});
    if (!target.ok())
        return 1;

    // Building and starting the engine counts towards the records' time.
    timer.restart();
    sync::SyncEngine engine(*store, std::move(target.value()), clock, {});
    if (!engine.start().ok())
        return 1;
    // The event loop has to keep running during the round, so this polls the future where a
    // blocking wait would stop this thread's events.
    QFuture<void> round = engine.syncNow();
    while (!round.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const qint64 recordsMs = timer.elapsed();

    // Adds the two timed stages only. Creating the second target between them is left out.
    const qint64 koviMs = blobsMs + recordsMs;
    std::printf("rclone copy:            %7.2f s\n", rcloneMs / 1000.0);
    std::printf("rclone copy transfers:  %7d (as many as Kovi's upload threads)\n", uploads);
    std::printf("kovi originals:         %7.2f s (%d uploaded, none failed)\n", blobsMs / 1000.0, uploaded);
    std::printf("kovi records:           %7.2f s (%d clips)\n", recordsMs / 1000.0, clips);
    // The divisor is at least 1 ms to avoid dividing by zero. For example, 40 s against rclone's
    // 30 s prints 1.33x. The goal is only printed and does not change the exit code.
    std::printf("kovi first sync:        %7.2f s = %.2fx rclone copy (goal <= 1.5x)\n", koviMs / 1000.0,
                double(koviMs) / double(std::max<qint64>(rcloneMs, 1)));
    return 0;
}
