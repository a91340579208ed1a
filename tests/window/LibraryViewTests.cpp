// The library view over a library: the window's parts reach its QML as
// declared types, and driving each of them (tiles, the kind filter, the
// selection, the detail with its flights, Quick Look, the collections)
// redraws the view without a single QML warning.
#include "WindowFixture.h"
#include "support/QmlTree.h"
#include "support/QmlWarnings.h"
#include "support/TextContrast.h"
#include "window/Appearance.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <optional>

using kovi::test::GreyPictures;

using namespace kovi;
using namespace kovi::window;
using namespace kovi::window::test;

namespace {

// The library view in a window of its own, made by show().
using ShownView = std::optional<ShownLibraryView>;

struct LibraryViewTest : WindowFixture {
    // The view makes its own window model over the services.
    void SetUp() override
    {
        WindowFixture::SetUp();
        model.reset();
    }

    // Makes the view over the services and shows it (active, for key presses).
    void show(ShownView& view, bool active)
    {
        view.emplace(services.get(), new GreyPictures, QSize(1200, 800));
        ASSERT_TRUE(view->root) << qPrintable(view->error);
        view->window.show();
        if (active) {
            view->window.requestActivate();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&view->window));
        } else {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view->window));
        }
        ASSERT_TRUE(view->model());
    }
};

} // namespace

TEST_F(LibraryViewTest, DrivingEveryPartRedrawsTheViewWithoutWarnings)
{
    kovi::test::CollectedQmlWarnings warnings;
    {
        ShownView view;
        ASSERT_NO_FATAL_FAILURE(show(view, false));
        LibraryWindowModel* win = view->model();
        // The view's objects are the model's parts, as their declared types.
        for (const char* part : {"grid", "selection", "navigator", "imports", "collections"}) {
            const QVariant value = win->property(part);
            EXPECT_TRUE(value.value<QObject*>()) << part;
            EXPECT_STRNE(value.metaType().name(), "QObject*") << part;
        }
        auto settle = [&] {
            clock.advance(0);
            QTest::qWait(50);
        };
        settle();
        EXPECT_EQ(win->grid()->cards()->rowCount(), 12);

        win->grid()->changeColumnCount(-1);
        win->grid()->setSquareTiles(true);
        win->grid()->setTypeFilter(QStringLiteral("video"));
        settle();
        win->grid()->setTypeFilter(QString());
        win->selection()->toggle(uri(1));
        win->selection()->toggle(uri(2));
        settle();
        win->navigator()->openClip(uri(4)); // a note: its paper flies
        settle();
        win->navigator()->pageDetail(1);
        win->navigator()->closeDetail();
        settle();
        clock.advance(1500);
        settle();
        win->collections()->selectCollection(collectionURI("Moods"));
        settle();
        win->collections()->selectCollection(QString());
        win->selection()->clear();
        win->grid()->setTypeFilter(QStringLiteral("note"));
        win->grid()->setTypeFilter(QStringLiteral("gif")); // nothing of that kind: the empty state
        settle();
        EXPECT_TRUE(win->grid()->gridEmpty());
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

namespace {
void collectSuggestionRows(QQuickItem* item, QList<QQuickItem*>& out)
{
    const QVariant entry = item->property("rowEntry");
    if (entry.isValid() && entry.toMap().contains(QStringLiteral("type")))
        out.append(item);
    for (QQuickItem* child : item->childItems())
        collectSuggestionRows(child, out);
}
} // namespace

// Typing into the search field changes its suggestion rows in place: a row a
// keystroke leaves as it was keeps its delegate. The keys still move through
// the rows and Return chooses the highlighted one, also one the pointer
// highlighted; Esc first closes the list, then clears the field, then leaves it.
TEST_F(LibraryViewTest, TypingKeepsTheSuggestionRowsThatStayAndTheKeysStillChoose)
{
    kovi::test::CollectedQmlWarnings warnings;
    {
        ShownView view;
        ASSERT_NO_FATAL_FAILURE(show(view, true));
        LibraryWindowModel* win = view->model();
        QObject* root = view->root.get();
        QQuickWindow& window = view->window;
        auto settle = [&] {
            clock.advance(0);
            QTest::qWait(20);
        };
        QObject* field = nullptr;
        for (QObject* o : root->findChildren<QObject*>()) {
            if (QByteArray(o->metaObject()->className()).startsWith("SearchField_QML"))
                field = o;
        }
        ASSERT_TRUE(field);
        QMetaObject::invokeMethod(field, "focusInput");
        settle();

        auto rows = [&] {
            QList<QQuickItem*> items;
            collectSuggestionRows(window.contentItem(), items);
            return items;
        };
        auto texts = [&](const QList<QQuickItem*>& items) {
            QStringList out;
            for (QQuickItem* item : items)
                out << item->property("rowEntry").toMap().value("text").toString();
            return out;
        };
        QTest::keyClick(&window, 'M');
        settle();
        const QList<QQuickItem*> before = rows();
        ASSERT_EQ(texts(before), QStringList({"Save as Smart Collection", "Moods"}));
        QTest::keyClick(&window, 'o');
        settle();
        EXPECT_EQ(rows(), before) << "the same rows, drawn by the same delegates";

        QTest::keyClick(&window, Qt::Key_Down);
        QTest::keyClick(&window, Qt::Key_Down);
        QTest::keyClick(&window, Qt::Key_Return);
        settle();
        ASSERT_EQ(win->search()->tokens().size(), 1);
        EXPECT_EQ(win->search()->tokens().first().toMap().value("text"), QStringLiteral("Moods"));
        EXPECT_EQ(win->search()->text(), QString());

        QTest::keyClick(&window, Qt::Key_Escape);
        settle();
        EXPECT_TRUE(win->search()->tokens().isEmpty());

        // Esc: the list, then the text, then the field.
        QTest::keyClick(&window, 'M');
        QTest::keyClick(&window, 'o');
        settle();
        ASSERT_EQ(texts(rows()), QStringList({"Save as Smart Collection", "Moods"}));
        QQuickItem* input = window.activeFocusItem();
        ASSERT_TRUE(input);
        auto listShown = [&] {
            for (QQuickItem* item : rows())
                if (item->isVisible() && item->window())
                    return true;
            return false;
        };
        ASSERT_TRUE(listShown());
        QTest::keyClick(&window, Qt::Key_Escape);
        settle();
        EXPECT_FALSE(listShown()) << "the list closed";
        EXPECT_EQ(win->search()->text(), QStringLiteral("Mo")) << "the text stays";
        QTest::keyClick(&window, Qt::Key_Escape);
        settle();
        EXPECT_EQ(win->search()->text(), QString());
        EXPECT_TRUE(input->hasActiveFocus());
        QTest::keyClick(&window, Qt::Key_Escape);
        settle();
        EXPECT_FALSE(input->hasActiveFocus()) << "the empty field is left";

        // The pointer highlights the collection row; Return takes it.
        QMetaObject::invokeMethod(field, "focusInput");
        QTest::keyClick(&window, 'M');
        QTest::keyClick(&window, 'o');
        settle();
        const QList<QQuickItem*> shown = rows();
        ASSERT_EQ(texts(shown), QStringList({"Save as Smart Collection", "Moods"}));
        const QPointF centre = shown[1]->mapToScene(QPointF(shown[1]->width() / 2, shown[1]->height() / 2));
        QTest::mouseMove(&window, centre.toPoint());
        settle();
        QTest::keyClick(&window, Qt::Key_Return);
        settle();
        ASSERT_EQ(win->search()->tokens().size(), 1);
        EXPECT_EQ(win->search()->tokens().first().toMap().value("text"), QStringLiteral("Moods"));
        EXPECT_EQ(win->search()->text(), QString());
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

namespace {
QQuickItem* findItemOfType(QQuickItem* item, const char* typePrefix)
{
    if (QByteArray(item->metaObject()->className()).startsWith(typePrefix))
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItemOfType(child, typePrefix))
            return found;
    return nullptr;
}
} // namespace

// What the person looks at stays in place: another kind of card starts at
// the top of the grid, and the selection bar appearing beside the search
// field leaves the field's left edge where it was (and does not cover it).
TEST_F(LibraryViewTest, TheKindFilterStartsAtTheTopAndTheSearchFieldStaysWhenTheSelectionBarComes)
{
    kovi::test::CollectedQmlWarnings warnings;
    {
        ShownView view;
        ASSERT_NO_FATAL_FAILURE(show(view, false));
        LibraryWindowModel* win = view->model();
        QQuickItem* content = view->window.contentItem();
        // Until the rows are positioned: a grab polishes and draws the window.
        auto settle = [&] {
            clock.advance(0);
            QCoreApplication::processEvents();
            view->window.grabWindow();
        };
        win->grid()->changeColumnCount(-2); // two columns: the dozen cards scroll
        settle();
        auto* grid = findItemOfType(content, "MasonryGrid");
        auto* field = findItemOfType(content, "SearchField");
        auto* bar = findItemOfType(content, "SelectionBar");
        ASSERT_TRUE(grid && field && bar);
        const double top = -grid->property("topMargin").toDouble();
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->property("contentHeight").toDouble() > grid->height() + 400; }));

        grid->setProperty("contentY", top + 400);
        settle();
        for (const char* kind : {"video", "image", ""}) {
            win->grid()->setTypeFilter(QString::fromLatin1(kind));
            settle();
            EXPECT_DOUBLE_EQ(grid->property("contentY").toDouble(), top) << "kind " << kind;
            grid->setProperty("contentY", top + 200);
        }

        const QRectF before = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
        ASSERT_FALSE(bar->isVisible());
        win->selection()->toggle(uri(1));
        settle();
        ASSERT_TRUE(bar->isVisible());
        const QRectF after = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
        const QRectF barRect = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        EXPECT_DOUBLE_EQ(after.left(), before.left()) << "the field jumped sideways";
        EXPECT_LE(after.right(), barRect.left()) << "the selection bar covers the field";
        EXPECT_GE(after.width(), 180);
        win->selection()->clear();
        settle();
        EXPECT_EQ(field->mapRectToScene(QRectF(0, 0, field->width(), field->height())), before);
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// A field word naming what is not there: the field says why under itself,
// and the note goes once the text names what is there.
TEST_F(LibraryViewTest, TheFieldSaysWhyANameFindsNothing)
{
    kovi::test::CollectedQmlWarnings warnings;
    {
        ShownView view;
        ASSERT_NO_FATAL_FAILURE(show(view, false));
        LibraryWindowModel* win = view->model();
        auto settle = [&] {
            clock.advance(0);
            QCoreApplication::processEvents();
            view->window.grabWindow();
        };
        QObject* note = nullptr;
        for (QObject* o : view->root->findChildren<QObject*>())
            if (o->objectName() == QLatin1String("searchProblem"))
                note = o;
        ASSERT_TRUE(note);
        EXPECT_FALSE(note->property("visible").toBool());

        win->search()->setText(QStringLiteral("collection:Nowhere"));
        win->search()->submit();
        settle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return note->property("visible").toBool(); }, 5000));
        auto* text = qvariant_cast<QQuickItem*>(note->property("contentItem"));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->property("text").toString(), QString::fromUtf8("No collection is named \u201CNowhere\u201D."));
        EXPECT_TRUE(text->isVisible() && text->width() > 0);
        // Readable in both appearances, measured from the drawn pixels.
        Appearance* appearance = Appearance::of(view->engine);
        ASSERT_TRUE(appearance);
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            appearance->setDark(dark);
            settle();
            const QImage frame = view->window.grabWindow();
            const auto readings = kovi::test::readTexts(text, frame);
            ASSERT_EQ(readings.size(), 1);
            EXPECT_TRUE(kovi::test::unreadable(readings).isEmpty()) << qPrintable(kovi::test::unreadable(readings));
        }
        appearance->setDark(false);

        win->search()->setText(QStringLiteral("collection:Moods"));
        win->search()->submit();
        settle();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !note->property("visible").toBool(); }, 5000));
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

namespace {
// An empty library, in a build that offers the browser extension or not.
struct EmptyLibraryView : LibraryViewTest {
    bool extensionOffered = false;
    void adjust(WindowServices::Parts& parts) override
    {
        parts.makeData = [this] {
            auto d = std::make_unique<FakeLibraryData>();
            data = d.get();
            return d;
        };
        parts.browserExtensionOffered = extensionOffered;
    }
    void SetUp() override {}
    QStringList shownTexts(QQuickItem* item)
    {
        QStringList out;
        if (!item->isVisible() || item->opacity() == 0)
            return out;
        if (QByteArray(item->metaObject()->className()).startsWith("QQuickText"))
            out << item->property("text").toString();
        for (QQuickItem* child : item->childItems())
            out += shownTexts(child);
        return out;
    }
};
} // namespace

// The empty library's hints promise the browser extension only in a build
// that offers it, and then say where it is got.
TEST_F(EmptyLibraryView, TheHintsPromiseTheExtensionOnlyWhereTheBuildOffersIt)
{
    for (bool offered : {false, true}) {
        extensionOffered = offered;
        LibraryViewTest::SetUp();
        ShownView view;
        ASSERT_NO_FATAL_FAILURE(show(view, false));
        clock.advance(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->grid()->emptyType() == QStringLiteral("coach"); }));
        view->window.grabWindow();
        const QStringList texts = shownTexts(view->window.contentItem());
        const QString all = texts.join(u'\n');
        EXPECT_TRUE(texts.contains("Drag images or videos anywhere into the window")) << qPrintable(all);
        EXPECT_EQ(all.contains("extension", Qt::CaseInsensitive), offered) << qPrintable(all);
        EXPECT_EQ(all.contains("Right-click"), offered) << "right-clicking in a browser needs the extension";
        EXPECT_EQ(texts.contains("Right-click any image or video in your browser with Kovi's extension (Settings › Extension)"),
                  offered)
            << qPrintable(all);
    }
}
