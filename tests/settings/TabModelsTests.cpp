// The General, Extension, AI and Capture tabs: their rows, statuses and actions.
#include "SettingsFixture.h"

#include "capture/ShortcutRecorder.h"
#include "settings/AISettingsModel.h"
#include "settings/CaptureSettingsModel.h"
#include "settings/ExtensionSettingsModel.h"
#include "settings/GeneralSettingsModel.h"

#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QSignalSpy>

using namespace kovi;
using namespace kovi::settings;

namespace {

// Every test gets a fresh window model over the fixture's fakes and reaches the tab models through
// it, so the wiring done by the window is exercised too. Tests change a fake's fields and then
// read the model.
class TabModelsTest : public kovi::settings::test::SettingsTest {
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, so the window exists strictly within the
        // base fixture's span.
        SettingsTest::SetUp();
        window = std::make_unique<SettingsWindowModel>(environment());
    }
    void TearDown() override
    {
        // Without this reset the window would live on until the fixture's destructor, after the
        // base's TearDown has already run.
        window.reset();
        SettingsTest::TearDown();
    }
    // These references come from the window and must not be kept past its reset.
    GeneralSettingsModel& general() { return window->generalModel(); }
    ExtensionSettingsModel& extension() { return window->extensionModel(); }
    AISettingsModel& ai() { return window->aiModel(); }
    CaptureSettingsModel& capture() { return window->captureModel(); }

    std::unique_ptr<SettingsWindowModel> window;
};

// General ----------------------------------------------------------------------

TEST_F(TabModelsTest, GeneralTogglesAndTheirDependency)
{
    EXPECT_TRUE(general().menuBarIconEnabled());
    EXPECT_FALSE(general().keepInDock());
    // The property is read by name. A missing property would give an invalid QVariant, which reads
    // as false, so this check also catches a renamed one.
    EXPECT_TRUE(general().property("keepInDockEnabled").toBool());

    general().setKeepInDock(true);
    EXPECT_EQ(becameRegular, 1); // back in the taskbar at once
    general().setMenuBarIconEnabled(false);
    EXPECT_FALSE(general().property("keepInDockEnabled").toBool());
    EXPECT_TRUE(general().keepInDock()); // keeps its value while disabled
    general().setMenuBarIconEnabled(true);
    EXPECT_TRUE(general().property("keepInDockEnabled").toBool());

    general().setKeepInDock(false);
    EXPECT_EQ(becameRegular, 1); // turning it off waits for the last window
    EXPECT_FALSE(defaults->boolValue("keepAppInDock", true));
}

TEST_F(TabModelsTest, GeneralAboutLinks)
{
    general().sendFeedback(); // no mail link: nothing happens
    EXPECT_TRUE(desktop.opened.isEmpty());
    // The link is set after the window was built and still takes effect, so the model has to look
    // it up on use instead of keeping the value from construction.
    feedbackURL = QUrl("mailto:help@example.org?subject=Kovi%20feedback");
    general().sendFeedback();
    general().openPrivacyPolicy();
    general().openTermsOfUse();
    // The whole list is compared, so the order counts, and the first call, made without a link,
    // must have added no entry.
    EXPECT_EQ(desktop.opened, (QList<QUrl>{*feedbackURL, QUrl("https://example.org/privacy"),
                                           QUrl("https://example.org/terms")}));
    EXPECT_TRUE(general().aboutFooter().startsWith("Feedback opens an email to help@example.org with"));
}

// Extension ---------------------------------------------------------------------

TEST_F(TabModelsTest, ExtensionPairingRow)
{
    extension().refresh();
    EXPECT_EQ(extension().pairedBrowserText(), "No browser paired yet");
    EXPECT_FALSE(extension().showsResetPairing());

    // A pairing date alone is enough to count as paired; without a client name the row says
    // "Browser". The date is 7200 seconds before the fake clock's time, which gives the "2 hours"
    // below. No refresh comes between the change and the read.
    pairing.date = clock.now().addSecs(-2 * 3600);
    EXPECT_TRUE(extension().pairedBrowserText().startsWith("Browser · "));
    pairing.client = "Chrome";
    EXPECT_TRUE(extension().pairedBrowserText().startsWith("Chrome · "));
    EXPECT_TRUE(extension().pairedBrowserText().contains("2 hours"));
    EXPECT_TRUE(extension().showsResetPairing());

    // The reset has to reach the pairing store exactly once, and the row then returns to its
    // unpaired text by itself.
    extension().resetPairing();
    EXPECT_EQ(pairing.revokes, 1);
    EXPECT_EQ(extension().pairedBrowserText(), "No browser paired yet");
    EXPECT_FALSE(extension().showsResetPairing());
}

TEST_F(TabModelsTest, ExtensionOffersTheChromiumBrowsersInstalledHere)
{
    // Firefox comes first on purpose. It is filtered out, so index 0 of the model's list is
    // Chromium while index 0 of the desktop's list is Firefox.
    desktop.browsers = {{"Firefox ESR", "firefox-esr.desktop"}, {"Chromium", "chromium.desktop"}};
    extension().refresh();
    ASSERT_EQ(extension().browsers().size(), 1);
    EXPECT_EQ(extension().browsers().first().toMap().value("name"), "Chromium");
    // No store page yet: the button does nothing and the caption says why.
    EXPECT_FALSE(extension().storePageConfigured());
    extension().getExtension(0);
    EXPECT_TRUE(desktop.openedIn.isEmpty());
    EXPECT_EQ(extension().installCaption(), "The Chrome version arrives with its Web Store listing.");

    // The store page is given at construction, so this case needs a model of its own, with its own
    // refresh to read the browsers.
    ExtensionSettingsModel listed(desktop, &pairing, clock, QUrl("https://store.example.org/kovi"));
    listed.refresh();
    EXPECT_TRUE(listed.installCaption().isEmpty());
    listed.getExtension(0);
    ASSERT_EQ(desktop.openedIn.size(), 1);
    // Row 0 must open Chromium. Using the row as an index into the desktop's unfiltered list would
    // open Firefox instead.
    EXPECT_EQ(desktop.openedIn.first().first, "chromium.desktop");
}

// AI ------------------------------------------------------------------------------

// The row names what made the last tags (before any, what the next analysis
// uses) and, when no model did, why.
TEST_F(TabModelsTest, AIModelLabelNamesWhatMadeTheLastTagsAndWhy)
{
    using Tagger = kovi::settings::TaggingModels::Tagger;
    // Once something has been tagged, the label follows the last tagger, and the two flags can
    // change only the reason. With basic last, the model installed and no server answering, the
    // label stays "Basic tags (no model)" and the reason names just the server. With no last
    // tagger, the flags choose the label.
    const struct {
        const char* what;
        std::optional<Tagger> last;
        bool inUse;
        bool answers;
        const char* label;
        const char* reason;
    } cases[] = {
        {"nothing tagged, no server, no model", std::nullopt, false, false, "Basic tags (no model)",
         "No model server answers at http://127.0.0.1:11434 and no visual model is installed."},
        {"nothing tagged, the server answers", std::nullopt, false, true, "System model", ""},
        {"nothing tagged, the model installed", std::nullopt, true, false, "Advanced Kovi Model", ""},
        {"basic tags, the server went", Tagger::basic, true, false, "Basic tags (no model)",
         "No model server answers at http://127.0.0.1:11434."},
        {"basic tags, both ready since", Tagger::basic, true, true, "Basic tags (no model)",
         "A model is ready now; new saves use it."},
        {"the system model tagged, then went", Tagger::systemModel, false, false, "System model", ""},
        {"the visual model tagged", Tagger::advancedModel, true, true, "Advanced Kovi Model", ""},
    };
    // All cases run against one model without a refresh, so label and reason have to follow the
    // current state of the fake.
    for (const auto& c : cases) {
        models.lastTagger = c.last;
        models.inUse = c.inUse;
        models.answers = c.answers;
        EXPECT_EQ(ai().taggingModelLabel(), c.label) << c.what;
        EXPECT_EQ(ai().taggingModelReason(), c.reason) << c.what;
    }
    EXPECT_TRUE(ai().modelFooter().contains("Advanced Kovi Model (~3 GB)"));
    // With no setup sheet available, choosing goes straight to the models service, which counts
    // one setup.
    ai().chooseModel();
    EXPECT_EQ(models.setups, 1);

    // With a setup sheet to show, choosing asks the tab to open it.
    QObject sheetModel;
    // The sheet and this fake are declared before the model that points to them, so they are
    // destroyed after it.
    kovi::settings::test::FakeModels withSheet;
    withSheet.setup = &sheetModel;
    AISettingsModel choosing(*defaults, desktop, clock, &withSheet, nullptr, nullptr);
    QSignalSpy opened(&choosing, &AISettingsModel::modelSetupRequested);
    EXPECT_EQ(choosing.modelSetup(), &sheetModel);
    choosing.chooseModel();
    EXPECT_EQ(opened.count(), 1);

    // All three services may be null. The model must then report its features as unavailable and
    // still give readable texts.
    AISettingsModel without(*defaults, desktop, clock, nullptr, nullptr, nullptr);
    EXPECT_EQ(without.taggingModelLabel(), "Basic tags (no model)");
    EXPECT_FALSE(without.modelSetupAvailable());
    EXPECT_FALSE(without.regenerationAvailable());
    EXPECT_FALSE(without.clientAccessAvailable());
    EXPECT_EQ(without.lastAccessText(), "No AI app has connected yet");
}

TEST_F(TabModelsTest, AIRegenerateAllCards)
{
    ai().regenerateAllCards();
    EXPECT_EQ(ai().regenStatus(), "No cards to regenerate.");
    EXPECT_FALSE(ai().isRegenerating());

    regeneration.clips = 3;
    ai().regenerateAllCards();
    EXPECT_EQ(ai().regenStatus(), "Regenerating 3 cards in the background…");
    EXPECT_TRUE(ai().isRegenerating());
    ai().regenerateAllCards(); // disabled while regenerating
    // The two calls are the empty run and the run over 3 cards; the third request never reached
    // the service.
    EXPECT_EQ(regeneration.calls, 2);
    // The busy state follows the clock and lasts 3000 ms: still on at 2999, off one millisecond
    // later. The status text does not follow it and waits for the run's end callback.
    clock.advance(2999);
    EXPECT_TRUE(ai().isRegenerating());
    clock.advance(1);
    EXPECT_FALSE(ai().isRegenerating());
    EXPECT_EQ(ai().regenStatus(), "Regenerating 3 cards in the background…") << "until the analyses have ended";

    // The status goes once the run's analyses have ended; an older run's end
    // leaves a newer run's status alone.
    auto firstEnded = regeneration.ended;
    // The new run puts its own callback in regeneration.ended, which is why the first one was
    // copied beforehand. Calling the copy later plays an older run that finishes late.
    regeneration.clips = 4;
    ai().regenerateAllCards();
    EXPECT_EQ(ai().regenStatus(), "Regenerating 4 cards in the background…");
    firstEnded();
    EXPECT_EQ(ai().regenStatus(), "Regenerating 4 cards in the background…");
    regeneration.ended();
    EXPECT_EQ(ai().regenStatus(), "");
}

TEST_F(TabModelsTest, AICopyActionsCarryTheTokenAndSetTheirStatus)
{
    // Pointers to members let one loop drive all four copy actions. The clipboard text starts with
    // the kind of snippet, so a swapped action would show up, and it ends with the token in use.
    struct Case {
        void (AISettingsModel::*action)();
        QString clipboard;
        QString status;
    };
    const QList<Case> cases{
        {&AISettingsModel::copySetupCommand, "cli old-token", "Command copied. Paste it into a terminal and press Enter."},
        {&AISettingsModel::copyTomlSnippet, "toml old-token",
         "Snippet copied. Add it to ~/.codex/config.toml, or paste the URL and header into Codex's custom MCP form."},
        {&AISettingsModel::copyJsonSnippet, "json old-token", "Snippet copied. Add it to the app's MCP configuration."},
        {&AISettingsModel::copyStdioSnippet, "stdio old-token",
         "Settings copied. Add them to the app's MCP configuration; the app starts the bridge with Node.js."},
    };
    for (const Case& c : cases) {
        (ai().*c.action)();
        EXPECT_EQ(desktop.clipboard, c.clipboard);
        EXPECT_EQ(ai().status(), c.status);
    }
}

TEST_F(TabModelsTest, AITokenResetAndLastAccess)
{
    EXPECT_EQ(ai().lastAccessText(), "No AI app has connected yet");
    aiClients.client = "Cursor"; // a name without a date still reads as never
    EXPECT_EQ(ai().lastAccessText(), "No AI app has connected yet");
    aiClients.client.clear();
    // The reverse case: a date without a name does count as an access, and the client is called
    // unknown.
    aiClients.lastAccess = clock.now().addDays(-1);
    EXPECT_TRUE(ai().lastAccessText().startsWith("Unknown client · "));

    ai().resetAccessToken();
    EXPECT_EQ(aiClients.resets, 1);
    EXPECT_EQ(ai().status(), "Token reset. Set up each AI app again to reconnect it.");
    // Copying after the reset must give the new token, so a snippet built earlier cannot be
    // reused.
    ai().copyJsonSnippet();
    EXPECT_EQ(desktop.clipboard, "json new-token");
}

TEST_F(TabModelsTest, AIBundleIsSavedWhereThePersonChooses)
{
    // When the build fails, the reason it gave is passed on after the colon in the status.
    aiClients.bundleError = "disk full";
    ai().installClientExtension();
    EXPECT_EQ(ai().status(), "Couldn't build the bundle: disk full");

    // No program is asked to open it: the model asks where to save it.
    aiClients.bundleError.reset();
    aiClients.bundlePath = root.file("Kovi.mcpb");
    // The desktop would accept a file here, so the empty openedFiles below shows that the model
    // never offered it one.
    desktop.acceptsFiles = true;
    const QString downloads = useDownloadsFolder();
    QSignalSpy asked(&ai(), &AISettingsModel::saveBundleRequested);
    ai().installClientExtension();
    // An ASSERT, because the lines below call first() on the spy, which is not allowed on an empty
    // list.
    ASSERT_EQ(asked.count(), 1);
    EXPECT_TRUE(desktop.openedFiles.isEmpty());
    EXPECT_EQ(asked.first().first().toString(), "Kovi.mcpb");
    EXPECT_EQ(asked.first().at(1).toUrl(), QUrl::fromLocalFile(downloads)) << "the dialog starts in Downloads";
    // The target already holds "old", so the save has to replace an existing file. The content
    // check below would fail if the old text survived.
    const QString target = root.write("Kovi-saved.mcpb", "old");
    ai().saveBundle(QUrl::fromLocalFile(target).toString());
    EXPECT_EQ(ai().status(), "Saved. Install it in an AI app that takes MCP bundles (.mcpb).");
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "bundle old-token");

    // A folder at the target is never replaced.
    ai().installClientExtension();
    // The inner folder makes the target a folder with something in it. Checking that inner remains
    // shows that nothing was cleared away to make room for the bundle.
    QDir(root.path()).mkpath("folder.mcpb/inner");
    ai().saveBundle(root.file("folder.mcpb"));
    EXPECT_TRUE(ai().status().startsWith("Couldn't save: "));
    EXPECT_TRUE(QDir(root.file("folder.mcpb/inner")).exists());

    // A cancelled dialog changes nothing.
    ai().installClientExtension();
    // An empty target stands for a cancelled dialog. The status expected next is the failure
    // message left by the folder case.
    ai().saveBundle(QString());
    EXPECT_TRUE(ai().status().startsWith("Couldn't save: "));
}

TEST_F(TabModelsTest, AISettingsAreStored)
{
    ai().setMcpEnabled(true);
    ai().setPauseTaggingOnBattery(true);
    // The values are read back from the store, not from the model, so a setter that merely kept
    // them in memory would fail.
    EXPECT_TRUE(defaults->boolValue("mcpEnabled"));
    EXPECT_TRUE(defaults->boolValue("pauseTaggingOnBattery"));
}

// Capture -------------------------------------------------------------------------

TEST_F(TabModelsTest, CaptureRowsAndRecorders)
{
    QStringList titles;
    for (const QVariant& row : CaptureSettingsModel::features())
        titles << row.toMap().value("title").toString();
    EXPECT_EQ(titles, (QStringList{"Drag and drop", "Paste", "Open with Kovi", "Command line", "Quick capture"}));

    auto* area = qobject_cast<capture::ShortcutRecorder*>(capture().captureAreaRecorder());
    auto* clipboard = qobject_cast<capture::ShortcutRecorder*>(capture().saveClipboardRecorder());
    // qobject_cast gives null for an object of another type, so this stops the test before either
    // pointer is used.
    ASSERT_TRUE(area && clipboard);
    area->appear();
    clipboard->appear();
    EXPECT_EQ(area->buttonText(), QStringLiteral("Super+Ctrl+S"));
    EXPECT_EQ(clipboard->buttonText(), QStringLiteral("Super+Ctrl+V"));
    // Removing the shortcut must clear it in two places: the button returns to its prompt, and the
    // hot key centre no longer holds a combination for that action.
    area->removeShortcut();
    EXPECT_EQ(area->buttonText(), "Record Shortcut");
    EXPECT_FALSE(hotKeys.combo(capture::HotKeyCenter::Action::captureArea).has_value());
    EXPECT_TRUE(capture().shortcutProblem().isEmpty());

    // With null as the first argument there is no recorder to hand out. Callers have to expect a
    // null pointer, and shortcutProblem() supplies a text for that case.
    CaptureSettingsModel without(nullptr, {});
    EXPECT_EQ(without.captureAreaRecorder(), nullptr);
    EXPECT_FALSE(without.shortcutProblem().isEmpty());
}

} // namespace
