// The start-up sequence, the activation policy and the application
// structure's commands.
#include "Fakes.h"
#include "ImageBytes.h"
#include "app/AppDelegate.h"
#include "app/BrimvaleApp.h"
#include "app/FeedbackMail.h"
#include "app/ForwardRequest.h"
#include "app/InboxWatcher.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "integration/OpenRequest.h"
#include "platform/Events.h"
#include "support/TempRoot.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QWindow>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::app;
using namespace kovi::app::test;

namespace {

// Drives the application object and its delegate against fake services, shell and clipboard, a
// manual clock and defaults held in memory. Tests set the fakes and defaults first, since start-up
// reads them, then call startUp, which runs init and the delegate's launch. What the application
// did is read back from the call lists of the fakes, its policy and its signals. The app is
// declared last, so it is destroyed while everything handed to it still exists.
struct AppFixture {
    kovi::test::TempRoot temp;
    FakeServices services;
    FakeShell shell;
    FakeClipboard clipboard;
    ManualClock clock;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    Events events;
    integration::OpenRequest openRequest{events};
    std::unique_ptr<BrimvaleApp> app;

    AppFixture()
    {
        // Set before roles() is taken, so the application is built on services that already know
        // their folder.
        services.root = temp.path();
        app = std::make_unique<BrimvaleApp>(services.roles(), openRequest, *defaults, clock, shell, clipboard,
                                            BrimvaleApp::BuildInfo{"1.2.3", "", "help@example.org"});
    }

    // Runs the whole start-up and returns the step names interleaved with the
    // service calls each step made.
    QStringList startUp()
    {
        // Steps and service calls go into one list, so their order relative to each other is
        // recorded. The "> " prefix tells a step from a call.
        QStringList trace;
        services.onCall = [&](const QString& call) { trace << call; };
        auto observer = [&](const char* step) { trace << QStringLiteral("> ") + QLatin1String(step); };
        app->init(observer);
        app->delegate().launch(observer);
        // The callback refers to the local trace, so it must be gone before this method returns.
        services.onCall = nullptr;
        return trace;
    }
};

} // namespace

// Compares the whole trace, so an added, missing or moved step fails the test as surely as a wrong
// call. A step with no call after it, such as installPasteMonitor, makes none on the services.
TEST(Startup, RunsEveryStepInOrderWithOneCallEach)
{
    for (const bool cloudKit : {false, true}) {
        SCOPED_TRACE(cloudKit ? "sync on" : "sync off");
        AppFixture f;
        f.services.cloudKit = cloudKit;
        const QStringList trace = f.startUp();

        QStringList expected{
            "> installAppDelegate",
            "> openStore", "openStore",
            "> bindMenuBarIconEnabled",
            "> startUpdater", "startUpdater",
            "> configureTips", "configureTips",
            "> startNetworkPolicy", "startNetworkPolicy",
            "> startSyncImportProcessor",
        };
        // The step is announced in both runs, but the processor itself is started only with sync
        // on.
        if (cloudKit)
            expected << "startSyncImportProcessor";
        expected << "> migrateSourceCollectionNames" << "migrateSourceCollectionNames"
                 << "> repairCollectionHierarchy" << "repairCollectionHierarchy"
                 << "> backfillClipIDs" << "backfillClipIDs"
                 << "> scheduleMediaBackfill" << "scheduleMediaBackfill"
                 << "> resumeUnfinishedAnalysis" << "resumeUnfinishedAnalysis(25)"
                 // did-finish-launching
                 << "> registerServiceProvider"
                 << "> startInboxWatcher" << "processInbox" // the first pass at launch
                 << "> installPasteMonitor"
                 << "> startCaptureServer" << "startCaptureServer"
                 << "> registerHotKey.captureArea" << "registerHotKey(1)"
                 << "> registerHotKey.saveClipboard" << "registerHotKey(2)"
                 << "> startDesktopSearchIndexer" << "startDesktopSearchIndexer"
                 << "> observeWindowClosing";
        EXPECT_EQ(trace, expected);
        EXPECT_EQ(f.app->cloudKitActive(), cloudKit);
    }
}

TEST(Startup, ReadsTheMenuBarIconSettingWithDefaultOn)
{
    AppFixture on;
    on.startUp();
    EXPECT_TRUE(on.app->menuBarIconEnabled());

    AppFixture off;
    off.defaults->setValue("menuBarIconEnabled", false);
    off.startUp();
    EXPECT_FALSE(off.app->menuBarIconEnabled());
    // The spy is attached after start-up, so it counts only the later change. That change has to
    // reach the running application through the defaults alone.
    QSignalSpy spy(off.app.get(), &BrimvaleApp::menuBarIconEnabledChanged);
    off.defaults->setValue("menuBarIconEnabled", true);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(off.app->menuBarIconEnabled());
}

// What happens when the last window has closed: Kovi never quits, and its
// doors stay open; only where it can be found again depends on the tray.
TEST(ActivationPolicy, ClosingTheLastWindowNeverQuitsAndKeepsTheDoorsOpen)
{
    // The outcomes map to policies below: stays to regular, tray to accessory, background to
    // background.
    enum Outcome { stays, tray, background };
    struct Case {
        const char* name;
        // An invalid QVariant means the key is not written at all, which keeps "absent" apart from
        // a stored false.
        QVariant keepAppInDock;
        QVariant menuBarIcon;
        bool trayAvailable;
        bool windowLeft;
        Outcome outcome;
    };
    // A window that is left decides first, whatever is stored. Without one, keeping in the
    // taskbar, a switched-off icon or a missing tray each lead to the background, and otherwise
    // the app goes to the tray. A stored text instead of a Boolean behaves like an absent icon
    // setting.
    const Case cases[] = {
        {"defaults", {}, {}, true, false, tray},
        {"another window is left", {}, {}, true, true, stays},
        {"keep in the taskbar", true, {}, true, false, background},
        {"keep in the taskbar, window left", true, {}, true, true, stays},
        {"keep in the taskbar stored false", false, {}, true, false, tray},
        {"icon switched off", {}, false, true, false, background},
        {"icon on", {}, true, true, false, tray},
        {"icon setting not a Boolean", {}, QString("no"), true, false, tray},
        {"no tray on this desktop", {}, {}, false, false, background},
        {"no tray, icon off", {}, false, false, false, background},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        if (c.keepAppInDock.isValid())
            f.defaults->setValue("keepAppInDock", c.keepAppInDock);
        if (c.menuBarIcon.isValid())
            f.defaults->setValue("menuBarIconEnabled", c.menuBarIcon);
        f.shell.tray = c.trayAvailable;
        f.shell.visibleWindow = c.windowLeft;
        f.startUp();
        const QString inbox = f.services.root + "/inbox";
        // Checked before the policy changes too, so that the same check afterwards shows the
        // watcher was kept running.
        ASSERT_TRUE(f.app->delegate().watcher().watching());

        f.app->delegate().updateActivationPolicy();
        const auto expectedPolicy = c.outcome == tray         ? ActivationPolicy::accessory
                                    : c.outcome == background ? ActivationPolicy::background
                                                              : ActivationPolicy::regular;
        EXPECT_EQ(f.app->delegate().activationPolicy(), expectedPolicy);
        // The calls are not cleared after start-up, so these checks cover the launch as well as
        // the close.
        EXPECT_FALSE(f.shell.calls.contains("quit"));
        EXPECT_EQ(f.shell.calls.contains("requestBackgroundRunning"), c.outcome == background);
        EXPECT_EQ(f.shell.calls.contains("notify:" + AppDelegate::backgroundNoticeTitle), c.outcome == background);

        // The doors stay open: a file saved into the inbox is still taken.
        EXPECT_TRUE(f.app->delegate().watcher().watching());
        // Start-up already recorded a processInbox for its first pass. Left in the list, it would
        // satisfy the check below without the new file being noticed.
        f.services.calls.clear();
        QFile file(inbox + "/late.png");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(imageBytes());
        file.close();
        QDeadlineTimer deadline(5000);
        // The folder change arrives through the real event loop and arms a timer on the manual
        // clock. Advancing the clock before that timer exists would fire nothing.
        while (f.clock.pendingTimers() == 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The manual clock stands in for the quiet period, so the pass runs without a real wait.
        f.clock.advance(InboxWatcher::debounceMs);
        EXPECT_TRUE(f.services.calls.contains("processInbox"));
    }
}

// The notice that Kovi runs on in the background is given once a run: as a
// desktop notification, or in a window of Kovi's own where the desktop shows
// no notifications.
TEST(ActivationPolicy, TheBackgroundNoticeIsShownOnce)
{
    for (const bool delivered : {true, false}) {
        AppFixture f;
        f.shell.tray = false;
        f.shell.notificationsDelivered = delivered;
        f.startUp();
        // Each round closes the last window and brings it back. The flag is reset every time
        // because reopening makes a window visible again.
        for (int i = 0; i < 3; ++i) {
            f.shell.visibleWindow = false;
            f.app->delegate().updateActivationPolicy();
            f.app->delegate().bringMainWindowToFront();
        }
        // The desktop notification is tried once in both runs. Only when it is not delivered does
        // the window notice follow, also once.
        EXPECT_EQ(f.shell.calls.count("notify:" + AppDelegate::backgroundNoticeTitle), 1) << delivered;
        EXPECT_EQ(f.shell.calls.count("notice:" + AppDelegate::backgroundNoticeTitle), delivered ? 0 : 1) << delivered;
        // The request to run in the background is not limited like the notice: three closes make
        // three requests.
        EXPECT_EQ(f.shell.calls.count("requestBackgroundRunning"), 3);
        EXPECT_FALSE(f.shell.calls.contains("quit"));
    }
}

// The tray shows the icon and the close of the last window keeps the app in
// the tray from one reading of the icon's setting: the app never lives on in
// a tray that shows no icon, whatever a hand-edited file holds.
TEST(ActivationPolicy, TheTrayIconAndTheLastWindowCloseReadTheIconSettingAlike)
{
    // No expected reading is given for these values. The test asks only that both readers agree,
    // so a change in how a value is understood passes as long as it reaches both.
    const std::pair<const char*, QVariant> stored[] = {
        {"absent", {}}, {"true", true}, {"false", false}, {"the text false", QStringLiteral("false")},
        {"the number 0", 0}, {"the number 1", 1},
    };
    for (const auto& [what, value] : stored) {
        SCOPED_TRACE(what);
        AppFixture f;
        if (value.isValid())
            f.defaults->setValue("menuBarIconEnabled", value);
        // With a tray, no window and the taskbar setting left alone, the icon setting is the only
        // thing that can decide the policy.
        f.shell.tray = true;
        f.shell.visibleWindow = false;
        f.startUp();
        f.app->delegate().updateActivationPolicy();
        EXPECT_EQ(f.app->menuBarIconEnabled(),
                  f.app->delegate().activationPolicy() == ActivationPolicy::accessory);
    }
}

// "Keep in the taskbar": closing the last window minimises it instead.
TEST(ActivationPolicy, KeepInTheTaskbarMinimisesTheLastWindowInsteadOfClosingIt)
{
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keep in the taskbar" : "default");
        AppFixture f;
        f.defaults->setValue("keepAppInDock", keep);
        f.startUp();
        QWindow window;
        window.resize(200, 100);
        window.show();
        // QWindow::close returns false when the close was refused. With the setting on, the window
        // must therefore stay visible and be minimised; with it off, it closes as usual.
        EXPECT_EQ(window.close(), !keep);
        EXPECT_EQ(window.isVisible(), keep);
        EXPECT_EQ(window.windowStates().testFlag(Qt::WindowMinimized), keep);
    }
}

// Starts from the accessory policy, so the test also shows that bringing the window back restores
// the regular one.
TEST(ActivationPolicy, BringMainWindowToFrontReopensOnlyWithoutAVisibleWindow)
{
    AppFixture f;
    f.startUp();
    f.shell.visibleWindow = false;
    f.app->delegate().updateActivationPolicy();
    ASSERT_EQ(f.app->delegate().activationPolicy(), ActivationPolicy::accessory);

    f.app->delegate().bringMainWindowToFront();
    EXPECT_EQ(f.app->delegate().activationPolicy(), ActivationPolicy::regular);
    // The list has not been cleared since the fixture was made, so it also shows that neither
    // start-up nor the move to the tray called the shell here.
    EXPECT_EQ(f.shell.calls, (QStringList{"activate", "activate", "reopen"}));

    f.shell.calls.clear();
    f.app->delegate().bringMainWindowToFront(); // a window is visible now
    EXPECT_EQ(f.shell.calls, (QStringList{"activate"}));
}

// The policy has to be worked out in a later turn of the event loop, because during close() the
// window is still on its way out.
TEST(ActivationPolicy, ClosingAWindowIsNoticedAfterItHasClosed)
{
    AppFixture f;
    f.startUp();
    QWindow window;
    window.resize(200, 100);
    window.show();
    f.shell.visibleWindow = false; // what the shell will see once it has closed
    window.close();
    EXPECT_TRUE(f.shell.calls.isEmpty()) << "decided before the window had finished closing";
    // Runs the decision that the close left waiting in the event loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.app->delegate().activationPolicy(), ActivationPolicy::accessory);
}

TEST(AppCommands, FinishingOnboardingRecordsTheVersionFirst)
{
    AppFixture f;
    EXPECT_FALSE(f.app->hasOnboarded());
    QStringList order;
    // Records keys in the order they are written. The version has to come first, so that whoever
    // reacts to the onboarding key already finds it stored.
    QObject::connect(f.defaults.get(), &Defaults::changed, [&](const QString& key) { order << key; });
    QSignalSpy spy(f.app.get(), &BrimvaleApp::hasOnboardedChanged);
    f.app->finishOnboarding();
    EXPECT_EQ(order, (QStringList{"whatsNewLastSeenVersion", "hasOnboardedV1"}));
    EXPECT_EQ(f.defaults->stringValue("whatsNewLastSeenVersion"), "1.2.3");
    EXPECT_TRUE(f.app->hasOnboarded());
    EXPECT_EQ(spy.count(), 1);
}

TEST(AppCommands, WhatsNewSetsTheFlagBeforePosting)
{
    AppFixture f;
    bool flagSeen = false;
    // The flag is read inside the handler, at the moment of posting. Reading it only afterwards
    // could not tell which came first.
    QObject::connect(&f.events, &Events::openWhatsNew, [&] { flagSeen = f.openRequest.whatsNewRequested(); });
    f.app->requestWhatsNew();
    EXPECT_TRUE(flagSeen);
    EXPECT_TRUE(f.openRequest.whatsNewRequested()); // stays set until a library window takes it
    // Taking the request returns it and clears it, so a second window would not show it again.
    EXPECT_TRUE(f.openRequest.takeWhatsNewRequest());
    EXPECT_FALSE(f.openRequest.whatsNewRequested());
}

TEST(AppCommands, SettingsTabFallsBackToGeneral)
{
    AppFixture f;
    EXPECT_EQ(f.app->settingsTab(), "general");
    f.app->setSettingsTab("tags");
    EXPECT_EQ(f.defaults->stringValue("settingsTab"), "tags");
    // An unknown tab is ignored by the setter, and the earlier choice stays.
    f.app->setSettingsTab("nonsense");
    EXPECT_EQ(f.app->settingsTab(), "tags");
    // Written past the setter, as a tab name that no longer exists might be. The fallback
    // therefore has to happen on reading as well.
    f.defaults->setValue("settingsTab", "removedTab");
    EXPECT_EQ(f.app->settingsTab(), "general");
}

TEST(FeedbackMail, BodyNamesVersionBuildSystemAndEngine)
{
    struct Case {
        FeedbackFacts facts;
        QString body;
    };
    // An empty build drops the parentheses, so 1.2.3 with 45 gives "1.2.3 (45)" and 0.1.0 alone
    // stays bare. An empty version becomes a question mark, and the Boolean picks the engine's
    // name.
    const Case cases[] = {
        {{"1.2.3", "45", "Debian GNU/Linux 12", false, "help@example.org"},
         "\n\n----\nKovi 1.2.3 (45) | Debian GNU/Linux 12 | AI: built-in"},
        {{"0.1.0", "", "Debian GNU/Linux 12", false, "help@example.org"},
         "\n\n----\nKovi 0.1.0 | Debian GNU/Linux 12 | AI: built-in"},
        {{"", "", "Fedora 40", true, "help@example.org"}, "\n\n----\nKovi ? | Fedora 40 | AI: Kovi AI"},
    };
    for (const auto& c : cases) {
        const auto url = feedbackMailURL(c.facts);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->scheme(), "mailto");
        EXPECT_EQ(url->path(), "help@example.org");
        const QUrlQuery query(*url);
        const auto items = query.queryItems(QUrl::FullyDecoded);
        ASSERT_EQ(items.size(), 2);
        EXPECT_EQ(items[0], qMakePair(QString("subject"), QString("Kovi feedback")));
        EXPECT_EQ(items[1].first, "body");
        EXPECT_EQ(items[1].second, c.body);
        // Line feeds and blanks travel percent-encoded.
        EXPECT_FALSE(url->toString(QUrl::FullyEncoded).contains('\n'));
    }
}

TEST(AppCommands, SendFeedbackOpensTheMailLink)
{
    AppFixture f;
    f.app->sendFeedback();
    ASSERT_EQ(f.shell.calls.size(), 1);
    // Only the start is compared; the wording of the body is covered by the test above.
    EXPECT_TRUE(f.shell.calls[0].startsWith("open:mailto:help@example.org?subject=Kovi%20feedback&body="));
}

TEST(ForwardedRequests, LinksFilesAndReopenReachTheirDoors)
{
    AppFixture f;
    f.startUp();
    const QUuid id = QUuid::createUuid();
    // The fake resolves this exact text to the id, so X need not be a real identifier.
    f.services.clipRefs["kovi://clip?id=X"] = id;
    const QString file = f.temp.write("photo.PNG", imageBytes());
    const QString text = f.temp.write("notes.txt", "words");
    f.services.calls.clear();
    f.shell.calls.clear();

    // A link of another scheme is refused before routing, although its
    // host would route; the answer, given once the imports have ended,
    // names it and the file the import refused.
    f.services.refusedFiles[text] = "not an image Kovi can read";
    std::optional<ForwardAnswer> answer;
    // Two links and two files, one of each to be refused. The answer is read right after the call,
    // so with these fakes it has to arrive before handleRequest returns.
    f.app->handleRequest(ForwardRequest{{"https://open", "kovi://clip?id=X"}, {file, text}, false},
                         [&](const ForwardAnswer& a) { answer = a; });
    // Both files travel in one import call, and the refused link leaves no trace among the calls.
    EXPECT_EQ(f.services.calls, (QStringList{"import(" + file + "," + text + ")", "donate(1)"}));
    EXPECT_EQ(f.shell.calls, (QStringList{"activate"}));
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->refused.size(), 2);
    EXPECT_EQ(answer->refused[0], "https://open: not a Kovi link");
    EXPECT_EQ(answer->refused[1], text + ": not an image Kovi can read");
    EXPECT_EQ(answer->taken, 2) << "the routed link and the saved file";

    f.shell.calls.clear();
    f.shell.visibleWindow = false;
    answer.reset();
    // An empty request with only the reopen wish set, as a second start without arguments sends
    // it. It is still answered, with nothing refused.
    f.app->handleRequest(ForwardRequest{{}, {}, true}, [&](const ForwardAnswer& a) { answer = a; });
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->refused.isEmpty());
    EXPECT_EQ(f.shell.calls, (QStringList{"activate", "reopen"}));
}
