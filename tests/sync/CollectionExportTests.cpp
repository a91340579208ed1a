// The collection ZIP: sanitised and unique names, sub-folders, files left
// out (and named) when missing or unreadable, and a failure instead of a
// silently incomplete archive when the archive itself can't be written.
#include "support/TempRoot.h"
#include "support/Unprivileged.h"
#include "sync/DataExport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace kovi::sync::test {

using namespace DataExport;
using kovi::test::TempRoot;

namespace {

// Checks the export of a collection from cleaning a single name to the finished archive. The name
// tests call the helpers directly. The fixture tests write small source files under a temporary
// root, run the export into a work folder there and read the ZIP back with the external unzip
// program, which must be installed. The work folder is evidence too: after a success it should
// hold just the ZIP, and after a failure nothing.
TEST(CollectionNames, SanitisedNames)
{
    // Slash, backslash and colon each become a dash, and the space after the colon stays. Outer
    // white space is trimmed, and a name that is blank or only dots falls back to "untitled".
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("Mood/Board: 2024"), QStringLiteral("Mood-Board- 2024")},
        {QStringLiteral("a\\b"), QStringLiteral("a-b")},
        {QString(), QStringLiteral("untitled")},
        {QStringLiteral("   \n"), QStringLiteral("untitled")},
        {QStringLiteral("."), QStringLiteral("untitled")},
        {QStringLiteral("..."), QStringLiteral("untitled")},
        {QStringLiteral("  Trips "), QStringLiteral("Trips")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitizedFolderName(c.in), c.out) << c.in.toStdString();
}

TEST(CollectionNames, LongNamesAreCutOnACharacterBoundaryWithin200Bytes)
{
    // "é" as e + combining accent: three bytes that must stay together.
    const QString accented = QStringLiteral("e\u0301");
    // The input is 100 × 3 = 300 bytes. 66 pairs take 198 bytes, and the two left could hold a
    // bare "e" but not its accent, so the cut must come at 66 whole pairs.
    const QString name = sanitizedFolderName(accented.repeated(100));
    EXPECT_LE(name.toUtf8().size(), 200);
    EXPECT_EQ(name, accented.repeated(66));
}

TEST(CollectionNames, UniqueNamesIgnoreLetterCaseAndCountFromTwo)
{
    // The same set goes through all three calls and carries the names already given out. "TRIPS"
    // finds both "Trips" and "trips 2" taken when case is ignored, so it gets 3.
    QSet<QString> used;
    EXPECT_EQ(uniqueName(QStringLiteral("Trips"), used), QStringLiteral("Trips"));
    EXPECT_EQ(uniqueName(QStringLiteral("trips"), used), QStringLiteral("trips 2"));
    EXPECT_EQ(uniqueName(QStringLiteral("TRIPS"), used), QStringLiteral("TRIPS 3"));
}

class CollectionExportTest : public ::testing::Test {
protected:
    // Each file holds its own name as its content. The check is an EXPECT because ASSERT macros
    // cannot be used in a function that returns a value.
    QString file(const QString& name)
    {
        const QString path = root.file(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(name.toUtf8());
        return path;
    }
    // The -Z1 option prints one entry name per line. Sorting makes the comparison independent of
    // the order in the archive, so expected lists must be sorted too. If unzip cannot start, the
    // list is empty and the comparison fails.
    QStringList listing(const QString& zip)
    {
        QProcess p;
        p.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip});
        p.waitForFinished();
        QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        out.sort();
        return out;
    }
    // The -p option writes just the entry's content to standard output, without extracting a file.
    QString entry(const QString& zip, const QString& name)
    {
        QProcess p;
        p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, name});
        p.waitForFinished();
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // Creating a folder that exists already succeeds, so tests can call this again after the
    // export to look into the same folder.
    QString work()
    {
        QDir().mkpath(root.file(QStringLiteral("work")));
        return root.file(QStringLiteral("work"));
    }
    TempRoot root;
};

TEST_F(CollectionExportTest, TreeWithUniqueFileAndFolderNames)
{
    // The group without a name puts its clips at the top level; the named ones become sub-folders,
    // even when empty. Numbering ignores the extension as well as letter case: "Sky", "Sky" and
    // "sky" become Sky.jpg, Sky 2.png and sky 3.jpg. "Gone" points to a path that is never
    // created.
    const QList<CollectionGroup> groups{
        {std::nullopt,
         {{QStringLiteral("Sky"), file(QStringLiteral("1.jpg"))},
          {QStringLiteral("Sky"), file(QStringLiteral("2.png"))},
          {QStringLiteral("sky"), file(QStringLiteral("3.jpg"))},
          {QString(), file(QStringLiteral("4.gif"))},
          {QString(), file(QStringLiteral("5.jpg"))},
          {QStringLiteral("Gone"), root.file(QStringLiteral("missing.jpg"))}}},
        {QStringLiteral("Trips"), {{QStringLiteral("Rome"), file(QStringLiteral("6.heic"))}}},
        {QStringLiteral("trips"), {}},
    };
    const auto zip = exportCollectionTree(QStringLiteral("Mood/Board: 2024"), groups, work());
    ASSERT_TRUE(zip.ok()) << zip.error().description().toStdString();
    EXPECT_EQ(QFileInfo(zip.value().path).fileName(), QStringLiteral("Mood-Board- 2024.zip"));
    // Five clips at the top level and one in Trips. The missing clip, the folders and the added
    // note are not counted.
    EXPECT_EQ(zip.value().stored, 6);
    // The reported name is the clip's title with the extension of its source, not the source's
    // file name.
    EXPECT_EQ(zip.value().unreadable, (QList<SkippedClip>{{QStringLiteral("Gone.jpg"), QStringLiteral("The file is missing.")}}));
    const QString top = QStringLiteral("Mood-Board- 2024/");
    QStringList expected{top,
                         top + QStringLiteral("Not included.txt"),
                         top + QStringLiteral("Sky.jpg"),
                         top + QStringLiteral("Sky 2.png"),
                         top + QStringLiteral("sky 3.jpg"),
                         top + QStringLiteral("untitled.gif"),
                         top + QStringLiteral("untitled 2.jpg"),
                         top + QStringLiteral("Trips/"),
                         top + QStringLiteral("Trips/Rome.heic"),
                         top + QStringLiteral("trips 2/")};
    expected.sort();
    EXPECT_EQ(listing(zip.value().path), expected);
    EXPECT_TRUE(entry(zip.value().path, top + QStringLiteral("Not included.txt")).contains(QStringLiteral("Gone.jpg: The file is missing.")));
    EXPECT_EQ(QDir(work()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("Mood-Board- 2024.zip")})
        << "the working folder is removed";
}

TEST_F(CollectionExportTest, FileThatCannotBeCopiedFailsTheExport)
{
    // A 200-byte title plus a long extension makes a name the file system
    // refuses: the export reports it instead of a ZIP without the file.
    const QString source = file(QStringLiteral("a.") + QString(100, QLatin1Char('x')));
    // The title is exactly at the 200-byte limit, so it is not shortened. With the dot and the
    // 100-character extension the name reaches 301 bytes, above the 255 that common file systems
    // allow, while the source's own name of 102 is fine.
    const auto zip = exportCollectionTree(QStringLiteral("Board"),
                                          {{std::nullopt, {{QString(200, QLatin1Char('t')), source}}}}, work());
    ASSERT_FALSE(zip.ok());
    EXPECT_TRUE(zip.error().description().startsWith(QStringLiteral("Couldn't copy"))) << zip.error().description().toStdString();
    EXPECT_TRUE(QDir(work()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(CollectionExportTest, UnreadableAndMissingFilesAreLeftOutAndNamedInTheArchive)
{
    const QString locked = file(QStringLiteral("locked.jpg"));
    const QList<CollectionGroup> groups{
        {std::nullopt, {{QStringLiteral("Sky"), file(QStringLiteral("1.jpg"))}, {QStringLiteral("Locked"), locked}}},
        {QStringLiteral("Trips"),
         {{QStringLiteral("Rome"), file(QStringLiteral("2.jpg"))}, {QStringLiteral("Gone"), root.file(QStringLiteral("gone.png"))}}},
    };
    const QString folder = work();
    // Permissions are taken away only now, after the file was written.
    ASSERT_TRUE(QFile::setPermissions(locked, {}));
    // Starts as an error so the result can be declared outside the block below and still be
    // checked after it.
    Result<CollectionArchive> zip = Error{ExportErrorCode::writeFailed, QString()};
    {
        // Permission bits do not stop a root process from reading, so the export runs inside this
        // guard. The block ends it before the archive is inspected.
        kovi::test::Unprivileged unprivileged({root.path()});
        ASSERT_TRUE(unprivileged.ok());
        zip = exportCollectionTree(QStringLiteral("Board"), groups, folder);
    }
    ASSERT_TRUE(zip.ok()) << zip.error().description().toStdString();
    EXPECT_EQ(zip.value().stored, 2);
    // Must stop the test on a mismatch, since the next lines index both entries.
    ASSERT_EQ(zip.value().unreadable.size(), 2);
    // Only the name is compared here; the reason for an unreadable file is left open, unlike the
    // fixed text for a missing one.
    EXPECT_EQ(zip.value().unreadable[0].clip, QStringLiteral("Locked.jpg"));
    // A clip in a sub-folder is reported with that folder's name, but without the top folder
    // "Board/".
    EXPECT_EQ(zip.value().unreadable[1], (SkippedClip{QStringLiteral("Trips/Gone.png"), QStringLiteral("The file is missing.")}));
    EXPECT_EQ(listing(zip.value().path),
              (QStringList{"Board/", "Board/Not included.txt", "Board/Sky.jpg", "Board/Trips/", "Board/Trips/Rome.jpg"}));
    const QString notes = entry(zip.value().path, QStringLiteral("Board/Not included.txt"));
    EXPECT_TRUE(notes.contains(QStringLiteral("Locked.jpg: ")) && notes.contains(QStringLiteral("Trips/Gone.png: ")))
        << notes.toStdString();
}

} // namespace
} // namespace kovi::sync::test
