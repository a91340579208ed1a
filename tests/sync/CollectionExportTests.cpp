// The collection ZIP: sanitised and unique names, sub-folders, files left
// out when missing, and a failure instead of a silently incomplete archive.
#include "support/TempRoot.h"
#include "sync/DataExport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace kovi::sync::test {

using namespace DataExport;
using kovi::test::TempRoot;

namespace {

TEST(CollectionNames, SanitisedNames)
{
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
    const QString name = sanitizedFolderName(accented.repeated(100));
    EXPECT_LE(name.toUtf8().size(), 200);
    EXPECT_EQ(name, accented.repeated(66));
}

TEST(CollectionNames, UniqueNamesIgnoreLetterCaseAndCountFromTwo)
{
    QSet<QString> used;
    EXPECT_EQ(uniqueName(QStringLiteral("Trips"), used), QStringLiteral("Trips"));
    EXPECT_EQ(uniqueName(QStringLiteral("trips"), used), QStringLiteral("trips 2"));
    EXPECT_EQ(uniqueName(QStringLiteral("TRIPS"), used), QStringLiteral("TRIPS 3"));
}

class CollectionExportTest : public ::testing::Test {
protected:
    QString file(const QString& name)
    {
        const QString path = root.file(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(name.toUtf8());
        return path;
    }
    QStringList listing(const QString& zip)
    {
        QProcess p;
        p.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip});
        p.waitForFinished();
        QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        out.sort();
        return out;
    }
    QString work()
    {
        QDir().mkpath(root.file(QStringLiteral("work")));
        return root.file(QStringLiteral("work"));
    }
    TempRoot root;
};

TEST_F(CollectionExportTest, TreeWithUniqueFileAndFolderNames)
{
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
    EXPECT_EQ(QFileInfo(zip.value()).fileName(), QStringLiteral("Mood-Board- 2024.zip"));
    const QString top = QStringLiteral("Mood-Board- 2024/");
    QStringList expected{top,
                         top + QStringLiteral("Sky.jpg"),
                         top + QStringLiteral("Sky 2.png"),
                         top + QStringLiteral("sky 3.jpg"),
                         top + QStringLiteral("untitled.gif"),
                         top + QStringLiteral("untitled 2.jpg"),
                         top + QStringLiteral("Trips/"),
                         top + QStringLiteral("Trips/Rome.heic"),
                         top + QStringLiteral("trips 2/")};
    expected.sort();
    EXPECT_EQ(listing(zip.value()), expected);
    EXPECT_EQ(QDir(work()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("Mood-Board- 2024.zip")})
        << "the working folder is removed";
}

TEST_F(CollectionExportTest, FileThatCannotBeCopiedFailsTheExport)
{
    // A 200-byte title plus a long extension makes a name the file system
    // refuses: the export reports it instead of a ZIP without the file.
    const QString source = file(QStringLiteral("a.") + QString(100, QLatin1Char('x')));
    const auto zip = exportCollectionTree(QStringLiteral("Board"),
                                          {{std::nullopt, {{QString(200, QLatin1Char('t')), source}}}}, work());
    ASSERT_FALSE(zip.ok());
    EXPECT_TRUE(zip.error().description().startsWith(QStringLiteral("Couldn't copy"))) << zip.error().description().toStdString();
    EXPECT_TRUE(QDir(work()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

} // namespace
} // namespace kovi::sync::test
