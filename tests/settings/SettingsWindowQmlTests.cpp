// The settings window loads from QML, keeps its size on every tab, follows
// "settingsTab" while open, and opens the two tag sheets.
#include "SettingsFixture.h"
#include "support/ControlLayout.h"
#include "support/TextContrast.h"
#include "window/Appearance.h"

#include "settings/DataSettingsModel.h"
#include "settings/TagsSettingsModel.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml/qqmlextensionplugin.h>

// The QML modules are linked statically. Without these macros nothing would refer to their
// plugins, and importing the modules would fail at run time.
Q_IMPORT_QML_PLUGIN(Kovi_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Kovi_FirstRunPlugin)
Q_IMPORT_QML_PLUGIN(Kovi_WindowPlugin)

using namespace kovi;
using namespace kovi::settings;

namespace {

// QML warnings of the settings views, collected while a test runs.
QStringList& qmlWarnings()
{
    // Created on first use and shared by the message handler and all tests of this program, so it
    // has to be cleared at the start of each run.
    static QStringList warnings;
    return warnings;
}

// The handler this one was installed over (the test main's, which fails a
// test on any QML warning); messages go on to it.
QtMessageHandler chainedHandler = nullptr;

void collectQmlWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Picks out messages that name a file of the settings module; whether picked or not, each
    // message still goes on to the chained handler.
    if (message.contains(QLatin1String("qrc:/qt/qml/Kovi/Settings")))
        qmlWarnings() << message;
    if (chainedHandler)
        chainedHandler(type, context, message);
}

void installCollector()
{
    const QtMessageHandler previous = qInstallMessageHandler(collectQmlWarnings);
    // Installing twice in a row returns the collector itself. Storing that as the chained handler
    // would make it call itself without end.
    if (previous != collectQmlWarnings)
        chainedHandler = previous;
}

// Loads the real settings window over the fixture's fakes and looks up its parts by object name.
class SettingsWindowQmlTest : public kovi::settings::test::SettingsTest {
protected:
    std::unique_ptr<QQuickWindow> load(SettingsWindowModel& model)
    {
        // Has to be chosen before the first window is created. The software renderer draws without
        // a GPU, so frames can be grabbed on a machine that has none.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        qmlWarnings().clear();
        installCollector();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Kovi/Settings/qml/SettingsWindow.qml"));
        // The model is passed as an initial property, so it is in place before the first bindings
        // are evaluated.
        QObject* object = component.createWithInitialProperties({{"settings", QVariant::fromValue<QObject*>(&model)}});
        // An expectation and not an assertion, because this function returns a value. On failure
        // the returned pointer is null, and callers have to check for that.
        EXPECT_TRUE(object) << component.errorString().toStdString();
        return std::unique_ptr<QQuickWindow>(qobject_cast<QQuickWindow*>(object));
    }
    // Searches QObject children and visual children (views made by loaders and
    // repeaters are only the latter).
    static QObject* findIn(QObject* object, const QString& name)
    {
        if (!object)
            return nullptr;
        if (object->objectName() == name)
            return object;
        // Depth first through the object tree; the first match wins, so a name used twice gives
        // the one met earlier.
        for (QObject* child : object->children())
            if (QObject* found = findIn(child, name))
                return found;
        // A second pass over the visual children, leaving out those whose QObject parent is this
        // item, since the first pass has already searched them.
        if (auto* item = qobject_cast<QQuickItem*>(object))
            for (QQuickItem* child : item->childItems())
                if (child->parent() != item)
                    if (QObject* found = findIn(child, name))
                        return found;
        return nullptr;
    }
    static QObject* find(QQuickWindow* w, const char* name) { return findIn(w->contentItem(), QString::fromLatin1(name)); }

    // A member of the fixture, so it outlives the windows the tests hold as locals; QML objects
    // must not outlive their engine.
    QQmlEngine engine;
};

TEST_F(SettingsWindowQmlTest, EveryTabInTheSameFrame)
{
    // Two similar titles for the tag sheets opened at the end; the merge sheet is opened for
    // "Logo".
    newTag("Logo")->setCreatedAt(clock.now());
    newTag("logos");
    save();
    SettingsWindowModel model(environment());
    auto window = load(model);
    ASSERT_TRUE(window);
    window->show();
    EXPECT_EQ(window->title(), "Kovi Settings");
    QObject* stack = find(window.get(), "tabStack");
    ASSERT_TRUE(stack);
    // Taken once before any tab is changed, so each tab is compared with the same size and a slow
    // drift would show too.
    const QSize size = window->size();
    for (const char* tab : {"general", "data", "tags", "browserExtension", "ai", "capture", "dev"}) {
        defaults->setValue("settingsTab", QString::fromLatin1(tab)); // an open window follows
        QCoreApplication::processEvents();
        EXPECT_EQ(stack->property("currentIndex").toInt(), model.tabIndex()) << tab;
        // One size for every tab: wide enough for the model sheet (570) over
        // it, as tall as the tab's form needs within the screen, and resizable.
        EXPECT_EQ(window->size(), size) << tab;
        // 590 leaves the 570 wide model sheet 20 pixels to spare.
        EXPECT_GE(window->width(), 590) << tab;
        EXPECT_GT(window->maximumHeight(), window->minimumHeight()) << tab;
        EXPECT_GT(window->maximumWidth(), window->minimumWidth()) << tab;
        auto* form = window->property("currentForm").value<QObject*>();
        ASSERT_TRUE(form) << tab;
        // 60 pixels of the screen's height are held back, so on a screen 800 high a window of 740
        // is enough for a taller form.
        const int screenRoom = window->property("screenHeight").toInt() - 60;
        auto* header = window->property("header").value<QQuickItem*>();
        const int needed = int(form->property("contentHeight").toReal()) + (header ? int(header->height()) : 0);
        // The smaller value counts: with 740 of room, a form and header needing 540 ask for 540,
        // and one needing 940 ask for only 740.
        EXPECT_GE(window->height(), std::min(screenRoom, needed)) << tab;
    }
    // The Data tab has been shown, so its worker may still be measuring the folder; it is waited
    // for before the test goes on.
    model.dataModel().waitForSizes();

    // The two tag sheets open over the Tags tab.
    defaults->setValue("settingsTab", "tags");
    QCoreApplication::processEvents();
    model.tagsModel().openDuplicates();
    QCoreApplication::processEvents();
    QObject* duplicates = find(window.get(), "tagDuplicatesSheet");
    ASSERT_TRUE(duplicates);
    // A popup is visible from the start of its opening transition but reports "opened" only at the
    // end, so either one will do.
    EXPECT_TRUE(duplicates->property("opened").toBool() || duplicates->property("visible").toBool());
    EXPECT_GE(window->height(), std::min(window->property("screenHeight").toInt() - 60,
                                         int(duplicates->property("implicitHeight").toReal())))
        << "the window grows to show the whole sheet";
    QMetaObject::invokeMethod(duplicates, "close");
    model.tagsModel().openMerge({model.tagsModel().idOfTitle("Logo")});
    QCoreApplication::processEvents();
    QObject* merge = find(window.get(), "tagMergeSheet");
    ASSERT_TRUE(merge);
    EXPECT_TRUE(merge->property("visible").toBool());
    // Puts back the handler the collector was installed over before the collected warnings are
    // judged, so later tests do not run through the collector.
    qInstallMessageHandler(chainedHandler);
    EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join("\n").toStdString();
}

// Each file and folder dialog of every tab says in its title what it is for
// (the desktop's dialog shows it as its window title).
TEST_F(SettingsWindowQmlTest, EveryFileDialogHasATitle)
{
    SettingsWindowModel model(environment());
    auto window = load(model);
    ASSERT_TRUE(window);
    window->show();
    for (const char* tab : {"general", "data", "tags", "browserExtension", "ai", "capture", "dev"}) {
        // Each tab is shown once before the search, so that views made only when their tab is
        // first shown exist by then.
        defaults->setValue("settingsTab", QString::fromLatin1(tab));
        QCoreApplication::processEvents();
    }
    QStringList dialogs;
    QList<QObject*> pending{window->contentItem()};
    QSet<QObject*> seen;
    // Goes through the window level by level. An item can be reached both as a QObject child and
    // as a visual child, and the set makes sure it is looked at once.
    while (!pending.isEmpty()) {
        QObject* object = pending.takeFirst();
        if (seen.contains(object))
            continue;
        seen.insert(object);
        const QByteArray type = object->metaObject()->className();
        // Compared by prefix, because the QML engine can add a suffix to the class name of a type
        // used in QML.
        if (type.startsWith("QQuickFileDialog") || type.startsWith("QQuickFolderDialog")) {
            dialogs << object->objectName();
            // A title made only of spaces counts as missing.
            EXPECT_FALSE(object->property("title").toString().trimmed().isEmpty()) << type.constData() << " "
                                                                                    << object->objectName().toStdString();
        }
        pending += object->children();
        if (auto* item = qobject_cast<QQuickItem*>(object))
            for (QQuickItem* child : item->childItems())
                pending.append(child);
    }
    EXPECT_TRUE(dialogs.contains(QStringLiteral("exportDialog"))) << "the Data tab's export dialog was found";
    // Together with the check above, this keeps the test from passing because the search found no
    // dialogs to look at.
    EXPECT_GE(dialogs.size(), 3) << "the sync folder, the export and the bundle dialogs";
}

// Every tab and both tag sheets in the light and the dark appearance: each
// text read from the rendered frame stands out from what is behind it.
TEST_F(SettingsWindowQmlTest, EveryTabsTextIsReadableInBothAppearances)
{
    newTag("Logo")->setCreatedAt(clock.now());
    newTag("logos");
    save();
    // The palette belongs to the whole application, so it is kept here and set back at the end for
    // the tests that follow.
    const QPalette before = QGuiApplication::palette();
    // With a tray, and without one (where its check boxes are disabled).
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "with a tray" : "without a tray");
        // Set before the model is made, because the model asks for it through the callback in its
        // environment.
        trayAvailable = tray;
        SettingsWindowModel model(environment());
        auto window = load(model);
        ASSERT_TRUE(window);
        window->show();
        // Frames are grabbed from this window, so it has to be on the screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window::Appearance* appearance = window::Appearance::of(engine);
        ASSERT_TRUE(appearance);
        // What a sheet draws: its background and everything in it.
        auto sheetItem = [&](const char* name) -> QQuickItem* {
            QObject* sheet = find(window.get(), name);
            auto* content = sheet ? sheet->property("contentItem").value<QQuickItem*>() : nullptr;
            // The content item holds only what is inside the sheet. Its parent also draws the
            // background, which the contrast has to be measured against.
            return content ? content->parentItem() : nullptr;
        };
        // Its texts, enabled (4.5:1) and disabled (3:1), and the check boxes'
        // boxes and marks (3:1), disabled ones too; how many texts were
        // disabled, how many control parts and disabled boxes were read.
        auto readsWell = [&](const QString& what, QQuickItem* root, int* disabled = nullptr, int* parts = nullptr,
                             QList<kovi::test::TextReading>* read = nullptr, int* disabledBoxes = nullptr) {
            SCOPED_TRACE(what.toStdString());
            // Inside the lambda this returns from the lambda only: the loop goes on, and the
            // counts keep the values the caller gave them.
            ASSERT_TRUE(root);
            QTest::qWait(300); // the tab's fade and sizes
            // One fixed format without transparency, so the readers get plain opaque colors from
            // the pixels.
            const QImage frame = window->grabWindow().convertToFormat(QImage::Format_RGB32);
            const QList<kovi::test::TextReading> texts = kovi::test::readTexts(root, frame);
            // A frame with no texts would have no unreadable ones either, so a minimum number has
            // to be found.
            EXPECT_GE(texts.size(), 3) << "texts were read";
            EXPECT_TRUE(kovi::test::unreadable(texts).isEmpty()) << qPrintable(kovi::test::unreadable(texts));
            const QList<kovi::test::TextReading> marks = kovi::test::readControlParts(root, frame);
            EXPECT_TRUE(kovi::test::unreadable(marks).isEmpty()) << qPrintable(kovi::test::unreadable(marks));
            // Disabled texts are told apart by the ending the reader adds to them; callers use the
            // count to prove that such texts were covered.
            if (disabled)
                *disabled = int(std::count_if(texts.begin(), texts.end(), [](const auto& r) { return r.text.endsWith("(disabled)"); }));
            if (parts)
                *parts = int(marks.size());
            if (disabledBoxes)
                *disabledBoxes = int(std::count_if(marks.begin(), marks.end(), [](const auto& r) {
                    return r.text.contains("box of") && r.text.contains("(disabled)");
                }));
            if (read)
                *read = texts;
        };
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            appearance->setDark(dark);
            // The settings views take their colors from the appearance and the standard controls
            // take theirs from the palette, so both have to change together.
            QGuiApplication::setPalette(window::Appearance::controlsPalette(dark)); // as the application does
            for (const char* tab : {"general", "data", "tags", "browserExtension", "ai", "capture", "dev"}) {
                defaults->setValue("settingsTab", QString::fromLatin1(tab));
                // Reset for every tab, so a count left over from the tab before cannot satisfy the
                // checks below.
                int disabled = 0, parts = 0, disabledBoxes = 0;
                readsWell(QString::fromLatin1(tab), window->contentItem(), &disabled, &parts, nullptr, &disabledBoxes);
                if (qstrcmp(tab, "general") == 0) {
                    // Without a tray its check boxes are disabled, so the same tab then has to
                    // show at least two disabled texts and two disabled boxes.
                    if (tray) {
                        EXPECT_GE(parts, 2) << "the enabled check boxes were read";
                    } else {
                        EXPECT_GE(disabled, 2) << "the tray's disabled check boxes were read";
                        EXPECT_GE(disabledBoxes, 2) << "and their boxes";
                    }
                }
            }
            // No event processing is needed after opening, because readsWell waits 300 ms before
            // it grabs the frame.
            model.tagsModel().openDuplicates();
            readsWell(QStringLiteral("the duplicates sheet"), sheetItem("tagDuplicatesSheet"));
            // Closed again, so that it does not cover the merge sheet in the next frame.
            QMetaObject::invokeMethod(find(window.get(), "tagDuplicatesSheet"), "close");
            model.tagsModel().openMerge({model.tagsModel().idOfTitle("Logo")});
            int disabled = 0;
            QList<kovi::test::TextReading> texts;
            readsWell(QStringLiteral("the merge sheet"), sheetItem("tagMergeSheet"), &disabled, nullptr, &texts);
            EXPECT_GE(disabled, 1) << "its Merge button, disabled until a tag is chosen, was read";
            // Made in the light appearance, the sheet follows the dark one.
            const auto title = std::find_if(texts.begin(), texts.end(), [](const auto& r) { return r.text == "Merge into"; });
            // Has to hold before the iterator is used in the next check; without a match it would
            // point past the end of the list.
            ASSERT_NE(title, texts.end());
            // The light pass runs first, so in the dark pass this sheet already exists and its
            // background must have changed with the appearance.
            EXPECT_EQ(title->behind.rgb(), window::Appearance::colors(dark).card.rgb()) << "the sheet's background";
            QMetaObject::invokeMethod(find(window.get(), "tagMergeSheet"), "close");
        }
    }
    QGuiApplication::setPalette(before);
    qInstallMessageHandler(chainedHandler);
    EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join("\n").toStdString();
}

// Where the desktop shows no tray, the tray icon is not shown as on, and the
// Capture tab tells which shortcuts are not active and what GNOME's
// screenshot dialog does with the capture modes.
TEST_F(SettingsWindowQmlTest, WhatTheDesktopCannotDoIsNotShownAsOn)
{
    trayAvailable = false;
    // The variable holds a list separated by colons, so GNOME has to be recognised as one entry of
    // it and not as the whole value.
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    // Runs on every way out of the test, a failed assertion included, so the GNOME setting does
    // not reach later tests.
    const auto restore = qScopeGuard([] { qunsetenv("XDG_CURRENT_DESKTOP"); });
    SettingsWindowModel model(environment());
    auto window = load(model);
    ASSERT_TRUE(window);
    window->show();
    defaults->setValue("settingsTab", "general");
    QCoreApplication::processEvents();
    QObject* tray = find(window.get(), "trayIconCheckBox");
    ASSERT_TRUE(tray);
    EXPECT_TRUE(model.generalModel().menuBarIconEnabled()) << "the setting itself is kept";
    // The box shows off and cannot be changed, while the stored setting stays on, ready for a
    // desktop that has a tray.
    EXPECT_FALSE(tray->property("checked").toBool());
    EXPECT_FALSE(tray->property("enabled").toBool());

    // The fixture's shortcuts were never registered.
    defaults->setValue("settingsTab", "capture");
    QCoreApplication::processEvents();
    QObject* notActive = find(window.get(), "notActive");
    ASSERT_TRUE(notActive);
    EXPECT_TRUE(notActive->property("visible").toBool());
    QObject* note = find(window.get(), "captureModesNote");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->property("visible").toBool());
    EXPECT_TRUE(note->property("text").toString().startsWith("On GNOME, Capture Area and Capture Window both open"));
    qInstallMessageHandler(chainedHandler);
    EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join("\n").toStdString();
}

// Escape and Ctrl+W close the window; Escape first closes a sheet over it.
TEST_F(SettingsWindowQmlTest, EscapeAndCtrlWClose)
{
    SettingsWindowModel model(environment());
    // A name for the failure messages, and the key with its modifiers as keyClick takes them.
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Case& c : {Case{"Escape", Qt::Key_Escape, Qt::NoModifier}, Case{"Ctrl+W", Qt::Key_W, Qt::ControlModifier}}) {
        // A new window for each key, as the one before was closed; the model is shared by all of
        // them.
        auto window = load(model);
        ASSERT_TRUE(window);
        window->show();
        window->requestActivate();
        // Shortcuts act only in the active window, so a key sent earlier could get lost and look
        // like a failure.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get())) << c.name;
        QTest::keyClick(window.get(), Qt::Key(c.key), c.modifiers);
        QCoreApplication::processEvents();
        EXPECT_FALSE(window->isVisible()) << c.name;
    }

    // Escape closes the window in every tab chosen with its button.
    for (const char* tab : {"general", "data", "tags", "browserExtension", "ai", "capture"}) {
        auto window = load(model);
        ASSERT_TRUE(window);
        window->show();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get())) << tab;
        // The name is "tab-" with the tab's settings value, such as "tab-general"; the search
        // starts at the window object itself.
        auto* button = qobject_cast<QQuickItem*>(findIn(window.get(), QStringLiteral("tab-") + tab));
        ASSERT_TRUE(button) << tab;
        // Clicks the middle of the button, mapped from the button's own coordinates to those of
        // the window.
        QTest::mouseClick(window.get(), Qt::LeftButton, {},
                          button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        QCoreApplication::processEvents();
        // Proves that the click reached the button. Otherwise Escape would be tried on the tab
        // that was open before.
        ASSERT_EQ(defaults->stringValue("settingsTab"), QString::fromLatin1(tab));
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_FALSE(window->isVisible()) << tab;
    }

    // A sheet takes Escape first; the window stays.
    auto window = load(model);
    window->show();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    defaults->setValue("settingsTab", "tags");
    QCoreApplication::processEvents();
    model.tagsModel().openDuplicates();
    QCoreApplication::processEvents();
    QObject* duplicates = find(window.get(), "tagDuplicatesSheet");
    ASSERT_TRUE(duplicates);
    // The sheet has to be up before the key is sent, or Escape would go to the window and close
    // it.
    ASSERT_TRUE(duplicates->property("visible").toBool());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(duplicates->property("opened").toBool()) << "the sheet closed";
    EXPECT_TRUE(window->isVisible());
    qInstallMessageHandler(nullptr);
    EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join("\n").toStdString();
}

// A stand-in for the tagger model with the properties and calls the sheets use.
const char* kSheetsHarness = R"qml(
import QtQuick
import QtQuick.Controls
import Kovi.Settings
ApplicationWindow {
    width: 700; height: 1000; visible: true
    property alias setup: setupSheet
    property alias offer: offerSheet
    property alias fake: fakeModel
    AIModelSetupSheet { id: setupSheet; model: fakeModel }
    VisualModelOfferSheet { id: offerSheet; model: fakeModel }
    QtObject {
        id: fakeModel
        property int status: 0
        property real progress: 0.426
        property double received: 1500000000
        property double total: 3400000000
        property string failureMessage: "offline"
        property bool prefersSystemModel: false
        property bool usesAdvancedModel: false
        property bool upgradesPreviousModel: false
        property string approxSizeText: "~3.4 GB"
        property bool runtimeAvailable: true
        property string runtimeMissingText: ""
        property bool systemModelAvailable: false
        property string systemModelURL: "http://127.0.0.1:11434/v1"
        property string systemModelName: "gemma3:4b"
        property int downloads: 0
        function downloadingLabel() { return "Downloading\u2026 " + Math.floor(progress * 100) + "%" }
        function byteCountsText() { return "1.5 GB / 3.4 GB" }
        function downloadButtonText(c) { return c === 0 ? "Download (" + approxSizeText + ")" : "Download Advanced Visual Tagging" }
        function retryButtonText(c) { return c === 0 ? "Try again" : "Try Again" }
        function sizeLabel() { return status === 2 ? "Downloaded \u00b7 " + approxSizeText : "One-time download, " + approxSizeText }
        function startDownload() { downloads++; status = 1 }
        function cancelDownload() { status = 0 }
        function setPrefersSystemModel(v) { prefersSystemModel = v }
        function markModelChosen() {}
        function refreshSystemModel() {}
    }
}
)qml";

// Whether a visible item below root shows the text.
bool showsText(QQuickItem* root, const QString& text)
{
    // A hidden item ends the search below it, so texts in views that are not shown are not found.
    if (!root || !root->isVisible())
        return false;
    // The whole text has to match, upper and lower case included. Items without a text property
    // give an empty string here.
    if (root->property("text").toString() == text)
        return true;
    for (QQuickItem* child : root->childItems())
        if (showsText(child, text))
            return true;
    return false;
}

TEST_F(SettingsWindowQmlTest, ModelSheetsFollowTheModelState)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    qmlWarnings().clear();
    installCollector();
    QQmlComponent component(&engine);
    // The address lies inside the settings module, so the collector picks up warnings from the
    // harness as well, as it selects messages by this path.
    component.setData(kSheetsHarness, QUrl("qrc:/qt/qml/Kovi/Settings/harness.qml"));
    std::unique_ptr<QObject> window(component.create());
    ASSERT_TRUE(window) << component.errorString().toStdString();
    auto* quickWindow = qobject_cast<QQuickWindow*>(window.get());
    // The three objects are reached through the alias properties of the harness window; changing
    // the fake's properties then drives both sheets through their bindings.
    auto* setup = window->property("setup").value<QObject*>();
    auto* offer = window->property("offer").value<QObject*>();
    auto* fake = window->property("fake").value<QObject*>();
    auto shot = [&](const char* name) {
        // Pictures are saved only when this variable names a folder. They are for looking at and
        // take no part in the checks.
        const QString folder = qEnvironmentVariable("KOVI_SHEET_SHOTS");
        if (!folder.isEmpty())
            quickWindow->grabWindow().save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    };
    auto content = [&](QObject* sheet) { return sheet->property("contentItem").value<QQuickItem*>(); };

    QMetaObject::invokeMethod(setup, "open");
    QCoreApplication::processEvents();
    EXPECT_TRUE(showsText(content(setup), "Download and Use Advanced Model"));
    EXPECT_TRUE(showsText(content(setup), "One-time download, ~3.4 GB"));
    shot("setup-not-installed");
    // Status 1 is the running download. The label rounds down: 0.426 * 100 is 42.6, so it has to
    // read 42%.
    fake->setProperty("status", 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(showsText(content(setup), "Download and Use Advanced Model"));
    EXPECT_TRUE(showsText(content(setup), "Downloading\u2026 42%"));
    shot("setup-downloading");
    // Status 2 is the installed model, which also turns the size line from "One-time download"
    // into "Downloaded".
    fake->setProperty("status", 2);
    fake->setProperty("usesAdvancedModel", true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(showsText(content(setup), "Use Advanced Kovi Model"));
    EXPECT_TRUE(showsText(content(setup), "Downloaded \u00b7 ~3.4 GB"));
    shot("setup-installed");
    QMetaObject::invokeMethod(setup, "close");

    fake->setProperty("status", 0);
    QMetaObject::invokeMethod(offer, "open");
    QCoreApplication::processEvents();
    EXPECT_TRUE(showsText(content(offer), "Improve visual tagging"));
    EXPECT_TRUE(showsText(content(offer), "Download Advanced Visual Tagging"));
    shot("offer");
    // Status 3 is the failed download. "Try Again" with a capital A is the retry text the harness
    // gives for a non-zero argument; for 0 it would be "Try again".
    fake->setProperty("status", 3);
    QCoreApplication::processEvents();
    EXPECT_TRUE(showsText(content(offer), "Try Again"));
    EXPECT_TRUE(showsText(content(offer), "Maybe Later"));
    fake->setProperty("status", 2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(showsText(content(offer), "Visual model is ready"));
    EXPECT_TRUE(showsText(content(offer), "Done"));
    // Once the model is ready there is nothing to put off, so the second button must be gone and
    // not just joined by "Done".
    EXPECT_FALSE(showsText(content(offer), "Maybe Later"));
    shot("offer-ready");

    // Without the runtime, no download is offered and the sheet says why.
    fake->setProperty("status", 0);
    // The offer sheet is still open, so it has to react to the missing runtime while shown, and
    // not only when it is opened.
    fake->setProperty("runtimeAvailable", false);
    fake->setProperty("runtimeMissingText", "llama-server is missing");
    QCoreApplication::processEvents();
    EXPECT_FALSE(showsText(content(offer), "Download Advanced Visual Tagging"));
    EXPECT_TRUE(showsText(content(offer), "llama-server is missing"));
    qInstallMessageHandler(chainedHandler);
    EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join("\n").toStdString();
}

} // namespace

// Every tab at every width from the window's narrowest to 2560 pixels, in
// both appearances: no control is drawn over another and each shows whole.
TEST_F(SettingsWindowQmlTest, NoControlIsDrawnOverAnotherOnAnyTabAtAnyWidth)
{
    newTag("Logo")->setCreatedAt(clock.now());
    save();
    const QPalette before = QGuiApplication::palette();
    SettingsWindowModel model(environment());
    auto window = load(model);
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window::Appearance* appearance = window::Appearance::of(engine);
    ASSERT_TRUE(appearance);
    const int narrowest = window->minimumWidth();
    // The loop below starts at this width; a window without a minimum would begin at 0, where no
    // layout can hold.
    ASSERT_GT(narrowest, 0);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        appearance->setDark(dark);
        QGuiApplication::setPalette(window::Appearance::controlsPalette(dark));
        for (const char* tab : {"general", "data", "tags", "browserExtension", "ai", "capture", "dev"}) {
            SCOPED_TRACE(tab);
            defaults->setValue("settingsTab", QString::fromLatin1(tab));
            // Controls are measured only after the fade, when the new tab has taken the place of
            // the old one.
            QTest::qWait(300); // the tab's fade
            int failures = 0;
            // Steps of 40 pixels, so from 590 the last width would be 2550. A tab is left after
            // three bad widths, which keeps one broken layout from filling the log.
            for (int width = narrowest; width <= 2560 && failures < 3; width += 40) {
                window->resize(width, window->height());
                QCoreApplication::processEvents();
                // The picture itself is not used: rendering a frame makes pending layout work
                // happen, so the positions read next fit the new width.
                window->grabWindow();
                const auto controls = kovi::test::shownControls(window->contentItem());
                const QStringList over = kovi::test::overlapping(controls);
                // Each control has to lie completely within the window's own area, measured from
                // its top left corner at the current size.
                const QStringList cut = kovi::test::notWhole(controls, QRectF(0, 0, window->width(), window->height()));
                EXPECT_TRUE(over.isEmpty()) << width << " px:\n" << qPrintable(over.join(QLatin1Char('\n')));
                EXPECT_TRUE(cut.isEmpty()) << width << " px:\n" << qPrintable(cut.join(QLatin1Char('\n')));
                // A width with both overlapping and cut-off controls counts as one failure.
                failures += over.isEmpty() && cut.isEmpty() ? 0 : 1;
            }
        }
    }
    QGuiApplication::setPalette(before);
    qInstallMessageHandler(chainedHandler);
    EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join("\n").toStdString();
}
