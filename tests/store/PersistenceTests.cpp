// The persistence controller: the storage root, carrying over earlier
// layouts, and the flags of a store whose mirroring could not start.
#include "StoreFixture.h"

#include "store/ClipOperations.h"
#include "store/CollectionOperations.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <cstdlib>
#include <QFileInfo>

using namespace kovi;
using namespace kovi::store;

namespace {

// Opens no library itself: each test creates its own controller from these defaults and this
// clock. Controllers are locals of the test body, so they are gone before the defaults, the clock
// and the folder they were given.
class PersistenceTest : public ::testing::Test {
protected:
    test::TempRoot dir;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    ManualClock clock;
};

TEST_F(PersistenceTest, LegacyStoreIsCopiedOnlyWhenNoStoreExists)
{
    QDir(dir.path()).mkpath("old");
    dir.write("old/ClipModel.sqlite", "old store");
    dir.write("old/ClipModel.sqlite-wal", "old wal");
    QDir(dir.path()).mkpath("new");
    // The -wal file has to travel with the main file, because SQLite can keep committed
    // transactions there that are not yet in the main file. The old folder has no -shm at this
    // point, so none may appear in the new one.
    copyLegacyStore(dir.file("new/ClipModel.sqlite"), dir.file("old/ClipModel.sqlite"));
    EXPECT_TRUE(QFile::exists(dir.file("new/ClipModel.sqlite")));
    EXPECT_TRUE(QFile::exists(dir.file("new/ClipModel.sqlite-wal")));
    EXPECT_FALSE(QFile::exists(dir.file("new/ClipModel.sqlite-shm")));

    // For the second call the source gains a -shm and the destination loses its -wal. The main
    // file at the destination decides alone: pairing an old -wal with a store that has moved on
    // could damage it, so the missing one must stay missing.
    dir.write("old/ClipModel.sqlite-shm", "newer");
    QFile::remove(dir.file("new/ClipModel.sqlite-wal"));
    copyLegacyStore(dir.file("new/ClipModel.sqlite"), dir.file("old/ClipModel.sqlite"));
    EXPECT_FALSE(QFile::exists(dir.file("new/ClipModel.sqlite-wal"))); // a store exists: nothing is copied
}

TEST_F(PersistenceTest, LegacyFolderFillsOnlyMissingEntries)
{
    QDir(dir.path()).mkpath("old/favicons");
    QDir(dir.path()).mkpath("root");
    dir.write("old/A.png", "old image");
    dir.write("old/favicons/x.png", "icon");
    dir.write("old/B.png", "old B");
    dir.write("root/B.png", "current B");
    // B.png exists on both sides and must keep its current content. A.png and favicons/x.png exist
    // only in the old folder, so they are copied, the second one together with its subfolder.
    copyLegacyFolder(dir.file("old"), dir.file("root"));
    QFile b(dir.file("root/B.png"));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(b.readAll(), "current B");
    EXPECT_TRUE(QFile::exists(dir.file("root/A.png")));
    EXPECT_TRUE(QFile::exists(dir.file("root/favicons/x.png")));
    copyLegacyFolder(dir.file("root"), dir.file("root/../root")); // the same folder: nothing happens
}

// The user's library is "kovi" in $XDG_DATA_HOME; one in the earlier
// "macos-brimvale" folder comes along once, the first time the new library
// opens: its clips, their files and everything else in it. Later starts carry
// nothing again. Each start runs in a child process: the storage root is
// fixed for the life of a process.
TEST_F(PersistenceTest, TheEarlierLibraryFolderIsCarriedOverOnce)
{
    const QString data = dir.file("share");
    {
        // The controller lives only in this block, so it is gone before a child process opens the
        // new library and carries the old files over.
        auto old = PersistenceController::create({data + "/macos-brimvale", {}, {}}, *defaults, clock);
        ASSERT_TRUE(old.ok());
        auto* clip = old.value()->mainContext().insert<Clip>();
        clip->setId(QUuid::createUuid());
        clip->setTitle(QStringLiteral("kept"));
        ASSERT_TRUE(old.value()->mainContext().save().ok());
    }
    // One loose file and one in a subfolder, neither named by the clip above, show that the
    // carry-over takes the folder's content and not just what the store refers to.
    dir.write("share/macos-brimvale/A1.png", "image");
    QDir().mkpath(data + "/macos-brimvale/models");
    dir.write("share/macos-brimvale/models/m.bin", "model");

    // The exit code is the only result the parent sees, so every path ends in _Exit, which skips
    // destructors and exit handlers. 10 means a wrong root, 11 a library that did not open, 12
    // anything but the single clip "kept", 13 a missing model or a vanished source image. 0 and 14
    // say whether A1.png is in the new library.
    auto startKovi = [&] {
        // The environment is changed only in the child. KOVI_STORAGE_ROOT is cleared so that a
        // value inherited from the surrounding shell plays no part in the root.
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        qunsetenv("KOVI_STORAGE_ROOT");
        const auto options = PersistenceController::libraryOptions();
        if (options.storageRoot != data + "/kovi")
            std::_Exit(10);
        auto pc = PersistenceController::create(options, *defaults, clock);
        if (!pc.ok())
            std::_Exit(11);
        auto clips = pc.value()->mainContext().fetch<Clip>();
        if (!clips.ok() || clips.value().size() != 1 || clips.value().first()->title() != std::optional<QString>("kept"))
            std::_Exit(12);
        if (!QFile::exists(data + "/kovi/models/m.bin") || !QFile::exists(data + "/macos-brimvale/A1.png"))
            std::_Exit(13);
        std::_Exit(QFile::exists(data + "/kovi/A1.png") ? 0 : 14);
    };
    EXPECT_EXIT(startKovi(), ::testing::ExitedWithCode(0), "");
    // The clip's file was deleted since: the next start does not bring it back.
    ASSERT_TRUE(QFile::remove(data + "/kovi/A1.png"));
    // Code 14 is reached only after the checks for 10 to 13 have passed. The second start
    // therefore still finds exactly one clip and the model, and lacks nothing but the deleted
    // image.
    EXPECT_EXIT(startKovi(), ::testing::ExitedWithCode(14), "");
}

TEST_F(PersistenceTest, StorageRootIsPrivate)
{
    auto pc = PersistenceController::create({dir.file("library"), {}, {}}, *defaults, clock);
    ASSERT_TRUE(pc.ok());
    const auto perms = QFileInfo(dir.file("library")).permissions();
    EXPECT_TRUE(perms.testFlag(QFileDevice::ReadOwner) && perms.testFlag(QFileDevice::WriteOwner));
    // The masked value is zero only if none of the listed bits is set. The check is on the library
    // folder itself, not on the store file inside it.
    EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
    EXPECT_TRUE(QFile::exists(dir.file("library/ClipModel.sqlite")));
    // Code that holds nothing but a context can find the library's folder through it.
    EXPECT_EQ(storageRootOf(pc.value()->mainContext()), dir.file("library"));
}

TEST_F(PersistenceTest, MirroringFailureLoadsLocallyAndSaysWhy)
{
    StoreHooks hooks;
    // Both hooks are needed: the first reports sync as active, which leads to the attempt, and the
    // second makes that attempt fail.
    hooks.isSyncActive = [] { return true; };
    hooks.startMirroring = [](os::PersistentStore&) { return Status(Error{"Sync", 7, "No account"}); };
    auto pc = PersistenceController::create({dir.file("library"), {}, {}}, *defaults, clock, hooks);
    ASSERT_TRUE(pc.ok());
    // A failed start does not fail create. The pair of flags tells this case (not active, attempt
    // failed) from sync being off, where both are false. Of the error, its message is what reaches
    // the defaults.
    EXPECT_FALSE(pc.value()->cloudKitActive());
    EXPECT_TRUE(pc.value()->cloudKitAttemptFailed());
    EXPECT_EQ(defaults->stringValue("iCloudSyncLastError"), QStringLiteral("No account"));
}

TEST_F(PersistenceTest, SyncOffTouchesNoSyncState)
{
    int installs = 0;
    StoreHooks hooks;
    // No isSyncActive hook is set, and that counts as sync being off. The event hook must then
    // stay uncalled, and an error left by an earlier run is neither cleared nor overwritten.
    hooks.installSyncEvents = [&](os::PersistentStore&) { ++installs; };
    defaults->setValue("iCloudSyncLastError", "earlier");
    auto pc = PersistenceController::create({dir.file("library"), {}, {}}, *defaults, clock, hooks);
    ASSERT_TRUE(pc.ok());
    EXPECT_FALSE(pc.value()->cloudKitActive() || pc.value()->cloudKitAttemptFailed());
    EXPECT_EQ(defaults->stringValue("iCloudSyncLastError"), QStringLiteral("earlier"));
    EXPECT_EQ(installs, 0);
}

// Two libraries open in one process: each store stamps dates with its own
// clock and calls its own hooks, and a store opened without hooks calls none.
TEST_F(PersistenceTest, TwoLibrariesKeepTheirOwnClocksAndHooks)
{
    // Both sets of hooks write to this one list, so its entries show whose hook ran. It is
    // declared before the controllers and so outlives the hooks that refer to it, while each name
    // is captured by value because it ends with the call to hooksNamed.
    QStringList evicted;
    auto hooksNamed = [&evicted](const QString& name) {
        StoreHooks hooks;
        hooks.defaultIconName = [name](const QString&) { return std::optional<QString>(name); };
        hooks.evictImages = [&evicted, name](const os::ObjectID&) { evicted << name; };
        return hooks;
    };
    ManualClock laterClock(QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));
    auto otherDefaults = Defaults::inMemory();
    auto a = PersistenceController::create({dir.file("a"), {}, {}}, *defaults, clock, hooksNamed("a"));
    auto b = PersistenceController::create({dir.file("b"), {}, {}}, *otherDefaults, laterClock, hooksNamed("b"));
    ASSERT_TRUE(a.ok() && b.ok());
    os::Context& inA = a.value()->mainContext();
    os::Context& inB = b.value()->mainContext();

    // The title is the same in both libraries, so a different icon name can only come from the
    // hooks of the store behind each context.
    auto collectionA = findOrCreateCollection(QStringLiteral("Moodboard"), nullptr, inA);
    auto collectionB = findOrCreateCollection(QStringLiteral("Moodboard"), nullptr, inB);
    ASSERT_TRUE(collectionA.ok() && collectionB.ok());
    EXPECT_EQ(collectionA.value()->iconName(), QStringLiteral("a"));
    EXPECT_EQ(collectionB.value()->iconName(), QStringLiteral("b"));

    auto noteA = createNoteClip(inA);
    auto noteB = createNoteClip(inB);
    ASSERT_TRUE(noteA.ok() && noteB.ok());
    EXPECT_EQ(noteA.value()->createdAt(), clock.now());
    EXPECT_EQ(noteB.value()->createdAt(), laterClock.now());

    ASSERT_TRUE(deleteClip(noteB.value(), inB).ok());
    EXPECT_EQ(evicted, QStringList{"b"});
    // hooks() gives access to the live hooks, so this takes effect at once for library a. The
    // delete that follows must cope with an empty hook, since calling an empty std::function
    // throws.
    a.value()->hooks().evictImages = {};
    ASSERT_TRUE(deleteClip(noteA.value(), inA).ok());
    EXPECT_EQ(evicted, QStringList{"b"}) << "a library's hooks changed only for it";

    // This store is opened directly, without a controller, and gets a clock and defaults but no
    // hooks. Creating and deleting a clip must work all the same and leave the list as it was.
    auto bare = os::PersistentStore::open(clipModel(), dir.file("bare.sqlite"), {clock, *defaults});
    ASSERT_TRUE(bare.ok());
    auto noteBare = createNoteClip(bare.value()->mainContext());
    ASSERT_TRUE(noteBare.ok());
    ASSERT_TRUE(deleteClip(noteBare.value(), bare.value()->mainContext()).ok());
    EXPECT_EQ(evicted, QStringList{"b"});
}

TEST_F(PersistenceTest, AFileThatIsNotALibraryIsRefused)
{
    QDir(dir.path()).mkpath("library");
    // The file is a valid SQLite database with a foreign table, so the refusal must come from what
    // it contains and not from a failed open. The folder is made first because sqlite3_open
    // creates a missing file but no folders.
    sqlite3* db = nullptr;
    sqlite3_open(dir.file("library/ClipModel.sqlite").toUtf8().constData(), &db);
    sqlite3_exec(db, "CREATE TABLE other (x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    auto pc = PersistenceController::create({dir.file("library"), {}, {}}, *defaults, clock);
    EXPECT_FALSE(pc.ok());
}

} // namespace
