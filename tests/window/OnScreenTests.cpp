// What moves by itself (spinners, the analysing shimmer, GIFs) moves only
// while it is on screen: hidden through a parent, in a minimised or a hidden
// window it stands still, and it goes on when shown again.
#include "window/GifAnimationView.h"
#include "window/OnScreen.h"

#include "support/TempRoot.h"

#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace kovi;
using namespace kovi::window;

namespace {

// The running looping animations below an object (the spinner's turn, the shimmer's sweep).
int runningAnimations(QObject* object)
{
    int n = 0;
    for (QObject* child : object->findChildren<QObject*>())
        if (child->inherits("QQuickAbstractAnimation") && child->property("running").toBool())
            ++n;
    return n;
}

} // namespace

TEST(OnScreen, SpinnersShimmersAndGifsMoveOnlyWhileOnScreen)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    kovi::test::TempRoot temp;
    const QString gif = temp.file("loop.gif");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                             "testsrc=size=32x24:rate=10", "-t", "1", gif});
    ASSERT_TRUE(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0);

    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("gifPath"), gif);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Kovi.Window
        Window {
            width: 300; height: 200
            property alias box: box
            property alias spinner: spinner
            property alias shimmer: shimmer
            property alias gif: gif
            Item {
                id: box
                anchors.fill: parent
                Spinner { id: spinner }
                Shimmer { id: shimmer; width: 60; height: 60 }
                GifAnimationView { id: gif; width: 64; height: 48; source: gifPath }
            }
        })",
                      QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Window/onscreen-harness.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << qPrintable(component.errorString());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    auto* box = root->property("box").value<QQuickItem*>();
    auto* spinner = root->property("spinner").value<QQuickItem*>();
    auto* shimmer = root->property("shimmer").value<QQuickItem*>();
    auto* gifView = qobject_cast<GifAnimationView*>(root->property("gif").value<QQuickItem*>());
    ASSERT_TRUE(window && box && spinner && shimmer && gifView);

    // Made in a window not shown yet: nothing moves.
    EXPECT_EQ(runningAnimations(spinner) + runningAnimations(shimmer), 0);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gifView->playing(); }, 10000)) << "the GIF was not decoded";

    const auto moving = [&] {
        return std::tuple(runningAnimations(spinner), runningAnimations(shimmer), gifView->animating());
    };
    const std::tuple shown{1, 1, true};
    const std::tuple still{0, 0, false};
    EXPECT_EQ(moving(), shown);
    EXPECT_TRUE(OnScreen::of(box)->shown());

    const struct {
        const char* what;
        std::function<void()> hide;
        std::function<void()> show;
    } cases[] = {
        {"hidden through a parent", [&] { box->setVisible(false); }, [&] { box->setVisible(true); }},
        {"in a minimised window", [&] { window->showMinimized(); }, [&] { window->showNormal(); }},
        {"in a hidden window", [&] { window->hide(); }, [&] { window->show(); }},
    };
    for (const auto& c : cases) {
        c.hide();
        QCoreApplication::processEvents();
        EXPECT_EQ(moving(), still) << c.what;
        EXPECT_FALSE(OnScreen::of(box)->shown()) << c.what;
        c.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(moving(), shown) << c.what << ", shown again";
    }

    // Held still while a flight is on screen (its card's cell pauses it),
    // sweeping again after; what else moves goes on.
    shimmer->setProperty("paused", true);
    EXPECT_EQ(moving(), std::tuple(1, 0, true));
    shimmer->setProperty("paused", false);
    EXPECT_EQ(moving(), shown);
}
