// Every first-run view read from its rendered frame in the light and the
// dark appearance: each text stands out from what is behind it (4.5:1; 3:1
// for large text and symbols), and no text lies over another. The
// appearance changes while a view is shown, as it does when the desktop's
// scheme changes.
#include "firstrun/ExtensionSetup.h"
#include "firstrun/Onboarding.h"
#include "firstrun/SetupProgress.h"
#include "firstrun/TipCenter.h"
#include "firstrun/WhatsNewSheet.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "window/Appearance.h"

#include "support/TempRoot.h"
#include "support/TextContrast.h"
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// The QML built in show() imports both modules, and static plugins are linked in only when they
// are named like this.
Q_IMPORT_QML_PLUGIN(Kovi_FirstRunPlugin)
Q_IMPORT_QML_PLUGIN(Kovi_WindowPlugin)

using namespace kovi;
using namespace kovi::firstrun;

namespace {

// Holds the objects that the first-run views work on, shows a view written as QML text and reads
// its texts from the drawn frame. A test sets the objects' state first, then calls show(), checks
// the window and passes it to readsWellInBoth().
class FirstRunReadable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The renderer has to be chosen before the first window is drawn. The software one lets a
        // frame be grabbed without a graphics card.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlContext* context = engine.rootContext();
        // These names are how the QML text in the tests reaches the fixture's objects. The context
        // keeps plain pointers and does not own them.
        context->setContextProperty("testTips", &tips);
        context->setContextProperty("testProgress", &progress);
        context->setContextProperty("testOnboarding", &onboarding);
        context->setContextProperty("testSetup", &setup);
        context->setContextProperty("testSheet", &whatsNew);
    }
    // The palette belongs to the whole application, so a dark one left in place would colour the
    // tests that run after this.
    void TearDown() override { QGuiApplication::setPalette(paletteBefore); }

    // The view in a window of the grid's colour, as the application shows it.
    std::unique_ptr<QQuickWindow> show(const QByteArray& view)
    {
        // The component may go at the end of this function: the window it created lives on and
        // belongs to the caller.
        QQmlComponent component(&engine);
        // The view's text is placed inside the Window's braces, so it has to be complete QML
        // items. Kovi.Window is imported under a name of its own, which is why Theme is written
        // with that prefix.
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Kovi.FirstRun\n"
                          "import Kovi.Window as KoviWindow\n"
                          "Window { width: 760; height: 780; color: KoviWindow.Theme.background\n"
                              + view + "\n}",
                          QUrl("qrc:/firstrun-readable.qml"));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        // An ASSERT cannot be used in a function that returns a value. This one notes the failure
        // and returns null, so each test checks the window again before using it.
        EXPECT_TRUE(window) << qPrintable(component.errorString());
        if (window) {
            window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
        return window;
    }

    // Reads every text of the window in both appearances; the shots go to
    // $KOVI_FIRSTRUN_SHOTS when it is set.
    // The parts showing a control's state (page dots, check boxes) need 3:1;
    // at least leastParts of them are read.
    void readsWellInBoth(QQuickWindow& window, const QString& name, int leastTexts, int leastParts = 0)
    {
        window::Appearance* appearance = window::Appearance::of(engine);
        // This leaves only this function: the test that called it goes on after the failure is
        // noted.
        ASSERT_TRUE(appearance);
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(qPrintable(name + (dark ? " (dark)" : " (light)")));
            // The appearance and the palette are switched together, since the stock controls take
            // their colours from the palette. With just one of them changed, dark text could be
            // read on a dark control.
            appearance->setDark(dark);
            QGuiApplication::setPalette(window::Appearance::controlsPalette(dark)); // as the application does
            // A text still fading in is mixed with what is behind it and would be read with too
            // little contrast.
            QTest::qWait(600); // a page's fade-in and the layouts
            // Brings the grabbed frame to one known pixel format, without alpha, before colours
            // are read from it.
            const QImage frame = window.grabWindow().convertToFormat(QImage::Format_RGB32);
            const QString folder = qEnvironmentVariable("KOVI_FIRSTRUN_SHOTS");
            // With the folder set, the tip cards are saved as tips-light.png and tips-dark.png.
            if (!folder.isEmpty())
                frame.save(QStringLiteral("%1/%2-%3.png").arg(folder, name, dark ? "dark" : "light"));
            const QList<kovi::test::TextReading> texts = kovi::test::readTexts(window.contentItem(), frame);
            // An empty list holds nothing unreadable, so a view that failed to show its texts
            // would pass the next check. The least count rules that out.
            EXPECT_GE(texts.size(), leastTexts) << "texts were read";
            EXPECT_TRUE(kovi::test::unreadable(texts).isEmpty()) << qPrintable(kovi::test::unreadable(texts));
            const QList<kovi::test::TextReading> parts = kovi::test::readControlParts(window.contentItem(), frame);
            EXPECT_GE(parts.size(), leastParts) << "the controls' parts were read";
            EXPECT_TRUE(kovi::test::unreadable(parts).isEmpty()) << qPrintable(kovi::test::unreadable(parts));
            // Nor is one text drawn over another (a layout left behind).
            for (qsizetype i = 0; i < texts.size(); ++i)
                for (qsizetype j = i + 1; j < texts.size(); ++j) {
                    // Boxes may touch or share a thin edge: a common area of 40 by 2 pixels
                    // passes, one of 40 by 3 fails. It has to be more than 2 in both directions to
                    // count.
                    const QRect both = texts[i].box.intersected(texts[j].box);
                    EXPECT_FALSE(both.width() > 2 && both.height() > 2)
                        << '"' << qPrintable(texts[i].text) << "\" over \"" << qPrintable(texts[j].text) << '"';
                }
        }
    }

    // Taken when the fixture is constructed, which is before a test can change it.
    const QPalette paletteBefore = QGuiApplication::palette();
    test::TempRoot root;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    Events events;
    SetupProgress progress{*defaults, events};
    Onboarding onboarding{*defaults, progress, "1.0"};
    // With no folders to search and an empty address, the setup page is shown with no installed
    // browser and no store page, whatever the computer running the test has.
    ExtensionSetup setup{DesktopBrowsers({}, {}), QUrl(), progress};
    // Two releases, so the history has more than one entry to show. Only the first item carries an
    // action; the others pass an empty one.
    WhatsNewSheet whatsNew{*defaults, "1.1",
                           {{"1.1", "October 2026", "Faster search.", {},
                             {{"magnifyingglass", "Search by colour", "Type a colour to find the saves that show it.",
                               {ReleasePlatforms::mac}, ReleaseAction::tab("general")},
                              {"sparkles", "Better tags", "Tags read the text in a picture.", {ReleasePlatforms::mac}, {}}}},
                            {"1.0", "August 2026", "First.", {},
                             {{"lock.fill", "Private", "The library stays on this computer.", {ReleasePlatforms::mac}, {}}}}}};
    // The state of the tips goes to a file in the temporary folder, so a run starts with none
    // shown or closed before.
    TipCenter tips{root.file("tips.json"), *defaults};
    // Declared last and so destroyed first, while the objects its context points to still exist.
    QQmlEngine engine;
};

} // namespace

// Both tips, one with its link ("Connect an App"), over the grid.
TEST_F(FirstRunReadable, TheTipCards)
{
    // Both tips depend on what has happened so far, so the use and the size of the library are
    // recorded before the cards are built.
    tips.donate(TipCenter::kSystemCaptureUsed, 3);
    tips.setParameter(TipCenter::kLibraryIsLarge, true);
    auto window = show(R"(Column {
        x: 20; y: 20; width: 460; spacing: 12
        TipView {
            width: parent.width; tipCenter: testTips; tipId: "ConnectAITip"; symbol: "sparkles"
            title: "Your AI apps can search this library"
            message: "AI apps on this computer can find your saves and add links, notes and tags for you."
            actionId: "open-ai"; actionTitle: "Connect an App"
        }
        TipView {
            width: parent.width; tipCenter: testTips; tipId: "FasterCaptureTip"; symbol: "bolt.fill"
            title: "A faster way to save"; message: "Drag files into this window, or copy an image or link and press Ctrl+V."
        }
    })");
    ASSERT_TRUE(window);
    readsWellInBoth(*window, "tips", 7);
}

TEST_F(FirstRunReadable, WhatsNewWithItsTryItLinks)
{
    // The sheet is put into its history state before the popup that shows it is created.
    whatsNew.showHistory();
    auto window = show("Item { anchors.fill: parent; WhatsNewSheetPopup { sheet: testSheet } }");
    ASSERT_TRUE(window);
    readsWellInBoth(*window, "whats-new", 10);
}

TEST_F(FirstRunReadable, EachOnboardingPage)
{
    auto window = show("OnboardingView { anchors.fill: parent; onboarding: testOnboarding; extensionSetup: testSetup }");
    ASSERT_TRUE(window);
    // One window serves all pages: advance() changes the page in place, and the wait in
    // readsWellInBoth() gives the new one time to appear. The step after the last page ends the
    // onboarding, which touches only the settings in memory.
    for (int page = 0; page < onboarding.pageCount(); ++page) {
        // Stops if the page and the loop fall out of step, as a page would then be read and saved
        // under another's name.
        ASSERT_EQ(onboarding.pageIndex(), page);
        // The least number of parts is the page count, one dot for each page, so 2 here.
        readsWellInBoth(*window, QStringLiteral("onboarding-%1").arg(page + 1), 8, onboarding.pageCount());
        onboarding.advance();
    }
}

// With one step done (its tick) and the others to do.
TEST_F(FirstRunReadable, TheSetupChecklist)
{
    progress.markFirstItemSaved();
    // The card is laid on the sidebar's colour instead of the window's, because contrast depends
    // on what is really behind the text.
    auto window = show("Rectangle { x: 0; y: 0; width: 280; height: 780; color: KoviWindow.Theme.sidebar\n"
                       "SetupChecklistCard { x: 10; y: 20; width: 260; progress: testProgress } }");
    ASSERT_TRUE(window);
    readsWellInBoth(*window, "checklist", 5);
}

// The explainers the window and the detail show, each as it is set up there.
TEST_F(FirstRunReadable, EachFeatureExplainer)
{
    // Each setup text is a run of QML properties that is pasted into the body of a
    // FeatureExplainerModal, so it must be valid there as it stands. The name is used for the
    // trace and the picture's file name.
    const struct {
        const char* name;
        const char* setup;
    } explainers[] = {
        {"smart-collections", R"(symbolName: "bolt.fill"; title: "Smart Collections"
            summary: "A search you keep. It collects on its own from here:"
            points: [{ symbol: "bolt.fill", text: "New saves that match join automatically" },
                     { symbol: "hand.raised", text: "Anything you remove stays out" },
                     { symbol: "slider.horizontal.3", text: "Change the condition whenever you like" }]
            buttonTitle: "OK")"},
        {"same-look", R"(symbolName: "rectangle.3.group"; title: "Same Look"
            summary: "You already know the look you are after. Find the saves that feel like this one:"
            points: [{symbol: "sun.max", text: "Matches the light"}, {symbol: "paintpalette", text: "Matches the palette"},
                     {symbol: "rectangle.3.group", text: "Matches the composition"}]
            buttonTitle: "OK")"},
        {"image-prompt", R"(symbolName: "wand.and.stars"; title: "Turn images into prompts"
            summary: "Love how this one looks? Take it with you."
            points: [{symbol: "photo", text: "The subject, in plain words"},
                     {symbol: "wand.and.stars", text: "The style and the light"},
                     {symbol: "paintpalette", text: "The palette it is built from"}]
            buttonTitle: "OK")"},
    };
    for (const auto& e : explainers) {
        // Wrapping the first piece in a QByteArray makes the plus signs join text, as two plain C
        // strings cannot be added. The explainer is opened from onCompleted, so it is up by the
        // time the frame is grabbed. Each round has a window of its own, which is gone before the
        // next one is made.
        auto window = show(QByteArray("Item { anchors.fill: parent; FeatureExplainerModal {\n") + e.setup
                           + "\nComponent.onCompleted: open() } }");
        ASSERT_TRUE(window);
        readsWellInBoth(*window, QString::fromLatin1(e.name), 9);
    }
}
