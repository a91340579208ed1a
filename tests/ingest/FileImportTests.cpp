/*
 * Checks how images, videos, documents and links become clips, one at a time or as a list of
 * paths. The tests expect the same course for files: the source is checked, copied into the
 * library under a new name, given a poster or preview where it needs one, and saved; then the
 * follow-ups run. An import ends as saved, invalid or retry, and the last two must leave neither a
 * clip nor a file. Fixture switches such as posterAvailable, syncActive and linkPreview have to be
 * set before the import they concern. The lists of analyses, uploads and icon requests are read
 * afterwards, often after running queued events.
 */
#include "IngestFixture.h"
#include "ingest/FileImports.h"
#include "ingest/InboxDoor.h"
#include "ingest/LinkImport.h"
#include "ingest/WebSaves.h"
#include "ingest/CollectionFiling.h"
#include "ingest/DocumentPreview.h"
#include "store/LinkPreviewFile.h"

#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::ingest;
namespace DP = kovi::ingest;
using DP::ImportOutcome;

namespace {

// Matches upper-case digits only, so a name built from Qt's lower-case form would fail. It has no
// anchors, since the tests add their own endings to it.
const QString kUUID = QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

bool nameMatches(const QString& name, const QString& pattern)
{
    // Anchored at both ends, so extra text before or after the pattern fails the match. Callers
    // escape the dots in their patterns themselves.
    return QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$")).match(name).hasMatch();
}

QSize pngSize(const QString& path)
{
    // A missing or unreadable picture loads as a null image of size 0 by 0, which the callers'
    // size checks then reject.
    return QImage(path).size();
}

class FileImport : public test::IngestTest {};

} // namespace

TEST_F(FileImport, ImageCopiesKeepTheBaseNameAndExtension)
{
    struct Case {
        QString source;
        QString namePattern;
        QString title;
    };
    // The name is split at its last dot: "two.dots.png" gives the title "two.dots". A name without
    // an extension still gets the dot, so the copy of "scan" ends in "-scan.". The extension's
    // letter case is kept.
    const Case cases[] = {
        {QStringLiteral("Photo.JPG"), kUUID + QStringLiteral("-Photo\\.JPG"), QStringLiteral("Photo")},
        {QStringLiteral("scan"), kUUID + QStringLiteral("-scan\\."), QStringLiteral("scan")},
        {QStringLiteral("two.dots.png"), kUUID + QStringLiteral("-two\\.dots\\.png"), QStringLiteral("two.dots")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        const QUuid id = QUuid::createUuid();
        QList<os::ObjectID> saved;
        // Each case gets JPEG bytes, the .png one included, so acceptance can't depend on the
        // extension agreeing with the content.
        const QString path = source(c.source, test::imageBytes("JPEG"));
        // The id is chosen here so that the clip can be fetched by it. The empty second member
        // means no didPersist, so the usual follow-ups run.
        const auto outcome = test::resultOf(DP::importImageFile(path, pipe(), {id, {}},
                                                 [&](const os::ObjectID& oid) { saved.append(oid); }));
        ASSERT_EQ(outcome, ImportOutcome::saved);
        store::Clip* clip = store::fetchClip(id, ctx());
        ASSERT_TRUE(clip);
        EXPECT_TRUE(nameMatches(*clip->fileName(), c.namePattern)) << clip->fileName()->toStdString();
        EXPECT_EQ(clip->title(), c.title);
        EXPECT_EQ(clip->kind(), QStringLiteral("image"));
        EXPECT_EQ(clip->createdAt(), clock.now());
        EXPECT_TRUE(QFileInfo::exists(root.file(*clip->fileName())));
        EXPECT_TRUE(QFileInfo::exists(path)) << "the source stays";
        ASSERT_EQ(saved.size(), 1);
        EXPECT_EQ(saved.first(), clip->objectID());
    }
    // Analysis can be queued for this thread, so events run before the count of one call per case.
    processEvents();
    EXPECT_EQ(analyzed.size(), 3);
    EXPECT_TRUE(favicons.isEmpty());
}

TEST_F(FileImport, OverlongNamesAreShortenedToTheFileNameLimit)
{
    const QString base = QString(200, QChar(0x00E9)); // 400 bytes in UTF-8
    // The source name takes 120 × 2 + 4 = 244 bytes, which fits into 255. The copy's prefix of a
    // UUID and a hyphen adds 37 and makes 281, so the copy has to be shortened although the source
    // was legal.
    const QString path = sources.path() + QLatin1Char('/') + base.left(120) + QStringLiteral(".png");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(test::imageBytes());
    }
    const QUuid id = QUuid::createUuid();
    ASSERT_EQ(test::resultOf(DP::importImageFile(path, pipe(), {id, {}})), ImportOutcome::saved);
    store::Clip* clip = store::fetchClip(id, ctx());
    ASSERT_TRUE(clip);
    // The limit counts UTF-8 bytes, not characters. After the prefix and ".png", 255 - 37 - 4 =
    // 214 bytes remain, enough for 107 of these two-byte letters.
    EXPECT_LE(clip->fileName()->toUtf8().size(), 255);
    EXPECT_TRUE(clip->fileName()->endsWith(QLatin1String(".png")));
    EXPECT_EQ(clip->title(), base.left(120)) << "the title keeps the whole name";

    const QString longName = QString(300, QLatin1Char('a')) + QStringLiteral(".jpeg");
    const QString name = DP::imageCopyName(longName);
    // With one-byte letters the limit is met exactly: 37 for the prefix, 213 times "a" and 5 for
    // ".jpeg" make 255.
    EXPECT_EQ(name.toUtf8().size(), 255);
    EXPECT_TRUE(name.endsWith(QLatin1String("a.jpeg")));
    // Here the extension is the overlong part, with 400 letters, so shortening the base name alone
    // would not be enough.
    EXPECT_LE(DP::videoCopyName(QStringLiteral("v.") + QString(400, QLatin1Char('x'))).toUtf8().size(), 255);
}

// The outcomes tell two kinds of failure apart. Invalid means the content itself is refused, while
// retry stands for causes that may pass, such as a file that can't be read or a save that fails.
TEST_F(FileImport, ImageFailuresLeaveNothingBehind)
{
    // Refused by validation: invalid, before any file is written.
    EXPECT_EQ(test::resultOf(DP::importImageFile(source(QStringLiteral("fake.png"), "not an image"), pipe(), {})),
              ImportOutcome::invalid);
    // Unreadable source: retry.
    EXPECT_EQ(test::resultOf(DP::importImageFile(sources.file(QStringLiteral("missing.png")), pipe(), {})),
              ImportOutcome::retry);
    // A failed save: retry, no clip, no file.
    failWritesTo(QStringLiteral("Clip"));
    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(test::resultOf(DP::importImageFile(source(QStringLiteral("ok.png"), test::imageBytes()), pipe(), {id, {}})),
              ImportOutcome::retry);
    // Allowed again right after the import, so the block affects this one save.
    allowWritesTo(QStringLiteral("Clip"));
    EXPECT_FALSE(store::fetchClip(id, ctx()));
    EXPECT_FALSE(ctx().hasChanges());
    // The copy exists before the save is tried, so a failed save has to remove it again.
    EXPECT_TRUE(libraryFiles().isEmpty()) << libraryFiles().join(u',').toStdString();
    processEvents();
    EXPECT_TRUE(analyzed.isEmpty());
}

TEST_F(FileImport, VideoImportStoresCopyAndPoster)
{
    struct Case {
        QString source;
        QString copyPattern;
    };
    // Unlike images, video copies don't carry the original name, just a UUID and the extension.
    // The letter case is kept, and a source without an extension gets ".mov".
    const Case cases[] = {
        {QStringLiteral("Movie.MP4"), kUUID + QStringLiteral("\\.MP4")},
        {QStringLiteral("clip"), kUUID + QStringLiteral("\\.mov")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        const QUuid id = QUuid::createUuid();
        const auto outcome =
            test::resultOf(DP::importVideoFile(source(c.source, "video bytes"), pipe(), {id, {}}));
        ASSERT_EQ(outcome, ImportOutcome::saved);
        store::Clip* clip = store::fetchClip(id, ctx());
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->kind(), QStringLiteral("video"));
        EXPECT_TRUE(nameMatches(*clip->videoFileName(), c.copyPattern)) << clip->videoFileName()->toStdString();
        EXPECT_TRUE(nameMatches(*clip->fileName(), kUUID + QStringLiteral("-poster\\.png")));
        EXPECT_NE(clip->fileName()->left(36), clip->videoFileName()->left(36)) << "each file has its own UUID";
        EXPECT_EQ(QFile(root.file(*clip->videoFileName())).size(), qint64(strlen("video bytes")));
        // An unreadable poster would load with size 0 by 0, so this checks that the file really is
        // a picture.
        EXPECT_FALSE(pngSize(root.file(*clip->fileName())).isEmpty());
    }
}

TEST_F(FileImport, VideoWithoutPosterIsRefusedAndRemovesItsCopy)
{
    // A video whose poster can't be made never imports: invalid, not retry.
    posterAvailable = false;
    EXPECT_EQ(test::resultOf(DP::importVideoFile(source(QStringLiteral("a.mov"), "x"), pipe(), {})), ImportOutcome::invalid);
    // The video is copied before its poster is found to be impossible, so the copy has to be taken
    // away again.
    EXPECT_TRUE(libraryFiles().isEmpty());
    EXPECT_TRUE(allClips().isEmpty());
}

TEST_F(FileImport, VideoUploadFollowsSyncAndTheUploadedList)
{
    // Sync off: never.
    ASSERT_EQ(test::resultOf(DP::importVideoFile(source(QStringLiteral("a.mov"), "x"), pipe(), {})), ImportOutcome::saved);
    EXPECT_TRUE(uploads.isEmpty());

    syncActive = true;
    const QUuid listed = QUuid::createUuid();
    // The list holds ids as upper-case text without braces. An entry in another form would not
    // match the clip's id, and the video would be uploaded again.
    defaults->setValue(QStringLiteral("videoSyncUploadedIDs"),
                       QStringList{listed.toString(QUuid::WithoutBraces).toUpper()});
    ASSERT_EQ(test::resultOf(DP::importVideoFile(source(QStringLiteral("b.mov"), "x"), pipe(), {listed, {}})),
              ImportOutcome::saved);
    EXPECT_TRUE(uploads.isEmpty()) << "already uploaded";

    const QUuid fresh = QUuid::createUuid();
    ASSERT_EQ(test::resultOf(DP::importVideoFile(source(QStringLiteral("c.mov"), "x"), pipe(), {fresh, {}})),
              ImportOutcome::saved);
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads.first().first, fresh);
    // The upload is given the name of the stored copy, not the path of the source.
    EXPECT_EQ(uploads.first().second, store::fetchClip(fresh, ctx())->videoFileName());
}

TEST_F(FileImport, DidPersistReplacesEveryFollowUp)
{
    // With sync on, a video import would normally ask for an upload. The empty upload list at the
    // end therefore shows that didPersist took its place.
    syncActive = true;
    QStringList persisted;
    bool savedCalled = false;
    // The path passed in belongs to the clip's picture, the poster or the preview, and not to the
    // video or document itself.
    DP::ImportContext importContext{QUuid::createUuid(), [&](store::Clip* clip, const QString& path) {
                                        EXPECT_EQ(QFileInfo(path).fileName(), clip->fileName());
                                        persisted.append(path);
                                    }};
    ASSERT_EQ(test::resultOf(DP::importVideoFile(source(QStringLiteral("v.mp4"), "x"), pipe(), importContext,
                                                 [&](const os::ObjectID&) { savedCalled = true; })),
              ImportOutcome::saved);
    // The same didPersist is used again but with a new id, because each import makes a clip of its
    // own.
    ASSERT_EQ(test::resultOf(DP::importDocumentFile(source(QStringLiteral("d.svg"), test::svgBytes(10, 10)), pipe(),
                                                    {QUuid::createUuid(), importContext.didPersist})),
              ImportOutcome::saved);
    processEvents();
    ASSERT_EQ(persisted.size(), 2);
    EXPECT_TRUE(persisted[0].endsWith(QLatin1String("-poster.png")));
    EXPECT_TRUE(persisted[1].endsWith(QLatin1String("-preview.png")));
    EXPECT_FALSE(savedCalled);
    EXPECT_TRUE(uploads.isEmpty());
    EXPECT_TRUE(analyzed.isEmpty());
}

TEST_F(FileImport, DocumentsGetAPreviewAndStayImages)
{
    const QUuid pdfID = QUuid::createUuid();
    ASSERT_EQ(test::resultOf(DP::importDocumentFile(source(QStringLiteral("Report.PDF"), test::pdfBytes(QPageSize::Letter)),
                                                    pipe(), {pdfID, {}})),
              ImportOutcome::saved);
    store::Clip* pdf = store::fetchClip(pdfID, ctx());
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->kind(), QStringLiteral("image"));
    EXPECT_EQ(pdf->title(), QStringLiteral("Report"));
    // The extension of a document copy is lower-cased, "Report.PDF" becoming ".pdf", whereas image
    // and video copies keep theirs as written.
    EXPECT_TRUE(nameMatches(*pdf->documentFileName(), kUUID + QStringLiteral("\\.pdf")));
    EXPECT_TRUE(nameMatches(*pdf->fileName(), kUUID + QStringLiteral("-preview\\.png")));
    const QSize letter = pngSize(root.file(*pdf->fileName()));
    EXPECT_EQ(letter.height(), 1600);
    // Letter measures 612 by 792 points. With the height at 1600, the width is 1600 × 612 / 792,
    // about 1236, and the tolerance of 2 allows for rounding.
    EXPECT_NEAR(letter.width(), 1236, 2);

    const QUuid svgID = QUuid::createUuid();
    ASSERT_EQ(test::resultOf(DP::importDocumentFile(source(QStringLiteral("logo.svg"), test::svgBytes(100, 50)), pipe(),
                                                    {svgID, {}})),
              ImportOutcome::saved);
    store::Clip* svg = store::fetchClip(svgID, ctx());
    ASSERT_TRUE(svg);
    // A small drawing is enlarged: 100 by 50 comes out at four times its size. The PreviewSizes
    // test covers one that has to shrink.
    EXPECT_EQ(pngSize(root.file(*svg->fileName())), QSize(400, 200));
    EXPECT_TRUE(svg->documentFileName()->endsWith(QLatin1String(".svg")));
}

// Covers three reasons for refusal: a type that is no document, a PDF that can't be read, and a
// drawing with zero width.
TEST_F(FileImport, DocumentWithoutPreviewIsRefusedAndRemovesItsCopy)
{
    const QStringList before = libraryFiles();
    EXPECT_EQ(test::resultOf(DP::importDocumentFile(source(QStringLiteral("notes.txt"), "text"), pipe(), {})),
              ImportOutcome::invalid);
    EXPECT_EQ(test::resultOf(DP::importDocumentFile(source(QStringLiteral("broken.pdf"), "not a pdf"), pipe(), {})),
              ImportOutcome::invalid);
    EXPECT_EQ(test::resultOf(DP::importDocumentFile(source(QStringLiteral("empty.svg"), test::svgBytes(0, 10)), pipe(), {})),
              ImportOutcome::invalid);
    EXPECT_EQ(libraryFiles(), before);
    EXPECT_TRUE(allClips().isEmpty());
}

// The one entry for files handed over by path: each file is taken or
// refused by the same rules, whatever door it came through, and every clip
// is saved once, with the collection the context names.
TEST_F(FileImport, ImportFilesTakesEachFileByOneRuleAndSavesItWithItsCollection)
{
    auto* travel = newCollection(QStringLiteral("Travel"));
    // The collection is saved first, so the id handed to the imports belongs to a stored object.
    ASSERT_TRUE(ctx().save().ok());
    // A folder with an image's name would pass a check of the extension alone.
    ASSERT_TRUE(QDir(sources.path()).mkdir(QStringLiteral("folder.png")));
    struct Case {
        QString path;
        QString refusal; // empty: saved
    };
    // Five paths are good and seven are not, and they are mixed so that a refusal in between must
    // not stop the rest. The extension decides which reason is given: notes.txt is judged as an
    // image, broken.pdf as a document.
    const Case cases[] = {
        {source(QStringLiteral("a.JPG"), test::imageBytes("JPEG")), {}},
        {source(QStringLiteral("scan"), test::imageBytes()), {}}, // no extension: an image
        {source(QStringLiteral("b.MoV"), "video bytes"), {}},
        {source(QStringLiteral("Report.pdf"), test::pdfBytes(QPageSize::A5)), {}},
        {source(QStringLiteral("logo.svg"), test::svgBytes(40, 20)), {}},
        {source(QStringLiteral("fake.png"), "not an image"), QStringLiteral("The data isn't a supported image.")},
        {source(QStringLiteral("notes.txt"), "plain words"), QStringLiteral("The data isn't a supported image.")},
        {source(QStringLiteral("broken.pdf"), "not a pdf"), QStringLiteral("not a document Kovi can read")},
        {sources.file(QStringLiteral("missing.png")), QStringLiteral("not a readable file")},
        {sources.file(QStringLiteral("folder.png")), QStringLiteral("not a readable file")},
        {QStringLiteral("relative.png"), QStringLiteral("not a readable file")},
        {QStringLiteral("/dev/null"), QStringLiteral("not a readable file")},
    };
    QStringList paths;
    QStringList refused;
    for (const Case& c : cases) {
        paths << c.path;
        // Builds the expected lines as "path: reason" in the order of the paths, so the report has
        // to keep that order.
        if (!c.refusal.isEmpty())
            refused << c.path + QStringLiteral(": ") + c.refusal;
    }
    ImportContext importContext;
    // One context serves all the files. It names the collection but no id, so each clip has to get
    // an id of its own.
    importContext.collection = travel->objectID();
    int saves = 0;
    // Connected after the collection was saved, so that change isn't counted. Adding the
    // collection in a second step after saving a clip would raise the count above one per clip.
    QObject::connect(&ctx(), &os::Context::objectsDidChange, &ctx(), [&saves] { ++saves; });
    QList<os::ObjectID> announced;
    const ImportReport report = test::resultOf(
        DP::importFiles(paths, pipe(), importContext, [&](const os::ObjectID& id) { announced << id; }));
    EXPECT_EQ(report.saved, 5);
    EXPECT_EQ(report.refused.join(QLatin1Char('\n')).toStdString(), refused.join(QLatin1Char('\n')).toStdString());
    // Refusals alone don't make the report a failure as long as something was saved.
    EXPECT_FALSE(report.failed());

    const QList<store::Clip*> clips = allClips();
    ASSERT_EQ(clips.size(), 5);
    QSet<QUuid> ids;
    for (store::Clip* clip : clips) {
        EXPECT_EQ(clip->clipCollections(), QList<store::ClipCollection*>{travel}) << clip->title()->toStdString();
        ids << *clip->id();
    }
    EXPECT_EQ(ids.size(), 5) << "each file is a clip of its own";
    EXPECT_EQ(announced.size(), 5);
    EXPECT_EQ(saves, 5) << "each clip is saved once, with its collection";
}

TEST_F(FileImport, ImportFilesFailsOnlyWhenNothingWasSaved)
{
    posterAvailable = false;
    const QString fakeVideo = source(QStringLiteral("fake.mp4"), "x");
    const QString fakeDocument = source(QStringLiteral("fake.pdf"), "x");
    const ImportReport nothing = test::resultOf(DP::importFiles({fakeVideo, fakeDocument}, pipe()));
    EXPECT_EQ(nothing.saved, 0);
    EXPECT_EQ(nothing.refused.join(QLatin1Char('\n')).toStdString(),
              (fakeVideo + QStringLiteral(": not a video Kovi can read\n") + fakeDocument
               + QStringLiteral(": not a document Kovi can read"))
                  .toStdString());
    // Failure needs both: nothing saved and something refused. The default report below has no
    // refusals and so doesn't count as failed.
    EXPECT_TRUE(nothing.failed());
    EXPECT_TRUE(libraryFiles().isEmpty());

    const ImportReport some = test::resultOf(DP::importFiles({fakeVideo, source(QStringLiteral("ok.png"), test::imageBytes())}, pipe()));
    EXPECT_EQ(some.saved, 1);
    EXPECT_EQ(some.refused.size(), 1);
    EXPECT_FALSE(some.failed());
    EXPECT_FALSE(ImportReport{}.failed()) << "nothing asked, nothing failed";
}

TEST_F(FileImport, AClipJoinsNoCollectionThatIsGoneByItsSave)
{
    auto* gone = newCollection(QStringLiteral("Gone"));
    ASSERT_TRUE(ctx().save().ok());
    // The id is copied before the deletion, because the object itself must not be used afterwards.
    const os::ObjectID goneID = gone->objectID();
    ctx().deleteObject(gone);
    ASSERT_TRUE(ctx().save().ok());
    ImportContext importContext;
    importContext.collection = goneID;
    const ImportReport report = test::resultOf(
        DP::importFiles({source(QStringLiteral("ok.png"), test::imageBytes())}, pipe(), importContext));
    // A collection that has gone doesn't cost the user the clip: it is saved all the same, just
    // without a collection.
    EXPECT_EQ(report.saved, 1);
    ASSERT_EQ(allClips().size(), 1);
    EXPECT_TRUE(allClips().first()->clipCollections().isEmpty());
    EXPECT_TRUE(ctx().fetch<store::ClipCollection>().value().isEmpty()) << "no collection is made again";
}

TEST_F(FileImport, PreviewSizes)
{
    // The preview is written to a file just so that pngSize can read it. The longer side is
    // brought down to 1600, which halves 3200 by 1600 to 1600 by 800.
    EXPECT_EQ(pngSize(sources.write(QStringLiteral("a.png"), *DP::svgPreview(source(QStringLiteral("a.svg"), test::svgBytes(3200, 1600))))),
              QSize(1600, 800));
    const auto landscape = DP::pdfFirstPagePreview(source(QStringLiteral("a4.pdf"), test::pdfBytes(QPageSize::A4, QPageLayout::Landscape)));
    ASSERT_TRUE(landscape);
    const QImage page = QImage::fromData(*landscape);
    // For a page lying on its side the width is the longer side, so here it is the width that
    // becomes 1600.
    EXPECT_EQ(page.width(), 1600);
    // The page is white paper, not a transparent background.
    EXPECT_FALSE(page.hasAlphaChannel());
    // Looks two pixels in from the far corner, which avoids any blending at the very edge of the
    // page.
    EXPECT_EQ(page.pixel(page.width() - 2, page.height() - 2), qRgb(255, 255, 255));
    // The text starts like a PDF, so a check of the header alone would let it through; the page
    // has to be rendered.
    EXPECT_FALSE(DP::pdfFirstPagePreview(source(QStringLiteral("x.pdf"), "%PDF-1.4 garbage")));
    EXPECT_FALSE(DP::svgPreview(source(QStringLiteral("x.svg"), "<not svg")));
}

TEST(SanitizedExtension, Cases)
{
    // What is neither a letter nor a digit is dropped, the rest is lower-cased and cut to eight
    // characters: "tar.gz" gives "targz", and seventeen letters give "abcdefgh". The fallback
    // applies whenever nothing remains, so "..." gets it just as an empty extension does.
    const std::tuple<const char*, const char*> cases[] = {
        {"JPEG", "jpeg"}, {"tar.gz", "targz"}, {"Mov!", "mov"}, {"abcdefghijklmnopq", "abcdefgh"},
        {"PNG ", "png"},  {"", "dflt"},        {"...", "dflt"}, {"?!#", "dflt"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(sanitizedExtension(QString::fromUtf8(in), QStringLiteral("dflt")), QString::fromUtf8(out)) << in;
    // Letters outside ASCII are kept and lower-cased like the others.
    EXPECT_EQ(sanitizedExtension(QStringLiteral("ÉTÉ"), QStringLiteral("x")), QStringLiteral("été"));
}

TEST_F(FileImport, LinksTakeTheirPreview)
{
    struct Case {
        QString link;
        std::optional<QString> description;
        QString title;
        std::optional<QString> note;
    };
    // The description becomes the note for the x.com and instagram.com links, but not for the
    // ordinary page, whose note stays unset.
    const Case cases[] = {
        {QStringLiteral("https://x.com/someone/status/1"), QStringLiteral("A post"), QStringLiteral("Post"), QStringLiteral("A post")},
        {QStringLiteral("https://www.instagram.com/p/abc"), QStringLiteral("Caption"), QStringLiteral("Insta"), QStringLiteral("Caption")},
        {QStringLiteral("https://example.com/page"), QStringLiteral("Blurb"), QStringLiteral(""), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        // Set before each import, which takes its picture, extension, title and description from
        // here. The extension "JPG" is lower-cased in the stored name.
        linkPreview = {test::imageBytes("JPEG"), QStringLiteral("JPG"), c.title, c.description};
        const QUuid id = QUuid::createUuid();
        ASSERT_EQ(test::resultOf(DP::importLink(QUrl(c.link), pipe(), {id, {}})), ImportOutcome::saved);
        store::Clip* clip = store::fetchClip(id, ctx());
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->kind(), QStringLiteral("link"));
        EXPECT_EQ(clip->title(), c.title) << "kept as it is, also when empty";
        EXPECT_EQ(clip->sourceURL(), c.link);
        EXPECT_EQ(clip->note(), c.note);
        EXPECT_TRUE(nameMatches(*clip->fileName(), kUUID + QStringLiteral("-link\\.jpg")));
    }
    EXPECT_EQ(favicons.size(), 3);

    // The card drawn for a page that gave no picture keeps a name of its own.
    linkPreview = {test::imageBytes("PNG"), QStringLiteral("png"), QStringLiteral("127.0.0.1"), std::nullopt, true};
    const QUuid id = QUuid::createUuid();
    ASSERT_EQ(test::resultOf(DP::importLink(QUrl("http://127.0.0.1/"), pipe(), {id, {}})), ImportOutcome::saved);
    store::Clip* clip = store::fetchClip(id, ctx());
    ASSERT_TRUE(clip);
    EXPECT_TRUE(nameMatches(*clip->fileName(), kUUID + QStringLiteral("-card\\.png")));
    // The check is given nothing but the clip, so the difference between a drawn card and a
    // fetched picture has to be kept with the clip itself.
    EXPECT_TRUE(store::isDrawnLinkCard(*clip));
}

TEST_F(FileImport, NewClipsKeepTheirCardThumbnailAndPreview)
{
    // BMP goes through Qt's reader end to end: validation, copy, thumbnails.
    struct Case {
        const char* name;
        QByteArray bytes;
        QByteArray cardSignature; // JPEG, or PNG for transparent pixels
    };
    QImage transparent(40, 30, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    QByteArray alphaPng;
    {
        QBuffer buffer(&alphaPng);
        buffer.open(QIODevice::WriteOnly);
        transparent.save(&buffer, "PNG");
    }
    // The photos are opaque and expect a JPEG card. JPEG has no transparency, so the clear picture
    // has to stay a PNG or its background would be lost.
    const Case cases[] = {
        {"photo.bmp", test::imageBytes("BMP", 1600, 900, Qt::green), QByteArray("\xff\xd8", 2)},
        {"photo.jpg", test::imageBytes("JPEG", 64, 48), QByteArray("\xff\xd8", 2)},
        {"clear.png", alphaPng, QByteArray("\x89PNG", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = QUuid::createUuid();
        ASSERT_EQ(test::resultOf(DP::importImageFile(source(QString::fromLatin1(c.name), c.bytes), pipe(), {id, {}})),
                  ImportOutcome::saved);
        store::Clip* clip = store::fetchClip(id, ctx());
        ASSERT_TRUE(clip);
        ASSERT_TRUE(clip->asset());
        // Absent data becomes an empty array, which fails the signature check below instead of
        // being dereferenced.
        const QByteArray card = clip->asset()->imageData().value_or(QByteArray());
        EXPECT_TRUE(card.startsWith(c.cardSignature));
        const QImage cardImage = QImage::fromData(card);
        EXPECT_FALSE(cardImage.isNull());
        EXPECT_LE(std::max(cardImage.width(), cardImage.height()), 1600);
        const QImage preview = QImage::fromData(clip->previewData().value_or(QByteArray()));
        // The longer side is exactly 48 for each source: 1600 by 900 shrinks to 48 by 27, while
        // the 40 by 30 picture is enlarged to 48 by 36.
        EXPECT_EQ(std::max(preview.width(), preview.height()), 48);
    }
}
