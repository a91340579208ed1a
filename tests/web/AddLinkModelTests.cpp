/*
 * Checks how a typed link becomes an import request, first on AddLinkModel alone and then through
 * the QML sheet bound to it. Text goes in through setUrlString, canAdd and problem report on it,
 * and add either emits importRequested with the URL and a new UUID or returns false. A successful
 * add and a cancel both clear the text and close the sheet. The view test works the same model
 * from both sides: C++ sets it and reads the items' properties, then the button and the popup act
 * on it.
 */
#include "web/AddLinkModel.h"
#include "web/AddressRules.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// Pulls a statically linked QML module into the test binary. Without a reference to the plugin the
// linker may drop it, and the import of Kovi.Web in the view test would fail.
Q_IMPORT_QML_PLUGIN(Kovi_WebPlugin)

using namespace kovi::web;

namespace {

TEST(AddLinkModel, NormalisationTable)
{
    // Text without a scheme gets https, surrounding white space goes, and a scheme with no host
    // after it is refused.
    struct Case {
        const char* typed;
        const char* url; // nullptr: cannot be added
    } cases[] = {
        {"", nullptr},
        {"  \n\t ", nullptr},
        {"example.com", "https://example.com"},
        {"  Example.COM/Path  ", "https://example.com/Path"},
        {"HTTP://example.com/a", "http://example.com/a"},
        {"HTTPS://example.com", "https://example.com"},
        {"https://", nullptr},
        {"http://", nullptr},
        {"https://exa mple.com", nullptr},
    };
    for (const auto& c : cases) {
        const auto url = AddLinkModel::normalizedURL(QString::fromUtf8(c.typed));
        if (!c.url) {
            EXPECT_FALSE(url.has_value()) << c.typed;
            continue;
        }
        ASSERT_TRUE(url.has_value()) << c.typed;
        // The expected text is parsed as well, so the two sides are compared as QUrl values and
        // not letter by letter.
        EXPECT_EQ(*url, QUrl(QString::fromUtf8(c.url))) << c.typed;
    }
    // The typed letter case of the path is kept.
    EXPECT_EQ(AddLinkModel::normalizedURL("example.com/CaSe")->path(), "/CaSe");
}

TEST(AddLinkModel, LinksOverTheLengthLimitAreRefusedWithAReason)
{
    // The same limit as every other door: 4096 UTF-8 bytes of the link.
    const QString prefix = QStringLiteral("https://example.com/");
    // The prefix is 20 bytes, so 4076 letters bring the link to exactly 4096, the last length
    // allowed.
    const QString longest = prefix + QString(4096 - prefix.size(), u'a');
    // Only 2120 characters long, so a limit counted in characters instead of UTF-8 bytes would let
    // it through.
    const QString wide = prefix + QString(2100, QChar(0x00e9)); // two bytes each: 4220 in all
    AddLinkModel model;
    model.setUrlString(longest);
    EXPECT_TRUE(model.canAdd());
    EXPECT_TRUE(model.problem().isEmpty());
    // One byte over, over only in bytes, and far over: each gives the same reason, and add()
    // refuses by itself even if a caller ignores canAdd().
    for (const QString& text : {longest + u'a', wide, QString(100'000, u'a').prepend(prefix)}) {
        model.setUrlString(text);
        EXPECT_FALSE(model.canAdd()) << text.size();
        EXPECT_EQ(model.problem(), "The link is longer than 4096 bytes, the longest Kovi saves.");
        EXPECT_FALSE(model.add());
    }
    // Every other door reads links through the same rule.
    EXPECT_TRUE(isWebAddress(QUrl(longest)));
    EXPECT_FALSE(isWebAddress(QUrl(longest + u'a')));
}

TEST(AddLinkModel, AddStartsOneImportAndCloses)
{
    AddLinkModel model;
    QSignalSpy imports(&model, &AddLinkModel::importRequested);
    model.setPresented(true);

    model.setUrlString("   ");
    EXPECT_FALSE(model.canAdd());
    // A refused add emits nothing and leaves the sheet open, so the user can correct the text.
    EXPECT_FALSE(model.add());
    EXPECT_EQ(imports.count(), 0);
    EXPECT_TRUE(model.isPresented());

    model.setUrlString(" example.com/x ");
    EXPECT_TRUE(model.canAdd());
    EXPECT_TRUE(model.add());
    // The signal carries the URL first and the clip's UUID second. The count is asserted because
    // at(0) on an empty spy would be out of range.
    ASSERT_EQ(imports.count(), 1);
    EXPECT_EQ(imports.at(0).at(0).toUrl(), QUrl("https://example.com/x"));
    EXPECT_FALSE(imports.at(0).at(1).toUuid().isNull());
    EXPECT_TRUE(model.urlString().isEmpty());
    EXPECT_FALSE(model.isPresented());

    // Each add gets its own clip identifier.
    model.setPresented(true);
    model.setUrlString("example.org");
    model.add();
    ASSERT_EQ(imports.count(), 2);
    EXPECT_NE(imports.at(0).at(1).toUuid(), imports.at(1).at(1).toUuid());
}

TEST(AddLinkModel, CancelClosesWithoutImportAndForgetsText)
{
    AddLinkModel model;
    QSignalSpy imports(&model, &AddLinkModel::importRequested);
    model.setPresented(true);
    model.setUrlString("example.com");
    model.cancel();
    EXPECT_FALSE(model.isPresented());
    EXPECT_EQ(imports.count(), 0);
    // Opening again shows that the text is really gone and not just hidden with the sheet.
    model.setPresented(true);
    EXPECT_TRUE(model.urlString().isEmpty());
}

TEST(AddLinkModalView, LoadsAndFollowsTheModel)
{
    // Declared before the component and the root object so that it is destroyed after both of
    // them.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml")); // where the Kovi.* modules are (not a default path in Qt 6.4)
    QQmlComponent component(&engine);
    // The alias makes the model inside the QML document reachable from C++ as a property of the
    // root window.
    component.setData(R"(
        import QtQuick
        import Kovi.Web
        Window {
            width: 800; height: 600
            property alias model: linkModel
            AddLinkModel { id: linkModel }
            AddLinkModalView { objectName: "sheet"; model: linkModel }
        })",
                      QUrl("qrc:/test/AddLinkHost.qml"));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* model = root->property("model").value<AddLinkModel*>();
    ASSERT_TRUE(model);
    QObject* sheet = root->findChild<QObject*>("sheet");
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->property("visible").toBool());

    model->setPresented(true);
    EXPECT_TRUE(sheet->property("visible").toBool());
    QObject* add = sheet->findChild<QObject*>("addButton");
    QObject* field = sheet->findChild<QObject*>("urlField");
    ASSERT_TRUE(add && field);
    EXPECT_FALSE(add->property("enabled").toBool());
    EXPECT_EQ(field->property("placeholderText").toString(), QString::fromUtf8("https://\u2026"));

    QObject* problem = sheet->findChild<QObject*>("problem");
    ASSERT_TRUE(problem);
    // 5012 characters even before a scheme is added, so the limit applies: the button goes off and
    // the reason is shown.
    model->setUrlString("example.com/" + QString(5000, u'a'));
    EXPECT_FALSE(add->property("enabled").toBool());
    EXPECT_TRUE(problem->property("visible").toBool());
    EXPECT_EQ(problem->property("text").toString(), model->problem());

    model->setUrlString("example.com");
    EXPECT_TRUE(add->property("enabled").toBool());
    EXPECT_FALSE(problem->property("visible").toBool());
    EXPECT_EQ(field->property("text").toString(), "example.com");

    QSignalSpy imports(model, &AddLinkModel::importRequested);
    // Emits the button's clicked signal directly, without a mouse event. The handler has to reach
    // the model for the import to be counted and the sheet to close.
    QMetaObject::invokeMethod(add, "clicked");
    EXPECT_EQ(imports.count(), 1);
    EXPECT_FALSE(sheet->property("visible").toBool());

    // It opens again, empty; closing it from the popup side (Escape) cancels.
    model->setPresented(true);
    EXPECT_TRUE(sheet->property("visible").toBool());
    EXPECT_TRUE(field->property("text").toString().isEmpty());
    model->setUrlString("typed");
    // Here the change starts in the popup, not in the model. The model must follow it, otherwise
    // it would still count as presented and a later setPresented(true) would have nothing to
    // change.
    QMetaObject::invokeMethod(sheet, "close");
    EXPECT_FALSE(model->isPresented());
    EXPECT_EQ(imports.count(), 1);
    model->setPresented(true);
    EXPECT_TRUE(model->urlString().isEmpty());
}

} // namespace
