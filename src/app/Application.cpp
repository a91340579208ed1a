#include "Application.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

namespace kovi::app {

int run(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kovi"));
    QApplication::setOrganizationDomain(QStringLiteral("kovi.app"));

    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Kovi/App/qml/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}

} // namespace kovi::app
