// The library window started with the pointer resting outside it, on an X
// display: no card is marked hovered, in its state or in what is drawn,
// until the pointer comes in; a card under the pointer then is, and none is
// once the pointer has left again. Offscreen there is no pointer: the test
// runs on a virtual X display (CMakeLists.txt).
#include "WindowFixture.h"
#include "support/QmlTree.h"
#include "support/QmlWarnings.h"
#include "window/WindowGrid.h"
#include "window/WindowSelection.h"

#include <QCursor>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>
#include <cstdlib>

using kovi::test::GreyPictures;

using namespace kovi;
using namespace kovi::window;
using namespace kovi::window::test;

namespace {

struct PointerOutside : WindowFixture {
    QString xdotool;
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display to put the pointer on";
        xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool.isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        WindowFixture::SetUp();
        model.reset(); // the view makes its own
    }

    // Puts the pointer there on the screen; returns once xdotool is done.
    void pointerTo(QPoint at)
    {
        QProcess run;
        run.start(xdotool, {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        ASSERT_TRUE(run.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return run.state() == QProcess::NotRunning; }, 10000));
        ASSERT_EQ(run.exitCode(), 0);
    }
};

// The cards shown marked hovered: their state, and the selection's hovered card.
QStringList markedHovered(QQuickItem* root)
{
    QStringList marked;
    for (QQuickItem* cell : kovi::test::findAll(root, "CardCell"))
        if (cell->isVisible() && cell->property("hovering").toBool())
            marked << cell->property("uri").toString();
    return marked;
}

// How many pixels of the corner where a card shows its round hover mark
// differ plainly between two frames of the grid area (a stray pixel of text
// drawn a shade otherwise is not a mark: the mark covers hundreds).
int markPixels(const QImage& a, const QImage& b, const QRect& card)
{
    int n = 0;
    const QRect corner = QRect(card.topLeft(), QSize(32, 32)).intersected(a.rect()).intersected(b.rect());
    for (int y = corner.top(); y <= corner.bottom(); ++y)
        for (int x = corner.left(); x <= corner.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))}) > 16)
                ++n;
        }
    return n;
}

} // namespace

TEST_F(PointerOutside, NoCardIsMarkedHoveredUntilThePointerComesIn)
{
    kovi::test::CollectedQmlWarnings warnings;
    {
        // Far from where the window goes, before it is made. (Put there by
        // this process, which holds the display: an X server that is not
        // told otherwise starts afresh, its pointer in the middle of the
        // screen, once its last client has gone.)
        ASSERT_NO_FATAL_FAILURE(pointerTo(QPoint(1580, 980)));
        ASSERT_EQ(QCursor::pos(), QPoint(1580, 980));
        ShownLibraryView shown(services.get(), new GreyPictures, QSize(1200, 800));
        ASSERT_TRUE(shown.root) << qPrintable(shown.error);
        QQuickWindow& window = shown.window;
        QQuickItem* item = shown.item;
        auto& root = shown.root;
        // No window manager places it: it stays where it is put.
        window.setFlag(Qt::FramelessWindowHint);
        window.setGeometry(0, 0, 1200, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* win = root->property("model").value<LibraryWindowModel*>();
        ASSERT_TRUE(win);
        QQuickItem* grid = kovi::test::findType(item, "MasonryGrid");
        ASSERT_TRUE(grid);
        ASSERT_TRUE(QTest::qWaitFor([&] { return kovi::test::findAll(grid, "CardCell").size() >= 12; }, 10000));
        QTest::qWait(1500); // the cards' pictures, the layers drawn ahead

        EXPECT_EQ(markedHovered(item), QStringList());
        EXPECT_EQ(win->selection()->hoveredID(), QString());
        const QRectF gridArea = grid->mapRectToScene(QRectF(0, 0, grid->width(), grid->height()));
        const auto drawn = [&] { return window.grabWindow().copy(gridArea.toRect()).convertToFormat(QImage::Format_RGB32); };
        const QImage atStart = drawn();

        // The pointer on a card: that card is marked, in its state and on screen.
        QQuickItem* card = nullptr;
        for (QQuickItem* cell : kovi::test::findAll(grid, "CardCell"))
            if (cell->isVisible() && gridArea.contains(cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height()))))
                card = cell;
        ASSERT_TRUE(card);
        const QPointF centre = card->mapToScene(QPointF(card->width() / 2, card->height() / 2));
        ASSERT_NO_FATAL_FAILURE(pointerTo(window.mapToGlobal(centre.toPoint())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return markedHovered(item) == QStringList{card->property("uri").toString()}; }, 5000));
        QTest::qWait(400); // the mark's fade-in
        const QImage hovered = drawn();
        const auto cardsIn = [&] {
            QList<QPair<QString, QRect>> out;
            for (QQuickItem* cell : kovi::test::findAll(grid, "CardCell"))
                if (cell->isVisible())
                    out.append({cell->property("uri").toString(),
                                cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height())).translated(-gridArea.topLeft()).toRect()});
            return out;
        };
        for (const auto& [uri, rect] : cardsIn()) {
            if (uri == card->property("uri").toString())
                EXPECT_GT(markPixels(hovered, atStart, rect), 100) << "the hovered card's mark is drawn";
            else
                EXPECT_LT(markPixels(hovered, atStart, rect), 8) << "no other card is marked: " << qPrintable(uri);
        }

        // Gone again: what is drawn is what was drawn at the start.
        ASSERT_NO_FATAL_FAILURE(pointerTo(QPoint(1580, 980)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return markedHovered(item).isEmpty(); }, 5000));
        QTest::qWait(400); // the mark's fade-out
        const QImage atEnd = drawn();
        for (const auto& [uri, rect] : cardsIn())
            EXPECT_LT(markPixels(atEnd, atStart, rect), 8) << "no card was drawn marked at the start: " << qPrintable(uri);
        EXPECT_EQ(win->selection()->hoveredID(), QString());

        // The cards moving under where the pointer last was, once it has gone.
        for (const int step : {+1, -1, +1}) {
            win->grid()->changeColumnCount(step);
            QTest::qWait(1200); // the cards' moves to their new places
            EXPECT_EQ(markedHovered(item), QStringList()) << "columns " << win->grid()->columnCount();
        }
        EXPECT_EQ(win->selection()->hoveredID(), QString());
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}
