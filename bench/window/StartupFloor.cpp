// The floor of the start-up benchmark: a minimal Qt Quick Controls window of
// the library window's size and style, from process start to its first
// swapped frame, marked on stderr exactly as Kovi marks its own
// (StartupClock's lines, the frame stamped where it is swapped). It links Qt
// and nothing of Kovi's, so that it pays for no library Kovi loads. It then
// stays open until it is ended.
#include "window/StartupClock.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <atomic>

using kovi::window::StartupClock;

int main(int argc, char** argv)
{
    const StartupClock clock;
    StartupClock::print("main entered", clock.now());
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Controls
        ApplicationWindow {
            width: 1280; height: 840
            visible: true
            title: "Floor"
            header: ToolBar { Label { text: "Library"; anchors.centerIn: parent } }
            Button { anchors.centerIn: parent; text: "Add" }
        })");
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window)
        return 1;
    std::atomic<bool> swapped = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (!swapped.exchange(true))
            StartupClock::print("first frame swapped", clock.now());
    }, Qt::DirectConnection);
    return app.exec();
}
