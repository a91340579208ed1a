// Drops and pastes on the library window, through the application's wiring
// into the real ingest pipeline and store: files, image data and web links
// become clips, and each joins the collection open in the sidebar (none when
// All is open); contents that import nothing are refused, never accepted.
#include "Fakes.h"
#include "app/LibraryWindowWiring.h"
#include "app/PasteKeyMonitor.h"
#include "ingest/IngestPipeline.h"
#include "store/ClipModel.h"
#include "store/StoreFixture.h"
#include "window/LibraryWindowModel.h"
#include "window/WindowServices.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QtConcurrent>

using namespace kovi;

namespace {

// Encodes a 12 by 8 image of one colour as PNG in memory. The buffer writes straight into bytes,
// so no file is needed.
QByteArray pngBytes(QColor color)
{
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Joins a real pipeline and store to a window model through windowDataImport, the application's
// own wiring. Only the services around the pipeline are replaced, so a test can follow an import
// from mime data to the saved clip.
class WindowImportTest : public test::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ingest::IngestServices services;
        services.prefetchFavicon = [](const QString&) {};
        services.isSyncActive = [] { return false; };
        // The preview is answered from a worker thread without a network, so link clips still
        // finish asynchronously. The task copies the URL because it can outlive the call that
        // started it.
        services.fetchLinkPreview = [](const QUrl& url) {
            return QtConcurrent::run([url] {
                return ingest::LinkPreviewData{pngBytes(Qt::blue), QStringLiteral("png"), url.host(), std::nullopt};
            });
        };
        pipeline = std::make_unique<ingest::IngestPipeline>(controller->container(), root.path(), clock, *defaults,
                                                            std::move(services),
                                                            [](const os::ObjectID&, const QString&) {});
        window::WindowServices::Parts parts;
        parts.store = &controller->container();
        parts.clock = &clock;
        parts.defaults = defaults.get();
        parts.storageRoot = root.path();
        // The wiring gets a function that returns the pipeline, not the pointer itself, so it
        // reads the member whenever it asks.
        std::tie(parts.canImportData, parts.importData)
            = app::windowDataImport([this] { return pipeline.get(); });
        windowServices = std::make_unique<window::WindowServices>(std::move(parts));
        model = new window::LibraryWindowModel(&libraryWindow);
        model->setServices(windowServices.get());
        travel = newCollection(QStringLiteral("Travel"));
        ASSERT_TRUE(ctx().save().ok());
    }
    // Imports are finished first and their queued events delivered while the model still exists.
    // Then everything goes in reverse order of construction, with the store last because the
    // pipeline works on its container.
    void TearDown() override
    {
        pipeline->drain();
        QCoreApplication::processEvents();
        delete model;
        windowServices.reset();
        pipeline.reset();
        StoreTest::TearDown();
    }
    int clipCount() { return int(ctx().fetch<store::Clip>().value().size()); }
    // Runs the event loop until the library holds this many clips (bounded).
    bool waitForClips(int count)
    {
        QDeadlineTimer deadline(30000);
        while (clipCount() < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pipeline->drain();
        QCoreApplication::processEvents();
        return clipCount() == count;
    }
    // The one clip the last import added (the manual clock gives every
    // clip the same creation time).
    store::Clip* newest()
    {
        store::Clip* found = nullptr;
        for (store::Clip* c : ctx().fetch<store::Clip>().value())
            if (!seen.contains(c->objectID().uriString()))
                found = c;
        if (found)
            seen.insert(found->objectID().uriString());
        return found;
    }
    QSet<QString> seen;

    std::unique_ptr<ingest::IngestPipeline> pipeline;
    std::unique_ptr<window::WindowServices> windowServices;
    QObject libraryWindow; // stands for the window the model lives in
    window::LibraryWindowModel* model = nullptr;
    store::ClipCollection* travel = nullptr;
};

} // namespace

TEST_F(WindowImportTest, DropsAndPastesJoinTheOpenCollection)
{
    const QString file = root.file(QStringLiteral("dropped.png"));
    {
        // The scope closes the file, which flushes it to disk before an import reads it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pngBytes(Qt::red));
    }
    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
        const char* kind;
    };
    // Each row is another form in which a desktop hands over content. The web link comes both as a
    // URL and as plain text, and both must give a link clip.
    const Case cases[] = {
        {"a file from the file manager", [&](QMimeData& m) { m.setUrls({QUrl::fromLocalFile(file)}); }, "image"},
        {"image data from a browser", [](QMimeData& m) { m.setData("image/png", pngBytes(Qt::green)); }, "image"},
        {"a link from a browser's address field",
         [](QMimeData& m) { m.setUrls({QUrl("https://example.com/articles/one")}); }, "link"},
        {"a link as text", [](QMimeData& m) { m.setText("https://example.org/two"); }, "link"},
    };
    int expected = clipCount();
    // The same four contents are imported in both rounds, so a repeat must still add a clip. From
    // an empty library the count reaches 4 with Travel open, 8 with All open, and 9 after the
    // paste below.
    for (const bool travelOpen : {true, false}) {
        model->collections()->selectCollection(travelOpen ? travel->objectID().uriString() : QString());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (travelOpen ? ", Travel open" : ", All open"));
            QMimeData data;
            c.fill(data);
            ASSERT_TRUE(model->imports()->canImportData(&data));
            ASSERT_TRUE(model->imports()->importData(&data));
            // Each import is waited for before the next starts, because newest() can name the clip
            // only when a single one is new.
            ASSERT_TRUE(waitForClips(++expected));
            store::Clip* clip = newest();
            EXPECT_EQ(store::rawValue(clip->clipKind()), c.kind);
            EXPECT_EQ(clip->clipCollections().contains(travel), travelOpen);
            // The size rules out membership in some other collection, which the contains check
            // alone would miss.
            EXPECT_EQ(clip->clipCollections().size(), travelOpen ? 1 : 0);
        }
    }

    // Ctrl+V in the library window goes the same way.
    model->collections()->selectCollection(travel->objectID().uriString());
    app::test::FakeServices doors;
    // The application-wide import is made available on purpose. If it were not, an empty list of
    // calls would prove nothing about who took the paste.
    doors.importable = true;
    app::test::FakeClipboard clipboard;
    clipboard.data.setData("image/png", pngBytes(Qt::yellow));
    app::PasteKeyMonitor monitor(doors, clipboard, [] { return nullptr; });
    QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    // The key goes to the object the model was created under, so the monitor has to find its way
    // from the window to that model.
    ASSERT_TRUE(monitor.handleKeyPress(paste, &libraryWindow));
    ASSERT_TRUE(waitForClips(++expected));
    EXPECT_TRUE(newest()->clipCollections().contains(travel));
    EXPECT_TRUE(doors.calls.isEmpty()) << "the window took the paste; the application-wide import must not run too";
}

// A drop into an open collection is one save: the clip is saved with its
// collection, into the collection open when it was dropped.
TEST_F(WindowImportTest, ADropIntoAnOpenCollectionSavesItsClipOnceWithTheCollection)
{
    const QString file = root.file(QStringLiteral("dropped.png"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pngBytes(Qt::red));
    }
    const std::function<void(QMimeData&)> drops[] = {
        [&](QMimeData& m) { m.setUrls({QUrl::fromLocalFile(file)}); },
        [](QMimeData& m) { m.setData("image/png", pngBytes(Qt::green)); },
        [](QMimeData& m) { m.setUrls({QUrl("https://example.com/articles/one")}); },
    };
    int expected = clipCount();
    for (const auto& fill : drops) {
        QMimeData data;
        fill(data);
        SCOPED_TRACE(data.formats().join(',').toStdString());
        model->collections()->selectCollection(travel->objectID().uriString());
        // A fresh spy for each drop, attached after the selection and before the import, so that
        // it counts the changes of this drop alone.
        QSignalSpy saves(&ctx(), &os::Context::objectsDidChange);
        ASSERT_TRUE(model->imports()->importData(&data));
        // The switch happens before waitForClips starts running the event loop. A collection
        // looked up only when the clip is saved would therefore be the wrong one.
        model->collections()->selectCollection(QString()); // All opened before the save arrives
        ASSERT_TRUE(waitForClips(++expected));
        // waitForClips has drained the pipeline by now, so a clip saved first and added to Travel
        // in a second save would count as 2.
        EXPECT_EQ(saves.count(), 1);
        EXPECT_EQ(newest()->clipCollections(), QList<store::ClipCollection*>{travel});
    }
}

TEST_F(WindowImportTest, ContentsWithNothingToImportAreRefused)
{
    // Refusal must show in the return value, at once. The third entry claims to be PNG but holds
    // bytes that do not decode, so the format name alone must not be enough.
    const auto fill = std::initializer_list<std::function<void(QMimeData&)>>{
        [](QMimeData& m) { m.setText("just some words"); },
        [](QMimeData& m) { m.setUrls({QUrl("https://example.com/picture.JPG")}); }, // an image address, no image
        [](QMimeData& m) { m.setData("image/png", "not a png"); },
        [](QMimeData&) {},
    };
    for (const auto& f : fill) {
        QMimeData data;
        f(data);
        EXPECT_FALSE(model->imports()->importData(&data)) << data.formats().join(',').toStdString();
    }
    // Draining before the count also catches an import that returned false but had started work
    // all the same.
    pipeline->drain();
    QCoreApplication::processEvents();
    EXPECT_EQ(clipCount(), 0);
}

// Files dropped or pasted that Kovi can't take are named in the window's
// toast with why.
TEST_F(WindowImportTest, FilesThatCantBeTakenAreNamedInTheToastWithWhy)
{
    QImage image(96, 64, QImage::Format_RGB32);
    // Varied pixels give the JPEG far more image data than a flat colour would. Values above 255
    // wrap, since qRgb keeps the low 8 bits: at x = 95 red is 475, stored as 219.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 5, y * 7, (x * y) & 0xFF));
    const QByteArray jpeg = [&] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        return bytes;
    }();
    const QString text = root.file(QStringLiteral("notes.txt"));
    const QString cut = root.file(QStringLiteral("cut.jpg"));
    // Keeping the first two thirds leaves the JPEG's start intact but drops its end, so 3000 bytes
    // would become 2000. The file still looks like a JPEG and fails only for being incomplete.
    for (const auto& [path, bytes] : {std::pair{text, QByteArray("words")}, std::pair{cut, jpeg.left(jpeg.size() * 2 / 3)}}) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    struct Case {
        const char* name;
        QList<QUrl> files;
        const char* toast;
    };
    // With one failure the toast names the file and the reason. With two it gives the number, then
    // the name and reason of the first in the list.
    const Case cases[] = {
        {"a text file", {QUrl::fromLocalFile(text)}, "Couldn't import \u201Cnotes.txt\u201D: The data isn't a supported image."},
        {"a JPEG cut short, beside a text file",
         {QUrl::fromLocalFile(cut), QUrl::fromLocalFile(text)},
         "Couldn't import 2 files. \u201Ccut.jpg\u201D: The file ends before its JPEG image does: it was cut short, "
         "or is still being written."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the first case's message would end the wait below at once, and the second
        // case would be compared with old text.
        model->toast()->clear();
        QMimeData data;
        data.setUrls(c.files);
        // Files are accepted here even though none can be imported; the reason arrives later
        // through the toast. That differs from the contents refused outright in the test above.
        ASSERT_TRUE(model->imports()->importData(&data));
        QDeadlineTimer deadline(30000);
        // On a timeout the message is still empty, so the comparison below fails instead of the
        // test hanging.
        while (model->toast()->message().isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_EQ(model->toast()->message().toStdString(), c.toast);
    }
    pipeline->drain();
    QCoreApplication::processEvents();
    EXPECT_EQ(clipCount(), 0);
}
