// Clipboard intake: which content wins, what counts as a web link, how a
// pasted image reaches the library, and that encoded image bytes are refused
// from their header before anything decodes them.
#include "IntakeLibrary.h"
#include "ingest/ClipboardIntake.h"

#include <QDirIterator>
#include <QFile>
#include <QMimeData>

using namespace kovi;
using namespace kovi::ingest;
using kovi::test::IntakeLibrary;
using kovi::test::pngBombBytes;
using kovi::test::pngBytes;
using kovi::test::waitFor;

namespace {

// Describes clipboard contents as a copyable value. QMimeData is a QObject and can't be copied,
// while table parameters must be, so each test builds its own from this. The tables fill the
// members by position, so reordering them changes what the rows mean.
struct Contents {
    QList<QUrl> urls;
    QString text;
    QList<std::pair<QString, QByteArray>> formats;
    std::optional<QImage> image;

    std::unique_ptr<QMimeData> mime() const
    {
        auto data = std::make_unique<QMimeData>();
        if (!urls.isEmpty())
            data->setUrls(urls);
        // A null text leaves the text format out altogether, while an empty but non-null string
        // would still set it. A row that gives {} for the text gets the null one.
        if (!text.isNull())
            data->setText(text);
        for (const auto& [format, bytes] : formats)
            data->setData(format, bytes);
        // This hands over the QImage itself, not encoded bytes, as a program does when it copies
        // an image within its own process.
        if (image)
            data->setImageData(*image);
        return data;
    }
};

struct LinkCase {
    const char* name;
    Contents contents;
    std::optional<QString> link;
};

class ClipboardWebLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ClipboardWebLink, FindsTheLinkTheContentsHold)
{
    const auto data = GetParam().contents.mime();
    const auto link = clipboardWebLink(data.get());
    // Checked with ASSERT so that a mismatch ends the test here. After it, a found link means the
    // expected one is present too and may be dereferenced.
    ASSERT_EQ(link.has_value(), GetParam().link.has_value());
    if (link)
        EXPECT_EQ(link->toString(), *GetParam().link);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardWebLink,
    ::testing::Values(
        LinkCase{"TrimmedText", {{}, QStringLiteral("  \n https://example.com/a?b=1 \n")}, QStringLiteral("https://example.com/a?b=1")},
        LinkCase{"UpperCaseScheme", {{}, QStringLiteral("HTTPS://EXAMPLE.COM/x")}, QStringLiteral("https://example.com/x")},
        LinkCase{"MailLink", {{}, QStringLiteral("mailto:someone@example.com")}, std::nullopt},
        LinkCase{"FtpLink", {{}, QStringLiteral("ftp://example.com/file")}, std::nullopt},
        LinkCase{"BareHost", {{}, QStringLiteral("example.com")}, std::nullopt},
        LinkCase{"TwoLinesOfLinks", {{}, QStringLiteral("https://a.example\nhttps://b.example")}, std::nullopt},
        LinkCase{"UrlObjectBeforeText",
                 {{QUrl(QStringLiteral("http://object.example/"))}, QStringLiteral("http://text.example/")},
                 QStringLiteral("http://object.example/")},
        LinkCase{"FileUrlSkippedForText",
                 {{QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))}, QStringLiteral("https://text.example/")},
                 QStringLiteral("https://text.example/")},
        LinkCase{"Nothing", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct ImportableCase {
    const char* name;
    Contents contents;
    bool importable;
};

class ClipboardImportable : public ::testing::TestWithParam<ImportableCase> {};

// The byte rows hold just "x", which no decoder would accept, yet true is expected for listed
// types. The answer therefore has to come from the format names.
TEST_P(ClipboardImportable, AnswersWithoutReadingImageBytes)
{
    const auto data = GetParam().contents.mime();
    EXPECT_EQ(clipboardHasImportableContent(data.get()), GetParam().importable);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardImportable,
    ::testing::Values(
        ImportableCase{"FileUrl", {{QUrl::fromLocalFile(QStringLiteral("/tmp/x.mov"))}}, true},
        ImportableCase{"PngBytes", {{}, {}, {{QStringLiteral("image/png"), QByteArray("x")}}}, true},
        ImportableCase{"WebpBytes", {{}, {}, {{QStringLiteral("image/webp"), QByteArray("x")}}}, true},
        ImportableCase{"ImageOfThisProcess", {{}, {}, {}, QImage(2, 2, QImage::Format_RGB32)}, true},
        // Another program's image in a type outside the list would only be
        // readable by letting Qt decode it.
        ImportableCase{"ForeignImageType",
                       {{}, {}, {{QStringLiteral("image/x-portable-pixmap"), QByteArray("P6")},
                                 {QStringLiteral("application/x-qt-image"), QByteArray("x")}}},
                       false},
        ImportableCase{"WebLinkText", {{}, QStringLiteral("https://example.com")}, true},
        ImportableCase{"PlainText", {{}, QStringLiteral("hello there")}, false},
        ImportableCase{"Empty", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImportablePNGData, KeepsImagesWithinTheLocalLimits)
{
    QImage small(3, 2, QImage::Format_ARGB32);
    small.fill(Qt::blue);
    const auto png = importablePNGData(small);
    ASSERT_TRUE(png.has_value());
    // The escape ends after 89 because P is not a hex digit, so the literal is the byte 0x89
    // followed by the letters PNG.
    EXPECT_TRUE(png->startsWith("\x89PNG"));

    // One row of one-bit pixels takes about 2,500 bytes, so neither memory nor pixel count is
    // large here. It is the side length of 20,001 that has to cause the refusal.
    EXPECT_FALSE(importablePNGData(QImage(20'001, 1, QImage::Format_Mono)).has_value());
    EXPECT_FALSE(importablePNGData(QImage()).has_value());
}

class ClipboardImport : public IntakeLibrary {
protected:
    // Imports and waits for the report; returns whether a clip was saved.
    bool paste(const QMimeData& data)
    {
        // Empty until the report arrives, which lets the wait tell "no answer yet" from an answer
        // of false.
        std::optional<bool> saved;
        importFromClipboard(&data, pipe(), [&](bool s) { saved = s; });
        // EXPECT is used because ASSERT needs a function returning void. If no report comes, the
        // test fails here and the paste counts as not saved.
        EXPECT_TRUE(waitFor([&] { return saved.has_value(); }));
        return saved.value_or(false);
    }

    QStringList inboxFiles() const { return QDir(inbox()).entryList(QDir::Files); }
};

// Three kinds of content compete. The title shows that the file won, the empty inbox that it
// wasn't passed through there, and the empty link list that the text was left alone.
TEST_F(ClipboardImport, FilesWinOverImageAndLinkAndStayWhereTheyLie)
{
    const QString photo = files.write(QStringLiteral("Photo.PNG"), pngBytes());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(photo)});
    data.setData(QStringLiteral("image/png"), pngBytes(8, 8));
    data.setText(QStringLiteral("https://example.com"));

    EXPECT_TRUE(paste(data));
    const auto saved = clips();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first()->title().value_or(QString()), QStringLiteral("Photo"));
    EXPECT_TRUE(QFile::exists(photo));
    EXPECT_TRUE(inboxFiles().isEmpty());
    EXPECT_TRUE(fetchedLinks.isEmpty());
}

TEST_F(ClipboardImport, EveryFileIsImportedAndAFailureDoesNotStopTheOthers)
{
    const QString first = files.write(QStringLiteral("one.png"), pngBytes());
    const QString notAnImage = files.write(QStringLiteral("notes.txt"), "plain text");
    const QString last = files.write(QStringLiteral("two.png"), pngBytes());
    QMimeData data;
    // The unusable file stands in the middle, so an import that stopped at the first failure would
    // lose "two". The report is still true, since one saved clip is enough.
    data.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(notAnImage), QUrl::fromLocalFile(last)});

    EXPECT_TRUE(paste(data));
    QStringList titles;
    for (store::Clip* clip : clips())
        titles << clip->title().value_or(QString());
    // Sorted because the test doesn't depend on the order in which the clips are fetched.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
}

// A pasted picture has no name of its own: it is titled after the moment of
// the paste, never with a random id, and pastes in one second all land, the
// same picture pasted again included.
TEST_F(ClipboardImport, PastedImagesGoThroughTheInboxUnderReadableNames)
{
    QMimeData first;
    first.setData(QStringLiteral("image/png"), pngBytes(5, 5));
    QMimeData second;
    second.setData(QStringLiteral("image/png"), pngBytes(7, 3));

    // Titles carry whole seconds. A paste at 12:00:05.900 is stamped 12:00:05, which lies before
    // the moment the test began, so the lower bound is moved back by one second.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    EXPECT_TRUE(paste(first));
    EXPECT_TRUE(paste(first));
    EXPECT_TRUE(paste(second));
    ASSERT_EQ(clips().size(), 3);
    for (store::Clip* clip : clips()) {
        EXPECT_EQ(clip->kind().value_or(QString()), QStringLiteral("image"));
        const QString title = clip->title().value_or(QString());
        SCOPED_TRACE(title.toStdString());
        EXPECT_TRUE(title.startsWith(QStringLiteral("Pasted Image ")));
        // "Pasted Image " is 13 characters long and the stamp 22: ten for the date, four for " at
        // " and eight for the time. Anything a title carries after the stamp is cut off and
        // doesn't disturb the parsing.
        const QDateTime stamp = QDateTime::fromString(title.mid(13, 22), QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
        EXPECT_TRUE(stamp.isValid());
        EXPECT_GE(stamp, before);
    }
}

TEST_F(ClipboardImport, ImageOfThisProcessIsSavedAsPng)
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::green);
    QMimeData data;
    data.setImageData(image);

    EXPECT_TRUE(paste(data));
    EXPECT_EQ(clips().size(), 1);
}

// The refused picture must not end the import: the link is tried next and becomes the one clip.
// The empty inbox shows that the refused bytes left no file behind.
TEST_F(ClipboardImport, DecompressionBombIsRefusedAndTheLinkTakesItsPlace)
{
    QMimeData data;
    data.setData(QStringLiteral("image/png"), pngBombBytes());
    data.setText(QStringLiteral("https://example.com/page"));

    EXPECT_TRUE(paste(data));
    EXPECT_TRUE(inboxFiles().isEmpty());
    ASSERT_EQ(fetchedLinks.size(), 1);
    EXPECT_EQ(fetchedLinks.first(), QUrl(QStringLiteral("https://example.com/page")));
    ASSERT_EQ(clips().size(), 1);
    EXPECT_EQ(clips().first()->kind().value_or(QString()), QStringLiteral("link"));
}

TEST_F(ClipboardImport, DecompressionBombAloneSavesNothing)
{
    QMimeData data;
    data.setData(QStringLiteral("image/png"), pngBombBytes());

    // The quick check goes by the format name and says yes, while the import then refuses the
    // bytes. A true answer means the import is worth trying, not that it will save something.
    EXPECT_TRUE(clipboardHasImportableContent(&data));
    EXPECT_FALSE(paste(data));
    EXPECT_TRUE(clips().isEmpty());
    EXPECT_TRUE(inboxFiles().isEmpty());
}

// The report has to come even when there is nothing to import, because paste() waits for it and
// fails the test otherwise.
TEST_F(ClipboardImport, NothingImportableReportsNothingSaved)
{
    QMimeData data;
    data.setText(QStringLiteral("just words"));
    EXPECT_FALSE(paste(data));
    EXPECT_TRUE(clips().isEmpty());
}

} // namespace
