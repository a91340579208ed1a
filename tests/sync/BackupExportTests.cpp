// The backup ZIP as standard tools see it: its layout, its JSON texts and a
// manifest that sha256sum -c accepts; and the refusals of unsafe or missing
// assets, which leave no working folder behind.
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

// Runs a tool in the given folder, waits up to a minute and returns its output, with the error
// output mixed in so that a failed check can print it. The status, if asked for, is the exit code,
// or -1 for a process that crashed.
QString run(const QString& program, const QStringList& args, const QString& folder, int* status = nullptr)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(60000);
    if (status)
        *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

// A file that cannot be opened reads as empty, so comparing with non-empty expected content also
// catches a missing file.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// GoogleTest builds a new fixture for each test, so each has its own root, with the assets under
// library and the finished archive under work.
class BackupExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(library());
        QDir().mkpath(work());
    }
    QString library() const { return root.file(QStringLiteral("library")); }
    QString work() const { return root.file(QStringLiteral("work")); }
    // Writes an asset, replacing one of the same name, and returns its path. A name may include a
    // subfolder, but that folder must exist already. The check is an EXPECT because ASSERT cannot
    // be used in a function that returns a value.
    QString asset(const QString& name, const QByteArray& bytes) const
    {
        const QString path = library() + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Options with a fixed clock, so that the archive's name and creation time can be predicted;
    // tests call now() again to work out the folder name. The list of reports is written through
    // the pointer and must outlive the export.
    BackupOptions options(QList<std::pair<int, int>>* reports = nullptr) const
    {
        BackupOptions o;
        o.storageRoot = library();
        o.workFolder = work();
        // The instant is given in UTC but handed over as local time, so the export has to convert
        // it back for the manifest to say 10:11:12Z in whatever time zone the test runs.
        o.now = [] { return QDateTime(QDate(2024, 3, 9), QTime(10, 11, 12, 345), Qt::UTC).toLocalTime(); };
        if (reports)
            o.progress = [reports](int done, int total) { reports->append({done, total}); };
        return o;
    }
    QStringList workEntries() const { return QDir(work()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries); }

    TempRoot root;
};

TEST_F(BackupExportTest, SharedAssetIsStoredOnceAndTheManifestChecksWithStandardTools)
{
    const QString a = asset(QStringLiteral("A.png"), QByteArray(5000, 'a'));
    const QString b = asset(QStringLiteral("b.mov"), QByteArray(7000, 'b'));
    ClipRecord first;
    first.id = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A");
    first.title = QStringLiteral("Dusk / dawn");
    first.fileName = QStringLiteral("A.png");
    first.tags = {QStringLiteral("sky")};
    // This clip has no id and no title; the expected JSON below leaves out both keys, but still
    // writes its empty lists as [].
    ClipRecord second;
    second.fileName = QStringLiteral("A.png");
    second.videoFileName = QStringLiteral("b.mov");
    QList<std::pair<int, int>> reports;
    // The third list names, for each path, the clip that owns it by index: A.png belongs to clip 0
    // and again to clip 1, b.mov to clip 1.
    const auto archive = exportBackup({{first, second}, {a, a, b}, {0, 1, 1}}, options(&reports));
    ASSERT_TRUE(archive.ok()) << archive.error().description().toStdString();
    EXPECT_TRUE(archive.value().skipped.isEmpty());
    const auto zip = std::optional<QString>(archive.value().path);

    const QString folder = backupFolderName(options().now());
    EXPECT_EQ(QFileInfo(zip.value()).fileName(), folder + QStringLiteral(".zip"));
    EXPECT_EQ(workEntries(), QStringList{folder + QStringLiteral(".zip")}) << "the working folder is removed";
    // Three assets given, one a repeat: 2n + 3 = 9; the repeat skips one copy and one digest report.
    const QList<std::pair<int, int>> expected{{1, 9}, {2, 9}, {3, 9}, {4, 9}, {5, 9}, {6, 9}, {7, 9}, {9, 9}};
    EXPECT_EQ(reports, expected);

    // unzip -t reads each entry and checks its CRC without writing anything.
    int status = 0;
    run(QStringLiteral("unzip"), {QStringLiteral("-t"), zip.value()}, work(), &status);
    EXPECT_EQ(status, 0) << "unzip -t";
    const QString out = root.file(QStringLiteral("out"));
    QDir().mkpath(out);
    run(QStringLiteral("unzip"), {QStringLiteral("-q"), zip.value()}, out, &status);
    ASSERT_EQ(status, 0);
    // The archive must hold a single top folder, so that unpacking it does not scatter files.
    EXPECT_EQ(QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{folder});
    const QString extracted = out + QLatin1Char('/') + folder;
    EXPECT_EQ(QDir(extracted + QStringLiteral("/images")).entryList(QDir::Files),
              (QStringList{QStringLiteral("A.png"), QStringLiteral("b.mov")}));
    // The manifest's paths are relative, so sha256sum has to run inside the extracted folder.
    const QString check = run(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("checksums.sha256")},
                              extracted, &status);
    EXPECT_EQ(status, 0) << check.toStdString();
    // Splitting at line feeds yields an empty piece after the last one: two lines for the assets,
    // two that an export without assets has as well, and that piece make five.
    const QList<QByteArray> lines = readFile(extracted + QStringLiteral("/checksums.sha256")).split('\n');
    ASSERT_EQ(lines.size(), 5) << "four lines and the final line feed";
    EXPECT_TRUE(lines.last().isEmpty());
    // The empty last piece is left out of the range, as it would sort before the others.
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end() - 1));

    // Compared byte for byte, so key order, the space before each colon and the lack of a final
    // line feed all count. Three paths give an assetCount of 2, and the clock's 345 milliseconds
    // are dropped.
    EXPECT_EQ(readFile(extracted + QStringLiteral("/backup.json")),
              QByteArray("{\n"
                         "  \"assetCount\" : 2,\n"
                         "  \"checksumAlgorithm\" : \"SHA-256\",\n"
                         "  \"clipCount\" : 2,\n"
                         "  \"createdAt\" : \"2024-03-09T10:11:12Z\",\n"
                         "  \"formatVersion\" : 2\n"
                         "}"));
    // The slash in the title is expected in its escaped form, \/, which JSON allows but does not
    // require.
    EXPECT_EQ(readFile(extracted + QStringLiteral("/clips.json")),
              QByteArray("[\n"
                         "  {\n"
                         "    \"clipCollections\" : [],\n"
                         "    \"fileName\" : \"A.png\",\n"
                         "    \"id\" : \"0A1B2C3D-0000-4000-8000-00000000000A\",\n"
                         "    \"palette\" : [],\n"
                         "    \"tags\" : [\n"
                         "      \"sky\"\n"
                         "    ],\n"
                         "    \"title\" : \"Dusk \\/ dawn\"\n"
                         "  },\n"
                         "  {\n"
                         "    \"clipCollections\" : [],\n"
                         "    \"fileName\" : \"A.png\",\n"
                         "    \"palette\" : [],\n"
                         "    \"tags\" : [],\n"
                         "    \"videoFileName\" : \"b.mov\"\n"
                         "  }\n"
                         "]"));
}

TEST_F(BackupExportTest, EmptyAssetListGivesTwoChecksumLinesAndAnEmptyImagesFolder)
{
    const auto archive = exportBackup({}, options());
    ASSERT_TRUE(archive.ok());
    const auto zip = std::optional<QString>(archive.value().path);
    const QString out = root.file(QStringLiteral("out"));
    QDir().mkpath(out);
    int status = 0;
    run(QStringLiteral("unzip"), {QStringLiteral("-q"), zip.value()}, out, &status);
    ASSERT_EQ(status, 0);
    const QString extracted = out + QLatin1Char('/') + backupFolderName(options().now());
    // With no image to unpack, unzip creates this folder only if the archive has an entry for the
    // folder itself.
    EXPECT_TRUE(QFileInfo(extracted + QStringLiteral("/images")).isDir());
    EXPECT_EQ(readFile(extracted + QStringLiteral("/checksums.sha256")).count('\n'), 2);
    EXPECT_EQ(readFile(extracted + QStringLiteral("/clips.json")), QByteArray("[]"));
}

// A clip whose file cannot be taken is left out and listed; the others are exported.
TEST_F(BackupExportTest, AClipWithARefusedFileIsLeftOutAndListed)
{
    const QString good = asset(QStringLiteral("good.png"), "good");
    // The two names differ only in case, which needs a file system that tells them apart;
    // otherwise the second write would replace the first.
    asset(QStringLiteral("A.png"), "upper");
    asset(QStringLiteral("a.png"), "lower");
    asset(QStringLiteral("outside.png"), "x");
    // The link is refused even though its target is an ordinary file in the same library.
    QFile::link(library() + QStringLiteral("/outside.png"), library() + QStringLiteral("/link.png"));
    QDir().mkpath(library() + QStringLiteral("/models"));
    asset(QStringLiteral("models/weights.bin"), "w");
    // No file of this name is created, yet the expected message is the one for an unsafe path: the
    // name is judged before the file is looked for.
    const QString tab = QStringLiteral("ta\tb.png");

    struct Case {
        QStringList assets;
        QString message;
    } const cases[] = {
        {{QStringLiteral("A.png"), QStringLiteral("a.png")}, QStringLiteral("Two different assets use the same filename (a.png).")},
        {{QStringLiteral("link.png")}, QStringLiteral("The backup contains an unsafe asset path.")},
        {{QStringLiteral("models/weights.bin")}, QStringLiteral("The backup contains an unsafe asset path.")},
        {{QStringLiteral("../library/A.png/..")}, QStringLiteral("The backup contains an unsafe asset path.")},
        {{tab}, QStringLiteral("The backup contains an unsafe asset path.")},
        {{QStringLiteral("gone.jpg")}, QStringLiteral("The backup is incomplete because an asset is missing (gone.jpg).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assets.join(',').toStdString());
        // Clip 0 holds good.png (and the first of the bad ones when there are
        // two, so that a name taken first is kept); the last clip holds the refused file.
        ClipRecord kept, bad;
        kept.id = QStringLiteral("00000000-0000-4000-8000-00000000000A");
        bad.id = QStringLiteral("00000000-0000-4000-8000-00000000000B");
        QStringList paths{good};
        QList<int> owners{0};
        // The last path goes to clip 1 and the others to clip 0: with A.png and a.png the owners
        // are 0, 0, 1, and with a single refused file 0, 1.
        for (qsizetype i = 0; i < c.assets.size(); ++i) {
            paths << library() + QLatin1Char('/') + c.assets[i];
            owners << (i + 1 < c.assets.size() ? 0 : 1);
        }
        // A refused file does not fail the export; it still succeeds and reports the clip in
        // skipped.
        const auto archive = exportBackup({{kept, bad}, paths, owners}, options());
        ASSERT_TRUE(archive.ok()) << archive.error().description().toStdString();
        EXPECT_EQ(archive.value().skipped, (QList<SkippedClip>{{*bad.id, c.message}}));

        const QString out = root.file(QStringLiteral("out"));
        // The folder is shared by all cases. Emptying it keeps files of an earlier case from
        // passing the checks, and unzip from asking whether to overwrite them.
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        int status = 0;
        run(QStringLiteral("unzip"), {QStringLiteral("-q"), archive.value().path}, out, &status);
        ASSERT_EQ(status, 0);
        const QString extracted = out + QLatin1Char('/') + backupFolderName(options().now());
        const QByteArray clips = readFile(extracted + QStringLiteral("/clips.json"));
        EXPECT_TRUE(clips.contains(kept.id->toUtf8()));
        EXPECT_FALSE(clips.contains(bad.id->toUtf8()));
        EXPECT_TRUE(QFile::exists(extracted + QStringLiteral("/images/good.png")));
        const QByteArray header = readFile(extracted + QStringLiteral("/backup.json"));
        EXPECT_TRUE(header.contains("\"clipCount\" : 1,"));
        // The match stops before the reason's text, which the comparison with skipped has already
        // covered.
        EXPECT_TRUE(header.contains("  \"skippedClips\" : [\n    {\n      \"clip\" : \"" + bad.id->toUtf8() + "\",\n      \"reason\" : "))
            << header.constData();
        // The checksums must also hold for a backup with a clip left out.
        run(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("checksums.sha256")}, extracted, &status);
        EXPECT_EQ(status, 0);
    }
}

TEST_F(BackupExportTest, FolderNameUsesGregorianAsciiDateInAnyLocale)
{
    // The default locale belongs to the whole process, so it is saved here and put back for the
    // tests that follow. The check between is an EXPECT, which goes on after a failure and so
    // still reaches the restore.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    // At 23:00 local time the UTC date is already the 8th in zones an hour or more behind UTC, so
    // the name has to come from the local date.
    EXPECT_EQ(backupFolderName(QDateTime(QDate(2026, 12, 7), QTime(23, 0))), QStringLiteral("kovi-backup-2026-12-07"));
    QLocale::setDefault(saved);
}

TEST_F(BackupExportTest, SecondExportOnTheSameDayReplacesTheFirst)
{
    const QString a = asset(QStringLiteral("A.png"), "one");
    // Neither clips nor owners are given here; assets that no clip owns are exported all the same.
    const auto first = exportBackup({{}, {a}}, options());
    ASSERT_TRUE(first.ok());
    asset(QStringLiteral("B.png"), "two");
    const auto second = exportBackup({{}, {a, library() + QStringLiteral("/B.png")}}, options());
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(first.value().path, second.value().path);
    // B.png was written after the first export, so finding it in the listing shows that the
    // archive at the shared path is the second one.
    const QString listing = run(QStringLiteral("unzip"), {QStringLiteral("-l"), second.value().path}, work());
    EXPECT_TRUE(listing.contains(QStringLiteral("images/B.png")));
}

} // namespace
} // namespace kovi::sync::test
