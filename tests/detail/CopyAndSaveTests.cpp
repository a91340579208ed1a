/*
 * Checks what a clip gives the clipboard and how its original file is written out, with real files
 * in temporary folders. Some tests call copyPayload, mimeDataFor and writeCopy directly. The
 * others show a clip in the model, call saveOriginal, then read the names the chooser was offered
 * and the toasts that arrived. Clips are saved to the store before either route reads them.
 */
#include "DetailFixture.h"

#include "detail/CopyPayload.h"
#include "detail/SaveOriginal.h"

#include <QImage>
#include <QMimeData>

namespace kovi::detail::test {

class CopyAndSave : public DetailTest {
protected:
    // Writes a picture that really decodes, which fileInRoot's plain bytes would not. Its 4 by 3
    // size is what PayloadByKind finds again in the clipboard data.
    QString pngInRoot(const QString& name)
    {
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = root.file(name);
        image.save(path, "PNG");
        return path;
    }
};

TEST_F(CopyAndSave, PayloadByKind)
{
    pngInRoot("pic.png");
    fileInRoot("movie.mp4");
    auto* note = newClip("Groceries");
    note->setKind(store::ClipKind::Note);
    note->setNote(QString("milk"));
    // Given neither title nor text, so the note has nothing to copy.
    auto* empty = newClip();
    empty->setKind(store::ClipKind::Note);
    auto* video = newClip("V", QString("poster.png"));
    video->setKind(store::ClipKind::Video);
    video->setVideoFileName(QString("movie.mp4"));
    // pic.png exists but gone.pdf was never written: the expected failure shows that a document
    // does not fall back to its picture.
    auto* document = newClip("D", QString("pic.png"));
    document->setDocumentFileName(QString("gone.pdf"));
    auto* image = newClip("I", QString("pic.png"));
    auto* missing = newClip("M", QString("nothing.png"));
    save();

    using K = CopyPayload::Kind;
    // The message is the failure text where the kind is Nothing, and the toast otherwise.
    struct Case { store::Clip* clip; K kind; QString message; };
    const Case cases[] = {
        {note, K::Text, "Copied text"},          {empty, K::Nothing, "Nothing to copy"},
        {video, K::File, "Copied video"},        {document, K::Nothing, "Couldn't copy document"},
        {image, K::Image, "Copied to clipboard"}, {missing, K::Nothing, "Couldn't copy"},
    };
    for (const Case& c : cases) {
        const CopyPayload p = copyPayload(*c.clip, ctx());
        EXPECT_EQ(p.kind, c.kind) << c.clip->title().value_or("").toStdString();
        EXPECT_EQ(p.kind == K::Nothing ? p.failure : p.toast, c.message);
    }
    // The title comes first, then a blank line, then the note's text.
    EXPECT_EQ(copyPayload(*note, ctx()).text, "Groceries\n\nmilk");

    // No clipboard takes the data here, so the test has to own and delete it.
    std::unique_ptr<QMimeData> file(mimeDataFor(copyPayload(*video, ctx())));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->urls(), QList<QUrl>{QUrl::fromLocalFile(root.file("movie.mp4"))});

    const CopyPayload picture = copyPayload(*image, ctx());
    // Decoding is a step of its own: the payload carries only the path, and the caller passes in
    // the image read from it.
    std::unique_ptr<QMimeData> data(mimeDataFor(picture, readClipboardImage(picture.path)));
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasFormat("image/png"));
    EXPECT_EQ(QImage::fromData(data->data("image/png"), "PNG").size(), QSize(4, 3));
    EXPECT_EQ(mimeDataFor(picture, ClipboardImage{}), nullptr); // undecodable: nothing, the clipboard stays

    std::unique_ptr<QMimeData> link(linkMimeData(QUrl("kovi://clip?id=1")));
    EXPECT_TRUE(link->hasFormat("text/uri-list"));
    EXPECT_EQ(link->text(), "kovi://clip?id=1");
}

TEST_F(CopyAndSave, SaveWritesACopyAndReplacesAnExistingFile)
{
    fileInRoot("orig.jpg", "original bytes");
    // The spaces around the title must not reach the file name: "  Sunset " with orig.jpg is
    // offered as Sunset.jpg.
    auto* clip = newClip("  Sunset ", QString("orig.jpg"));
    save();
    show(clip);
    kovi::test::TempRoot elsewhere;
    const QString target = elsewhere.write("Sunset.jpg", "older file");
    // Must be set before saveOriginal, because the fake chooser answers within that call.
    chooser.answer = target;
    model->saveOriginal();
    EXPECT_EQ(chooser.suggested, QStringList{"Sunset.jpg"});
    EXPECT_EQ(toasts, QStringList{"Saved image"});
    QFile out(target);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), "original bytes");
}

TEST_F(CopyAndSave, FailedSaveKeepsTheOldFile)
{
    kovi::test::TempRoot elsewhere;
    const QString target = elsewhere.write("keep.jpg", "older file");
    // vanished.jpg was never written, so the copy fails while the target already holds a file.
    const SaveRequest request{root.file("vanished.jpg"), "x.jpg", "image"};
    EXPECT_EQ(writeCopy(request, target, root.path()), "Couldn't save");
    QFile out(target);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), "older file");
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files), QStringList{"keep.jpg"}); // no temporary left
}

TEST_F(CopyAndSave, TheLibrarysOwnFilesAreNeverATarget)
{
    const QString source = fileInRoot("orig.jpg", "original bytes");
    const SaveRequest request{source, "orig.jpg", "image"};
    // The source is its own target here. The bytes are read back afterwards because a refusal that
    // came after opening the file for writing would have emptied it.
    EXPECT_EQ(writeCopy(request, source, root.path()), "Choose a folder outside the library");
    QFile in(source);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), "original bytes");
}

TEST_F(CopyAndSave, NothingToSaveAndMissingOriginals)
{
    auto* note = newClip("N");
    note->setKind(store::ClipKind::Note);
    auto* video = newClip("V", QString("poster.png"));
    video->setKind(store::ClipKind::Video);
    // The video is named but not on disk, so its toast differs from the note's, which has no
    // original at all.
    video->setVideoFileName(QString("absent.mp4"));
    save();
    show(note);
    model->saveOriginal();
    show(video);
    model->saveOriginal();
    EXPECT_EQ(toasts, (QStringList{"Nothing to save", "Couldn't save video"}));
    EXPECT_TRUE(chooser.suggested.isEmpty()); // no dialog opened
}

TEST_F(CopyAndSave, CancelledDialogSaysNothing)
{
    fileInRoot("orig.mp4");
    // Without a title the name falls back to "video", and the extension comes from orig.mp4, not
    // from poster.png.
    auto* clip = newClip(QString(), QString("poster.png"));
    clip->setKind(store::ClipKind::Video);
    clip->setVideoFileName(QString("orig.mp4"));
    save();
    show(clip);
    chooser.answer.reset();
    model->saveOriginal();
    EXPECT_EQ(chooser.suggested, QStringList{"video.mp4"});
    EXPECT_TRUE(toasts.isEmpty());
}

} // namespace kovi::detail::test
