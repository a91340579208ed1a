// Card-thumbnail backfill of a generated library (default 1,000 clips with
// 12 MP JPEG files and no thumbnails): total time and the longest stretch the
// GUI thread went without running its 1 ms heartbeat (goal: at most 16 ms),
// with the longest CPU time of one GUI-thread event beside it.
//
//   kovi_bench_sync_thumbnails [clips]
#include "support/GuiStallMeter.h"
#include "platform/Defaults.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "sync/MediaRepairs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <cstdio>

using namespace kovi;

// Builds a store of clips that have a file but no card thumbnail, then times two backfills one
// after the other, thumbnails first and previews second, each with meters of its own.
int main(int argc, char** argv)
{
    bench::MeteredApplication<QGuiApplication> app(argc, argv);
    const int clips = argc > 1 ? std::atoi(argv[1]) : 1000;
    QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("kovi-bench-thumbs-XXXXXX")));
    auto defaults = Defaults::inMemory();
    SystemClock storeClock;
    auto created = store::PersistenceController::create({dir.path(), {}, {}}, *defaults, storeClock);
    if (!created.ok()) {
        std::fprintf(stderr, "store: %s\n", qPrintable(created.error().description()));
        return 1;
    }
    auto controller = std::move(created.value());
    os::Context& ctx = controller->mainContext();

    // A few distinct source images, shared by many clips through copies.
    std::printf("generating %d clips…\n", clips);
    QList<QImage> sources;
    for (int i = 0; i < 4; ++i) {
        // 4,000 by 3,000 pixels make the 12 megapixels.
        QImage img(4000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y) {
            // This format holds one 32-bit value per pixel, so a row can be written as QRgb
            // directly. The terms with i make the four images differ.
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                line[x] = qRgb((x * (i + 1)) & 255, (y * 3 + i * 40) & 255, ((x ^ y) + i * 70) & 255);
        }
        sources << img;
    }
    QStringList encoded;
    // Encoding is the slow part of the setup, so it is done four times and not once per clip.
    for (int i = 0; i < sources.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("source%1.jpg").arg(i));
        sources[i].save(path, "JPEG", 90);
        encoded << path;
    }
    for (int i = 0; i < clips; ++i) {
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".jpg");
        // Clip 5 gets a copy of source 1. Each clip has a file of its own, and the source files
        // themselves belong to no clip.
        QFile::copy(encoded[i % encoded.size()], dir.filePath(name));
        // No asset is set, which is the gap the backfill has to fill.
        auto* clip = ctx.insert<store::Clip>();
        clip->setId(QUuid::createUuid());
        clip->setKind(store::ClipKind::Image);
        clip->setFileName(name);
        clip->setCreatedAt(QDateTime::currentDateTimeUtc());
    }
    // The repairs below are given the container and not this context, so the clips have to be
    // saved before they start.
    if (!ctx.save().ok())
        return 1;

    sync::MediaRepairs repairs(controller->container());
    QElapsedTimer clock;
    clock.start();
    // Generating the library kept this thread away from its events for long stretches, which would
    // otherwise show as the worst stall.
    app.resetMeters();
    QFuture<int> filled = repairs.backfillMissingAssets(25);
    // Keeps the heartbeat running while the backfill works. A blocking wait here would itself be
    // measured as a stall.
    while (!filled.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    const double seconds = clock.elapsed() / 1000.0;
    std::printf("card thumbnails: %d of %d clips in %.2f s (%.1f clips/s); longest GUI-thread stall %.1f ms (goal <= 16 ms), "
                "longest GUI-thread event %.1f ms CPU\n",
                filled.result(), clips, seconds, filled.result() / seconds, app.longestHeartbeatGapMs(), app.longestEventCpuMs());

    // Cleared again so that the previews' figures do not carry over the worst stall of the
    // thumbnails.
    app.resetMeters();
    // The clock keeps running from the first backfill, so the previews' time is taken as a
    // difference.
    const qint64 previewStart = clock.elapsed();
    QFuture<int> previews = repairs.backfillMissingPreviews(50);
    while (!previews.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    std::printf("previews: %d in %.2f s; longest GUI-thread stall %.1f ms, longest GUI-thread event %.1f ms CPU\n",
                previews.result(), (clock.elapsed() - previewStart) / 1000.0, app.longestHeartbeatGapMs(),
                app.longestEventCpuMs());
    return 0;
}
