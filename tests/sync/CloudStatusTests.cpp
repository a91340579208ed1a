#include "SyncFixture.h"
#include "sync/CloudStatus.h"
#include "sync/OriginalLedger.h"

#include <QtConcurrent>

namespace kovi::sync::test {
namespace {

using Role = OriginalSync::Role;

class CloudStatusTest : public SyncStoreTest {
protected:
    CloudStatus::Snapshot compute(qint64 thumbBytes)
    {
        // Off the GUI thread, as the settings call it.
        OriginalLedger ledger(*defaults);
        QThreadPool pool;
        return QtConcurrent::run(&pool, [&] {
                   return CloudStatus::compute(controller->container(), ledger, root.path(), thumbBytes);
               }).result();
    }
    store::Clip* clip(std::optional<QString> image, std::optional<QString> video = {}, std::optional<QString> document = {})
    {
        store::Clip* c = newClip(QStringLiteral("c"), image);
        c->setVideoFileName(video);
        c->setDocumentFileName(document);
        return c;
    }
};

TEST_F(CloudStatusTest, CountsFilesByRoleAndAddsEvictedAndThumbnailBytes)
{
    OriginalLedger ledger(*defaults);
    root.write(QStringLiteral("up.png"), QByteArray(100, 'a'));
    root.write(QStringLiteral("local.png"), QByteArray(1000, 'b'));
    root.write(QStringLiteral("preview.png"), QByteArray(30, 'c'));
    root.write(QStringLiteral("doc.pdf"), QByteArray(7, 'd'));

    // uploaded and on disk: 1 of 1, 100 bytes
    store::Clip* uploaded = clip(QStringLiteral("up.png"));
    ledger.markUploaded(*uploaded->id(), Role::image);
    // on disk, not listed: counts in the total only
    clip(QStringLiteral("local.png"));
    // a document clip: preview image (not listed) and document (listed)
    store::Clip* pdf = clip(QStringLiteral("preview.png"), std::nullopt, QStringLiteral("doc.pdf"));
    ledger.markUploaded(*pdf->id(), Role::document);
    // listed for image but the video is what it has: counted, not uploaded
    store::Clip* video = clip(std::nullopt, QStringLiteral("v.mov"));
    ledger.markUploaded(*video->id(), Role::image);
    // uploaded and evicted: uploaded, no bytes from disk, its size through the map
    store::Clip* evicted = clip(QStringLiteral("gone.png"));
    ledger.markUploaded(*evicted->id(), Role::image);
    ledger.recordEvictedBytes(QStringLiteral("gone.png"), 5000);
    // an empty file name is no file; a clip without an id counts nowhere
    clip(QString());
    store::Clip* noID = clip(QStringLiteral("up.png"));
    noID->setId(std::nullopt);
    save();

    EXPECT_EQ(compute(11), (CloudStatus::Snapshot{100 + 7 + 5000 + 11, 3, 6}));
}

TEST_F(CloudStatusTest, EmptyLibraryStillReportsEvictedAndThumbnailBytes)
{
    OriginalLedger(*defaults).recordEvictedBytes(QStringLiteral("x.png"), 42);
    EXPECT_EQ(compute(8), (CloudStatus::Snapshot{50, 0, 0}));
}

} // namespace
} // namespace kovi::sync::test
