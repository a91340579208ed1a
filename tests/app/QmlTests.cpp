// The windows load from QML and show the root view the settings ask for.
#include "Fakes.h"
#include "app/AppScene.h"
#include "app/BrimvaleApp.h"
#include "app/FirstRunScene.h"
#include "firstrun/ExtensionSetup.h"
#include "firstrun/SetupProgress.h"
#include "integration/OpenRequest.h"
#include "platform/Events.h"
#include "app/WindowFrame.h"
#include "app/WindowShell.h"
#include "firstrun/ReleaseNotes.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "support/QmlTree.h"
#include "support/QmlWarnings.h"
#include "support/TempRoot.h"
#include "window/GifAnimationView.h"
#include "window/OnScreen.h"

#include <QCoreApplication>
#include <algorithm>
#include <functional>
#include <QDeadlineTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlIncubator>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

using kovi::test::findType;
using kovi::test::findObject;
using kovi::test::findItem;

using namespace kovi;
using namespace kovi::app;
using namespace kovi::app::test;

namespace {
// Whether an item of this QML type is shown (visible and not faded out).
bool shows(QQuickItem* item, const char* typePrefix)
{
    if (QByteArray(item->metaObject()->className()).startsWith(typePrefix))
        return item->isVisible();
    for (QQuickItem* child : item->childItems()) {
        if (child->isVisible() && child->opacity() > 0 && shows(child, typePrefix))
            return true;
    }
    return false;
}
// The application structure and the first run's scene over fake services,
// made as the application makes them; the shell, its engine and the
// settings are the test's. Handing them to the shell is the test's too.
struct AppParts {
    AppParts(QQmlEngine& engine, WindowShell& shell, Defaults& defaults, const kovi::test::TempRoot& temp,
             const QString& version = QStringLiteral("1.0"))
        : app(services.roles(), openRequest, defaults, clock, shell, clipboard, {version, "", ""}),
          firstRun({defaults, events, clock,
                    [this](const QString& tab) {
                        app.setSettingsTab(tab);
                        app.openSettings();
                    },
                    shell, version, "", temp.file("tips.json"), [] { return 0; },
                    [this] { return openRequest.takeWhatsNewRequest(); }}),
          scene({firstRun})
    {
        services.root = temp.path();
        firstRun.expose(engine);
        firstRun.offerModelChoice(nullptr);
    }

    FakeServices services;
    FakeClipboard clipboard;
    ManualClock clock;
    Events events;
    integration::OpenRequest openRequest{events};
    BrimvaleApp app;
    FirstRunScene firstRun;
    AppScene scene;
};
} // namespace

TEST(Windows, LibraryWindowShowsOnboardingThenTheLibrary)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    kovi::test::TempRoot temp;
    auto defaults = Defaults::inMemory();
    QQmlEngine engine;
    WindowShell shell(engine, nullptr);
    shell.setDefaults(defaults.get());
    storeWindowFrame(*defaults, QRect(40, 30, 720, 520)); // as the last launch left it
    AppParts parts(engine, shell, *defaults, temp);
    BrimvaleApp& app = parts.app;
    FirstRunScene& firstRun = parts.firstRun;
    shell.setApp(&app);
    shell.setScene(&parts.scene);

    ASSERT_TRUE(shell.showMainWindow());
    QQuickWindow* window = shell.mainWindow();
    EXPECT_EQ(window->title(), "Kovi");
    EXPECT_EQ(window->geometry(), QRect(40, 30, 720, 520)) << "the place and size of the last launch";
    EXPECT_TRUE(shell.hasVisibleMainWindow());
    // The first run is made while the window's first frame is drawn.
    QDeadlineTimer made(5000);
    while (!shows(window->contentItem(), "OnboardingView") && !made.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(shows(window->contentItem(), "OnboardingView"));
    EXPECT_FALSE(shows(window->contentItem(), "ContentView"));

    app.finishOnboarding();
    // The fade takes 0.45 s; wait for it to finish (bounded).
    QDeadlineTimer deadline(5000);
    while (shows(window->contentItem(), "OnboardingView") && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(shows(window->contentItem(), "ContentView"));
    EXPECT_FALSE(shows(window->contentItem(), "OnboardingView"));
    // The open set-up's checklist is the footer of the 240-wide sidebar.
    auto* checklist = findItem(window->contentItem(), "setupChecklistCard");
    ASSERT_NE(checklist, nullptr);
    EXPECT_TRUE(checklist->isVisible());
    const QPointF corner = checklist->mapToScene({0, 0});
    EXPECT_LT(corner.x() + checklist->width(), 241);
    EXPECT_GT(corner.y(), window->height() / 2.0);
    EXPECT_LE(corner.y() + checklist->height(), window->height());
    // A build without the extension's store page does not require its step.
    EXPECT_EQ(firstRun.progress().stepCount(), firstrun::ExtensionSetup::configuredStoreURL().isValid() ? 3 : 2);

    // Closing hides the window; reopening shows the same one again.
    window->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(shell.hasVisibleMainWindow());
    shell.reopen();
    EXPECT_TRUE(shell.hasVisibleMainWindow());

    // The settings window needs its model (the settings tests load it).
    shell.showSettings();
    EXPECT_EQ(shell.settingsWindow(), nullptr);
    // As the application does: the windows go before the models they show,
    // and the window's frame is kept for the next launch.
    window->setGeometry(QRect(60, 50, 640, 480));
    shell.destroyWindows();
    EXPECT_EQ(storedWindowFrame(*defaults, {QRect(0, 0, 800, 600)}), QRect(60, 50, 640, 480));
}

// At launch the window is shown before the application and its services
// exist: its first frame holds the window and its menus, and the first run
// comes once the services are handed over, without a QML warning.
TEST(Windows, TheLibraryWindowShowsItsFirstFrameBeforeTheServicesAndTheirViewsAfter)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    kovi::test::CollectedQmlWarnings warnings;
    kovi::test::TempRoot temp;
    auto defaults = Defaults::inMemory();
    QQmlEngine engine;
    WindowShell shell(engine, nullptr);
    shell.setDefaults(defaults.get());

    ASSERT_TRUE(shell.showBeforeServices());
    QQuickWindow* window = shell.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->property("firstFrameSynced").toBool()) << "returned before its first frame was drawn";
    EXPECT_NE(window->property("menuBar").value<QObject*>(), nullptr);
    EXPECT_EQ(findType(window->contentItem(), "RootView"), nullptr) << "made without the services";

    AppParts parts(engine, shell, *defaults, temp);
    shell.setApp(&parts.app);
    EXPECT_EQ(findType(window->contentItem(), "RootView"), nullptr) << "made before it has the scene";
    shell.setScene(&parts.scene);
    QDeadlineTimer made(5000);
    while (!shows(window->contentItem(), "OnboardingView") && !made.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(shows(window->contentItem(), "OnboardingView"));
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(u'\n'));
    shell.destroyWindows();
}

TEST(WindowFrame, OnlyAFrameThatStillFitsAScreenIsGivenBack)
{
    auto defaults = Defaults::inMemory();
    const QList<QRect> screens{QRect(0, 0, 1920, 1080)};
    EXPECT_FALSE(storedWindowFrame(*defaults, screens)) << "nothing stored";
    const struct {
        QRect frame;
        bool given;
    } cases[] = {
        {QRect(100, 80, 1200, 800), true},
        {QRect(1500, 700, 1200, 800), false}, // mostly off the screen (a monitor gone)
        {QRect(100, 80, 300, 200), false},    // too small to be a library window
        {QRect(-200, 0, 1200, 800), true},    // partly off, mostly on
    };
    for (const auto& c : cases) {
        storeWindowFrame(*defaults, c.frame);
        EXPECT_EQ(storedWindowFrame(*defaults, screens).has_value(), c.given) << c.frame.x() << "," << c.frame.y();
    }
    defaults->setValue(storedName(SettingsKey::LibraryWindowFrame), QStringLiteral("garbage"));
    EXPECT_FALSE(storedWindowFrame(*defaults, screens));
}

namespace {
// Shows the library window as the application does for a person who has
// been through the first run (over fake services), hands it to check, and
// destroys it as the application does.
void withOnboardedLibraryWindow(const std::function<void(WindowShell&, QQuickWindow*)>& check,
                                const QString& version = QStringLiteral("1.0"))
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    kovi::test::TempRoot temp;
    auto defaults = Defaults::inMemory();
    defaults->setValue(SettingsKey::HasOnboarded, true);
    QQmlEngine engine;
    WindowShell shell(engine, nullptr);
    AppParts parts(engine, shell, *defaults, temp, version);
    shell.setApp(&parts.app);
    shell.setScene(&parts.scene);

    ASSERT_TRUE(shell.showMainWindow());
    QQuickWindow* window = shell.mainWindow();
    check(shell, window);
    shell.destroyWindows();
}
} // namespace

// The first frame shows the window alone, and the library is made while
// that frame is drawn; the clip detail, the previewer and the hover player
// (and the media modules they load), the sheets and the updater's alert, and
// the services handed to afterFirstFrame() come after it, and then all of
// them do.
TEST(Windows, TheLibraryWindowMakesWhatItDoesNotShowAfterItsFirstFrame)
{
    withOnboardedLibraryWindow([](WindowShell& shell, QQuickWindow* window) {
        QQuickItem* content = window->contentItem();
        EXPECT_FALSE(shows(content, "ContentView")) << "made with the window, before its first frame";
        const char* deferred[] = {"ClipDetailView", "QuickLook", "HoverVideoPlayer"};
        // Popups, not in the visual tree until they open.
        const char* deferredSheets[] = {"ExtensionSetupSheet", "AIModelSetupSheet", "VisualModelOfferSheet",
                                        "FeatureExplainerModal", "UpdateAlert"};
        // What there is when the first frame has been shown.
        bool launched = false;
        bool libraryMade = false;
        QStringList madeBeforeFirstFrame;
        shell.afterFirstFrame([&] {
            launched = true;
            libraryMade = shows(content, "ContentView");
            for (const char* type : deferred)
                if (findType(content, type))
                    madeBeforeFirstFrame << type;
            for (const char* type : deferredSheets)
                if (findObject(window, type))
                    madeBeforeFirstFrame << type;
        });
        EXPECT_FALSE(window->property("firstFrameShown").toBool());
        EXPECT_FALSE(launched);

        const auto allMade = [&] {
            return std::all_of(std::begin(deferred), std::end(deferred),
                               [&](const char* type) { return findType(content, type) != nullptr; })
                   && std::all_of(std::begin(deferredSheets), std::end(deferredSheets),
                                  [&](const char* type) { return findObject(window, type) != nullptr; });
        };
        QDeadlineTimer deadline(10000);
        while (!(launched && allMade()) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(window->property("firstFrameShown").toBool());
        EXPECT_TRUE(launched);
        EXPECT_TRUE(libraryMade) << "the library is made while the first frame is drawn";
        EXPECT_TRUE(madeBeforeFirstFrame.isEmpty()) << qPrintable(madeBeforeFirstFrame.join(u", "));
        for (const char* type : deferred)
            EXPECT_NE(findType(content, type), nullptr) << type << " never made";
        for (const char* type : deferredSheets)
            EXPECT_NE(findObject(window, type), nullptr) << type << " never made";
        // Work handed over once the frame was shown runs at once.
        bool later = false;
        shell.afterFirstFrame([&later] { later = true; });
        EXPECT_TRUE(later);

        // What the window makes asynchronously is made between frames: an
        // engine without an incubation controller would make it at once.
        QQmlComponent component(qmlEngine(window));
        component.setData("import QtQuick\nItem {}", QUrl());
        QQmlIncubator incubator(QQmlIncubator::Asynchronous);
        component.create(incubator);
        EXPECT_TRUE(incubator.isLoading());
        QDeadlineTimer made(5000);
        while (!incubator.isReady() && !made.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(incubator.isReady());
        delete incubator.object();
    });
}

// Release notes the person has not seen come with the library, although the
// other sheets are made after the window's first frame.
TEST(Windows, WhatsNewDueAtLaunchComesWithTheLibrary)
{
    withOnboardedLibraryWindow([](WindowShell& shell, QQuickWindow* window) {
        auto* scene = window->property("scene").value<AppScene*>();
        ASSERT_NE(scene, nullptr);
        QObject* sheet = scene->whatsNew();
        ASSERT_NE(sheet, nullptr);
        bool checked = false;
        shell.afterFirstFrame([&] {
            checked = true;
            EXPECT_TRUE(sheet->property("open").toBool()) << "a person who has seen no release notes is shown them";
            QObject* popup = findObject(window, "WhatsNewSheetPopup");
            ASSERT_NE(popup, nullptr) << "made with the library";
            EXPECT_TRUE(popup->property("visible").toBool());
            EXPECT_EQ(findObject(window, "ExtensionSetupSheet"), nullptr);
        });
        QDeadlineTimer deadline(10000);
        while (!checked && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(checked) << "the first frame was never shown";
    }, firstrun::currentVersion());
}

namespace {
// What moves by itself below the window while it is not on screen: running
// busy indicators, looping animations and turning GIFs of hidden items.
QStringList movingUnseen(QQuickWindow& window)
{
    QSet<QObject*> all;
    QList<QObject*> pending{window.contentItem()};
    while (!pending.isEmpty()) {
        QObject* object = pending.takeLast();
        if (all.contains(object))
            continue;
        all.insert(object);
        pending += object->children();
        if (auto* item = qobject_cast<QQuickItem*>(object))
            for (QQuickItem* child : item->childItems())
                pending.append(child);
    }
    const auto owner = [](QObject* object) {
        while (object && !qobject_cast<QQuickItem*>(object))
            object = object->parent();
        return qobject_cast<QQuickItem*>(object);
    };
    QStringList out;
    for (QObject* object : all) {
        bool moving = false;
        if (object->inherits("QQuickBusyIndicator"))
            moving = object->property("running").toBool();
        else if (object->inherits("QQuickAbstractAnimation"))
            moving = object->property("running").toBool() && object->property("loops").toInt() < 0;
        else if (auto* gif = qobject_cast<window::GifAnimationView*>(object))
            moving = gif->animating();
        QQuickItem* item = owner(object);
        if (moving && !window::OnScreen::isShown(item))
            out << QStringLiteral("%1 in %2").arg(object->metaObject()->className(),
                                                   item ? item->metaObject()->className() : "nothing");
    }
    return out;
}
} // namespace

// An untouched window draws no frames for things no one sees: the clip
// detail and its Same Look sheet are made hidden after the first frame, and
// their busy indicators (and every spinner, shimmer or GIF in the window)
// stand still until they are shown.
TEST(Windows, NothingHiddenInTheLibraryWindowMoves)
{
    withOnboardedLibraryWindow([](WindowShell& shell, QQuickWindow* window) {
        QQuickItem* content = window->contentItem();
        QDeadlineTimer deadline(10000);
        // Until they are made and done: an item still being made has not had its bindings yet.
        while (!(findType(content, "MediaPane") && findType(content, "QuickLook")
                 && window->incubationController()->incubatingObjectCount() == 0)
               && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_NE(findType(content, "MediaPane"), nullptr) << "the clip detail was never made";
        ASSERT_FALSE(window::OnScreen::isShown(findType(content, "MediaPane")));
        QCoreApplication::processEvents();
        EXPECT_TRUE(movingUnseen(*window).isEmpty()) << qPrintable(movingUnseen(*window).join(u", "));

        // Nor does anything in a minimised window.
        window->showMinimized();
        QCoreApplication::processEvents();
        EXPECT_TRUE(movingUnseen(*window).isEmpty()) << qPrintable(movingUnseen(*window).join(u", "));
    });
}

// A menu of the menu bar opened with a click and closed (with Esc, by a click
// outside it, or from code) leaves no title of the bar highlighted.
TEST(Windows, AMenuTitleIsNotHighlightedOnceItsMenuClosed)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    kovi::test::CollectedQmlWarnings warnings;
    auto defaults = Defaults::inMemory();
    QQmlEngine engine;
    WindowShell shell(engine, nullptr);
    shell.setDefaults(defaults.get());
    ASSERT_TRUE(shell.showBeforeServices());
    QQuickWindow* window = shell.mainWindow();
    ASSERT_NE(window, nullptr);
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* bar = window->property("menuBar").value<QQuickItem*>();
    ASSERT_NE(bar, nullptr);
    QList<QQuickItem*> titles;
    for (QQuickItem* item : kovi::test::findAll(bar, ""))
        if (item->inherits("QQuickMenuBarItem"))
            titles << item;
    ASSERT_GE(titles.size(), 2);
    const struct {
        const char* how;
        std::function<void(QObject* menu)> close;
        bool fromKeyboard = false;
    } ways[] = {
        {"Esc, opened with its mnemonic", [&](QObject*) { QTest::keyClick(window, Qt::Key_Escape); }, true},
        {"Esc", [&](QObject*) { QTest::keyClick(window, Qt::Key_Escape); }},
        {"a click outside it",
         [&](QObject*) {
             const QPoint outside(window->width() / 2, window->height() - 20);
             QTest::mouseMove(window, outside);
             QTest::mouseClick(window, Qt::LeftButton, {}, outside);
         }},
        {"from code", [&](QObject* menu) { QMetaObject::invokeMethod(menu, "close"); }},
        {"its title clicked again, the pointer then leaving",
         [&](QObject*) {
             QQuickItem* title = titles[1];
             QTest::mouseClick(window, Qt::LeftButton, {}, title->mapToScene(QPointF(title->width() / 2, title->height() / 2)).toPoint());
             QTest::mouseMove(window, QPoint(window->width() / 2, window->height() / 2));
         }},
        {"an item chosen",
         [&](QObject* menu) {
             QQuickItem* item = nullptr;
             QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, 0));
             ASSERT_NE(item, nullptr);
             const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
             QTest::mouseMove(window, at); // the pointer goes down the menu to the item
             QTest::mouseClick(window, Qt::LeftButton, {}, at);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        QQuickItem* title = titles[1];
        auto* menu = title->property("menu").value<QObject*>();
        ASSERT_NE(menu, nullptr);
        const QRect titleRect = title->mapRectToScene(QRectF(0, 0, title->width(), title->height())).toAlignedRect();
        const QImage idle = window->grabWindow().copy(titleRect);
        if (way.fromKeyboard)
            QTest::keyClick(window, Qt::Key_C, Qt::AltModifier);
        else
            QTest::mouseClick(window, Qt::LeftButton, {}, title->mapToScene(QPointF(title->width() / 2, title->height() / 2)).toPoint());
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 5000));
        EXPECT_TRUE(title->property("highlighted").toBool()) << "the open menu's title is highlighted";
        way.close(menu);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 5000));
        QCoreApplication::processEvents(); // (the pointer is off the bar, where the menu was or below)
        for (QQuickItem* t : titles)
            EXPECT_FALSE(t->property("highlighted").toBool()) << t->property("text").toString().toStdString();
        // As drawn: the title looks as it did before its menu opened.
        EXPECT_TRUE(window->grabWindow().copy(titleRect) == idle) << "the title is drawn as before";
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(u'\n'));
    shell.destroyWindows();
}
