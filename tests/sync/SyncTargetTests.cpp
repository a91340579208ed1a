// The folder target: atomic writes, names of folder-sync tools' temporary
// files and conflict copies, paths that would leave the target.
#include "platform/synctarget/FolderSyncTarget.h"
#include "platform/synctarget/SyncNames.h"
#include "support/TempRoot.h"
#include "sync/SyncTargetSetting.h"
#include "sync/SyncWorker.h"
#include "platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kovi;
using namespace kovi::platform;

// Checks the folder target from its naming rules up to the setting that selects it. Two pure
// functions are tested first: one recognises names that listings must skip, the other accepts the
// relative paths that may be used below the target. The fixture then gives each of its tests a
// fresh folder, plants files, links or a FIFO there with plain file calls, and compares what
// FolderSyncTarget returns with what is on disk. Failures come back as a Result, so a refused path
// shows as ok() being false, and several tests also look at the disk to see that nothing changed
// there. The setting test needs no folder, as it only reads URLs from in-memory defaults.
TEST(SyncNames, TransientNamesOfSyncToolsAreRecognised)
{
    struct Case {
        const char* name;
        bool transient;
    };
    // The last two rows mark the limits: our own .kovi-tmp- prefix is transient too, while
    // "partial.json" is an ordinary name although it contains "part".
    const Case cases[] = {
        {"000000000001.changeset", false},
        {"state.json", false},
        {".syncthing.000000000002.changeset.tmp", true},
        {"000000000001.sync-conflict-20240101-120000-ABCDEF.changeset", true},
        {"state (conflicted copy 2024-01-01 120000).json", true},
        {"state (Alice's conflicted copy 2024-01-01).json", true},
        {".~lock.state.json#", true},
        {"000000000003.changeset.part", true},
        {".kovi-tmp-abc-000000000004.changeset", true},
        {"partial.json", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isTransientSyncName(QString::fromUtf8(c.name)), c.transient) << c.name;
}

TEST(SyncNames, OnlyPlainRelativePathsAreAccepted)
{
    for (const char* good : {"format.json", "devices/A/log/000000000001.changeset", "blobs/sha256/ab"})
        EXPECT_TRUE(isPlainSyncPath(QString::fromUtf8(good))) << good;
    // The form is judged, not just where the path ends up: "a/./b" and "a//b" would stay inside
    // the target and are still refused. That leaves one spelling for each file.
    for (const char* bad : {"", "/etc/passwd", "../x", "devices/../../x", "a//b", "a/./b", "a\\b", "a/"})
        EXPECT_FALSE(isPlainSyncPath(QString::fromUtf8(bad))) << bad;
}

class FolderTargetTest : public ::testing::Test {
protected:
    // Must stay declared before target, whose initialiser reads root.path(); members are
    // initialised in the order of their declaration.
    test::TempRoot root;
    FolderSyncTarget target{root.path()};
};

TEST_F(FolderTargetTest, WritesAtomicallyAndListsOnlyRealFiles)
{
    // None of the parent folders exist yet, so write() has to create devices/A/log itself.
    ASSERT_TRUE(target.write(QStringLiteral("devices/A/log/000000000001.changeset"), "one").ok());
    const QString logs = root.file(QStringLiteral("devices/A/log"));
    // What folder-sync tools and an interrupted write leave beside it.
    for (const char* name : {".syncthing.000000000002.changeset.tmp", "000000000001.sync-conflict-20240101-1.changeset",
                             ".kovi-tmp-zz-000000000002.changeset", "000000000002.changeset.part"}) {
        QFile f(logs + QLatin1Char('/') + QString::fromUtf8(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("junk");
    }
    // Five files are in the folder now, and the four junk ones must not be taken for changesets.
    auto listed = target.list(QStringLiteral("devices/A/log"));
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.value().size(), 1);
    EXPECT_EQ(listed.value()[0].name, QStringLiteral("000000000001.changeset"));
    EXPECT_EQ(listed.value()[0].size, 3);
    EXPECT_EQ(target.read(QStringLiteral("devices/A/log/000000000001.changeset")).value(), QByteArray("one"));
    EXPECT_EQ(target.listFolders(QStringLiteral("devices")).value(), QStringList{QStringLiteral("A")});

    // A rewrite replaces the whole file and leaves no temporary name behind.
    ASSERT_TRUE(target.write(QStringLiteral("devices/A/state.json"), "{}").ok());
    ASSERT_TRUE(target.write(QStringLiteral("devices/A/state.json"), "{\"a\":1}").ok());
    EXPECT_EQ(target.read(QStringLiteral("devices/A/state.json")).value(), QByteArray("{\"a\":1}"));
    // Hidden files are included because a leftover temporary name would start with a dot and go
    // unnoticed otherwise. The log folder beside state.json is not counted, as the filter asks for
    // files.
    EXPECT_EQ(QDir(root.file(QStringLiteral("devices/A"))).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// create() has three outcomes: true when it wrote the file, false when one was already there, and
// an error. Losing to an earlier file is therefore a success that the caller has to tell apart by
// the value.
TEST_F(FolderTargetTest, CreateWritesOnlyWhereNoFileIsAndMachinesSettingUpTogetherShareOneMark)
{
    auto first = target.create(QStringLiteral("format.json"), "first");
    ASSERT_TRUE(first.ok()) << first.error().description().toStdString();
    EXPECT_TRUE(first.value());
    auto second = target.create(QStringLiteral("format.json"), "second");
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(second.value());
    EXPECT_EQ(target.read(QStringLiteral("format.json")).value(), QByteArray("first"));
    // The losing create() must clean up too, so format.json is all that remains, hidden files
    // included.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file is left";

    // Eight machines set up one new empty target at the same moment: each
    // takes the id the target ends up holding, so none is cut off later.
    test::TempRoot shared;
    QList<QFuture<Result<QString>>> setUps;
    // Each run builds its own target from a copy of the path, so the runs share no object and can
    // agree only through the file on disk.
    for (int i = 0; i < 8; ++i)
        setUps << QtConcurrent::run([path = shared.path()] {
            FolderSyncTarget own(path);
            return sync::setUpSyncTarget(own);
        });
    QFile mark(shared.file(QStringLiteral("format.json")));
    for (auto& setUp : setUps) {
        // result() blocks until this run has ended, while others may still be going. A mark
        // replaced by a later run would then differ from an id already handed out, and the
        // comparison would fail.
        const Result<QString> id = setUp.result();
        ASSERT_TRUE(id.ok()) << id.error().description().toStdString();
        ASSERT_TRUE(mark.open(QIODevice::ReadOnly));
        EXPECT_EQ(id.value(), QJsonDocument::fromJson(mark.readAll()).object().value("id").toString());
        mark.close();
    }
}

// Listing, stat and remove treat a missing file as a normal answer: an empty list, no value, or
// nothing left to do. read() fails instead, because an empty result would look like an empty file.
TEST_F(FolderTargetTest, MissingFilesAreNotErrorsWhereAbsenceIsAnAnswer)
{
    EXPECT_TRUE(target.list(QStringLiteral("nothing/here")).value().isEmpty());
    EXPECT_TRUE(target.listFolders(QStringLiteral("nothing")).value().isEmpty());
    EXPECT_FALSE(target.stat(QStringLiteral("format.json")).value().has_value());
    EXPECT_TRUE(target.remove(QStringLiteral("format.json")).ok());
    EXPECT_FALSE(target.read(QStringLiteral("format.json")).ok());
}

TEST_F(FolderTargetTest, PathsOutsideTheTargetAreRefused)
{
    test::TempRoot outside;
    // Goes up one level and down into the second temporary folder by its name. When both folders
    // have the same parent, a write that followed this path would leave x there, which the last
    // check would see.
    const QString escape = QStringLiteral("../") + QDir(outside.path()).dirName() + QStringLiteral("/x");
    EXPECT_FALSE(target.write(escape, "x").ok());
    EXPECT_FALSE(target.write(QStringLiteral("/tmp/x"), "x").ok());
    EXPECT_FALSE(target.read(QStringLiteral("../etc/passwd")).ok());
    EXPECT_FALSE(QFile::exists(outside.file(QStringLiteral("x"))));
}

// Sends 100000 bytes from a local file into the target and back out to another folder, and expects
// the same bytes at the end. The blobs/sha256 folder does not exist beforehand.
TEST_F(FolderTargetTest, CopiesFilesBothWays)
{
    const QString local = root.write(QStringLiteral("local.bin"), QByteArray(100000, 'k'));
    ASSERT_TRUE(target.writeFromFile(QStringLiteral("blobs/sha256/abc"), local).ok());
    test::TempRoot other;
    const QString back = other.file(QStringLiteral("copy.bin"));
    ASSERT_TRUE(target.readToFile(QStringLiteral("blobs/sha256/abc"), back).ok());
    QFile f(back);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(100000, 'k'));
}

// Links planted inside the target (by another machine, or a sync tool that
// carries links) lead nowhere: nothing is read, listed or written through them.
TEST_F(FolderTargetTest, LinksInsideTheTargetAreNeverFollowed)
{
    test::TempRoot outside;
    // The outside files carry names that the target would look for, so a followed link would find
    // real content and the checks below would fail.
    outside.write(QStringLiteral("000000000001.changeset"), "outside");
    outside.write(QStringLiteral("secret"), "secret");
    ASSERT_TRUE(QDir().mkpath(root.file(QStringLiteral("devices/A"))));
    // Three kinds of link are planted: a folder in the middle of a path, a file as the last part,
    // and a whole device folder.
    ASSERT_TRUE(QFile::link(outside.path(), root.file(QStringLiteral("devices/A/log"))));
    ASSERT_TRUE(QFile::link(outside.file(QStringLiteral("secret")), root.file(QStringLiteral("devices/A/state.json"))));
    ASSERT_TRUE(QFile::link(outside.path(), root.file(QStringLiteral("devices/B"))));

    EXPECT_FALSE(target.write(QStringLiteral("devices/A/log/000000000002.changeset"), "mine").ok());
    EXPECT_FALSE(QFile::exists(outside.file(QStringLiteral("000000000002.changeset"))));
    EXPECT_FALSE(target.read(QStringLiteral("devices/A/log/000000000001.changeset")).ok());
    // A linked folder is an error here, unlike a missing one, which lists as empty.
    EXPECT_FALSE(target.list(QStringLiteral("devices/A/log")).ok());
    EXPECT_FALSE(target.read(QStringLiteral("devices/A/state.json")).ok());
    EXPECT_FALSE(target.stat(QStringLiteral("devices/A/state.json")).value().has_value());
    test::TempRoot local;
    EXPECT_FALSE(target.readToFile(QStringLiteral("devices/A/state.json"), local.file(QStringLiteral("copy"))).ok());
    // devices/B is a link to a folder and so does not count as a device.
    EXPECT_EQ(target.listFolders(QStringLiteral("devices")).value(), QStringList{QStringLiteral("A")});
    // devices/A holds nothing but the two links, and neither is reported as a file.
    EXPECT_TRUE(target.list(QStringLiteral("devices/A")).value().isEmpty());
    // Removing a missing file succeeds, but here the path runs through a link and must fail, or
    // the outside file would be deleted.
    EXPECT_FALSE(target.remove(QStringLiteral("devices/B/secret")).ok());
    EXPECT_TRUE(QFile::exists(outside.file(QStringLiteral("secret"))));

    // A write over a planted link replaces the link, not what it points at.
    ASSERT_TRUE(target.write(QStringLiteral("devices/A/state.json"), "{}").ok());
    // A link as the last part of the path is replaced by name, so the outside file must still hold
    // its old content.
    QFile secret(outside.file(QStringLiteral("secret")));
    ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
    EXPECT_EQ(secret.readAll(), QByteArray("secret"));
}

TEST_F(FolderTargetTest, FilesThatAreTooLargeOrNotFilesAreNotRead)
{
    // A sparse file far beyond what read() takes into memory, and a FIFO no one writes to.
    ASSERT_TRUE(QDir().mkpath(root.file(QStringLiteral("devices/A/log"))));
    QFile huge(root.file(QStringLiteral("devices/A/log/000000000001.changeset")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // 3 x 2^30 is 3221225472 bytes, more than a 32-bit int can hold, hence the ll. The file is
    // only resized and never filled, so on most file systems it takes up hardly any disk space.
    ASSERT_TRUE(huge.resize(3ll << 30));
    huge.close();
    // Opening a FIFO for reading normally blocks until someone opens it for writing, so a read()
    // that did not check the file type first could hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root.file(QStringLiteral("devices/A/state.json"))).constData(), 0600), 0);

    EXPECT_FALSE(target.read(QStringLiteral("devices/A/log/000000000001.changeset")).ok());
    EXPECT_FALSE(target.read(QStringLiteral("devices/A/state.json")).ok());
    EXPECT_FALSE(target.stat(QStringLiteral("devices/A/state.json")).value().has_value());
    // The folder holds the log folder and the FIFO, and neither is a regular file, so the list is
    // empty without being an error.
    const auto listed = target.list(QStringLiteral("devices/A"));
    ASSERT_TRUE(listed.ok());
    EXPECT_TRUE(listed.value().isEmpty());
}

TEST(SyncTargetSetting, TheSettingNamesAFolderOrAServer)
{
    auto defaults = Defaults::inMemory();
    EXPECT_FALSE(sync::configuredSyncTarget(*defaults));
    // Switching sync on is not enough: it counts as active only with a usable target as well.
    defaults->setValue(QStringLiteral("iCloudSyncEnabled"), true);
    EXPECT_FALSE(sync::isSyncActive(*defaults));
    // One value for each way to fail: a scheme that is not supported, text that is no URL, and a
    // server address without a host.
    for (const char* bad : {"ftp://host/x", "not a url", "https://"}) {
        defaults->setValue(QStringLiteral("syncTarget"), QString::fromUtf8(bad));
        EXPECT_FALSE(sync::configuredSyncTarget(*defaults)) << bad;
    }
    defaults->setValue(QStringLiteral("syncTarget"), QStringLiteral("file:///srv/kovi"));
    EXPECT_EQ(sync::configuredSyncTarget(*defaults)->toLocalFile(), QStringLiteral("/srv/kovi"));
    EXPECT_TRUE(sync::isSyncActive(*defaults));
    defaults->setValue(QStringLiteral("syncTarget"), QStringLiteral("https://cloud.example/remote.php/dav/files/me/kovi"));
    EXPECT_EQ(sync::configuredSyncTarget(*defaults)->host(), QStringLiteral("cloud.example"));
    // The target is still set at this point, so the switch alone turns sync off.
    defaults->setValue(QStringLiteral("iCloudSyncEnabled"), false);
    EXPECT_FALSE(sync::isSyncActive(*defaults));
}

TEST_F(FolderTargetTest, StaleTemporariesGoYoungOnesAndRealFilesStay)
{
    ASSERT_TRUE(target.write(QStringLiteral("blobs/sha256/ab"), "real").ok());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString folder = root.file(QStringLiteral("blobs/sha256"));
    // With a cutoff of 24 hours, only the first row is both old enough and named as our own
    // temporary file. The second is too young and may belong to a write in progress, the third is
    // real data, and the fourth belongs to another tool.
    const struct {
        const char* name;
        qint64 ageHours;
        bool stays;
    } cases[] = {{".kovi-tmp-1-ab", 48, false}, {".kovi-tmp-2-cd", 1, true}, {"ab", 48, true}, {".syncthing.ab.tmp", 48, true}};
    for (const auto& c : cases) {
        QFile f(folder + QLatin1Char('/') + QString::fromLatin1(c.name));
        // ReadWrite creates the missing files but does not truncate "ab", which already exists.
        // setFileTime() needs the file to be open.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(now.addSecs(-c.ageHours * 3600), QFileDevice::FileModificationTime));
    }
    // The cutoff comes from the same now as the file ages, so the time the test takes cannot shift
    // a file across it.
    const auto removed = target.removeStaleTemporaries(QStringLiteral("blobs/sha256"), now.addDays(-1));
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(removed.value(), 1);
    for (const auto& c : cases)
        EXPECT_EQ(QFile::exists(folder + QLatin1Char('/') + QString::fromLatin1(c.name)), c.stays) << c.name;
    // A folder that does not exist yet has nothing to clean up and is no error.
    EXPECT_TRUE(target.removeStaleTemporaries(QStringLiteral("nothing/here"), now).ok());
}
