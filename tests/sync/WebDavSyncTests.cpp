// The WebDAV target against `rclone serve webdav` and nginx (its dav and
// dav-ext modules, which give no entity tags) on the loopback address, and
// two libraries syncing through each.
#include "RcloneWebDav.h"
#include "support/NginxWebDav.h"
#include "SyncEngineFixture.h"
#include "platform/synctarget/SyncSecret.h"
#include "platform/synctarget/SyncTargetFactory.h"
#include "platform/synctarget/WebDavSyncTarget.h"
#include "sync/SyncInstall.h"
#include "sync/SyncWorker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <functional>

using namespace kovi;
using namespace kovi::sync;
using namespace kovi::sync::test;

namespace {

class WebDavTest : public SyncEngineTest, public ::testing::WithParamInterface<std::string> {
protected:
    kovi::test::TempRoot served;
    kovi::test::TempRoot secrets;
    RcloneWebDav rclone;
    kovi::test::NginxWebDav nginx;

    bool onNginx() const { return GetParam() == "nginx"; }
    const char* password() const { return onNginx() ? kovi::test::NginxWebDav::kPassword : RcloneWebDav::kPassword; }
    QUrl serverUrl(const QString& path = {}) const { return onNginx() ? nginx.url(path) : rclone.url(path); }

    void SetUp() override
    {
        if (onNginx()) {
            if (const QString missing = kovi::test::NginxWebDav::missing(); !missing.isEmpty())
                GTEST_SKIP() << missing.toStdString();
            ASSERT_TRUE(nginx.start(served.path())) << nginx.error().toStdString();
        } else {
            // Listings are read afresh: the tests move folders behind the server's back.
            ASSERT_TRUE(rclone.start(served.path(), {QStringLiteral("--dir-cache-time"), QStringLiteral("0s")}))
                << rclone.error().toStdString();
        }
        QDir().mkpath(served.file(QStringLiteral("library"))); // the target's folder: Kovi never makes it
        const QString passwordFile = secrets.write(QString::fromLatin1(platform::kSyncPasswordFileName),
                                                   QByteArray(password()) + '\n');
        QFile::setPermissions(passwordFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        makeTarget = [this](Machine&) { return webDav(); };
    }

    std::unique_ptr<platform::SyncTarget> webDav(const QString& path = QStringLiteral("library/"))
    {
        auto target = platform::makeSyncTarget(serverUrl(path), {secrets.path()});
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

TEST_P(WebDavTest, TheTargetReadsWritesListsAndRemoves)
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

TEST_P(WebDavTest, CreateWritesOnlyWhereNoFileIsAndMachinesSettingUpTogetherShareOneMark)
{
    auto target = webDav();
    ASSERT_TRUE(target);
    auto first = target->create(QStringLiteral("devices/A/state.json"), "first");
    ASSERT_TRUE(first.ok()) << first.error().description().toStdString();
    EXPECT_TRUE(first.value());
    auto second = target->create(QStringLiteral("devices/A/state.json"), "second");
    ASSERT_TRUE(second.ok()) << second.error().description().toStdString();
    EXPECT_FALSE(second.value());
    EXPECT_EQ(target->read(QStringLiteral("devices/A/state.json")).value(), QByteArray("first"));
    EXPECT_EQ(QDir(served.file(QStringLiteral("library/devices/A"))).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no temporary file is left";

    // Four machines set up one new empty target at the same moment.
    QDir().mkpath(served.file(QStringLiteral("library/fresh")));
    QList<QFuture<Result<QString>>> setUps;
    for (int i = 0; i < 4; ++i)
        setUps << QtConcurrent::run([this] {
            auto own = webDav(QStringLiteral("library/fresh/"));
            return own ? setUpSyncTarget(*own) : Result<QString>(Error{QStringLiteral("test"), 1, QStringLiteral("no target")});
        });
    for (auto& setUp : setUps) {
        const Result<QString> id = setUp.result();
        ASSERT_TRUE(id.ok()) << id.error().description().toStdString();
        QFile mark(served.file(QStringLiteral("library/fresh/format.json")));
        ASSERT_TRUE(mark.open(QIODevice::ReadOnly));
        EXPECT_EQ(id.value(), QJsonDocument::fromJson(mark.readAll()).object().value("id").toString());
    }
}

TEST_P(WebDavTest, LoginsAndAddressesAreChecked)
{
    // A wrong password is an error, not an empty target.
    auto wrong = platform::WebDavSyncTarget::create(serverUrl(QStringLiteral("library/")), {QStringLiteral("kovi"), QStringLiteral("nope")});
    ASSERT_TRUE(wrong.ok());
    auto refused = wrong.value()->list(QString());
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(platform::isSignInRefused(refused.error()));
    EXPECT_EQ(refused.error().description(), QStringLiteral("The server refused the password for kovi at 127.0.0.1."));
    EXPECT_FALSE(platform::WebDavSyncTarget::create(QUrl(QStringLiteral("http://example.com/dav/")), {}).ok());
    EXPECT_FALSE(platform::makeSyncTarget(QUrl(QStringLiteral("https://me:secret@example.com/dav/")), {secrets.path()}).ok());
    // A password file others can read is refused.
    QFile::setPermissions(secrets.file(QString::fromLatin1(platform::kSyncPasswordFileName)),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    EXPECT_FALSE(platform::syncTargetPassword(serverUrl(), secrets.path()).ok());
    EXPECT_FALSE(serverUrl().toString().contains(QLatin1String(password())));
}

TEST_P(WebDavTest, TwoLibrariesConvergeThroughTheServer)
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

TEST_P(WebDavTest, ARetitleAndATagOfOneClipOnTwoMachinesBothSurvive)
{
    auto a = machine();
    auto* made = a->ctx().insert<store::Clip>();
    made->setId(QUuid::createUuid());
    made->setKind(store::ClipKind::Image);
    made->setTitle(QStringLiteral("original"));
    ASSERT_TRUE(a->ctx().save().ok());
    round(*a);
    auto b = machine();
    ASSERT_TRUE(clipTitled(*b, QStringLiteral("original")));

    clipTitled(*a, QStringLiteral("original"))->setTitle(QStringLiteral("retitled at a"));
    ASSERT_TRUE(a->ctx().save().ok());
    clock.advance(1000);
    store::Clip* atB = clipTitled(*b, QStringLiteral("original"));
    auto* tag = b->ctx().insert<store::Tag>();
    tag->setTitle(QStringLiteral("red"));
    atB->addTag(tag);
    atB->setTaggedBy(QStringLiteral("person"));
    atB->setNote(QStringLiteral("note from b"));
    ASSERT_TRUE(b->ctx().save().ok());
    round(*a);
    round(*b);
    round(*a);

    for (Machine* m : {a.get(), b.get()}) {
        store::Clip* clip = clipTitled(*m, QStringLiteral("retitled at a"));
        ASSERT_TRUE(clip) << "the retitle was lost";
        EXPECT_EQ(clip->note().value_or(QString()), QStringLiteral("note from b"));
        EXPECT_EQ(clip->tags().size(), 1);
    }
    EXPECT_EQ(contents(*a), contents(*b));
}

TEST_P(WebDavTest, AServerFolderThatVanishedIsNeverMadeAgain)
{
    auto a = machine();
    auto* clip = a->ctx().insert<store::Clip>();
    clip->setId(QUuid::createUuid());
    clip->setTitle(QStringLiteral("kept"));
    ASSERT_TRUE(a->ctx().save().ok());
    round(*a);

    ASSERT_TRUE(QDir().rename(served.file(QStringLiteral("library")), served.file(QStringLiteral("away"))));
    clipTitled(*a, QStringLiteral("kept"))->setNote(QStringLiteral("while away"));
    ASSERT_TRUE(a->ctx().save().ok());
    round(*a);
    EXPECT_FALSE(QFileInfo::exists(served.file(QStringLiteral("library"))));
    EXPECT_FALSE(a->events.last().succeeded);
    EXPECT_TRUE(a->events.last().error.value_or(QString()).startsWith(QStringLiteral("Sync target not found at ") + serverUrl(QStringLiteral("library/")).adjusted(QUrl::RemoveUserInfo).toString()))
        << a->events.last().error.value_or(QString()).toStdString();

    ASSERT_TRUE(QDir().rename(served.file(QStringLiteral("away")), served.file(QStringLiteral("library"))));
    round(*a);
    auto b = machine();
    EXPECT_EQ(clipTitled(*b, QStringLiteral("kept"))->note().value_or(QString()), QStringLiteral("while away"));
}

namespace {

// Counts the requests of its target: the change mark's, and all others.
class CountingTarget final : public platform::SyncTarget {
public:
    explicit CountingTarget(std::unique_ptr<platform::SyncTarget> inner) : m_inner(std::move(inner)) {}
    std::atomic<int> marks{0}, others{0};

    QString describe() const override { return m_inner->describe(); }
    Result<QList<platform::SyncEntry>> list(const QString& f) override { return ++others, m_inner->list(f); }
    Result<QStringList> listFolders(const QString& f) override { return ++others, m_inner->listFolders(f); }
    Result<std::optional<platform::SyncEntry>> stat(const QString& p) override { return ++others, m_inner->stat(p); }
    Result<std::optional<QString>> changeMark(const QString& p) override { return ++marks, m_inner->changeMark(p); }
    Result<QByteArray> read(const QString& p) override { return ++others, m_inner->read(p); }
    Status readToFile(const QString& p, const QString& l) override { return ++others, m_inner->readToFile(p, l); }
    Status write(const QString& p, const QByteArray& d) override { return ++others, m_inner->write(p, d); }
    Status writeFromFile(const QString& p, const QString& l) override { return ++others, m_inner->writeFromFile(p, l); }
    Status remove(const QString& p) override { return ++others, m_inner->remove(p); }
    Result<int> removeStaleTemporaries(const QString& f, const QDateTime& t) override
    {
        return ++others, m_inner->removeStaleTemporaries(f, t);
    }

private:
    std::unique_ptr<platform::SyncTarget> m_inner;
};

} // namespace

// With the options the application gives a WebDAV target, a machine asks
// every few seconds, with one small request, whether another one sent logs,
// and reads the target only when it did.
TEST_P(WebDavTest, AChangeCrossesOnTheQuickPollAndIdlePollsAskOneSmallQuestion)
{
    engineOptions = syncEngineOptions(serverUrl(QStringLiteral("library/")));
    ASSERT_GT(engineOptions.changePollMilliseconds, 0);
    CountingTarget* counted = nullptr;
    makeTarget = [&](Machine&) {
        auto target = std::make_unique<CountingTarget>(webDav());
        counted = target.get();
        return std::unique_ptr<platform::SyncTarget>(std::move(target));
    };
    auto a = machine();
    auto b = machine();
    CountingTarget* onB = counted;
    // Lets b's timers fire for `ms` of its clock, waiting for what they start.
    auto run = [&](qint64 ms, const std::function<bool()>& done = [] { return false; }) {
        for (qint64 t = 0; t < ms && !done(); t += 100) {
            clock.advance(100);
            QElapsedTimer wait;
            wait.start();
            while (wait.elapsed() < 20)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QElapsedTimer wait;
        wait.start();
        while (!done() && wait.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    };
    run(engineOptions.changePollMilliseconds * 2);
    onB->marks = 0;
    onB->others = 0;
    run(engineOptions.changePollMilliseconds * 3);
    EXPECT_GE(onB->marks, 2);
    EXPECT_EQ(onB->others, 0) << "an idle poll reads nothing else";

    // The first change, and the next one: the change file rewritten at the
    // same size, within the second on a fast machine.
    for (const QString title : {QStringLiteral("crossing"), QStringLiteral("crossing again")}) {
        auto* clip = a->ctx().insert<store::Clip>();
        clip->setId(QUuid::createUuid());
        clip->setTitle(title);
        ASSERT_TRUE(a->ctx().save().ok());
        round(*a);
        EXPECT_TRUE(run(engineOptions.changePollMilliseconds * 2, [&] { return clipTitled(*b, title) != nullptr; })) << title.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, WebDavTest, ::testing::Values("rclone", "nginx"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// libsecret is loaded when the password is first asked for; with no secret
// service on the bus a login has no password, and keeping one fails and says so.
TEST(SyncSecret, WithoutASecretServiceNoPasswordIsFoundAndNoneIsKept)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kovi-no-bus");
    const QUrl address(QStringLiteral("https://me@example.com/dav/"));
    const auto found = platform::syncTargetPassword(address, QString());
    ASSERT_TRUE(found.ok());
    EXPECT_TRUE(found.value().isEmpty());
    const auto kept = platform::storeSyncTargetPassword(address, QStringLiteral("pw"));
    ASSERT_FALSE(kept.ok());
    EXPECT_TRUE(kept.error().message.startsWith(QLatin1String("The desktop's secret service did not keep the password")))
        << kept.error().message.toStdString();
}
