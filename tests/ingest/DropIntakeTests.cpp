// Drop intake: the route a drop's contents take, and what each route saves.
#include "IntakeLibrary.h"
#include "ingest/DropIntake.h"
#include "ingest/InboxDoor.h"

#include <QFile>
#include <QMimeData>

using namespace kovi;
using namespace kovi::ingest;
using kovi::test::IntakeLibrary;
using kovi::test::pngBombBytes;
using kovi::test::pngBytes;
using kovi::test::waitFor;

namespace {

// One drop and the route expected for it. The rows fill the members by position, and {} for the
// text means null, so no text format is set.
struct RouteCase {
    const char* name;
    QList<QUrl> urls;
    QString text;
    QList<std::pair<QString, QByteArray>> formats;
    DropRoute route;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RouteCase. Failure messages then show the row's name instead of a dump of the object's bytes.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class DropRouteTable : public ::testing::TestWithParam<RouteCase> {};

TEST_P(DropRouteTable, ChoosesFilesThenImagesThenLinksThenText)
{
    QMimeData data;
    if (!GetParam().urls.isEmpty())
        data.setUrls(GetParam().urls);
    if (!GetParam().text.isNull())
        data.setText(GetParam().text);
    for (const auto& [format, bytes] : GetParam().formats)
        data.setData(format, bytes);
    // Asks for the route alone and imports nothing, so the files and pages named in the rows need
    // not exist.
    EXPECT_EQ(dropRoute(&data), GetParam().route);
}

const QUrl kFile = QUrl::fromLocalFile(QStringLiteral("/tmp/Movie.MOV"));
const QUrl kPage = QUrl(QStringLiteral("https://example.com/article"));
// The upper-case ending checks that image addresses are recognized whatever their letter case.
const QUrl kImageAddress = QUrl(QStringLiteral("https://cdn.example.com/photo.JPG"));
// These bytes are no real PNG. Choosing a route goes by the format name, so that doesn't matter
// here.
const std::pair<QString, QByteArray> kPng{QStringLiteral("image/png"), QByteArray("png")};

// An address that ends like an image is not saved as a link: with image data beside it the data
// wins, and without it the drop is ignored. The same address rule holds for text, as the a.svg row
// shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, DropRouteTable,
    ::testing::Values(
        RouteCase{"FileBeatsImageData", {kFile}, {}, {kPng}, DropRoute::files},
        RouteCase{"ImageFromAWebPage", {kImageAddress}, {}, {kPng}, DropRoute::imageData},
        RouteCase{"ImageDataBeatsPageLink", {kPage}, {}, {kPng}, DropRoute::imageData},
        RouteCase{"LinkFromTheAddressBar", {kPage}, {}, {}, DropRoute::link},
        RouteCase{"ImageAddressWithoutImageData", {kImageAddress}, {}, {}, DropRoute::nothing},
        RouteCase{"LinkAsText", {}, QStringLiteral(" https://example.com/a \n"), {}, DropRoute::link},
        RouteCase{"ImageAddressAsText", {}, QStringLiteral("https://example.com/a.svg"), {}, DropRoute::nothing},
        RouteCase{"PlainText", {}, QStringLiteral("some words"), {}, DropRoute::nothing},
        RouteCase{"OtherScheme", {QUrl(QStringLiteral("ftp://example.com/x"))}, {}, {}, DropRoute::nothing},
        RouteCase{"Empty", {}, {}, {}, DropRoute::nothing}),
    [](const auto& info) { return std::string(info.param.name); });

class DropImport : public IntakeLibrary {};

TEST_F(DropImport, DroppedImageDataIsSavedFromATemporaryFileThatIsThenRemoved)
{
    QMimeData data;
    // The address comes along as it would from a browser. The empty list of fetched links further
    // down shows that it was not used.
    data.setUrls({kImageAddress});
    data.setData(QStringLiteral("image/jpeg"), [] {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::yellow);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        return bytes;
    }());
    // Encoding depends on Qt's JPEG plugin. If that is absent the bytes are empty, and the test
    // stops here instead of failing later for an unclear reason.
    ASSERT_FALSE(data.data(QStringLiteral("image/jpeg")).isEmpty());

    QList<os::ObjectID> saved;
    importDroppedData(&data, pipe(), [&](const os::ObjectID& id) { saved << id; });
    ASSERT_TRUE(waitFor([&] { return !saved.isEmpty(); }));
    ASSERT_EQ(clips().size(), 1);
    // The comparison minds letter case, so the ending matches the image/jpeg format and not the
    // ".JPG" of the address.
    EXPECT_TRUE(clips().first()->fileName().value_or(QString()).endsWith(QLatin1String(".jpg")));
    // Bytes without a name are titled after the moment, never a random id.
    EXPECT_TRUE(clips().first()->title().value_or(QString()).startsWith(QLatin1String("Image 20")));
    EXPECT_TRUE(fetchedLinks.isEmpty());
    // Waited for separately, because the temporary file may still be there when the callback runs.
    EXPECT_TRUE(waitFor([this] { return QDir(pipe().dropFolder()).isEmpty(); }));
}

TEST_F(DropImport, DecompressionBombIsRefusedWithoutATrace)
{
    QMimeData data;
    data.setData(QStringLiteral("image/png"), pngBombBytes());
    bool called = false;
    importDroppedData(&data, pipe(), [&](const os::ObjectID&) { called = true; });
    // A refusal gives no report to wait for, so queued events are run once and the test then
    // checks that nothing came of the drop.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    EXPECT_TRUE(clips().isEmpty());
    EXPECT_TRUE(QDir(pipe().dropFolder()).isEmpty());
}

TEST_F(DropImport, WithoutOnSavedImageDataIsSavedTheSameWay)
{
    QMimeData data;
    data.setData(QStringLiteral("image/png"), pngBytes());
    importDroppedData(&data, pipe());
    // There is no callback to wait on, so the wait polls the library until the clip appears.
    ASSERT_TRUE(waitFor([&] { return clips().size() == 1; }));
    EXPECT_TRUE(clips().first()->title().value_or(QString()).startsWith(QLatin1String("Image 20")));
    EXPECT_TRUE(waitFor([this] { return QDir(pipe().dropFolder()).isEmpty(); }));
    EXPECT_TRUE(QDir(inboxFolder(pipe())).isEmpty()) << "one road: never through the inbox";
}

TEST_F(DropImport, FilesAreRoutedEachWithItsOwnClip)
{
    const QString a = files.write(QStringLiteral("a.png"), pngBytes());
    const QString b = files.write(QStringLiteral("b.png"), pngBytes());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    QList<os::ObjectID> saved;
    importDroppedData(&data, pipe(), [&](const os::ObjectID& id) { saved << id; });
    // The callback runs once for each file, so two calls mark the end of the drop.
    ASSERT_TRUE(waitFor([&] { return saved.size() == 2; }));
    ASSERT_EQ(clips().size(), 2);
    EXPECT_NE(clips()[0]->id(), clips()[1]->id());
    EXPECT_TRUE(QFile::exists(a));
}

TEST_F(DropImport, DroppedLinkIsSavedAndReachesOnSaved)
{
    QMimeData data;
    data.setUrls({kPage});
    QList<os::ObjectID> saved;
    importDroppedData(&data, pipe(), [&](const os::ObjectID& id) { saved << id; });
    ASSERT_TRUE(waitFor([&] { return saved.size() == 1; }));
    // The page is fetched exactly once, and the clip keeps its address as the source.
    EXPECT_EQ(fetchedLinks, QList<QUrl>{kPage});
    ASSERT_EQ(clips().size(), 1);
    EXPECT_EQ(clips().first()->sourceURL().value_or(QString()), kPage.toString());
}

} // namespace
