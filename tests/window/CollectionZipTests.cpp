/*
 * Exercises zip naming, archive writing and the collection download against real files, reading
 * each archive back with libzip to compare its entries. The plain tests call zipEntryNames and
 * writeZipArchive directly. The download tests put clips into a store, save it, start a download
 * and wait for its finished signal, which carries success, the number of images stored and the
 * number that could not be read. Both routes are also checked for what stays on disk when a save
 * fails or replaces an older archive.
 */
#include "store/StoreFixture.h"
#include "support/TempRoot.h"
#include "support/Unprivileged.h"
#include "window/CollectionZip.h"
#include "window/CollectionZipDownload.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <zip.h>

using namespace kovi::window;

namespace {

// Lists entry names in archive order. An archive that cannot be opened gives the same empty list
// as one without entries, so callers compare against a list or size that isn't empty.
QStringList entriesOf(const QString& path)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return {};
    QStringList out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        out << QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
    // Closes the archive without writing anything. The names were copied into QStrings first,
    // because libzip owns the text that zip_get_name returns.
    zip_discard(archive);
    return out;
}

// Replaces whatever the file held. ASSERT_TRUE needs a function returning void and leaves only
// this helper, so after a failed open the calling test still runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Names that differ only in case count as the same, even with different extensions: "Sky" with
// a.jpg and "sky" with b.png give "Sky.jpg" and "sky 2.png". Numbering starts afresh in each
// folder, so the first "Trips/Sky.jpg" has no number. An empty title falls back to the file's own
// name. Slashes and colons turn into dashes and leading dots are dropped, so the folder "../Out"
// becomes "-Out" and its entry cannot climb out of the extraction folder.
TEST(CollectionZip, NamesAreNumberedWithinTheirFolder)
{
    const QList<ZipSource> sources{
        {"", "Sky", "/r/a.jpg"},
        {"", "sky", "/r/b.png"},
        {"", "", "/r/IMG_1.heic"},
        {"", "a/b:c", "/r/c.jpg"},
        {"", "..hidden", "/r/d.jpg"},
        {"Trips", "Sky", "/r/e.jpg"},
        {"Trips", "Sky", "/r/f.jpg"},
        {"../Out", "", "/r/g"},
    };
    EXPECT_EQ(zipEntryNames(sources), (QStringList{"Sky.jpg", "sky 2.png", "IMG_1.heic", "a-b-c.jpg", "hidden.jpg",
                                                   "Trips/Sky.jpg", "Trips/Sky 2.jpg", "-Out/g"}));
}

TEST(CollectionZip, WritesBesideTheDestinationAndKeepsTheOldFileOnFailure)
{
    kovi::test::TempRoot root;
    writeFile(root.file("a.jpg"), "one");
    writeFile(root.file("b.jpg"), "two");
    const QString dest = root.file("Trips.zip");
    writeFile(dest, "old archive");

    // A missing source fails the export: the old file stays as it was.
    const auto failed = writeZipArchive({{"", "A", root.file("a.jpg")}, {"", "B", root.file("missing.jpg")}}, dest);
    EXPECT_FALSE(failed.ok());
    QFile old(dest);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old archive");
    old.close();

    // Packs both progress numbers into one: done in the tens, total in the units. One of two would
    // be 12, so 22 shows that the last call reported two of two.
    int lastProgress = 0;
    const auto written = writeZipArchive({{"", "A", root.file("a.jpg")}, {"Sub", "B", root.file("b.jpg")}}, dest,
                                         [&](int done, int total) { lastProgress = done * 10 + total; });
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written.value(), 2);
    EXPECT_EQ(lastProgress, 22);
    EXPECT_EQ(entriesOf(dest), (QStringList{"A.jpg", "Sub/B.jpg"}));
    // The three are a.jpg, b.jpg and Trips.zip. Hidden files are listed too, so a temporary file
    // with a leading dot would be counted.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden).size(), 3); // no temporary file left behind
}

// The sidebar's collection ZIP is the collection export's archive: its names
// and folders, saved over the chosen file; a failed save keeps the old file.
class CollectionZipDownloadTest : public kovi::test::StoreTest {
protected:
    // The file holds its own name as content, and the clip refers to it relative to the root. The
    // store is not saved here; the test does that once all its clips are made.
    kovi::store::Clip* imageIn(kovi::store::ClipCollection* c, const QString& title, const QString& fileName)
    {
        writeFile(root.file(fileName), fileName.toUtf8());
        auto* clip = newClip(title, fileName);
        clip->addToCollection(c);
        return clip;
    }
};

TEST_F(CollectionZipDownloadTest, SavesTheCollectionExportsArchive)
{
    auto* trips = newCollection(QStringLiteral("Trips/2024"));
    auto* rome = newCollection(QStringLiteral("Rome"), trips);
    auto* empty = newCollection(QStringLiteral("Empty"));
    imageIn(trips, QStringLiteral("Sky"), QStringLiteral("a.jpg"));
    imageIn(trips, QStringLiteral("sky"), QStringLiteral("b.jpg"));
    imageIn(rome, QStringLiteral("Forum"), QStringLiteral("c.jpg"));
    newClip(QStringLiteral("No file"))->addToCollection(trips);
    save();

    // Two images in Trips and one in its child Rome; the clip without a file is not counted, nor
    // is it reported as unreadable below.
    EXPECT_EQ(CollectionZipDownload::imageCount(*trips, root.path()), 3);
    EXPECT_EQ(CollectionZipDownload::imageCount(*empty, root.path()), 0);
    EXPECT_EQ(CollectionZipDownload::archiveName(*trips), QStringLiteral("Trips-2024.zip"));

    QDir().mkpath(root.file(QStringLiteral("out")));
    const QString dest = root.file(QStringLiteral("out/Trips-2024.zip"));
    writeFile(dest, "old archive");
    CollectionZipDownload download(nullptr, root.path()); // nothing is fetched
    QSignalSpy finished(&download, &CollectionZipDownload::finished);

    // A destination that is a folder fails; nothing is written.
    download.save(*trips, root.file(QStringLiteral("out")));
    ASSERT_TRUE(finished.wait(10000));
    // Taking the signal out empties the spy, so the next save's result is again the first one. The
    // same download object is used for both saves.
    EXPECT_EQ(finished.takeFirst(), (QVariantList{false, 0, 0}));
    EXPECT_FALSE(download.busy());

    download.save(*trips, dest);
    EXPECT_TRUE(download.busy());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.takeFirst(), (QVariantList{true, 3, 0}));
    QStringList entries = entriesOf(dest);
    // Sorted so that the check doesn't depend on the order of writing. Folders have entries of
    // their own, ending in a slash.
    entries.sort();
    EXPECT_EQ(entries, (QStringList{"Trips-2024/", "Trips-2024/Rome/", "Trips-2024/Rome/Forum.jpg",
                                    "Trips-2024/Sky.jpg", "Trips-2024/sky 2.jpg"}));
    EXPECT_EQ(QDir(root.file(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Trips-2024.zip")}); // no temporary file left behind
}

// One unreadable and one missing original among twenty: the other eighteen
// are saved, the two are named in the archive, and the toast says so.
TEST_F(CollectionZipDownloadTest, UnreadableOriginalsAreLeftOutAndTheRestIsSaved)
{
    auto* board = newCollection(QStringLiteral("Board"));
    for (int i = 0; i < 20; ++i)
        imageIn(board, QStringLiteral("Clip %1").arg(i), QStringLiteral("%1.jpg").arg(i));
    save();
    ASSERT_TRUE(QFile::setPermissions(root.file(QStringLiteral("4.jpg")), {}));
    // Removed after the store was saved, so its clip still names the file.
    ASSERT_TRUE(QFile::remove(root.file(QStringLiteral("11.jpg"))));
    QDir().mkpath(root.file(QStringLiteral("out")));
    const QString dest = root.file(QStringLiteral("out/Board.zip"));

    QList<QVariant> outcome;
    {
        // Permission bits don't stop a superuser from reading, so the save has to run within this
        // scope for 4.jpg to fail. The outcome is copied out because the spy ends with the block.
        kovi::test::Unprivileged unprivileged({root.path()});
        ASSERT_TRUE(unprivileged.ok());
        CollectionZipDownload download(nullptr, root.path());
        QSignalSpy finished(&download, &CollectionZipDownload::finished);
        download.save(*board, dest);
        ASSERT_TRUE(finished.wait(10000));
        outcome = finished.takeFirst();
    }
    EXPECT_EQ(outcome, (QVariantList{true, 18, 2}));
    const QStringList entries = entriesOf(dest);
    EXPECT_EQ(entries.size(), 1 + 18 + 1); // the folder, the saved images, the notes
    EXPECT_TRUE(entries.contains(QStringLiteral("Board/Not included.txt")));
    EXPECT_FALSE(entries.contains(QStringLiteral("Board/Clip 4.jpg")));
    EXPECT_FALSE(entries.contains(QStringLiteral("Board/Clip 11.jpg")));
}

// The total is stored plus unreadable, 18 + 2 = 20, and is mentioned only when something was left
// out. "image" follows the total there and "file" the unreadable count, so 0 and 1 give "0 of 1
// image; 1 file".
TEST(CollectionZipOutcome, TheToastSaysWhatWasSavedAndWhatWasLeftOut)
{
    const struct {
        bool ok;
        int stored, unreadable;
        QString text;
    } cases[] = {
        {true, 1, 0, QStringLiteral("Saved 1 image")},
        {true, 20, 0, QStringLiteral("Saved 20 images")},
        {true, 18, 2, QStringLiteral("Saved 18 of 20 images; 2 files could not be read")},
        {true, 0, 1, QStringLiteral("Saved 0 of 1 image; 1 file could not be read")},
        {false, 0, 0, QStringLiteral("Couldn't save the zip")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CollectionZipDownload::outcomeText(c.ok, c.stored, c.unreadable), c.text);
}
