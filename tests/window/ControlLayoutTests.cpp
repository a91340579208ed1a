// The library window's toolbar and sidebar at every width from 700 pixels
// (below the window's narrowest) to 2560, in both appearances: no control is drawn over
// another and each shows whole, at rest, with a selection and a collection's
// menu in the toolbar, with a search typed, and with the folded search field
// open. What folds does so only where the row has no room, and its menu does
// what the unfolded controls do.
#include "WindowFixture.h"
#include "support/ControlLayout.h"
#include "support/QmlTree.h"
#include "support/QmlWarnings.h"
#include "window/Appearance.h"
#include "window/CollectionPane.h"
#include "window/SearchFieldModel.h"
#include "window/WindowGrid.h"
#include "window/WindowSelection.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using kovi::test::GreyPictures;

using namespace kovi;
using namespace kovi::window;
using namespace kovi::window::test;

namespace {

// Narrower than the library window gets (880, Main.qml, which its detail
// needs): the toolbar holds its controls from here, folded.
constexpr int kNarrowest = 700;
constexpr int kHeight = 800;

struct ControlLayoutTest : WindowFixture {
    void SetUp() override
    {
        WindowFixture::SetUp();
        model.reset(); // the view makes its own
    }
};

QQuickItem* buttonWithTip(QQuickItem* root, const QString& tip)
{
    for (QQuickItem* button : kovi::test::findAll(root, "ToolbarButton"))
        if (button->property("tip").toString() == tip)
            return button;
    return nullptr;
}

} // namespace

TEST_F(ControlLayoutTest, NoControlOfTheToolbarOrSidebarIsDrawnOverAnotherAtAnyWidth)
{
    kovi::test::CollectedQmlWarnings warnings;
    const QPalette before = QGuiApplication::palette();
    {
        ShownLibraryView shown(services.get(), new GreyPictures, QSize(1280, kHeight));
        ASSERT_TRUE(shown.root) << qPrintable(shown.error);
        QQuickWindow& window = shown.window;
        QQuickItem* item = shown.item;
        auto& root = shown.root;
        window.show();
        window.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        auto* win = root->property("model").value<LibraryWindowModel*>();
        ASSERT_TRUE(win);
        Appearance* appearance = Appearance::of(shown.engine);
        ASSERT_TRUE(appearance);
        QQuickItem* toolbar = kovi::test::findItem(item, QStringLiteral("toolbar"));
        QQuickItem* sidebar = kovi::test::findType(item, "Sidebar");
        auto* field = kovi::test::findType(item, "SearchField");
        ASSERT_TRUE(toolbar && sidebar && field);

        // A grab polishes the rows and draws the window.
        const auto layOut = [&](int width) {
            window.resize(width, kHeight);
            item->setSize(QSizeF(width, kHeight));
            clock.advance(0);
            QCoreApplication::processEvents();
            window.grabWindow();
        };
        const auto expectNoneOver = [&](int width, const char* state) {
            QList<kovi::test::ShownControl> controls = kovi::test::shownControls(toolbar, {QStringLiteral("SearchField")});
            controls += kovi::test::shownControls(sidebar);
            const QStringList over = kovi::test::overlapping(controls);
            const QStringList cut = kovi::test::notWhole(controls, QRectF(0, 0, width, kHeight));
            EXPECT_TRUE(over.isEmpty()) << width << " px, " << state << ":\n" << qPrintable(over.join(QLatin1Char('\n')));
            EXPECT_TRUE(cut.isEmpty()) << width << " px, " << state << ":\n" << qPrintable(cut.join(QLatin1Char('\n')));
            return over.isEmpty() && cut.isEmpty();
        };
        // The search field, when folded into the magnifier, opened over the row.
        const auto openFoldedField = [&](int width) {
            QQuickItem* magnifier = buttonWithTip(toolbar, QStringLiteral("Search"));
            if (!magnifier || !magnifier->isVisible())
                return;
            QTest::mouseClick(&window, Qt::LeftButton, {}, magnifier->mapToScene(QPointF(magnifier->width() / 2, magnifier->height() / 2)).toPoint());
            layOut(width);
            EXPECT_TRUE(field->isVisible()) << width;
            expectNoneOver(width, "the folded search field open");
            item->forceActiveFocus(); // the field closes
            layOut(width);
            EXPECT_FALSE(field->isVisible()) << width;
        };

        struct State {
            const char* name;
            std::function<void()> apply;
        } states[] = {
            {"at rest", [&] {
                 win->selection()->clear();
                 win->search()->setText(QString());
                 win->collections()->selectCollection(QString());
             }},
            {"three selected, a collection's menu, a search typed", [&] {
                 win->collections()->selectCollection(collectionURI("Moods"));
                 for (int row : {0, 1, 2})
                     win->selection()->toggle(uri(row));
                 win->collections()->collectionHeaderMoved(-10); // scrolled away: its menu is in the toolbar
                 win->search()->setText(QStringLiteral("milk"));
             }},
        };
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            appearance->setDark(dark);
            QGuiApplication::setPalette(Appearance::controlsPalette(dark));
            for (const State& state : states) {
                state.apply();
                ASSERT_EQ(win->selection()->count() > 0, std::string(state.name) != "at rest");
                int failures = 0;
                for (int width = kNarrowest; width <= 2560 && failures < 3; width += 20) {
                    layOut(width);
                    failures += expectNoneOver(width, state.name) ? 0 : 1;
                    openFoldedField(width);
                }
            }
        }

        // At the default width nothing folds, the selection and the
        // collection's menu included; at the narrowest both fold, and their
        // menus do what the controls do.
        layOut(1280);
        EXPECT_TRUE(win->collections()->collectionHeaderHidden());
        ASSERT_TRUE(buttonWithTip(toolbar, QStringLiteral("Delete selected")));
        EXPECT_TRUE(buttonWithTip(toolbar, QStringLiteral("Delete selected"))->isVisible());
        EXPECT_TRUE(buttonWithTip(toolbar, QStringLiteral("Fewer tiles"))->isVisible());
        EXPECT_FALSE(buttonWithTip(toolbar, QStringLiteral("Tile size"))->isVisible());
        EXPECT_TRUE(field->isVisible()) << "the search field itself";
        layOut(kNarrowest);
        QQuickItem* tileSize = buttonWithTip(toolbar, QStringLiteral("Tile size"));
        QQuickItem* selected = buttonWithTip(toolbar, QStringLiteral("3 selected"));
        ASSERT_TRUE(tileSize && selected);
        EXPECT_TRUE(tileSize->isVisible());
        EXPECT_TRUE(selected->isVisible());
        EXPECT_FALSE(buttonWithTip(toolbar, QStringLiteral("Fewer tiles"))->isVisible());
        EXPECT_FALSE(buttonWithTip(toolbar, QStringLiteral("Delete selected"))->isVisible());
        const auto choose = [&](QQuickItem* button, const char* action) {
            QObject* menu = button->property("menu").value<QObject*>();
            ASSERT_TRUE(menu);
            QMetaObject::invokeMethod(menu, "triggered", Q_ARG(QString, QString::fromLatin1(action)), Q_ARG(QString, QString()));
            layOut(kNarrowest);
        };
        const int columns = win->grid()->columnCount();
        choose(tileSize, "fewer");
        EXPECT_EQ(win->grid()->columnCount(), columns - 1);
        choose(tileSize, "more");
        EXPECT_EQ(win->grid()->columnCount(), columns);
        const bool square = win->grid()->squareTiles();
        choose(tileSize, "square");
        EXPECT_NE(win->grid()->squareTiles(), square);
        choose(selected, "clear");
        EXPECT_EQ(win->selection()->count(), 0);
    }
    QGuiApplication::setPalette(before);
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}
