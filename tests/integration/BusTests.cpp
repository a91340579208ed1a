// The intents and the search providers on a session bus, called as a
// desktop tool would: from another connection, by name. Runs on a private
// bus (dbus-run-session); skipped when there is no session bus.
#include "integration/DesktopBus.h"
#include "integration/IntentService.h"
#include "integration/OpenRequest.h"
#include "integration/DesktopSearchIndexer.h"
#include "platform/Events.h"
#include "store/StoreFixture.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QImage>
#include <QJsonDocument>
#include <future>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::integration;

namespace {

const QString kTestService = QStringLiteral("app.kovi.KoviBusTest");

// Publishes the real intents and search providers under a test name, with the capture, clipboard
// and ranking code replaced by recorders. Service and client share one process and one thread, so
// a call can only be answered while that thread runs its event loop.
class BusTest : public test::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // Skipping leaves SetUp here, but TearDown still runs, with client, bus and intents all
        // null.
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs a session bus (dbus-run-session)";
        IntentEnvironment env{ctx(), root.path(), clock, openRequest};
        // The query text is ignored: the answer is what the test put in ranked, cut to the limit.
        // With one clip ranked, a limit of 5 gives that clip and a limit of 0 gives none.
        env.searchClips = [this](const QString&, int limit, std::function<void(std::optional<QList<os::ObjectID>>)> done) {
            done(ranked.mid(0, limit));
        };
        // Window captures fail and the other kinds succeed, so one stub serves both answers. The
        // messages have no full stop; the replies checked below end in one, so it is added on the
        // way to the bus.
        env.captureScreen = [this](CaptureMode mode, CaptureDone done) {
            captures << int(mode);
            done(mode != CaptureMode::window, mode == CaptureMode::window ? "No screenshot was taken" : "Screenshot saved to Kovi");
        };
        env.saveClipboard = [this](CaptureDone done) {
            ++clipboardSaves;
            done(false, "Nothing to save on the clipboard");
        };
        intents = std::make_unique<IntentService>(std::move(env));
        // The index path is handed over before any test has written an index there, so the bus has
        // to cope with a file that appears later.
        bus = std::make_unique<DesktopBus>(
            *intents, DesktopSearchIndexDatabase::pathIn(root.path()), [this](const QString& id) { opened << id; },
            [this](const QString& text) { launched << text; });
        ASSERT_TRUE(bus->publish(QDBusConnection::sessionBus(), kTestService));
        // A connection of its own, with its own bus name, makes the calls travel over the bus as
        // another program's would.
        client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("bus-test-client")));
        ASSERT_TRUE(client->isConnected());
    }

    void TearDown() override
    {
        // The connection is registered under its name for the whole process; unless it is dropped,
        // the next test's connectToBus would get this old one back.
        if (client)
            QDBusConnection::disconnectFromBus(QStringLiteral("bus-test-client"));
        client.reset();
        // The bus was built on a reference to the intents, so it has to go first.
        bus.reset();
        intents.reset();
        StoreTest::TearDown();
    }

    // Calls a method by name from the client connection and waits for the
    // answer while this thread keeps serving the bus.
    QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& args)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(kTestService, path, interface, method);
        m.setArguments(args);
        // Asynchronous on purpose: a blocking call would stop the very thread that has to answer
        // it. The limit is ten seconds.
        QDBusPendingCall pending = client->asyncCall(m, 10000);
        QDBusPendingCallWatcher watcher(pending);
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        // An answer that is already in needs no loop. Otherwise the watcher's signal ends it, for
        // a reply and for an error alike.
        if (!pending.isFinished())
            loop.exec(); // the call's own timeout ends it at the latest
        EXPECT_TRUE(pending.isFinished());
        return pending.reply();
    }

    QDBusMessage intent(const QString& method, const QVariantList& args)
    {
        return call(DesktopBus::kIntentsPath, QStringLiteral("app.kovi.Intents"), method, args);
    }

    QDBusMessage gnome(const QString& method, const QVariantList& args)
    {
        return call(DesktopBus::kSearchProviderPath, QStringLiteral("org.gnome.Shell.SearchProvider2"), method, args);
    }

    // Read by the search stub at the time of each call, so a test can fill it after SetUp.
    QList<os::ObjectID> ranked;
    QList<int> captures;
    int clipboardSaves = 0;
    QStringList opened;
    QStringList launched;
    Events events;
    // Holds a reference to events, which is therefore declared before it.
    OpenRequest openRequest{events};
    std::unique_ptr<IntentService> intents;
    std::unique_ptr<DesktopBus> bus;
    std::unique_ptr<QDBusConnection> client;
};

// Goes through the intents that need no capture code: successful ones reply with a sentence to
// show, refused ones with a D-Bus error whose name carries the reason and whose message is fit to
// show.
TEST_F(BusTest, IntentsAnswerWithTheirDialogOrTheirError)
{
    auto* clip = newClip("Moodboard sketch");
    auto* board = newCollection("Moodboard");
    save();
    ranked = {clip->objectID()};

    QDBusMessage r = intent("Search", {QStringLiteral("sketch"), QString(), QString(), 0});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    ASSERT_EQ(r.arguments().size(), 2);
    EXPECT_EQ(r.arguments().at(0).toString(), QStringLiteral("Found 1 in Kovi."));
    // The second value is a JSON array sent as a string, one object for each clip found.
    const auto found = QJsonDocument::fromJson(r.arguments().at(1).toString().toUtf8()).array();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.at(0).toObject().value("title").toString(), QStringLiteral("Moodboard sketch"));

    const QString item = clip->id()->toString(QUuid::WithoutBraces);
    // Items are named by their UUID without braces, collections by their object URI.
    r = intent("AddToCollection", {QStringList{item}, board->objectID().uriString()});
    EXPECT_EQ(r.arguments().value(0).toString(), QStringLiteral("Added 1 to Moodboard."));
    r = intent("AddTags", {QStringList{item}, QStringList{QStringLiteral("ink")}, false});
    EXPECT_EQ(r.arguments().value(0).toString(), QStringLiteral("Tagged 1 item."));
    r = intent("SaveNote", {QStringLiteral("text"), QString()});
    EXPECT_EQ(r.arguments().value(0).toString(), QStringLiteral("Note saved to Kovi."));

    // A well-formed URI whose store part names no store of this library: the answer is an error,
    // not an empty success.
    r = intent("OpenCollection", {QStringLiteral("x-coredata://nowhere/ClipCollection/p1")});
    EXPECT_EQ(r.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(r.errorName(), QStringLiteral("app.kovi.Intents.Error.collectionNotFound"));
    EXPECT_EQ(r.errorMessage(), QStringLiteral("That collection no longer exists."));
    // A tag made of a space leaves nothing to add, and that is reported as an error rather than as
    // "Tagged 0 items."
    r = intent("AddTags", {QStringList{item}, QStringList{QStringLiteral(" ")}, false});
    EXPECT_EQ(r.errorMessage(), QStringLiteral("There was nothing to change."));
}

// The capture doors on the bus reach the capture code with the kind asked
// for; a capture that saved nothing answers with an error.
TEST_F(BusTest, CaptureAndSaveClipboardReachTheCaptureDoors)
{
    QDBusMessage area = intent("Capture", {QStringLiteral("area")});
    EXPECT_EQ(area.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(area.arguments().value(0).toString(), QStringLiteral("Screenshot saved to Kovi."));
    EXPECT_EQ(intent("Capture", {QStringLiteral("fullscreen")}).type(), QDBusMessage::ReplyMessage);
    QDBusMessage window = intent("Capture", {QStringLiteral("window")});
    EXPECT_EQ(window.errorName(), QStringLiteral("app.kovi.Intents.Error.nothingToDo"));
    EXPECT_EQ(window.errorMessage(), QStringLiteral("No screenshot was taken."));
    // An unknown kind is refused before it reaches the capture code, which is why the list below
    // holds three captures after four calls.
    EXPECT_EQ(intent("Capture", {QStringLiteral("everything")}).errorName(),
              QStringLiteral("app.kovi.Intents.Error.invalidRequest"));
    EXPECT_EQ(captures, (QList<int>{int(CaptureMode::area), int(CaptureMode::fullScreen), int(CaptureMode::window)}));

    QDBusMessage clipboard = intent("SaveClipboard", {});
    EXPECT_EQ(clipboard.errorMessage(), QStringLiteral("Nothing to save on the clipboard."));
    EXPECT_EQ(clipboardSaves, 1);
}

// Walks one indexed clip through every step a desktop takes: search, narrowing, details, opening
// it and handing the search over to the application. The signatures are checked as well, since a
// desktop reads the replies by their D-Bus types and a wrongly typed one would be useless to it.
TEST_F(BusTest, SearchProvidersAnswerByName)
{
    // With a picture, so the thumbnail travels over the bus too.
    QImage(64, 32, QImage::Format_RGB32).save(root.file(QStringLiteral("zebra.png")));
    auto* clip = newClip("Zebra stripes", QStringLiteral("zebra.png"));
    save();
    // Writes the index file that the bus reads. The two share nothing but the path derived from
    // the library folder.
    DesktopSearchIndexer indexer(controller->container(), *defaults, clock, root.path());
    indexer.start();
    indexer.waitForIdle();
    const QString id = clip->objectID().uriString();

    QDBusMessage r = gnome(QStringLiteral("GetInitialResultSet"), {QStringList{QStringLiteral("zeb")}});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_EQ(r.signature(), QStringLiteral("as"));
    EXPECT_EQ(r.arguments().value(0).toStringList(), QStringList{id});
    // Each term may be the beginning of a word: "str" matches "stripes", so the clip stays in the
    // narrowed result.
    r = gnome(QStringLiteral("GetSubsearchResultSet"),
              {QStringList{id}, QStringList{QStringLiteral("zebra"), QStringLiteral("str")}});
    EXPECT_EQ(r.arguments().value(0).toStringList(), QStringList{id});
    // "zebu" shares three letters with "zebra" but does not begin it. Finding nothing is a normal
    // reply with an empty list, not an error.
    r = gnome(QStringLiteral("GetSubsearchResultSet"), {QStringList{id}, QStringList{QStringLiteral("zebu")}});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_EQ(r.arguments().value(0).toStringList(), QStringList{});

    // The second identifier is in no index; it is left out of the answer, so two asked for give
    // one back.
    r = gnome(QStringLiteral("GetResultMetas"), {QStringList{id, QStringLiteral("x-coredata://S/Clip/p999")}});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_EQ(r.signature(), QStringLiteral("aa{sv}"));
    const auto metas = qdbus_cast<QList<QVariantMap>>(r.arguments().value(0));
    ASSERT_EQ(metas.size(), 1);
    EXPECT_EQ(metas[0].value(QStringLiteral("id")).toString(), id);
    EXPECT_EQ(metas[0].value(QStringLiteral("name")).toString(), QStringLiteral("Zebra stripes"));

    r = call(DesktopBus::kKRunnerPath, QStringLiteral("org.kde.krunner1"), QStringLiteral("Match"),
             {QStringLiteral("zebra")});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_EQ(r.signature(), QStringLiteral("a(sssida{sv})"));
    const auto matches = qdbus_cast<QList<KRunnerMatch>>(r.arguments().value(0));
    ASSERT_EQ(matches.size(), 1);
    // Only a clip with a thumbnail in the index carries this property, so it shows that the
    // picture came through the bus.
    EXPECT_TRUE(matches[0].properties.contains(QStringLiteral("icon-data")));

    EXPECT_EQ(matches[0].type, 30) << "a part of the title: a possible match";

    r = gnome(QStringLiteral("ActivateResult"), {id, QStringList{}, 0u});
    EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(opened, QStringList{id});
    // The separate terms arrive in the application as one text, joined by a space.
    r = gnome(QStringLiteral("LaunchSearch"), {QStringList{QStringLiteral("zebra"), QStringLiteral("str")}, 0u});
    EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_EQ(launched, QStringList{QStringLiteral("zebra str")});

    r = call(DesktopBus::kKRunnerPath, QStringLiteral("org.kde.krunner1"), QStringLiteral("Actions"), {});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    // The empty list has to keep its element type: a caller expects an array of three-string
    // structures even when there are no actions.
    EXPECT_EQ(r.signature(), QStringLiteral("a(sss)"));
    EXPECT_TRUE(qdbus_cast<QList<KRunnerAction>>(r.arguments().value(0)).isEmpty());
    r = call(DesktopBus::kKRunnerPath, QStringLiteral("org.kde.krunner1"), QStringLiteral("Run"), {id, QString()});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    // The clip is there twice: once from ActivateResult above and once from Run, which ends in the
    // same callback.
    EXPECT_EQ(opened, (QStringList{id, id}));
}

// Holds up the providers' reader, sends two searches that have to wait for it, and shows that
// other calls are still answered. The searches must then complete with the right results once the
// reader is free.
TEST_F(BusTest, ASlowSearchLeavesTheGuiThreadServingTheBus)
{
    auto* clip = newClip("Zebra stripes");
    save();
    DesktopSearchIndexer indexer(controller->container(), *defaults, clock, root.path());
    indexer.start();
    indexer.waitForIdle();
    const QString id = clip->objectID().uriString();

    // The providers' reader kept busy, as by a query over a large index (for
    // 5 s at most, so that a provider that waits for it fails, not hangs).
    std::promise<void> release;
    // The read occupies the reader until the promise is set. A std::future can only be moved, so
    // share() turns it into one that the lambda can hold and still be copied.
    bus->searchResults().read<bool>([held = release.get_future().share()](DesktopSearchResults&) {
        return held.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    });
    QDBusMessage search = QDBusMessage::createMethodCall(kTestService, DesktopBus::kSearchProviderPath,
                                                         QStringLiteral("org.gnome.Shell.SearchProvider2"),
                                                         QStringLiteral("GetInitialResultSet"));
    search << QStringList{QStringLiteral("zebra")};
    // Sent without waiting. The bus keeps the order of messages between two connections, so both
    // searches reach the service before the calls that follow.
    QDBusPendingCall pending = client->asyncCall(search, 10000);
    QDBusMessage match = QDBusMessage::createMethodCall(kTestService, DesktopBus::kKRunnerPath,
                                                        QStringLiteral("org.kde.krunner1"), QStringLiteral("Match"));
    match << QStringLiteral("zebra");
    QDBusPendingCall pendingMatch = client->asyncCall(match, 10000);

    // Calls that the GUI thread answers itself are answered meanwhile.
    const QDBusMessage activated = gnome(QStringLiteral("ActivateResult"), {id, QStringList{}, 0u});
    EXPECT_EQ(activated.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(opened, QStringList{id});
    const QDBusMessage listed = intent("ListCollections", {QString()});
    EXPECT_EQ(listed.type(), QDBusMessage::ReplyMessage) << listed.errorMessage().toStdString();
    // Still open after two later calls were answered: the searches are waiting for the reader, not
    // for their turn on the GUI thread.
    EXPECT_FALSE(pending.isFinished());
    EXPECT_FALSE(pendingMatch.isFinished());

    release.set_value();
    // This blocks the thread without running its event loop, so the answers have to be sent
    // without the GUI thread's help.
    pending.waitForFinished();
    pendingMatch.waitForFinished();
    EXPECT_EQ(pending.reply().arguments().value(0).toStringList(), QStringList{id});
    const auto matches = qdbus_cast<QList<KRunnerMatch>>(pendingMatch.reply().arguments().value(0));
    ASSERT_EQ(matches.size(), 1);
    EXPECT_EQ(matches[0].id, id);
}

} // namespace
