// The grid area's drop target in a scene: an outside drag is imported
// through the window model and accepted only when the import started; a drag
// of the window's own card passes through to the sub-collection chip under
// it, which files the card.
#include "FakeLibraryData.h"
#include "window/LibraryWindowModel.h"
#include "window/WindowDropArea.h"
#include "window/WindowServices.h"

#include <QMimeData>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQmlComponent>
#include <QQuickWindow>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::window;

TEST(WindowDrop, OutsideDragsImportAndOwnCardsReachTheChip)
{
    int imports = 0;
    bool importStarts = true;
    auto defaults = Defaults::inMemory();
    ManualClock clock;
    WindowServices::Parts parts;
    parts.clock = &clock;
    parts.defaults = defaults.get();
    parts.makeData = [] { return std::make_unique<test::FakeLibraryData>(); };
    parts.canImportData = [](const QMimeData* data) { return data->hasUrls(); };
    parts.importData = [&](const QMimeData*, const QString&, WindowServices::Parts::Refused) {
        ++imports;
        return importStarts;
    };
    WindowServices services(parts);
    LibraryWindowModel model;
    model.setServices(&services);

    struct Case {
        const char* name;
        QString ownCard;     // the card being dragged, empty for an outside drag
        bool hasURL;         // the drag offers a URL
        bool startsImport;   // the window's import starts
        bool accepted;       // the drop is reported as taken
        int imports;
        int chipDrops;
    };
    const Case cases[] = {
        {"own card over a chip", QStringLiteral("CARD"), true, true, true, 0, 1},
        {"outside file over a chip", {}, true, true, true, 1, 0},
        {"outside file whose import does not start", {}, true, false, false, 1, 0},
        {"outside plain text", {}, false, true, false, 0, 0},
    };
    // A chip's drop area under the grid-wide one, as in the window: the chip
    // takes only card drags.
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("win"), &model);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import QtQuick.Window
        import Kovi.Window
        Window {
            width: 400; height: 300
            Item {
                anchors.fill: parent
                DropArea {
                    objectName: "chip"
                    property int drops: 0
                    width: 100; height: 40
                    onEntered: (drag) => { if (win.selection.draggingClipID() === "") drag.accepted = false }
                    onDropped: (drop) => { drops++; drop.acceptProposedAction() }
                }
            }
            WindowDropArea { width: 400; height: 300; window: win }
        })",
                      QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Window/drop-harness.qml")));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A window of its own for each drag, so no drag state carries over.
        std::unique_ptr<QObject> root(component.create());
        ASSERT_TRUE(root) << qPrintable(component.errorString());
        auto& view = *qobject_cast<QQuickWindow*>(root.get());
        QQuickItem* chip = root->findChild<QQuickItem*>(QStringLiteral("chip"));
        ASSERT_TRUE(chip);
        imports = 0;
        importStarts = c.startsImport;
        chip->setProperty("drops", 0);
        model.selection()->setDraggingClipID(c.ownCard);
        QMimeData data;
        if (c.hasURL)
            data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))});
        data.setText(QStringLiteral("words"));
        const QPoint onChip(20, 10);
        ASSERT_EQ(root->findChild<WindowDropArea*>()->window(), &model);
        QDragEnterEvent enter(onChip, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &enter);
        QDropEvent drop(onChip, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &drop);
        EXPECT_EQ(drop.isAccepted(), c.accepted);
        EXPECT_EQ(imports, c.imports);
        EXPECT_EQ(chip->property("drops").toInt(), c.chipDrops);
    }
}
