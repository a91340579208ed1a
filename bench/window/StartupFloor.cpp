// The floor of the start-up benchmark: a minimal Qt Quick Controls window of
// the library window's size and style, from process start to its first
// swapped frame, marked on stderr exactly as Kovi marks its own
// (KOVI_STARTUP_TRACE's "first frame swapped" line). It then stays open
// until it is ended.
#include "window/StartupTrace.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    kovi::window::StartupTrace trace(true);
    trace.mark("main entered");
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
    QObject::connect(window, &QQuickWindow::frameSwapped, &trace, [&trace] { trace.mark("first frame swapped"); },
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    return app.exec();
}
