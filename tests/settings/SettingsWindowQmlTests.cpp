// The settings window loads from QML, keeps its size on every tab, follows
// "settingsTab" while open, and opens the two tag sheets.
#include "SettingsFixture.h"

#include "settings/DataSettingsModel.h"
#include "settings/TagsSettingsModel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Kovi_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Kovi_FirstRunPlugin)

using namespace kovi;
using namespace kovi::settings;

namespace {

// QML warnings of the settings views, collected while a test runs.
QStringList& qmlWarnings()
{
    static QStringList warnings;
    return warnings;
}

void collectQmlWarnings(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.contains(QLatin1String("qrc:/qt/qml/Kovi/Settings")))
        qmlWarnings() << message;
}

class SettingsWindowQmlTest : public kovi::settings::test::SettingsTest {
protected:
    std::unique_ptr<QQuickWindow> load(SettingsWindowModel& model)
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        qmlWarnings().clear();
        qInstallMessageHandler(collectQmlWarnings);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Kovi/Settings/qml/SettingsWindow.qml"));
        QObject* object = component.createWithInitialProperties({{"settings", QVariant::fromValue<QObject*>(&model)}});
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
        for (QObject* child : object->children())
            if (QObject* found = findIn(child, name))
                return found;
        if (auto* item = qobject_cast<QQuickItem*>(object))
            for (QQuickItem* child : item->childItems())
                if (child->parent() != item)
                    if (QObject* found = findIn(child, name))
                        return found;
        return nullptr;
    }
    static QObject* find(QQuickWindow* w, const char* name) { return findIn(w->contentItem(), QString::fromLatin1(name)); }

    QQmlEngine engine;
};

TEST_F(SettingsWindowQmlTest, EveryTabInTheSameFrame)
{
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
    for (const char* tab : {"general", "data", "tags", "browserExtension", "ai", "capture", "dev"}) {
        defaults->setValue("settingsTab", QString::fromLatin1(tab)); // an open window follows
        QCoreApplication::processEvents();
        EXPECT_EQ(stack->property("currentIndex").toInt(), model.tabIndex()) << tab;
        EXPECT_EQ(window->width(), SettingsWindowModel::width) << tab;
        EXPECT_EQ(window->height(), SettingsWindowModel::height) << tab;
    }
    model.dataModel().waitForSizes();

    // The two tag sheets open over the Tags tab.
    defaults->setValue("settingsTab", "tags");
    QCoreApplication::processEvents();
    model.tagsModel().openDuplicates();
    QCoreApplication::processEvents();
    QObject* duplicates = find(window.get(), "tagDuplicatesSheet");
    ASSERT_TRUE(duplicates);
    EXPECT_TRUE(duplicates->property("opened").toBool() || duplicates->property("visible").toBool());
    QMetaObject::invokeMethod(duplicates, "close");
    model.tagsModel().openMerge({model.tagsModel().idOfTitle("Logo")});
    QCoreApplication::processEvents();
    QObject* merge = find(window.get(), "tagMergeSheet");
    ASSERT_TRUE(merge);
    EXPECT_TRUE(merge->property("visible").toBool());
    qInstallMessageHandler(nullptr);
    EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join("\n").toStdString();
}

} // namespace
