// The WebDAV target against `rclone serve webdav` on the loopback address,
// and two libraries syncing through it.
#include "RcloneWebDav.h"
#include "SyncEngineFixture.h"
#include "platform/synctarget/SyncSecret.h"
#include "platform/synctarget/SyncTargetFactory.h"
#include "platform/synctarget/WebDavSyncTarget.h"

#include <QFile>

using namespace kovi;
using namespace kovi::sync;
using namespace kovi::sync::test;

namespace {

class WebDavTest : public SyncEngineTest {
protected:
    kovi::test::TempRoot served;
    kovi::test::TempRoot secrets;
    RcloneWebDav server;

    void SetUp() override
    {
        ASSERT_TRUE(server.start(served.path())) << server.error().toStdString();
        const QString passwordFile = secrets.write(QString::fromLatin1(platform::kSyncPasswordFileName),
                                                   QByteArray(RcloneWebDav::kPassword) + '\n');
        QFile::setPermissions(passwordFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        makeTarget = [this](Machine&) { return webDav(); };
    }

    std::unique_ptr<platform::SyncTarget> webDav(const QString& path = QStringLiteral("library/"))
    {
        auto target = platform::makeSyncTarget(server.url(path), {secrets.path()});
        EXPECT_TRUE(target.ok()) << (target.ok() ? "" : target.error().description().toStdString());
        return target.ok() ? std::move(target.value()) : nullptr;
    }
};

store::Clip* clipTitled(Machine& m, const QString& title)
{
    auto found = m.ctx().fetch<store::Clip>(os::Predicate::equals(QStringLiteral("title"), title));
    return found.ok() && !found.value().isEmpty() ? found.value().first() : nullptr;
}

} // namespace

TEST_F(WebDavTest, TheTargetReadsWritesListsAndRemoves)
{
    auto target = webDav();
    ASSERT_TRUE(target);
    auto empty = target->list(QStringLiteral("devices"));
    ASSERT_TRUE(empty.ok()) << empty.error().description().toStdString();
    EXPECT_TRUE(empty.value().isEmpty());
    EXPECT_FALSE(target->stat(QStringLiteral("format.json")).value().has_value());
    const Status written = target->write(QStringLiteral("devices/A b/log/000000000001.changeset"), "one");
    ASSERT_TRUE(written.ok()) << written.error().description().toStdString();
    ASSERT_TRUE(target->write(QStringLiteral("devices/A b/log/000000000001.changeset"), "uno").ok());
    ASSERT_TRUE(target->write(QStringLiteral("format.json"), "{}").ok());
    // A left-over temporary file and a conflict copy on the server.
    QDir().mkpath(served.file(QStringLiteral("library/devices/A b/log")));
    for (const char* name : {".kovi-tmp-x-000000000002.changeset", "000000000001 (conflicted copy 2026-01-01).changeset"}) {
        QFile f(served.file(QStringLiteral("library/devices/A b/log/") + QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("junk");
    }
    auto listed = target->list(QStringLiteral("devices/A b/log"));
    ASSERT_TRUE(listed.ok()) << listed.error().description().toStdString();
    ASSERT_EQ(listed.value().size(), 1);
    EXPECT_EQ(listed.value()[0].name, QStringLiteral("000000000001.changeset"));
    EXPECT_EQ(listed.value()[0].size, 3);
    EXPECT_EQ(target->listFolders(QStringLiteral("devices")).value(), QStringList{QStringLiteral("A b")});
    EXPECT_EQ(target->read(QStringLiteral("devices/A b/log/000000000001.changeset")).value(), QByteArray("uno"));
    EXPECT_EQ(target->stat(QStringLiteral("format.json")).value()->size, 2);

    const QString big = secrets.write(QStringLiteral("big.bin"), QByteArray(3 << 20, 'b'));
    ASSERT_TRUE(target->writeFromFile(QStringLiteral("blobs/sha256/abc"), big).ok());
    const QString back = secrets.file(QStringLiteral("back.bin"));
    ASSERT_TRUE(target->readToFile(QStringLiteral("blobs/sha256/abc"), back).ok());
    EXPECT_EQ(QFileInfo(back).size(), 3 << 20);

    ASSERT_TRUE(target->remove(QStringLiteral("format.json")).ok());
    EXPECT_TRUE(target->remove(QStringLiteral("format.json")).ok());
    EXPECT_FALSE(target->read(QStringLiteral("format.json")).ok());
    EXPECT_FALSE(target->read(QStringLiteral("../outside")).ok());
}

TEST_F(WebDavTest, LoginsAndAddressesAreChecked)
{
    // A wrong password is an error, not an empty target.
    auto wrong = platform::WebDavSyncTarget::create(server.url(QStringLiteral("library/")), {QStringLiteral("kovi"), QStringLiteral("nope")});
    ASSERT_TRUE(wrong.ok());
    EXPECT_FALSE(wrong.value()->list(QString()).ok());
    EXPECT_FALSE(platform::WebDavSyncTarget::create(QUrl(QStringLiteral("http://example.com/dav/")), {}).ok());
    EXPECT_FALSE(platform::makeSyncTarget(QUrl(QStringLiteral("https://me:secret@example.com/dav/")), {secrets.path()}).ok());
    // A password file others can read is refused.
    QFile::setPermissions(secrets.file(QString::fromLatin1(platform::kSyncPasswordFileName)),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    EXPECT_FALSE(platform::syncTargetPassword(server.url(), secrets.path()).ok());
    EXPECT_FALSE(server.url().toString().contains(QLatin1String(RcloneWebDav::kPassword)));
}

TEST_F(WebDavTest, TwoLibrariesConvergeThroughTheServer)
{
    auto a = machine();
    auto b = machine();
    auto* clip = a->ctx().insert<store::Clip>();
    clip->setId(QUuid::createUuid());
    clip->setTitle(QStringLiteral("shared"));
    auto* tag = a->ctx().insert<store::Tag>();
    tag->setTitle(QStringLiteral("red"));
    clip->addTag(tag);
    ASSERT_TRUE(a->ctx().save().ok());
    round(*a);
    round(*b);
    ASSERT_NE(clipTitled(*b, QStringLiteral("shared")), nullptr);

    clipTitled(*a, QStringLiteral("shared"))->setNote(QStringLiteral("A"));
    ASSERT_TRUE(a->ctx().save().ok());
    clock.advance(500);
    clipTitled(*b, QStringLiteral("shared"))->setNote(QStringLiteral("B"));
    clipTitled(*b, QStringLiteral("shared"))->removeAllTags();
    ASSERT_TRUE(b->ctx().save().ok());
    // A killed upload of b's: a temporary file stays on the server.
    const QString bLogs = served.file(QStringLiteral("library/devices/") + b->engine->deviceId() + QStringLiteral("/log"));
    QDir().mkpath(bLogs);
    QFile partial(bLogs + QStringLiteral("/.kovi-tmp-k-000000000001.changeset"));
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    partial.write("half");
    partial.close();
    round(*a);
    round(*b);
    round(*a);
    EXPECT_EQ(contents(*a), contents(*b));
    EXPECT_EQ(clipTitled(*a, QStringLiteral("shared"))->note().value_or(QString()), QStringLiteral("B"));
    EXPECT_TRUE(clipTitled(*a, QStringLiteral("shared"))->tags().isEmpty());
}
