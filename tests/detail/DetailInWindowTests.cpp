// The detail in the library window as the application shows it, over a real
// store: its keys act at once after any sheet, popup or other window that
// took the keyboard has gone, without a click to get them back, and its
// position follows clips saved or deleted while it is open; a note's text
// stays where it is when its flight lands on the detail or back on its card;
// every text of the detail, its sheets and the collection sheets reads in
// both appearances.
#include "DetailFixture.h"
#include "collections/CollectionSheet.h"
#include "window/CardActionsModel.h"
#include "window/WindowSelection.h"
#include "support/ControlLayout.h"
#include "support/QmlTree.h"
#include "support/QmlWarnings.h"
#include "support/SteppedAnimations.h"
#include "support/TextContrast.h"
#include "window/Appearance.h"
#include "window/CollectionPane.h"
#include "window/DetailChrome.h"
#include "window/DetailNavigator.h"
#include "window/LibraryWindowModel.h"
#include "window/WindowServices.h"

#include <QGuiApplication>
#include <QMediaPlayer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <functional>

using kovi::test::GreyPictures;
using kovi::test::findObject;

namespace kovi::detail::test {
namespace {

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

// The library view with its detail in a window of its own, active for key
// presses; destroyed window first, engine last.
struct ShownDetail {
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    QQuickWindow window;
    window::LibraryWindowModel* model = nullptr;
};

class DetailInWindow : public DetailTest {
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
        windowServices.reset();
        DetailTest::TearDown();
    }

    // Shows the view and waits until its detail and sheets are made.
    void show(ShownDetail& shown)
    {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        shown.engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        shown.engine.addImageProvider(QStringLiteral("kovi-clip"), new GreyPictures);
        QQmlComponent component(&shown.engine);
        component.setData(kHarness, QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Detail/detail-harness.qml")));
        shown.root.reset(component.createWithInitialProperties(
            {{QStringLiteral("services"), QVariant::fromValue<QObject*>(windowServices.get())},
             {QStringLiteral("detailServices"), QVariant::fromValue<QObject*>(services.get())}}));
        ASSERT_TRUE(shown.root) << qPrintable(component.errorString());
        auto* item = qobject_cast<QQuickItem*>(shown.root.get());
        shown.window.resize(1200, 800);
        item->setParentItem(shown.window.contentItem());
        item->setSize(QSizeF(1200, 800));
        shown.window.show();
        shown.window.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
        shown.model = shown.root->property("model").value<window::LibraryWindowModel*>();
        ASSERT_TRUE(shown.model);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            clock.advance(0);
            return findObject(shown.window.contentItem(), "ClipDetailView")
                   && findObject(&shown.window, "CollectionSheetView")
                   && findObject(shown.window.contentItem(), "PromptSheet");
        }, 10000));
    }

    // A video clip whose file is a real two-second video in the storage
    // root, light all over (the hardest backdrop for the controls' white
    // texts) and of the test pictures' shape, so that it fills its frame.
    // A saved note titled "Groceries" with the given text.
    store::Clip* newNote(const QString& text)
    {
        store::Clip* note = newClip(QStringLiteral("Groceries"));
        note->setKind(store::ClipKind::Note);
        note->setNote(text);
        save();
        return note;
    }

    store::Clip* newVideo()
    {
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      "color=c=0xf2f2f2:s=320x240:r=25:d=2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                      "yuv420p", root.file(QStringLiteral("light.mp4"))});
        const bool made = ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit
                          && ffmpeg.exitCode() == 0;
        EXPECT_TRUE(made) << ffmpeg.readAll().toStdString();
        store::Clip* video = newClip(QStringLiteral("Light"));
        video->setKind(store::ClipKind::Video);
        video->setVideoFileName(QStringLiteral("light.mp4"));
        save();
        return video;
    }

    // The controls bar of the video the detail shows, drawn in full once the
    // player has read the video and been paused half way at half volume (a
    // paused video keeps its controls shown, and each slider shows a filled
    // and an unfilled part); null if it never is. `step` lets the view's
    // animations and events run a while.
    static QQuickItem* shownVideoControls(ShownDetail& shown, const std::function<void()>& step)
    {
        auto* bar = qobject_cast<QQuickItem*>(findObject(shown.window.contentItem(), "VideoControlsBar"));
        QObject* player = bar ? bar->property("player").value<QObject*>() : nullptr;
        QObject* audio = bar ? bar->property("audio").value<QObject*>() : nullptr;
        const auto until = [&](const std::function<bool()>& done) {
            for (int round = 0; round < 100 && !done(); ++round)
                step();
            return done();
        };
        if (!player || !audio || !until([&] { return player->property("duration").toLongLong() > 0; }))
            return nullptr;
        const qint64 half = player->property("duration").toLongLong() / 2;
        QMetaObject::invokeMethod(player, "pause");
        QMetaObject::invokeMethod(player, "setPosition", Q_ARG(qint64, half));
        audio->setProperty("volume", 0.5);
        const bool drawn = until([&] {
            double opacity = 1;
            return player->property("playbackState").toInt() == QMediaPlayer::PausedState
                   && std::abs(player->property("position").toLongLong() - half) < 100
                   && kovi::test::shown(bar, &opacity) && opacity >= 1 && bar->width() > 0 && bar->height() > 0;
        });
        return drawn ? bar : nullptr;
    }

    std::unique_ptr<window::WindowServices> windowServices;
    QList<store::Clip*> clips;
};


// A menu over the window, as the menu bar's and the toolbar's are.
QObject* makeMenu(QQuickWindow& window)
{
    QQmlComponent component(qmlEngine(window.contentItem()->childItems().first()));
    component.setData("import QtQuick.Controls\nMenu { MenuItem { text: \"Item\" } }", QUrl());
    QObject* menu = component.create();
    if (menu)
        menu->setProperty("parent", QVariant::fromValue(window.contentItem()));
    return menu;
}

bool waitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 10000);
}

// The tops of the first lines of text drawn in the strip of the frame (rows
// with a pixel that stands out from the paper after a row without one).
QList<int> lineTops(const QImage& frame, const QRect& strip, const QColor& paper)
{
    QList<int> tops;
    bool inLine = false;
    const QRect inside = strip.intersected(frame.rect());
    for (int y = inside.top(); y <= inside.bottom() && tops.size() < 3; ++y) {
        bool ink = false;
        for (int x = inside.left(); x <= inside.right() && !ink; ++x)
            ink = window::Appearance::contrast(frame.pixelColor(x, y), paper) >= 3;
        if (ink && !inLine)
            tops << y;
        inLine = ink;
    }
    return tops;
}

} // namespace

TEST_F(DetailInWindow, TheDetailsKeysActAgainOnceASheetPopupOrWindowHasGone)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    kovi::test::CollectedQmlWarnings warnings;
    {
        ShownDetail shown;
        ASSERT_NO_FATAL_FAILURE(show(shown));
        QQuickWindow& window = shown.window;
        window::LibraryWindowModel* win = shown.model;
        auto* detailView = qobject_cast<QQuickItem*>(findObject(window.contentItem(), "ClipDetailView"));
        window::DetailChrome& chrome = *win->navigator()->detailChrome();

        win->navigator()->openDetail(uriOf(clips[3]));
        ASSERT_TRUE(waitFor([&] { return detailView->hasActiveFocus(); })) << "the open detail has the keyboard";
        // Right then Left: the next clip and back, through the keys alone.
        auto keysAct = [&](const char* after) {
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
            QObject* found = findObject(&window, type);
            EXPECT_TRUE(found) << type;
            return found;
        };
        auto openAndClosePopup = [&](const char* type) {
            QObject* p = popup(type);
            if (!p)
                return;
            QMetaObject::invokeMethod(p, "open");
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
                 EXPECT_TRUE(waitFor([&] { return view && view->property("opened").toBool(); }));
                 sheet->cancel();
                 EXPECT_TRUE(waitFor([&] { return view && !view->property("visible").toBool(); }));
             }},
            {"the collection sheet, closed with Esc",
             [&] {
                 QObject* view = popup("CollectionSheetView");
                 sheet->openFiling({chrome.currentClipID()}, QStringLiteral("detail"));
                 EXPECT_TRUE(waitFor([&] { return view && view->property("opened").toBool(); }));
                 QTest::keyClick(&window, Qt::Key_Escape);
                 EXPECT_TRUE(waitFor([&] { return view && !view->property("visible").toBool(); }));
                 EXPECT_TRUE(win->navigator()->clipOpen()) << "Esc closed the sheet, not the detail";
             }},
            {"the collection sheet, a new collection saved with Return",
             [&] {
                 QObject* view = popup("CollectionSheetView");
                 sheet->openFiling({chrome.currentClipID()}, QStringLiteral("detail"));
                 EXPECT_TRUE(waitFor([&] { return view && view->property("opened").toBool(); }));
                 for (char c : QByteArrayLiteral("Moods"))
                     QTest::keyClick(&window, c);
                 EXPECT_EQ(sheet->title(), QStringLiteral("Moods")) << "typed into the sheet's name";
                 QTest::keyClick(&window, Qt::Key_Return);
                 EXPECT_TRUE(waitFor([&] { return view && !view->property("visible").toBool(); }));
             }},
            {"a menu of the window's",
             [&] {
                 std::unique_ptr<QObject> menu(makeMenu(window));
                 QMetaObject::invokeMethod(menu.get(), "open");
                 EXPECT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
                 EXPECT_FALSE(detailView->hasActiveFocus()) << "the menu has the keyboard";
                 QTest::keyClick(&window, Qt::Key_Escape);
                 EXPECT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }));
             }},
            {"the image prompt sheet", [&] { openAndClosePopup("PromptSheet"); }},
            {"the Same Look sheet", [&] { openAndClosePopup("SameLookSheet"); }},
            {"an explainer", [&] { openAndClosePopup("FeatureExplainerModal"); }},
            {"the image prompt's explainer, closed with Esc",
             [&] {
                 QObject* explainer = popup("FeatureExplainerModal");
                 if (!explainer)
                     return;
                 QMetaObject::invokeMethod(explainer, "show", Q_ARG(QVariant, QStringLiteral("getPrompt")));
                 EXPECT_TRUE(waitFor([&] { return explainer->property("opened").toBool(); }));
                 EXPECT_EQ(explainer->property("title").toString(), QStringLiteral("Turn images into prompts"));
                 QTest::keyClick(&window, Qt::Key_Escape);
                 EXPECT_TRUE(waitFor([&] { return !explainer->property("visible").toBool(); }));
                 EXPECT_TRUE(win->navigator()->clipOpen()) << "Esc closed the explainer, not the detail";
                 EXPECT_FALSE(popup("PromptSheet")->property("visible").toBool()) << "Esc does not go on to the prompt";
             }},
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
            c.run();
            keysAct(c.what);
        }
        win->navigator()->closeDetail();
        clock.advance(1500);
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// A clip saved and another deleted while the detail is open: the toolbar's
// "n / total" and the detail's arrows follow at once, not after a reopening.
TEST_F(DetailInWindow, TheCounterAndTheArrowsFollowClipsSavedOrDeletedWhileOpen)
{
    kovi::test::CollectedQmlWarnings warnings;
    {
        ShownDetail shown;
        ASSERT_NO_FATAL_FAILURE(show(shown));
        window::LibraryWindowModel* win = shown.model;
        window::DetailChrome& chrome = *win->navigator()->detailChrome();
        QObject* detail = findObject(&shown.window, "kovi::detail::ClipDetailModel");
        ASSERT_TRUE(detail);
        win->navigator()->openDetail(uriOf(clips[5])); // the newest: first of six
        ASSERT_TRUE(waitFor([&] { return chrome.currentClipID() == uriOf(clips[5]); }));
        EXPECT_EQ(chrome.index(), 1);
        EXPECT_EQ(chrome.total(), 6);
        EXPECT_FALSE(detail->property("hasPrevious").toBool());

        store::Clip* newer = newClip(QStringLiteral("Saved meanwhile"));
        save();
        EXPECT_TRUE(waitFor([&] { return chrome.total() == 7; })) << "still " << chrome.total();
        EXPECT_EQ(chrome.index(), 2);
        EXPECT_TRUE(waitFor([&] { return detail->property("hasPrevious").toBool(); })) << "the arrow to the new clip";
        EXPECT_EQ(detail->property("sequence").toStringList().value(0), uriOf(newer));

        ctx().deleteObject(clips[0]);
        save();
        EXPECT_TRUE(waitFor([&] { return chrome.total() == 6; })) << "still " << chrome.total();
        EXPECT_EQ(chrome.index(), 2);
        win->navigator()->closeDetail();
        clock.advance(1500);
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// A note flown to the detail and back, frame by frame: from the frame the
// flight reaches the detail's paper (or the card) on, the title and the first
// lines stay where they are, within a pixel, as the detail (or the card)
// takes over from the flight.
TEST_F(DetailInWindow, ANotesTextStaysWhereItIsWhenItsFlightLands)
{
    kovi::test::CollectedQmlWarnings warnings;
    store::Clip* note = newNote(QStringLiteral("- [ ] milk\n- [x] **eggs**\nbread and butter"));
    {
        kovi::test::SteppedAnimations animations;
        animations.install();
        ShownDetail shown;
        ASSERT_NO_FATAL_FAILURE(show(shown));
        window::DetailNavigator* navigator = shown.model->navigator();
        QQuickItem* hero = qobject_cast<QQuickItem*>(findObject(shown.window.contentItem(), "HeroOverlay"));
        ASSERT_TRUE(hero);
        const QColor paper = window::Appearance::colors(false).notePaper;
        auto step = [&] {
            clock.advance(0);
            QCoreApplication::processEvents();
            animations.step(16);
        };
        auto stepUntil = [&](const std::function<bool()>& done) {
            for (int frame = 0; frame < 600 && !done(); ++frame)
                step();
            return done();
        };
        auto sceneRect = [&](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
        QQuickItem* card = nullptr;
        ASSERT_TRUE(stepUntil([&] {
            card = nullptr;
            for (QQuickItem* cell : kovi::test::findAll(shown.window.contentItem(), "CardCell"))
                if (cell->property("uri").toString() == uriOf(note) && cell->isVisible())
                    card = cell;
            return card && !lineTops(shown.window.grabWindow(), sceneRect(card).toAlignedRect(), paper).isEmpty();
        }));
        const QRectF cardRect = sceneRect(card);

        // From the frame the flight reaches where it is going, for a few frames
        // after it ended: where the lines of text start, frame by frame.
        auto linesAsItLands = [&](double landed, const QRectF& at) {
            QList<QList<int>> frames;
            // Clear of the rounded corners and of the paper's buttons on the right.
            const QRect strip = at.toAlignedRect().adjusted(20, 4, -int(at.width() * 0.4), -4);
            for (int frame = 0; frame < 600 && frames.size() < 8; ++frame) {
                // (The flight ends on the frame it would reach the end: from its last frames on.)
                if (!hero->isVisible() || std::abs(hero->property("progress").toDouble() - landed) < 0.01)
                    frames << lineTops(shown.window.grabWindow(), strip, paper);
                step();
            }
            return frames;
        };
        const struct {
            const char* way;
            std::function<void()> fly;
            double landed;
            std::function<QRectF()> at;
        } ways[] = {
            {"to the detail", [&] { navigator->openClip(uriOf(note)); }, 1,
             [&] { return hero->parentItem()->mapRectToScene(navigator->heroTo()); }},
            {"back to the card", [&] { navigator->closeDetail(); }, 0, [&] { return cardRect; }},
        };
        for (const auto& w : ways) {
            SCOPED_TRACE(w.way);
            w.fly();
            ASSERT_TRUE(navigator->heroVisible());
            const QRectF at = w.at();
            const QList<QList<int>> frames = linesAsItLands(w.landed, at);
            ASSERT_EQ(frames.size(), 8);
            ASSERT_GE(frames.first().size(), 2) << "the title and a line of the note";
            for (qsizetype i = 1; i < frames.size(); ++i) {
                ASSERT_EQ(frames[i].size(), frames[0].size()) << "frame " << i;
                for (qsizetype line = 0; line < frames[i].size(); ++line)
                    EXPECT_LE(std::abs(frames[i][line] - frames[i - 1][line]), 1)
                        << "line " << line << " from frame " << i - 1 << " to " << i;
            }
        }
        clock.advance(1500);
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// A click on a card and Escape in the detail start their flight on their own
// turn, before anything else is built: the detail is bound to the clip and the
// toolbar switched only once the window has drawn the flight's first frames
// (the test's clock never runs the fallback, so the frames are what show it);
// a second opening before the first was shown shows the second clip.
TEST_F(DetailInWindow, AClickAndEscapeStartTheFlightAtOnceAndTheDetailFollowsItsFirstFrames)
{
    kovi::test::CollectedQmlWarnings warnings;
    store::Clip* note = newNote(QStringLiteral("- [ ] milk"));
    {
        ShownDetail shown;
        ASSERT_NO_FATAL_FAILURE(show(shown));
        window::DetailNavigator* navigator = shown.model->navigator();
        window::DetailChrome* chrome = navigator->detailChrome();
        int swapped = 0;
        QObject::connect(&shown.window, &QQuickWindow::frameSwapped, &shown.window, [&] { ++swapped; },
                         Qt::DirectConnection);
        int swappedWhenShown = -1;
        QObject::connect(navigator, &window::DetailNavigator::detailChanged, &shown.window, [&] {
            if (navigator->clipOpen() && swappedWhenShown < 0)
                swappedWhenShown = swapped;
        });
        auto cardOf = [&](const QString& uri) -> QQuickItem* {
            for (QQuickItem* cell : kovi::test::findAll(shown.window.contentItem(), "CardCell"))
                if (cell->property("uri").toString() == uri && cell->isVisible())
                    return cell;
            return nullptr;
        };
        for (store::Clip* clip : {clips[1], note}) {
            const QString uri = uriOf(clip);
            SCOPED_TRACE(uri.toStdString());
            QQuickItem* card = nullptr;
            ASSERT_TRUE(waitFor([&] { return (card = cardOf(uri)) != nullptr; }));
            const QPoint centre = card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint();
            swapped = 0;
            swappedWhenShown = -1;
            QTest::mouseClick(&shown.window, Qt::LeftButton, {}, centre);
            ASSERT_TRUE(navigator->heroVisible());
            EXPECT_EQ(navigator->heroURI(), uri);
            EXPECT_TRUE(navigator->heroLanded()) << "the flight is under way on the click's turn";
            EXPECT_TRUE(navigator->hidesCard(uri)) << "the card gives way to its flight";
            EXPECT_TRUE(navigator->gridMode()) << "the toolbar waits for the flight's first frames";
            EXPECT_TRUE(chrome->currentClipID().isEmpty()) << "the detail waits for the flight's first frames";
            ASSERT_TRUE(waitFor([&] { return navigator->clipOpen(); }));
            EXPECT_GE(swappedWhenShown, 1) << "the flight's first frame was on the screen before the detail was shown";
            EXPECT_EQ(chrome->currentClipID(), uri);
            EXPECT_TRUE(navigator->gridZoomed());
            ASSERT_TRUE(waitFor([&] { return !navigator->heroVisible(); }));
            QTest::qWait(300); // the detail's fade

            QTest::keyClick(&shown.window, Qt::Key_Escape);
            ASSERT_TRUE(navigator->heroVisible()) << "the card is in sight: the clip flies back";
            EXPECT_TRUE(navigator->heroReturning());
            EXPECT_FALSE(navigator->heroLanded()) << "the flight back is under way on the key's turn";
            EXPECT_TRUE(navigator->gridMode());
            ASSERT_TRUE(waitFor([&] { return !navigator->hasOpenClip(); }));
        }

        // Opened again before the first was shown: the second clip is the one shown.
        navigator->openClip(uriOf(clips[2]));
        navigator->openClip(uriOf(clips[3]));
        ASSERT_TRUE(waitFor([&] { return navigator->clipOpen(); }));
        EXPECT_EQ(chrome->currentClipID(), uriOf(clips[3]));
        EXPECT_EQ(navigator->openClipURI(), uriOf(clips[3]));
        QTest::qWait(100);
        EXPECT_EQ(chrome->currentClipID(), uriOf(clips[3]));
        navigator->closeDetail();
        ASSERT_TRUE(waitFor([&] { return !navigator->hasOpenClip(); }));
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// The detail of a picture, of a note and of a video, and each sheet over it,
// in the light and the dark appearance: every text read from the rendered
// frame stands out from what is behind it, and so do the video controls'
// tracks and handles.
TEST_F(DetailInWindow, EveryTextOfTheDetailAndItsSheetsIsReadableInBothAppearances)
{
    kovi::test::CollectedQmlWarnings warnings;
    store::Clip* note = newNote(QStringLiteral("- [ ] milk\n- [x] **eggs**\nbread and butter"));
    store::Clip* video = newVideo();
    const QPalette before = QGuiApplication::palette();
    {
        ShownDetail shown;
        ASSERT_NO_FATAL_FAILURE(show(shown));
        window::Appearance* appearance = window::Appearance::of(shown.engine);
        ASSERT_TRUE(appearance);
        window::LibraryWindowModel* win = shown.model;
        auto* detailView = qobject_cast<QQuickItem*>(findObject(shown.window.contentItem(), "ClipDetailView"));
        ASSERT_TRUE(detailView);
        // What a popup draws: its background and everything in it.
        auto popupItem = [&](const char* type) -> QQuickItem* {
            QObject* popup = findObject(&shown.window, type);
            auto* content = popup ? popup->property("contentItem").value<QQuickItem*>() : nullptr;
            return content ? content->parentItem() : nullptr;
        };
        auto openPopup = [&](const char* type) {
            QObject* popup = findObject(&shown.window, type);
            if (popup)
                QMetaObject::invokeMethod(popup, "open");
            return popup && waitFor([&] { return popup->property("opened").toBool(); });
        };
        auto closePopup = [&](const char* type) {
            QObject* popup = findObject(&shown.window, type);
            if (popup)
                QMetaObject::invokeMethod(popup, "close");
            return popup && waitFor([&] { return !popup->property("visible").toBool(); });
        };
        QQuickItem* toast = kovi::test::findItem(detailView, QStringLiteral("detailToast"));
        ASSERT_TRUE(toast);
        auto settle = [&] {
            QTest::qWait(400); // the fades and the pictures of what just opened
            clock.advance(0);
            // Read once a toast (the image prompt's says there is no model) has gone, not as it fades.
            EXPECT_TRUE(waitFor([&] { return !toast->isVisible(); }));
        };
        auto readsWell = [&](const char* what, QQuickItem* root) {
            SCOPED_TRACE(what);
            ASSERT_TRUE(root);
            // On a busy machine a fade may outlast the settling: read again until it has ended.
            QList<kovi::test::TextReading> texts;
            for (int attempt = 0; attempt < 30; ++attempt) {
                const QImage frame = shown.window.grabWindow().convertToFormat(QImage::Format_RGB32);
                texts = kovi::test::readTexts(root, frame);
                if (kovi::test::unreadable(texts).isEmpty())
                    break;
                QTest::qWait(100);
            }
            EXPECT_FALSE(texts.isEmpty()) << "texts were read";
            EXPECT_TRUE(kovi::test::unreadable(texts).isEmpty()) << qPrintable(kovi::test::unreadable(texts));
        };
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            appearance->setDark(dark);
            QGuiApplication::setPalette(window::Appearance::controlsPalette(dark)); // as the application does
            win->navigator()->openDetail(uriOf(clips[3]));
            settle();
            readsWell("the detail of a picture", detailView);
            for (const char* sheet : {"PromptSheet", "SameLookSheet", "FeatureExplainerModal"}) {
                ASSERT_TRUE(openPopup(sheet)) << sheet;
                settle();
                readsWell(sheet, popupItem(sheet));
                ASSERT_TRUE(closePopup(sheet)) << sheet;
            }
            win->collections()->collectionSheet()->openFiling({uriOf(clips[3])}, QStringLiteral("detail"));
            ASSERT_TRUE(waitFor([&] { return findObject(&shown.window, "CollectionSheetView")->property("opened").toBool(); }));
            settle();
            readsWell("the collection sheet", popupItem("CollectionSheetView"));
            win->collections()->collectionSheet()->cancel();
            ASSERT_TRUE(waitFor([&] { return !findObject(&shown.window, "CollectionSheetView")->property("visible").toBool(); }));

            win->navigator()->openDetail(uriOf(note));
            settle();
            readsWell("the detail of a note", detailView);

            // Over a light video: the controls' texts, and their tracks and knobs. The
            // video and its controls are drawn through a mask, which the software
            // renderer does not draw: they are read on a virtual display, where the
            // scene graph runs shaders (tests/detail/CMakeLists.txt).
            if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
                win->navigator()->openDetail(uriOf(video));
                settle();
                QQuickItem* videoControls = shownVideoControls(shown, [] { QTest::qWait(20); });
                ASSERT_TRUE(videoControls) << "the video's controls are shown";
                settle();
                readsWell("the detail of a video", detailView);
                const QImage frame = shown.window.grabWindow().convertToFormat(QImage::Format_RGB32);
                const QList<kovi::test::TextReading> parts = kovi::test::readControlParts(videoControls, frame);
                EXPECT_EQ(parts.size(), 6) << "the scrubber's and the volume's filled and unfilled track and handle";
                EXPECT_TRUE(kovi::test::unreadable(parts).isEmpty()) << qPrintable(kovi::test::unreadable(parts));
            }
            win->navigator()->closeDetail();
            clock.advance(1500);
            settle();

            // Over the grid: the question before a bulk delete.
            win->selection()->toggle(uriOf(clips[1]));
            win->collections()->cardActions()->requestBulkDelete();
            // The question shown: the confirmation popup that is open.
            QQuickItem* question = nullptr;
            ASSERT_TRUE(waitFor([&] {
                QList<QObject*> pending{&shown.window};
                QSet<QObject*> seen;
                while (!pending.isEmpty() && !question) {
                    QObject* object = pending.takeFirst();
                    if (seen.contains(object))
                        continue;
                    seen.insert(object);
                    if (QByteArray(object->metaObject()->className()).startsWith("ConfirmDialog")
                        && object->property("opened").toBool())
                        if (auto* content = object->property("contentItem").value<QQuickItem*>())
                            question = content->parentItem();
                    pending += object->children();
                    if (auto* item = qobject_cast<QQuickItem*>(object))
                        for (QQuickItem* child : item->childItems())
                            pending.append(child);
                }
                return question != nullptr;
            }));
            settle();
            readsWell("the question before a bulk delete", question);
            win->collections()->cardActions()->answerBulkDelete(false);
            win->selection()->clear();
            settle();
        }
    }
    QGuiApplication::setPalette(before);
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// Opening clips and toasts that come and go, frame by frame: neither the
// window's toast nor the detail's is ever drawn without its words.
TEST_F(DetailInWindow, NoToastIsDrawnWithoutItsWords)
{
    kovi::test::CollectedQmlWarnings warnings;
    {
        kovi::test::SteppedAnimations animations;
        animations.install();
        ShownDetail shown;
        ASSERT_NO_FATAL_FAILURE(show(shown));
        const struct Toast {
            const char* what;
            QQuickItem* pill;
            QQuickItem* words;
        } toasts[] = {
            {"the window's toast", kovi::test::findItem(shown.window.contentItem(), QStringLiteral("toast")),
             kovi::test::findItem(shown.window.contentItem(), QStringLiteral("toastText"))},
            {"the detail's toast", kovi::test::findItem(shown.window.contentItem(), QStringLiteral("detailToast")),
             kovi::test::findItem(shown.window.contentItem(), QStringLiteral("detailToastText"))},
        };
        for (const Toast& t : toasts)
            ASSERT_TRUE(t.pill && t.words) << t.what;
        int drawn = 0;
        auto frames = [&](int count, const char* during) {
            for (int frame = 0; frame < count; ++frame) {
                clock.advance(0);
                QCoreApplication::processEvents();
                animations.step(16);
                for (const Toast& t : toasts) {
                    if (!t.pill->isVisible() || t.pill->opacity() <= 0)
                        continue;
                    ++drawn;
                    EXPECT_FALSE(t.words->property("text").toString().isEmpty())
                        << t.what << " drawn empty while " << during << ", frame " << frame;
                }
            }
        };
        QObject* detail = findObject(&shown.window, "kovi::detail::ClipDetailModel");
        ASSERT_TRUE(detail);
        window::LibraryWindowModel* win = shown.model;
        for (int round = 0; round < 2; ++round) {
            win->navigator()->openClip(uriOf(clips[2 + round]));
            frames(40, "a clip opens");
            // A toast of the detail's, ended as its timer ends it.
            QMetaObject::invokeMethod(detail, "toast", Q_ARG(QString, QStringLiteral("Prompt copied")),
                                      Q_ARG(QString, QStringLiteral("checkmark.circle")));
            frames(20, "the detail's toast shows");
            toasts[1].pill->setProperty("text", QString());
            frames(20, "the detail's toast fades");
            win->navigator()->closeDetail();
            clock.advance(1500);
            frames(40, "the detail closes");
            win->toast()->show(QStringLiteral("Deleted card"));
            frames(20, "the window's toast shows");
            win->toast()->clear();
            frames(20, "the window's toast fades");
        }
        EXPECT_GT(drawn, 0) << "the toasts were drawn";
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// The detail's chrome (the toolbar, its panel, the arrows, a note's page, a
// video's controls) at every width from the library window's narrowest (880,
// Main.qml) to 2560 pixels, with the panel and without, in both appearances:
// no control is drawn over another and each shows whole; the video's
// controls lie on their bar, which leaves out what it has no room for.
TEST_F(DetailInWindow, NoControlOfTheDetailsChromeIsDrawnOverAnotherAtAnyWidth)
{
    kovi::test::CollectedQmlWarnings warnings;
    store::Clip* note = newNote(QStringLiteral("- [ ] milk\n- [x] **eggs**\nbread and butter"));
    store::Clip* video = newVideo();
    const QPalette before = QGuiApplication::palette();
    {
        // The panel and the media area move on animations: each width is read once they have ended.
        kovi::test::SteppedAnimations animations;
        animations.install();
        ShownDetail shown;
        ASSERT_NO_FATAL_FAILURE(show(shown));
        window::Appearance* appearance = window::Appearance::of(shown.engine);
        ASSERT_TRUE(appearance);
        window::LibraryWindowModel* win = shown.model;
        auto* item = qobject_cast<QQuickItem*>(shown.root.get());
        auto* detailView = qobject_cast<QQuickItem*>(findObject(shown.window.contentItem(), "ClipDetailView"));
        QQuickItem* toolbar = kovi::test::findItem(item, QStringLiteral("toolbar"));
        ASSERT_TRUE(detailView && toolbar);
        constexpr int height = 800;
        const auto settle = [&] {
            for (int step = 0; step < 4; ++step) {
                clock.advance(0);
                QCoreApplication::processEvents();
                animations.step(250);
            }
        };
        const auto layOut = [&](int width) {
            shown.window.resize(width, height);
            item->setSize(QSizeF(width, height));
            settle();
            shown.window.grabWindow();
        };
        int mostOnTheBar = 0; // of the video's controls at any width
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            appearance->setDark(dark);
            QGuiApplication::setPalette(window::Appearance::controlsPalette(dark));
            for (store::Clip* clip : {clips[3], note, video}) {
                win->navigator()->openDetail(uriOf(clip));
                settle();
                QTest::qWait(200); // its picture
                QQuickItem* videoControls = nullptr;
                if (clip == video) {
                    videoControls = shownVideoControls(shown, [&] {
                        QTest::qWait(20);
                        settle();
                    });
                    ASSERT_TRUE(videoControls) << "the video's controls are shown";
                }
                for (const bool panel : {true, false}) {
                    SCOPED_TRACE(panel ? "with the panel" : "without the panel");
                    auto* chrome = win->navigator()->detailChrome();
                    if (chrome->panelVisible() != panel)
                        chrome->togglePanel();
                    int failures = 0;
                    for (int width = 880; width <= 2560 && failures < 3; width += 40) {
                        layOut(width);
                        QList<kovi::test::ShownControl> controls = kovi::test::shownControls(toolbar);
                        controls += kovi::test::shownControls(detailView);
                        if (videoControls) {
                            // Each of the bar's controls is among those checked and lies on the bar;
                            // play, the scrubber and mute are always there, and the volume slider
                            // is the first to go, before the times.
                            const QList<kovi::test::ShownControl> bar = kovi::test::shownControls(videoControls);
                            const auto count = [&](const char* type) {
                                return std::count_if(bar.cbegin(), bar.cend(), [&](const kovi::test::ShownControl& c) {
                                    return c.name.startsWith(QLatin1String(type));
                                });
                            };
                            for (const kovi::test::ShownControl& c : bar)
                                EXPECT_TRUE(std::any_of(controls.cbegin(), controls.cend(),
                                                        [&](const kovi::test::ShownControl& d) { return d.item == c.item; }))
                                    << width << " px: " << qPrintable(c.name);
                            const QRectF onBar = videoControls->mapRectToScene(
                                QRectF(0, 0, videoControls->width(), videoControls->height()));
                            const QStringList off = kovi::test::notWhole(bar, onBar);
                            EXPECT_TRUE(off.isEmpty()) << width << " px, off the bar:\n" << qPrintable(off.join(QLatin1Char('\n')));
                            EXPECT_EQ(count("BarButton"), 2) << width << " px: play and mute";
                            EXPECT_GE(count("BarSlider"), 1) << width << " px: the scrubber";
                            if (count("BarSlider") == 2)
                                EXPECT_EQ(count("TimeLabel"), 2) << width << " px: the volume slider, but not both times";
                            mostOnTheBar = std::max(mostOnTheBar, int(bar.size()));
                            failures += off.isEmpty() ? 0 : 1;
                        }
                        const QStringList over = kovi::test::overlapping(controls);
                        const QStringList cut = kovi::test::notWhole(controls, QRectF(0, 0, width, height));
                        EXPECT_TRUE(over.isEmpty()) << width << " px:\n" << qPrintable(over.join(QLatin1Char('\n')));
                        EXPECT_TRUE(cut.isEmpty()) << width << " px:\n" << qPrintable(cut.join(QLatin1Char('\n')));
                        failures += over.isEmpty() && cut.isEmpty() ? 0 : 1;
                        // A title wider than its line shows its beginning, not its end.
                        if (clip == note) {
                            QQuickItem* title = kovi::test::findItem(detailView, QStringLiteral("noteTitleField"));
                            ASSERT_TRUE(title);
                            QRectF first;
                            QMetaObject::invokeMethod(title, "positionToRectangle", Q_RETURN_ARG(QRectF, first), Q_ARG(int, 0));
                            EXPECT_GE(first.x(), 0) << width << " px: the title's first letter is scrolled out of its line";
                            failures += first.x() >= 0 ? 0 : 1;
                        }
                    }
                }
            }
            win->navigator()->closeDetail();
            clock.advance(1500);
            settle();
        }
        EXPECT_EQ(mostOnTheBar, 6) << "where there is room, the bar holds play, the time, the scrubber, the length, "
                                      "mute and the volume";
    }
    QGuiApplication::setPalette(before);
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

} // namespace kovi::detail::test
