// Sync is chosen in Settings › Data as the application wires it: a folder or
// a WebDAV server (rclone on loopback) is tried, what is wrong is shown, a
// working one is kept with sync turned on for the next start, and sync can be
// turned off again.
#include "Fakes.h"
#include "app/BrimvaleApp.h"
#include "app/CoreServices.h"
#include "app/SettingsScene.h"
#include "integration/OpenRequest.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "settings/DataSettingsModel.h"
#include "settings/SettingsWindowModel.h"
#include "store/Persistence.h"
#include "support/TempRoot.h"
#include "sync/OriginalTransfer.h"
#include "sync/RcloneWebDav.h"
#include "sync/SyncTargetSetting.h"
#include "web/BoundedDownload.h"
#include "web/HostResolver.h"
#include "web/PinnedHostProxy.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::app::test;

namespace {

class SyncSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(persistence.open().ok());
        fakeApp.services.root = root.path();
        app::SettingsScene::Sources sources;
        sources.keepSyncPassword = [this](const QUrl& address, const QString& password) -> Status {
            kept[address.adjusted(QUrl::RemoveUserInfo).toString()] = password;
            return {};
        };
        scene.emplace(fakeApp.brimvale, persistence, *defaults, clock, events, nullptr, originals, nullptr, sources);
        data = &qobject_cast<settings::SettingsWindowModel*>(scene->model())->dataModel();
    }
    void waitForTheTry()
    {
        const QDeadlineTimer deadline(30000);
        while (data->targetBusy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(data->targetBusy());
    }

    kovi::test::TempRoot root;
    ManualClock clock;
    Events events;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    store::PersistenceController persistence{{root.file("library"), {}, {}}, *defaults, clock};
    FakeApp fakeApp{events, *defaults, clock};
    sync::UnavailableOriginalTransfer originals;
    std::map<QString, QString> kept; // address -> password
    std::optional<app::SettingsScene> scene;
    settings::DataSettingsModel* data = nullptr;
};

QString targetIdIn(const QString& folder)
{
    QFile mark(folder + QStringLiteral("/format.json"));
    if (!mark.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(mark.readAll()).object().value(QStringLiteral("id")).toString();
}

} // namespace

TEST_F(SyncSettings, AFolderIsTriedKeptAndSyncTurnsOnAndOffAgain)
{
    EXPECT_FALSE(data->syncCapable());
    EXPECT_TRUE(data->syncTargetChoosable());
    EXPECT_EQ(data->syncTargetText(), "None chosen");
    EXPECT_FALSE(data->syncFooter().contains("isn't available"));

    // Not a folder: said, and nothing is kept.
    data->chooseSyncFolder(root.write("file.txt", "x"));
    waitForTheTry();
    EXPECT_TRUE(data->targetFailed());
    EXPECT_TRUE(data->targetStatus().contains("is not a folder")) << data->targetStatus().toStdString();
    EXPECT_FALSE(sync::configuredSyncTarget(*defaults));

    const QString folder = root.file("Sync");
    QDir().mkpath(folder);
    data->chooseSyncFolder(QUrl::fromLocalFile(folder).toString());
    waitForTheTry();
    EXPECT_FALSE(data->targetFailed()) << data->targetStatus().toStdString();
    EXPECT_EQ(sync::configuredSyncTarget(*defaults), QUrl::fromLocalFile(folder));
    // The connection test leaves nothing behind; choosing set the target up
    // and noted its id.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"format.json"});
    EXPECT_EQ(targetIdIn(folder), defaults->value(SettingsKey::SyncTargetId).toString());
    EXPECT_FALSE(targetIdIn(folder).isEmpty());
    EXPECT_EQ(data->syncTargetKind(), "folder");
    EXPECT_TRUE(data->syncCapable());
    EXPECT_TRUE(data->syncEnabled());
    EXPECT_EQ(data->syncBlock(), "restart");
    EXPECT_EQ(data->restartStatusText(), "Turns on after a restart");

    // The next start syncs through the folder.
    {
        web::PinnedHostProxy proxy(web::HostResolver::system());
        const web::FetchEnvironment fetch = web::FetchEnvironment::overSystem(proxy);
        app::CoreServices next({persistence, fetch, *defaults, clock, events});
        EXPECT_TRUE(next.originals.transfer().capable());
        EXPECT_TRUE(next.originals.transfer().syncActive());
    }

    data->setSyncEnabled(false);
    EXPECT_FALSE(sync::isSyncActive(*defaults));
    EXPECT_EQ(data->syncBlock(), "") << "sync was not running, so off needs no restart";
}

TEST_F(SyncSettings, AWebDavServerIsTriedWithItsPasswordAndKeptWithoutIt)
{
    const QString served = root.file("served");
    QDir().mkpath(served);
    sync::test::RcloneWebDav server;
    if (!server.start(served))
        GTEST_SKIP() << server.error().toStdString();
    const QString address = server.url().adjusted(QUrl::RemoveUserInfo).toString();

    struct Case {
        QString address;
        QString user;
        QString password;
        bool fails;
        QString says = {};
    };
    const Case tries[] = {
        {QStringLiteral("not an address"), "kovi", "x", true},
        {QStringLiteral("http://kovi:secret@127.0.0.1:1/"), "", "", true},
        {QStringLiteral("http://192.0.2.1/dav"), "kovi", "x", true}, // plain http off this computer
        {address, QString::fromLatin1(server.kUser), QStringLiteral("wrong"), true,
         QStringLiteral("The server refused the user name or password.")},
        {address, QString::fromLatin1(server.kUser), QString::fromLatin1(server.kPassword), false},
    };
    for (const Case& c : tries) {
        data->testWebDav(c.address, c.user, c.password);
        waitForTheTry();
        EXPECT_EQ(data->targetFailed(), c.fails) << c.address.toStdString() << ": " << data->targetStatus().toStdString();
        EXPECT_FALSE(data->targetStatus().isEmpty());
        if (!c.says.isEmpty())
            EXPECT_EQ(data->targetStatus(), c.says);
    }
    EXPECT_FALSE(sync::configuredSyncTarget(*defaults)) << "testing keeps nothing";
    EXPECT_TRUE(kept.empty());

    data->useWebDav(address, QString::fromLatin1(server.kUser), QString::fromLatin1(server.kPassword));
    waitForTheTry();
    ASSERT_FALSE(data->targetFailed()) << data->targetStatus().toStdString();
    const QString setting = defaults->value(SettingsKey::SyncTarget).toString();
    EXPECT_EQ(QUrl(setting), server.url());
    EXPECT_FALSE(setting.contains(QString::fromLatin1(server.kPassword)));
    EXPECT_EQ(kept[address], QString::fromLatin1(server.kPassword));
    EXPECT_EQ(data->syncTargetKind(), "webdav");
    EXPECT_EQ(data->webDavUser(), QString::fromLatin1(server.kUser));
    EXPECT_TRUE(sync::isSyncActive(*defaults));
    EXPECT_EQ(QDir(served).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"format.json"});
    EXPECT_EQ(targetIdIn(served), defaults->value(SettingsKey::SyncTargetId).toString());
}

// A target named by KOVI_SYNC_TARGET turns sync on for the run without the
// setting; one Kovi can't sync with is explained, not left silent.
TEST_F(SyncSettings, TheEnvironmentsTargetTurnsSyncOnOrSaysWhyNot)
{
    struct Unset {
        ~Unset() { qunsetenv("KOVI_SYNC_TARGET"); }
    } unset;
    const QString folder = root.file("EnvSync");
    QDir().mkpath(folder);
    ASSERT_FALSE(defaults->boolValue(SettingsKey::SyncEnabled));
    qputenv("KOVI_SYNC_TARGET", QUrl::fromLocalFile(folder).toEncoded());
    EXPECT_TRUE(sync::isSyncActive(*defaults));
    {
        web::PinnedHostProxy proxy(web::HostResolver::system());
        const web::FetchEnvironment fetch = web::FetchEnvironment::overSystem(proxy);
        app::CoreServices next({persistence, fetch, *defaults, clock, events});
        EXPECT_TRUE(next.originals.transfer().syncActive());
    }
    EXPECT_TRUE(data->syncTargetFromEnvironment());
    EXPECT_TRUE(data->syncEnabled());
    EXPECT_FALSE(data->syncSwitchable());
    EXPECT_FALSE(data->environmentTargetUnusable());
    EXPECT_TRUE(data->environmentNote().contains("turns sync on")) << data->environmentNote().toStdString();
    data->setSyncEnabled(false);
    EXPECT_TRUE(sync::isSyncActive(*defaults)) << "the switch can't turn off what the environment turned on";

    for (const char* unusable : {"ftp://example.org/kovi", "/srv/kovi-sync", "http://cloud.example.org/dav"}) {
        SCOPED_TRACE(unusable);
        qputenv("KOVI_SYNC_TARGET", unusable);
        EXPECT_FALSE(sync::isSyncActive(*defaults));
        EXPECT_FALSE(sync::syncTargetProblem().isEmpty());
        EXPECT_TRUE(data->environmentTargetUnusable());
        EXPECT_FALSE(data->syncEnabled()) << "the switch shows what runs";
        EXPECT_TRUE(data->environmentNote().contains("doesn't sync")) << data->environmentNote().toStdString();
        EXPECT_FALSE(data->syncFooter().contains("isn't available")) << data->syncFooter().toStdString();
    }
}
