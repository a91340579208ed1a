// The detail in the library window as the application shows it, over a real
// store: its keys act at once after any sheet, popup or other window that
// took the keyboard has gone, without a click to get them back.
#include "DetailFixture.h"
#include "collections/CollectionSheet.h"
#include "support/QmlWarnings.h"
#include "window/CollectionPane.h"
#include "window/DetailNavigator.h"
#include "window/LibraryWindowModel.h"
#include "window/WindowServices.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>

namespace kovi::detail::test {
namespace {

// The cards' pictures: plain grey, as the image store is not part of this test.
class GreyPictures final : public QQuickImageProvider {
public:
    // The Image type makes the engine ask for pictures through requestImage; the other types go to
    // requestPixmap or requestTexture.
    GreyPictures() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString&, QSize* size, const QSize&) override
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::gray);
        *size = image.size();
        return image;
    }
};

// The first object of this QML type under root, through object and visual
// children (a popup is an object child only), or null.
QObject* findObject(QObject* root, const char* typePrefix)
{
    // The list is a queue, taken from the front and filled at the back, so a match near the root
    // is found before a deeper one.
    QList<QObject*> pending{root};
    QSet<QObject*> seen;
    while (!pending.isEmpty()) {
        QObject* object = pending.takeFirst();
        // An item is often both an object child and a visual child of the same parent and so is
        // queued twice; the set lets the second turn pass.
        if (seen.contains(object))
            continue;
        seen.insert(object);
        // The engine adds a suffix to the class name of a type written in QML, as in
        // ClipDetailView_QMLTYPE_12, so only the start is compared. A longer type name with the
        // same start would match too.
        if (QByteArray(object->metaObject()->className()).startsWith(typePrefix))
            return object;
        pending += object->children();
        if (auto* item = qobject_cast<QQuickItem*>(object))
            for (QQuickItem* child : item->childItems())
                pending.append(child);
    }
    return nullptr;
}

// Puts six saved clips and the window services on top of the base fixture. The services work on
// the fixture's own store, clock, defaults and folder, so they are made after the base set-up and
// dropped before its teardown.
class DetailKeyboard : public DetailTest {
protected:
    void SetUp() override
    {
        DetailTest::SetUp();
        for (int i = 0; i < 6; ++i)
            clips << newClip(QStringLiteral("Clip %1").arg(i));
        save();
        window::WindowServices::Parts parts;
        parts.store = &controller->container();
        parts.clock = &clock;
        parts.defaults = defaults.get();
        parts.storageRoot = root.path();
        windowServices = std::make_unique<window::WindowServices>(std::move(parts));
    }
    void TearDown() override
    {
        // The services were given pointers to the fixture's state, so they go before the base
        // class starts to take that down.
        windowServices.reset();
        DetailTest::TearDown();
    }

    std::unique_ptr<window::WindowServices> windowServices;
    // Plain pointers, so the list deletes nothing; the clip at index i has the title "Clip i".
    QList<store::Clip*> clips;
};

// The library view with the detail made into it, as the window's content makes it.
constexpr const char* kHarness = R"(
import QtQuick
import Kovi.Window
LibraryView {
    id: library
    property var detailServices: null
    detailComponent: Component {
        Loader {
            Component.onCompleted: setSource("qrc:/qt/qml/Kovi/Detail/qml/ClipDetailView.qml",
                                             { window: library.model, services: library.detailServices })
        }
    }
})";

// A menu over the window, as the menu bar's and the toolbar's are.
QObject* makeMenu(QQuickWindow& window)
{
    // The menu shares the engine of the window's first item, so the view must already be in the
    // window; with no child item, first() has nothing to return.
    QQmlComponent component(qmlEngine(window.contentItem()->childItems().first()));
    component.setData("import QtQuick.Controls\nMenu { MenuItem { text: \"Item\" } }", QUrl());
    // The caller owns the result, which is null if the QML text fails to build. The parent set
    // below is only the item the popup is shown over, which it needs to find its window.
    QObject* menu = component.create();
    if (menu)
        menu->setProperty("parent", QVariant::fromValue(window.contentItem()));
    return menu;
}

bool waitFor(const std::function<bool()>& condition)
{
    // Events keep running between the checks. The condition is called again and again, for up to
    // ten seconds, so whatever it does besides testing is repeated too.
    return QTest::qWaitFor(condition, 10000);
}

} // namespace

TEST_F(DetailKeyboard, TheDetailsKeysActAgainOnceASheetPopupOrWindowHasGone)
{
    // The graphics API can only be chosen before the first Qt Quick window is made.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Lives outside the block below, so it outlasts the engine and the window and can still be
    // read once they are gone.
    kovi::test::CollectedQmlWarnings warnings;
    {
        // Locals are destroyed in reverse order: the window, then the view, then the component,
        // and the engine last, after everything that runs on it.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The engine takes ownership of the provider.
        engine.addImageProvider(QStringLiteral("kovi-clip"), new GreyPictures);
        QQmlComponent component(&engine);
        component.setData(kHarness, QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Detail/keyboard-harness.qml")));
        // Initial properties are set before the view completes, so the Loader's onCompleted
        // already finds detailServices. In this block root means the view and hides the fixture's
        // member used in SetUp.
        std::unique_ptr<QObject> root(component.createWithInitialProperties(
            {{QStringLiteral("services"), QVariant::fromValue<QObject*>(windowServices.get())},
             {QStringLiteral("detailServices"), QVariant::fromValue<QObject*>(services.get())}}));
        ASSERT_TRUE(root) << qPrintable(component.errorString());
        QQuickWindow window;
        auto* item = qobject_cast<QQuickItem*>(root.get());
        window.resize(1200, 800);
        // This sets the visual parent only; the unique_ptr still owns the view.
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(1200, 800));
        window.show();
        window.requestActivate();
        // No item has active focus in a window that is not active, so every focus check below
        // depends on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        auto* win = root->property("model").value<window::LibraryWindowModel*>();
        ASSERT_TRUE(win);
        // The cases look their popups up once, without waiting, so the sheets named here must
        // exist before the first case runs.
        ASSERT_TRUE(waitFor([&] {
            clock.advance(0);
            return findObject(window.contentItem(), "ClipDetailView") && findObject(&window, "CollectionSheetView")
                   && findObject(window.contentItem(), "PromptSheet");
        }));
        auto* detailView = qobject_cast<QQuickItem*>(findObject(window.contentItem(), "ClipDetailView"));
        window::DetailChrome& chrome = *win->navigator()->detailChrome();

        // With six clips in creation order or its reverse, the one at index 3 has a neighbour on
        // both sides, so Right and Left can both move.
        win->navigator()->openDetail(uriOf(clips[3]));
        ASSERT_TRUE(waitFor([&] { return detailView->hasActiveFocus(); })) << "the open detail has the keyboard";
        // Right then Left: the next clip and back, through the keys alone.
        auto keysAct = [&](const char* after) {
            // The clip on show is kept so that Left must bring back that very clip, which also
            // leaves the next case the same starting point. Nothing clicks or sets focus before
            // the keys, so a focus that was not given back shows up as a clip that does not
            // change.
            const QString shown = chrome.currentClipID();
            QTest::keyClick(&window, Qt::Key_Right);
            const bool moved = waitFor([&] { return chrome.currentClipID() != shown; });
            EXPECT_TRUE(moved) << "the keys do nothing after " << after;
            QTest::keyClick(&window, Qt::Key_Left);
            EXPECT_TRUE(waitFor([&] { return chrome.currentClipID() == shown; })) << after;
        };
        keysAct("opening");

        // Each way something takes the keyboard from the detail and gives it back.
        auto popup = [&](const char* type) {
            // A missing type is reported here but null is still returned, so callers have to check
            // it.
            QObject* found = findObject(&window, type);
            EXPECT_TRUE(found) << type;
            return found;
        };
        auto openAndClosePopup = [&](const char* type) {
            QObject* p = popup(type);
            if (!p)
                return;
            QMetaObject::invokeMethod(p, "open");
            // A popup's opened turns true only after its enter transition, and visible turns false
            // only after its exit transition. Waiting for both means the keys are tried when the
            // popup has fully gone.
            EXPECT_TRUE(waitFor([&] { return p->property("opened").toBool(); })) << type;
            QMetaObject::invokeMethod(p, "close");
            EXPECT_TRUE(waitFor([&] { return !p->property("visible").toBool(); })) << type;
        };
        collections::CollectionSheet* sheet = win->collections()->collectionSheet();
        const struct {
            const char* what;
            std::function<void()> run;
        } cases[] = {
            {"the collection sheet, cancelled",
             [&] {
                 QObject* view = popup("CollectionSheetView");
                 sheet->openFiling({chrome.currentClipID()}, QStringLiteral("detail"));
                 // With a null view the condition stays false, so the case fails after the time
                 // limit instead of crashing.
                 EXPECT_TRUE(waitFor([&] { return view && view->property("opened").toBool(); }));
                 sheet->cancel();
                 EXPECT_TRUE(waitFor([&] { return view && !view->property("visible").toBool(); }));
             }},
            {"the collection sheet, closed with Esc",
             [&] {
                 QObject* view = popup("CollectionSheetView");
                 sheet->openFiling({chrome.currentClipID()}, QStringLiteral("detail"));
                 EXPECT_TRUE(waitFor([&] { return view && view->property("opened").toBool(); }));
                 // Esc goes to the window, not to the sheet, so the focus decides who gets it. The
                 // detail closes on Esc as well, hence the check that a clip is still open.
                 QTest::keyClick(&window, Qt::Key_Escape);
                 EXPECT_TRUE(waitFor([&] { return view && !view->property("visible").toBool(); }));
                 EXPECT_TRUE(win->navigator()->clipOpen()) << "Esc closed the sheet, not the detail";
             }},
            {"the collection sheet, a new collection saved with Return",
             [&] {
                 QObject* view = popup("CollectionSheetView");
                 sheet->openFiling({chrome.currentClipID()}, QStringLiteral("detail"));
                 EXPECT_TRUE(waitFor([&] { return view && view->property("opened").toBool(); }));
                 // Looping over a byte array leaves out the closing zero, which a loop over a
                 // plain string literal would send as a key.
                 for (char c : QByteArrayLiteral("Moods"))
                     QTest::keyClick(&window, c);
                 EXPECT_EQ(sheet->title(), QStringLiteral("Moods")) << "typed into the sheet's name";
                 QTest::keyClick(&window, Qt::Key_Return);
                 EXPECT_TRUE(waitFor([&] { return view && !view->property("visible").toBool(); }));
             }},
            {"a menu of the window's",
             [&] {
                 // The menu is deleted when this case returns, so the keys are then tried with it
                 // closed and destroyed.
                 std::unique_ptr<QObject> menu(makeMenu(window));
                 QMetaObject::invokeMethod(menu.get(), "open");
                 EXPECT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
                 // Without this the case could pass with a menu that never took the keyboard at
                 // all.
                 EXPECT_FALSE(detailView->hasActiveFocus()) << "the menu has the keyboard";
                 QTest::keyClick(&window, Qt::Key_Escape);
                 EXPECT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }));
             }},
            {"the image prompt sheet", [&] { openAndClosePopup("PromptSheet"); }},
            {"the Same Look sheet", [&] { openAndClosePopup("SameLookSheet"); }},
            {"an explainer", [&] { openAndClosePopup("FeatureExplainerModal"); }},
            {"another window (a file dialog)",
             [&] {
                 QQuickWindow dialog;
                 dialog.resize(300, 200);
                 dialog.show();
                 dialog.requestActivate();
                 EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
                 dialog.close();
                 window.requestActivate(); // as the window manager does
                 EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
             }},
        };
        for (const auto& c : cases) {
            // The cases share one window and run in order. Their checks are EXPECTs, so a failed
            // case does not stop the later ones.
            c.run();
            keysAct(c.what);
        }
        win->navigator()->closeDetail();
        clock.advance(1500);
    }
    // Read after the block has ended, so warnings given while the view and engine were destroyed
    // count as well.
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

} // namespace kovi::detail::test
