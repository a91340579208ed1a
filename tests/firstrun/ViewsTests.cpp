// The first-run views load and follow their models.
#include "firstrun/ExtensionSetup.h"
#include "firstrun/Onboarding.h"
#include "firstrun/SetupProgress.h"
#include "firstrun/WhatsNewSheet.h"
#include "platform/Defaults.h"
#include "platform/Events.h"

#include "support/QmlTree.h"
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

using kovi::test::findItem;

Q_IMPORT_QML_PLUGIN(Kovi_FirstRunPlugin)
Q_IMPORT_QML_PLUGIN(Kovi_WindowPlugin)

using namespace kovi;
using namespace kovi::firstrun;

namespace {
// The texts of every visible item below root, in tree order.
void collectTexts(QQuickItem* item, QStringList& out)
{
    if (!item->isVisible())
        return;
    const QVariant text = item->property("text");
    if (text.isValid() && !text.toString().isEmpty())
        out << text.toString();
    for (QQuickItem* child : item->childItems())
        collectTexts(child, out);
}

QStringList texts(QQuickItem* root)
{
    QStringList out;
    collectTexts(root, out);
    return out;
}

class FirstRunViewsTest : public ::testing::Test {
protected:
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    Events events;
    SetupProgress progress{*defaults, events};
    QQmlEngine engine;

    std::unique_ptr<QQuickItem> load(const QByteArray& qml)
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(qml, QUrl("qrc:/test.qml"));
        std::unique_ptr<QObject> object(component.create());
        EXPECT_TRUE(object) << qPrintable(component.errorString());
        auto* item = qobject_cast<QQuickItem*>(object.release());
        if (item)
            item->setSize({400, 600});
        return std::unique_ptr<QQuickItem>(item);
    }
};
} // namespace

TEST_F(FirstRunViewsTest, ChecklistCardCountsStepsAndHandsClicksToItsHost)
{
    engine.rootContext()->setContextProperty("testProgress", &progress);
    auto card = load("import QtQuick\nimport Kovi.FirstRun\nSetupChecklistCard { progress: testProgress }");
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(texts(card.get()).contains("0 of 3 done"));
    EXPECT_TRUE(texts(card.get()).contains("Save your first item"));

    progress.markFirstItemSaved();
    EXPECT_TRUE(texts(card.get()).contains("1 of 3 done"));
    auto* firstRow = findItem(card.get(), "checklistStep-firstItem");
    auto* aiRow = findItem(card.get(), "checklistStep-aiModel");
    ASSERT_TRUE(firstRow && aiRow);
    EXPECT_FALSE(firstRow->isEnabled()) << "a done step cannot be clicked";
    QSignalSpy chosen(card.get(), SIGNAL(stepChosen(QString)));
    QMetaObject::invokeMethod(aiRow, "clicked");
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), "aiModel");

    progress.setCollapsed(true);
    EXPECT_FALSE(texts(card.get()).contains("Never show again"));
    progress.setCollapsed(false);
    progress.dismiss();
    EXPECT_FALSE(card->isVisible());
    EXPECT_EQ(card->implicitHeight(), 0);
}

TEST_F(FirstRunViewsTest, OnboardingShowsItsPages)
{
    Onboarding onboarding(*defaults, progress, "1.0");
    ExtensionSetup setup(DesktopBrowsers({}, {}), QUrl(), progress);
    engine.rootContext()->setContextProperty("testOnboarding", &onboarding);
    engine.rootContext()->setContextProperty("testSetup", &setup);
    auto view = load("import QtQuick\nimport Kovi.FirstRun\n"
                     "OnboardingView { onboarding: testOnboarding; extensionSetup: testSetup }");
    ASSERT_TRUE(view);
    QStringList shown = texts(view.get());
    EXPECT_TRUE(shown.contains("Welcome to Kovi"));
    EXPECT_TRUE(shown.contains("Get started"));
    EXPECT_TRUE(shown.contains("Skip"));

    onboarding.advance();
    shown = texts(view.get());
    EXPECT_TRUE(shown.contains("Save from the web"));
    EXPECT_TRUE(shown.contains("Turn the extension on"));
    EXPECT_TRUE(shown.contains("Not paired yet"));
    EXPECT_TRUE(shown.contains("Later"));
    EXPECT_TRUE(shown.contains("Continue"));
}

TEST_F(FirstRunViewsTest, WhatsNewListsTheNotesOrSaysThereAreNone)
{
    const QList<ReleaseNote> catalogue{{"1.0", "August 2026", "First.", {},
                                        {{"sparkles", "Tags", "Detail", {ReleasePlatforms::mac},
                                          ReleaseAction::tab("ai")}}}};
    WhatsNewSheet sheet(*defaults, "1.0", catalogue);
    sheet.showHistory();
    engine.rootContext()->setContextProperty("testSheet", &sheet);
    auto view = load("import QtQuick\nimport Kovi.FirstRun\nWhatsNewView { sheet: testSheet }");
    ASSERT_TRUE(view);
    QStringList shown = texts(view.get());
    EXPECT_TRUE(shown.contains("Kovi 1.0"));
    EXPECT_TRUE(shown.contains("Try it"));
    EXPECT_TRUE(shown.contains("Done"));
    EXPECT_FALSE(shown.contains("No release notes yet"));

    WhatsNewSheet empty(*defaults, "0.5", catalogue);
    empty.showHistory();
    engine.rootContext()->setContextProperty("emptySheet", &empty);
    auto emptyView = load("import QtQuick\nimport Kovi.FirstRun\nWhatsNewView { sheet: emptySheet }");
    ASSERT_TRUE(emptyView);
    EXPECT_TRUE(texts(emptyView.get()).contains("No release notes yet"));
}
