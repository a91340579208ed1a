// The capture server's saves through the ingest pipeline: the image file is
// written into the library, the clip takes the capture's fields and id, and
// a capture of a known page into a collection files the existing clip.
#include "app/IngestCaptureSink.h"
#include "ingest/IngestPipeline.h"
#include "ingest/InterruptedImports.h"
#include "store/ClipOperations.h"
#include "store/StoreFixture.h"
#include "web/BoundedDownload.h"
#include "web/HostResolver.h"
#include "web/PinnedHostProxy.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QRegularExpression>
#include <QThreadPool>

using namespace kovi;

namespace {
QByteArray pngBytes()
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

class CaptureSinkTest : public test::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ingest::IngestServices services;
        services.prefetchFavicon = [](const QString&) {};
        services.isSyncActive = [] { return false; };
        pipeline = std::make_unique<ingest::IngestPipeline>(controller->container(), root.path(), clock, *defaults,
                                                            std::move(services),
                                                            [](const os::ObjectID&, const QString&) {});
        sink = std::make_unique<app::IngestCaptureSink>(root.path(), ctx(), *pipeline, fetch, clock);
    }
    void TearDown() override
    {
        pipeline->drain();
        QCoreApplication::processEvents();
        sink.reset();
        pipeline.reset();
        StoreTest::TearDown();
    }
    // Runs the event loop until the save has answered (the new clip is
    // announced on the GUI thread).
    template <typename T>
    void waitFor(const std::optional<T>& answer)
    {
        QDeadlineTimer deadline(30000);
        while (!answer && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    servers::ImageCapture written(const QByteArray& bytes)
    {
        const auto path = sink->writeImageFile(bytes, QStringLiteral("png"));
        EXPECT_TRUE(path.ok());
        servers::ImageCapture capture;
        capture.filePath = path.value();
        capture.fileName = QFileInfo(path.value()).fileName();
        return capture;
    }
    web::PinnedHostProxy proxy{web::HostResolver::system()};
    const web::FetchEnvironment fetch = web::FetchEnvironment::overSystem(proxy);
    std::unique_ptr<ingest::IngestPipeline> pipeline;
    std::unique_ptr<app::IngestCaptureSink> sink;
};

TEST_F(CaptureSinkTest, ValidatesAndWritesTheImageIntoTheLibrary)
{
    EXPECT_EQ(sink->validateImage(pngBytes()).valueOr({}), "png");
    EXPECT_FALSE(sink->validateImage("<html>").ok());
    const auto capture = written(pngBytes());
    EXPECT_TRUE(QRegularExpression("^[0-9A-F-]{36}-web\\.png$").match(capture.fileName).hasMatch()) << capture.fileName.toStdString();
    EXPECT_EQ(QFileInfo(capture.filePath).path(), root.path());
    QFile file(capture.filePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), pngBytes());
}

TEST_F(CaptureSinkTest, ImageBecomesAClipWithTheCapturesFields)
{
    auto capture = written(pngBytes());
    capture.clipID = QUuid::createUuid();
    capture.title = QStringLiteral("Poster");
    capture.note = QStringLiteral("note");
    capture.sourceURL = QStringLiteral("https://a.example/p");
    capture.collection = QStringLiteral("Travel");
    std::optional<Result<QUuid>> outcome;
    sink->saveImage(capture, [&](Result<QUuid> r) { outcome = r; });
    waitFor(outcome);
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ(outcome->value(), *capture.clipID);
    store::Clip* clip = store::fetchClip(*capture.clipID, ctx());
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->fileName(), capture.fileName);
    EXPECT_EQ(clip->title(), "Poster");
    EXPECT_EQ(clip->note(), "note");
    EXPECT_EQ(clip->sourceURL(), "https://a.example/p");
    ASSERT_EQ(clip->clipCollections().size(), 1);
    EXPECT_EQ(clip->clipCollections().first()->title(), "Travel");

    // The same page captured into another collection files the existing clip
    // and leaves no second file behind.
    auto again = written(pngBytes());
    again.sourceURL = capture.sourceURL;
    again.collection = QStringLiteral("Ideas");
    std::optional<Result<QUuid>> second;
    sink->saveImage(again, [&](Result<QUuid> r) { second = r; });
    waitFor(second);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->ok());
    EXPECT_FALSE(QFile::exists(again.filePath));
    // The filing reaches this context with the background write's merge,
    // which may come just after the answer.
    QDeadlineTimer merged(10000);
    while (clip->clipCollections().size() < 2 && !merged.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(clip->clipCollections().size(), 2);
    EXPECT_EQ(ctx().count(os::FetchRequest{QStringLiteral("Clip"), {}, {}, 0}).valueOr(0), 1);
}

TEST_F(CaptureSinkTest, AnImageFileWhoseClipIsNotSavedDoesNotStay)
{
    // A failed save removes the file it was written for.
    failWritesTo(QStringLiteral("Clip"));
    const auto failed = written(pngBytes());
    std::optional<Result<QUuid>> outcome;
    sink->saveImage(failed, [&](Result<QUuid> r) { outcome = r; });
    waitFor(outcome);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->ok());
    EXPECT_FALSE(QFile::exists(failed.filePath));
    allowWritesTo(QStringLiteral("Clip"));

    // A file written but never handed to a save (Kovi quit or crashed in
    // between) goes in the launch repair; a saved one stays.
    const auto orphan = written(pngBytes());
    const auto kept = written(pngBytes());
    std::optional<Result<QUuid>> saved;
    sink->saveImage(kept, [&](Result<QUuid> r) { saved = r; });
    waitFor(saved);
    ASSERT_TRUE(saved && saved->ok());
    EXPECT_EQ(ingest::removeInterruptedImportFiles(root.path(), ctx()), QStringList{orphan.fileName});
    EXPECT_FALSE(QFile::exists(orphan.filePath));
    EXPECT_TRUE(QFile::exists(kept.filePath));
}
