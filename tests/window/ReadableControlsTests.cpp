// The library's controls read in the light and the dark appearance, measured
// from the rendered window: the tile-size slider's tracks and handle, the
// count on the chosen "All" row, the toolbar's buttons enabled and disabled,
// the sidebar's tool tip, and the New Collection sheet with its Create button
// disabled (no name yet) and enabled. Enabled text needs 4.5:1, disabled text
// 3:1, the parts showing a control's state 3:1 (support/TextContrast.h).
#include "WindowFixture.h"
#include "support/QmlTree.h"
#include "support/QmlWarnings.h"
#include "support/TempRoot.h"
#include "support/TextContrast.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipModel.h"
#include "window/Appearance.h"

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

// The fake library, with a store for the collection sheet to save into.
struct ReadableControlsTest : WindowFixture {
    kovi::test::TempRoot root;
    std::unique_ptr<os::PersistentStore> storeFile;

    void adjust(WindowServices::Parts& parts) override
    {
        auto opened = os::PersistentStore::open(store::clipModel(), root.file(QStringLiteral("ClipModel.sqlite")),
                                                {clock, *defaults});
        ASSERT_TRUE(opened.ok());
        storeFile = std::move(opened.value());
        parts.store = storeFile.get();
    }
    void TearDown() override
    {
        services.reset();
        WindowFixture::TearDown();
    }
    void SetUp() override
    {
        WindowFixture::SetUp();
        model.reset(); // the view makes its own
    }
};

// The readings of a frame that are named like this (texts or parts).
QList<kovi::test::TextReading> named(const QList<kovi::test::TextReading>& readings, const QString& start)
{
    QList<kovi::test::TextReading> out;
    for (const auto& r : readings)
        if (r.text.startsWith(start))
            out << r;
    return out;
}

} // namespace

// The colours themselves: disabled text and a control's state marks
// (tertiary) on every surface, the secondary text (a row's count) on a
// chosen or hovered row, in both appearances.
TEST(ThemeColors, DisabledTextAndStateMarksStandOutOnEverySurface)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const ThemeColors& c = Appearance::colors(dark);
        const auto over = [](const QColor& top, const QColor& under) {
            const double a = top.alphaF();
            return QColor::fromRgbF(top.redF() * a + under.redF() * (1 - a), top.greenF() * a + under.greenF() * (1 - a),
                                    top.blueF() * a + under.blueF() * (1 - a));
        };
        for (const QColor& surface : {c.background, c.sidebar, c.toolbar, c.card, c.sheet, c.field, c.control, c.controlHover})
            EXPECT_GE(Appearance::contrast(c.tertiary, surface), 3.0) << "tertiary on " << qPrintable(surface.name());
        for (const QColor& row : {over(c.hairline, c.sidebar), over(c.wash, c.sidebar)})
            // A margin over 4.5:1: a small text's antialiased strokes show less than its colour.
            EXPECT_GE(Appearance::contrast(c.secondary, row), 5.0) << "secondary on " << qPrintable(row.name());
        // Disabled text reads as disabled: plainly fainter than enabled text.
        EXPECT_GE(Appearance::contrast(c.tertiary, c.primary), 2.5);
    }
}

TEST_F(ReadableControlsTest, TheLibrarysControlsTheirToolTipAndTheNewCollectionSheetReadInBothAppearances)
{
    kovi::test::CollectedQmlWarnings warnings;
    const QPalette before = QGuiApplication::palette();
    {
        ShownLibraryView shown(services.get(), new GreyPictures, QSize(1200, 800));
        ASSERT_TRUE(shown.root) << qPrintable(shown.error);
        QQuickWindow& window = shown.window;
        auto& root = shown.root;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* view = root->property("model").value<LibraryWindowModel*>();
        ASSERT_TRUE(view);
        Appearance* appearance = Appearance::of(shown.engine);
        ASSERT_TRUE(appearance);
        // As many tiles as the slider allows: "More tiles" is disabled.
        while (view->grid()->canShowMoreTiles())
            view->grid()->changeColumnCount(+1);
        ASSERT_TRUE(view->grid()->canShowFewerTiles());
        QTest::qWait(1200); // the cards' moves to their new places

        const auto frameOf = [&] {
            QTest::qWait(50);
            return window.grabWindow().convertToFormat(QImage::Format_RGB32);
        };
        const auto expectReadable = [](const QList<kovi::test::TextReading>& readings) {
            EXPECT_TRUE(kovi::test::unreadable(readings).isEmpty()) << qPrintable(kovi::test::unreadable(readings));
        };
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            appearance->setDark(dark);
            QGuiApplication::setPalette(Appearance::controlsPalette(dark)); // as the application does

            // The window at rest, "All" chosen.
            {
                const QImage frame = frameOf();
                const auto texts = kovi::test::readTexts(window.contentItem(), frame);
                expectReadable(texts);
                const auto parts = kovi::test::readControlParts(window.contentItem(), frame);
                expectReadable(parts);
                EXPECT_EQ(named(parts, QStringLiteral("a slider's")).size(), 2) << "the slider's track and handle were read";
                EXPECT_EQ(named(texts, QStringLiteral("12")).size(), 1) << "the count on the chosen All row was read";
            }
            // The slider midway: its filled track too.
            {
                view->grid()->changeColumnCount(-3);
                const auto parts = kovi::test::readControlParts(window.contentItem(), frameOf());
                expectReadable(parts);
                EXPECT_EQ(named(parts, QStringLiteral("a slider's filled track")).size(), 1);
                EXPECT_EQ(named(parts, QStringLiteral("a slider's")).size(), 3) << "both tracks and the handle were read";
                view->grid()->changeColumnCount(+3);
                QTest::qWait(1200);
            }
            // The toolbar's disabled "More tiles": a symbol, 3:1.
            {
                QQuickItem* more = nullptr;
                for (QQuickItem* button : kovi::test::findAll(window.contentItem(), "ToolbarButton"))
                    if (button->property("tip").toString() == QLatin1String("More tiles"))
                        more = button;
                ASSERT_TRUE(more);
                ASSERT_FALSE(more->isEnabled());
                const QImage frame = frameOf();
                const QRect box = more->mapRectToScene(QRectF(0, 0, more->width(), more->height())).toAlignedRect().adjusted(4, 4, -4, -4);
                const auto [ink, behind] = kovi::test::inkAndBackground(frame, box);
                EXPECT_GE(kovi::test::contrastRatio(ink, behind), 3.0) << "the disabled More tiles symbol, " << qPrintable(ink.name())
                                                                       << " on " << qPrintable(behind.name());
            }
            // The sidebar's "New collection" tool tip, in the theme's colours.
            {
                QQuickItem* plus = nullptr;
                for (QQuickItem* button : kovi::test::findAll(window.contentItem(), "HeaderButton"))
                    if (button->property("tip").toString() == QLatin1String("New collection"))
                        plus = button;
                ASSERT_TRUE(plus);
                const QPoint at = plus->mapToScene(QPointF(plus->width() / 2, plus->height() / 2)).toPoint();
                QTest::mouseMove(&window, at);
                QQuickItem* tip = nullptr;
                for (int wait = 0; wait < 100 && !tip; ++wait) {
                    QTest::qWait(20);
                    for (QQuickItem* text : kovi::test::findAll(window.contentItem(), "QQuickText"))
                        if (text->property("text").toString() == QLatin1String("New collection") && text->isVisible())
                            tip = text;
                }
                ASSERT_TRUE(tip) << "the tool tip showed";
                QTest::qWait(300); // its fade-in
                const QImage frame = frameOf();
                const auto texts = named(kovi::test::readTexts(window.contentItem(), frame), QStringLiteral("New collection"));
                ASSERT_EQ(texts.size(), 1);
                expectReadable(texts);
                const ThemeColors& c = Appearance::colors(dark);
                EXPECT_EQ(texts.front().behind.rgb(), c.sheet.rgb()) << "the tool tip's background is the theme's sheet";
                QTest::mouseMove(&window, QPoint(700, 700));
                QTest::qWait(300);
            }
            // The New Collection sheet, with no name (Create disabled), then with one.
            view->collections()->sidebar()->startNewCollection();
            collections::CollectionSheet* sheet = view->collections()->collectionSheet();
            ASSERT_TRUE(sheet && sheet->isOpen());
            // What the sheet draws: its background and everything on it.
            QObject* sheetView = kovi::test::findObject(root.get(), "CollectionSheetView");
            ASSERT_TRUE(sheetView);
            auto* sheetContent = sheetView->property("contentItem").value<QQuickItem*>();
            ASSERT_TRUE(sheetContent && sheetContent->parentItem());
            QQuickItem* sheetItem = sheetContent->parentItem();
            for (const QString& name : {QString(), QStringLiteral("Moodboard")}) {
                SCOPED_TRACE(name.isEmpty() ? "no name yet" : "named");
                sheet->setTitle(name);
                QTest::qWait(300); // the sheet's fade-in
                const QImage frame = frameOf();
                const auto texts = kovi::test::readTexts(sheetItem, frame);
                expectReadable(texts);
                expectReadable(kovi::test::readControlParts(sheetItem, frame));
                const auto create = named(texts, QStringLiteral("Create"));
                ASSERT_EQ(create.size(), 1) << "Create was read";
                EXPECT_EQ(create.front().text.endsWith(QLatin1String("(disabled)")), name.isEmpty());
            }
            sheet->cancel();
            QTest::qWait(300);
        }
    }
    QGuiApplication::setPalette(before);
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}
