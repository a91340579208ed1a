/*
 * Checks the settings store over its two backends, memory and file, and the key table laid over
 * it. The parameterised tests run the same steps on both backends, while the file tests open one
 * path several times to see what reached the disk. The last tests go through SettingsKey instead
 * of plain names: there an absent or wrongly typed value falls back on the table's default, not on
 * one given by the caller.
 */
#include "platform/Defaults.h"

#include "support/TempRoot.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>
#include <vector>

using kovi::Defaults;
using kovi::test::TempRoot;

namespace {

// Counts changed(key) per key.
struct ChangeCounter {
    // Without a context object the lambda runs directly in the thread that emits and stays
    // connected until the Defaults is destroyed, so the counter has to outlive the last change
    // made to it.
    explicit ChangeCounter(Defaults& d)
    {
        QObject::connect(&d, &Defaults::changed, [this](const QString& key) { counts[key] += 1; });
    }
    QHash<QString, int> counts;
};

// Each backend behaves the same for values, updates and signals.
class DefaultsBackendTest : public ::testing::TestWithParam<bool> {
protected:
    // The test parameter picks the backend: true for a file under root, false for memory. Being a
    // member, root outlives the store a test body holds.
    std::unique_ptr<Defaults> make()
    {
        return GetParam() ? Defaults::atFile(root.file("config/defaults.json")) : Defaults::inMemory();
    }
    TempRoot root;
};

} // namespace

TEST_P(DefaultsBackendTest, TypedValuesWithFallbacks)
{
    auto d = make();
    EXPECT_FALSE(d->contains("flag"));
    EXPECT_TRUE(d->boolValue("flag", true));
    EXPECT_EQ(d->intValue("count", 7), 7);
    EXPECT_EQ(d->stringValue("name", "x"), "x");

    d->setValue("flag", false);
    d->setValue("count", 42);
    d->setValue("ratio", 0.25);
    d->setValue("name", "Kovi");
    d->setValue("list", QStringList{"a", "b"});
    d->setValue("map", QVariantMap{{"k", "v"}});
    // A stored false read with a fallback of true shows that false is not mistaken for a missing
    // value.
    EXPECT_FALSE(d->boolValue("flag", true));
    EXPECT_EQ(d->intValue("count"), 42);
    EXPECT_DOUBLE_EQ(d->doubleValue("ratio"), 0.25);
    EXPECT_EQ(d->stringValue("name"), "Kovi");
    EXPECT_EQ(d->stringList("list"), (QStringList{"a", "b"}));
    EXPECT_EQ(d->mapValue("map").value("k").toString(), "v");
    EXPECT_EQ(d->intValue("name", 3), 3); // not a number: the fallback

    d->remove("count");
    EXPECT_FALSE(d->contains("count"));
    EXPECT_EQ(d->intValue("count", 9), 9);
}

TEST_P(DefaultsBackendTest, ChangedIsEmittedOnlyForRealChanges)
{
    auto d = make();
    ChangeCounter changes(*d);
    d->setValue("a", 1);
    d->setValue("a", 1);
    d->setValue("b", "x");
    d->remove("missing");
    d->update("a", [](const QVariant& v) { return v; });
    // Three calls touched a, but only the first changed it: storing 1 again and an update that
    // returns what it was given are both silent.
    EXPECT_EQ(changes.counts.value("a"), 1);
    EXPECT_EQ(changes.counts.value("b"), 1);
    EXPECT_EQ(changes.counts.value("missing"), 0);

    d->setValue("a", 2);
    d->remove("a");
    d->remove("a");
    // The earlier 1, plus one for the new value 2 and one for the first removal; the second
    // removal finds nothing to remove.
    EXPECT_EQ(changes.counts.value("a"), 3);
}

TEST_P(DefaultsBackendTest, UpdateIsOneReadModifyWriteUnderTheLock)
{
    auto d = make();
    constexpr int threads = 8;
    constexpr int perThread = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < perThread; ++i)
                d->update("counter", [](const QVariant& v) { return QVariant(v.toInt() + 1); });
        });
    for (auto& w : workers)
        w.join();
    // 8 threads times 200 rounds is 1600. If update read and wrote under separate locks, two
    // threads could read the same number and one increment would be lost.
    EXPECT_EQ(d->intValue("counter"), threads * perThread);

    // An invalid QVariant returned from the function removes the key, so one update can also
    // delete.
    d->update("counter", [](const QVariant& v) {
        EXPECT_TRUE(v.isValid());
        return QVariant();
    });
    EXPECT_FALSE(d->contains("counter"));
    // Handing the invalid value back leaves the key absent; it must not be stored as a null entry.
    d->update("counter", [](const QVariant& v) {
        EXPECT_FALSE(v.isValid()); // absent keys arrive as invalid values
        return v;
    });
    EXPECT_FALSE(d->contains("counter"));
}

INSTANTIATE_TEST_SUITE_P(Backends, DefaultsBackendTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

TEST(DefaultsFile, RoundTripsThroughAPrivateFile)
{
    TempRoot root;
    const QString path = root.file("nested/kovi/defaults.json");
    {
        // The inner scope destroys this store before the file is examined and opened again, so the
        // values checked below have come back from the disk.
        auto d = Defaults::atFile(path);
        EXPECT_FALSE(QFile::exists(path)); // nothing is written before the first change
        d->setValue("hasOnboardedV1", true);
        d->setValue("gridColumnCount", 4);
        d->setValue("tagAliases", QVariantMap{{"logos", "Logo"}});
        d->setValue("tagDuplicatesDismissed", QStringList{"a", "b"});
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mode also holds the file type, so it is masked down to the permission bits. Only the
    // owner may read or write the file, and the same goes for its folder with 0700.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700);

    auto again = Defaults::atFile(path);
    EXPECT_TRUE(again->boolValue("hasOnboardedV1"));
    EXPECT_EQ(again->intValue("gridColumnCount"), 4);
    EXPECT_EQ(again->mapValue("tagAliases").value("logos").toString(), "Logo");
    EXPECT_EQ(again->stringList("tagDuplicatesDismissed"), (QStringList{"a", "b"}));

    again->remove("gridColumnCount");
    // Opened while the second store is still alive, so the removal must have reached the file by
    // itself and not only when a store is destroyed.
    auto third = Defaults::atFile(path);
    EXPECT_FALSE(third->contains("gridColumnCount"));
    EXPECT_TRUE(third->contains("hasOnboardedV1"));
}

TEST(DefaultsFile, UnreadableFileCountsAsEmptyAndIsReplacedOnWrite)
{
    TempRoot root;
    // Broken JSON, valid JSON whose top level is an array, and raw bytes. The last one needs its
    // length given, because its leading zero byte would otherwise end the string at once.
    for (const QByteArray& garbage : {QByteArray("{not json"), QByteArray("[1,2]"), QByteArray("\x00\xff", 2)}) {
        const QString path = root.write("defaults.json", garbage);
        auto d = Defaults::atFile(path);
        EXPECT_FALSE(d->contains("x"));
        d->setValue("x", 1);

        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
        EXPECT_TRUE(doc.isObject());
        EXPECT_EQ(doc.object().value("x").toInt(), 1);
    }

    // A folder in place of the file: reading and writing fail quietly.
    const QString folder = root.file("folder.json");
    ASSERT_TRUE(QDir().mkpath(folder));
    auto d = Defaults::atFile(folder);
    // The value cannot be saved over a folder, yet this store still has it for its own readers.
    d->setValue("y", 2);
    EXPECT_EQ(d->intValue("y"), 2);
}

namespace {

using kovi::SettingsKey;

// Gives a value the type it would have when read from a settings file. It is wrapped in an object
// under v because QJsonDocument takes only an object or an array at the top level.
QVariant jsonValue(const char* json) { return QJsonDocument::fromJson(json).object().toVariantMap().value("v"); }

} // namespace

// The key table is looked up by position: a row out of place or a stored
// name used twice would read or write another key's value.
TEST(SettingsKeys, EachKeyHasItsOwnRowAndADefaultOfItsType)
{
    QSet<QString> names;
    for (qsizetype i = 0; i < kovi::settingsKeys().size(); ++i) {
        const kovi::SettingsKeyInfo& row = kovi::settingsKeys()[i];
        SCOPED_TRACE(row.storedName);
        EXPECT_EQ(int(row.key), int(i));
        EXPECT_FALSE(names.contains(QString::fromLatin1(row.storedName)));
        names.insert(QString::fromLatin1(row.storedName));
        // A row may have no default at all; such a key reads as an invalid value when absent, as
        // SyncLastError does in the next test.
        EXPECT_TRUE(!row.defaultValue.isValid() || row.defaultValue.canConvert(QMetaType(row.type)));
    }
}

// Settings files written by earlier versions keep working: the stored names
// are theirs, and a key they lack reads as the default every reader uses.
TEST(SettingsKeys, AnEarlierFileReadsThroughTheTableAndAbsentKeysReadTheirDefaults)
{
    TempRoot root;
    const QString path = root.file("defaults.json");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"iCloudSyncEnabled":true,"spotlightIndexingEnabled":false,"storageMode":"optimize",
                "gridColumnCount":6,"originalSyncUploadedImageIDs":["A","B"],"hotkey.captureArea":""})");
    // Closed first, so the buffered text is in the file before the store reads it.
    f.close();
    const auto stored = Defaults::atFile(path);
    // The enumerators do not match the stored names: SyncEnabled reads iCloudSyncEnabled and
    // UploadedImageIDs reads originalSyncUploadedImageIDs. Renaming a stored name in the table
    // would lose the user's value.
    EXPECT_TRUE(stored->boolValue(SettingsKey::SyncEnabled));
    EXPECT_FALSE(stored->boolValue(SettingsKey::DesktopSearchEnabled));
    EXPECT_EQ(stored->stringValue(SettingsKey::StorageMode), "optimize");
    EXPECT_EQ(stored->intValue(SettingsKey::GridColumnCount), 6);
    EXPECT_EQ(stored->stringList(SettingsKey::UploadedImageIDs), QStringList({"A", "B"}));
    EXPECT_TRUE(stored->contains(SettingsKey::HotKeyCaptureArea)) << "an empty shortcut is still a stored one";

    const auto empty = Defaults::inMemory();
    const std::pair<SettingsKey, QVariant> absent[] = {
        {SettingsKey::TrayIconEnabled, true},       {SettingsKey::DesktopSearchEnabled, true},
        {SettingsKey::SyncEnabled, false},          {SettingsKey::McpEnabled, false},
        {SettingsKey::StorageMode, "downloadOriginals"}, {SettingsKey::OriginalsBlobGraceDays, 30},
        {SettingsKey::SyncLastError, QVariant()},   {SettingsKey::OriginalsAccount, QVariant()},
    };
    for (const auto& [key, value] : absent) {
        SCOPED_TRACE(kovi::storedName(key).toStdString());
        // The default is handed out without being stored, so contains stays false after the read.
        EXPECT_EQ(empty->value(key), value);
        EXPECT_FALSE(empty->contains(key));
    }
    // The typed reads get no fallback from the caller here, so the values can only be the table's.
    EXPECT_TRUE(empty->boolValue(SettingsKey::TrayIconEnabled));
    EXPECT_EQ(empty->intValue(SettingsKey::OriginalsBlobGraceDays), 30);
    EXPECT_EQ(empty->stringValue(SettingsKey::StorageMode), "downloadOriginals");
}

// A Bool key holding something else (a hand-edited file) reads as its
// default through every typed read, so no two readers disagree on it.
TEST(SettingsKeys, ABoolKeyHoldingAnotherTypeReadsAsItsDefault)
{
    struct Case {
        const char* json;
        bool onByDefault;  // a key whose default is true
        bool offByDefault; // a key whose default is false
    };
    // Only a real JSON true or false is taken as it is. The text "false", 0 and 1 are not
    // converted: each reads as true for the tray key and false for the sync key.
    const Case cases[] = {
        {R"({"v":true})", true, true},     {R"({"v":false})", false, false}, {R"({"v":"false"})", true, false},
        {R"({"v":"yes"})", true, false},   {R"({"v":0})", true, false},      {R"({"v":1})", true, false},
        {R"({"v":null})", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto d = Defaults::inMemory();
        d->setValue(SettingsKey::TrayIconEnabled, jsonValue(c.json));
        d->setValue(SettingsKey::SyncEnabled, jsonValue(c.json));
        EXPECT_EQ(d->boolValue(SettingsKey::TrayIconEnabled), c.onByDefault);
        EXPECT_EQ(d->boolValue(SettingsKey::SyncEnabled), c.offByDefault);
    }
}
