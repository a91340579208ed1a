// The window model over a fake library: tiles and their settings, the kind
// filter, selection, the reflow gate, opening and closing clips, open
// requests (also while the library is still being read), and the QML
// components loading offscreen.
#include "FakeLibraryData.h"
#include "window/HoverPlayback.h"
#include "window/LibraryWindowModel.h"
#include "window/SamplePhotos.h"
#include "platform/synctarget/MemorySyncTarget.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "support/TempRoot.h"
#include "sync/LocalOriginals.h"
#include "sync/OriginalRecord.h"
#include "sync/SyncWorker.h"
#include "sync/TargetOriginalTransfer.h"
#include "window/StatusToast.h"

#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QMetaEnum>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlContext>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::window;
using namespace kovi::window::test;

namespace {

// The members are destroyed in reverse order: the model first, then the services it uses, then the
// defaults and the clock those services point to. Keep the declarations in this order when adding
// members.
struct WindowModel : ::testing::Test {
    ManualClock clock;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    // This pointer does not own the library; the services do. Each makeData call points it at the
    // library just made, so after a second make() changes through data reach the newer window.
    FakeLibraryData* data = nullptr;
    std::optional<QUuid> pendingClip;
    std::optional<QString> pendingSearch;
    // Services are collected rather than replaced, because a test may call make() again while the
    // first model still lives and uses the earlier ones.
    std::vector<std::unique_ptr<WindowServices>> services;
    std::unique_ptr<LibraryWindowModel> model;

    // Builds a complete window: services over a fresh fake library, then the model, then a grid
    // 1000 wide and 800 high scrolled to the top. The clock, the defaults and the two pending
    // slots are shared by the windows made in one test.
    std::unique_ptr<LibraryWindowModel> make()
    {
        WindowServices::Parts parts;
        parts.clock = &clock;
        parts.defaults = defaults.get();
        parts.makeData = [this] {
            auto d = std::make_unique<FakeLibraryData>();
            // Rows 0, 5, 10 and so on up to 35 are videos, which makes 8 videos and 32 images.
            // Tests rely on this when they pick a row by its kind or count the filtered cards.
            for (int i = 0; i < 40; ++i)
                d->clipList.push_back(clip(i, i % 5 == 0 ? "video" : "image"));
            data = d.get();
            return d;
        };
        // The exchange empties the slot while handing its value out, so a request is delivered
        // once. Tests look at the slot afterwards to see whether the window took the request or
        // left it waiting.
        parts.takePendingClipID = [this] { return std::exchange(pendingClip, std::nullopt); };
        parts.takePendingSearchText = [this] { return std::exchange(pendingSearch, std::nullopt); };
        // The services are stored before the model gets a pointer to them. Holding them by
        // unique_ptr keeps that address valid when the vector grows.
        services.push_back(std::make_unique<WindowServices>(parts));
        auto m = std::make_unique<LibraryWindowModel>();
        m->setServices(services.back().get());
        m->grid()->setGridGeometry(1000, 800, 0);
        return m;
    }
    void SetUp() override { model = make(); }
};

} // namespace

TEST_F(WindowModel, TileSettingsAreReadOnceAndWrittenOnChange)
{
    EXPECT_EQ(model->grid()->columnCount(), 4); // absent key
    defaults->setValue("gridColumnCount", 12);
    defaults->setValue("gridSquareTiles", true);
    auto second = make();
    EXPECT_EQ(second->grid()->columnCount(), 12); // kept as read
    EXPECT_TRUE(second->grid()->squareTiles());
    EXPECT_FALSE(second->grid()->canShowMoreTiles());
    // One step down from 12 would be 11, which is still above the limit of 8, so the change lands
    // on 8. A stored count beyond the limit is thus accepted on reading but brought into range by
    // the first change.
    second->grid()->changeColumnCount(-1);
    EXPECT_EQ(second->grid()->columnCount(), 8);
    EXPECT_EQ(defaults->intValue("gridColumnCount"), 8);

    // Both results fit ten minus the rounded slider value: 3.4 rounds to 3 and gives 7 columns,
    // 3.5 rounds to 4 and gives 6. A larger slider value therefore means fewer and larger tiles.
    model->grid()->setTileSliderValue(3.4);
    EXPECT_EQ(model->grid()->columnCount(), 7);
    model->grid()->setTileSliderValue(3.5);
    EXPECT_EQ(model->grid()->columnCount(), 6);
    EXPECT_EQ(model->grid()->layout().columns, 6);

    // With the key removed, the 8 read below must come from a save made after this point. The step
    // of +10 from 6 columns asks for 16 and is held at 8.
    defaults->remove("gridColumnCount");
    model->grid()->changeColumnCount(+10);
    EXPECT_EQ(model->grid()->columnCount(), 8);
    model->grid()->changeColumnCount(+1); // at 8 nothing happens, nothing is saved
    EXPECT_EQ(defaults->intValue("gridColumnCount"), 8);
}

TEST_F(WindowModel, ReflowAnimatesOnlyWithinTheGateWindow)
{
    clock.advance(10'000);
    model->grid()->setTypeFilter("video");
    EXPECT_TRUE(model->grid()->animateLayout());
    // The video filter leaves 8 of the 40 clips. With no stored column count the grid has four
    // columns, so adding up columns 0 to 3 counts each card that was laid out.
    EXPECT_EQ(model->grid()->layout().columnsData[0].size() + model->grid()->layout().columnsData[1].size()
                  + model->grid()->layout().columnsData[2].size() + model->grid()->layout().columnsData[3].size(),
              8u);
    // The filter change above opened the gate, and after 1600 ms it is closed again. The resize
    // that follows does make a new layout, but one that is not animated.
    clock.advance(1600);
    model->grid()->setGridGeometry(900, 800, 0); // a resize does not open the gate
    EXPECT_FALSE(model->grid()->animateLayout());
    // An empty filter stands for all kinds, and both the label and the symbol have to follow it.
    model->grid()->setTypeFilter("");
    EXPECT_EQ(model->grid()->typeFilterLabel(), "All");
    EXPECT_EQ(model->grid()->typeFilterSymbol(), "square.grid.2x2");
}

// While the cards animate a new arrangement, a card scrolled into the band
// is a new delegate: a reused one would fly there from where it was. Once a
// layout comes without animation, entering cards reuse the rows that left.
TEST_F(WindowModel, CardsReuseRowsOnlyWhileTheLayoutDoesNotAnimate)
{
    GridViewportModel& cards = *model->grid()->cards();
    // Scrolls the grid to top and returns two numbers: the cards whose clip was not shown before,
    // and the rowsInserted signals sent meanwhile. A card that enters by taking over an existing
    // row counts in the first number but not in the second, which is how reuse is told from
    // insertion.
    auto scrollCounts = [&](double top) {
        QSet<QString> before;
        for (int row = 0; row < cards.rowCount(); ++row)
            before.insert(cards.uriAt(row));
        QSignalSpy inserted(&cards, &QAbstractItemModel::rowsInserted);
        // The width is passed on unchanged and the height stays at 1, so the scroll position is
        // the one thing that moves. Any other width would cause a new layout and spoil the count.
        model->grid()->setGridGeometry(model->grid()->width(), 1, top);
        int entered = 0;
        for (int row = 0; row < cards.rowCount(); ++row)
            entered += before.contains(cards.uriAt(row)) ? 0 : 1;
        return std::pair{entered, int(inserted.count())};
    };
    clock.advance(10'000);
    // The one-pixel height is set before the filter changes, because scrollCounts uses the same
    // height. The first scroll then changes nothing but the position.
    model->grid()->setGridGeometry(1000, 1, 0);
    model->grid()->setTypeFilter("image");
    model->grid()->setTypeFilter(""); // an action: the new arrangement animates
    ASSERT_TRUE(model->grid()->animateLayout());
    // This height belongs to the layout 1000 wide and is used again after the grid has become 990
    // wide, so both rounds scroll to the same position.
    const double bottom = model->grid()->contentHeight();
    auto [entered, inserts] = scrollCounts(bottom - 1);
    ASSERT_GT(entered, 0);
    EXPECT_GT(inserts, 0);
    // Returns to the top so that the second round starts where the first one did.
    scrollCounts(0);

    clock.advance(1600);
    model->grid()->setGridGeometry(990, 1, 0); // a new width lays out again, without animation
    ASSERT_FALSE(model->grid()->animateLayout());
    // The same scroll is repeated without animation. Cards still have to enter, or the zero
    // inserts below would prove nothing about reuse.
    std::tie(entered, inserts) = scrollCounts(bottom - 1);
    ASSERT_GT(entered, 0);
    EXPECT_EQ(inserts, 0);
}

TEST_F(WindowModel, OpeningAndClosingKeepTheGridAndIgnoreStaleSteps)
{
    // The URI is copied because the list it comes from is replaced further down.
    const QString uri = data->clipList[3].objectURI;
    model->navigator()->openClip(uri);
    EXPECT_TRUE(model->navigator()->clipOpen());
    EXPECT_FALSE(model->navigator()->gridMode());
    EXPECT_EQ(model->navigator()->orderedIDs().size(), 40);
    // The index counts from 1: row 3 of the unfiltered list is shown as 4. Zero is left for a clip
    // that is not in the visible sequence.
    EXPECT_EQ(model->navigator()->detailChrome()->index(), 4);
    // Advancing by zero lets a step that is due at once run without any time passing. The grid
    // counts as zoomed after that step.
    clock.advance(0);
    EXPECT_TRUE(model->navigator()->gridZoomed());

    // While zoomed the arrangement is frozen (a resize keeps it), but a change
    // of the fetched clips computes fresh columns.
    const size_t key = model->grid()->layout().orderingKey;
    const double width = model->grid()->layout().columnWidth;
    model->grid()->setGridGeometry(600, 800, 0);
    EXPECT_EQ(model->grid()->layout().columnWidth, width);
    // The list shrinks from 40 clips to two, and the open clip stays in it. The ordering key has
    // to change even though the grid is zoomed at this moment.
    data->changeClips({clip(100), clip(3)});
    EXPECT_NE(model->grid()->layout().orderingKey, key);

    model->navigator()->closeDetail();
    model->navigator()->closeDetail(); // a second request while closing is ignored
    EXPECT_TRUE(model->navigator()->gridMode());
    // Row 0 is now the clip made with number 100, since the list was replaced above. Opening it
    // while the earlier close is still running starts a newer step, which the late end of that
    // close must not undo.
    model->navigator()->openClip(data->clipList[0].objectURI); // reopen before the close finished
    clock.advance(1500); // the close's fallback finds a newer generation
    EXPECT_TRUE(model->navigator()->clipOpen());
    model->navigator()->closeDetail();
    // With no reopening in between, the same 1500 ms do finish the close. This shows that the wait
    // above was long enough and that the clip stayed open for another reason.
    clock.advance(1500);
    EXPECT_FALSE(model->navigator()->clipOpen());
    EXPECT_FALSE(model->navigator()->gridZoomed());
    // The width of 600 was set while the grid was zoomed and had no effect then. It shows now as
    // columns narrower than those of the grid 1000 wide.
    EXPECT_LT(model->grid()->layout().columnWidth, width); // the resize applies after the close
}

TEST_F(WindowModel, ANoteFliesBackFromItsReportedPaper)
{
    // The note is put in row 0 next to an ordinary image, so the frames checked below belong to a
    // note.
    data->changeClips({clip(0, "note"), clip(1)});
    const QString uri = data->clipList[0].objectURI;
    model->navigator()->openClip(uri);
    clock.advance(0);
    // No paper has been reported yet, so this is the default frame. It is kept for comparison with
    // the second closing, and it must not be empty or that comparison would mean little.
    const QRectF fallback = model->navigator()->heroTo();
    ASSERT_FALSE(fallback.isEmpty());

    const QRectF paper(120, 80, 500, 640);
    // The paper's frame has to be reported while the note is open and before closeDetail, since
    // the flight back takes its frame from it.
    model->navigator()->detailChrome()->setNoteCanvasFrame(paper);
    model->navigator()->closeDetail();
    EXPECT_TRUE(model->navigator()->heroIsNote());
    EXPECT_EQ(model->navigator()->heroTo(), paper);
    // Lets the close finish, so that the next openClip is a fresh opening and not a reopening in
    // the middle of a close.
    clock.advance(1500);

    // Opening again forgets the old paper; without a report the default frame is used.
    model->navigator()->openClip(uri);
    EXPECT_TRUE(model->navigator()->detailChrome()->noteCanvasFrame().isNull());
    clock.advance(0);
    model->navigator()->closeDetail();
    EXPECT_EQ(model->navigator()->heroTo(), fallback);
}

TEST(DetailChromeState, NoteFrameNotifiesOnlyOnChange)
{
    DetailChrome chrome;
    QSignalSpy spy(&chrome, &DetailChrome::noteCanvasFrameChanged);
    chrome.setNoteCanvasFrame(QRectF(1, 2, 3, 4));
    chrome.setNoteCanvasFrame(QRectF(1, 2, 3, 4));
    EXPECT_EQ(spy.count(), 1);
    // A rectangle of width and height 0 is stored as a null one, which is the second change. The
    // default rectangle set after it equals what is stored already, so the count stays at 2.
    chrome.setNoteCanvasFrame(QRectF(5, 2, 0, 0)); // empty: no frame
    EXPECT_TRUE(chrome.noteCanvasFrame().isNull());
    chrome.setNoteCanvasFrame({});
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(WindowModel, SelectionAndOpenRequests)
{
    // Toggling works as a switch: row 1 goes in, row 2 goes in, row 1 goes out again, and one clip
    // is left.
    model->selection()->toggle(data->clipList[1].objectURI);
    model->selection()->toggle(data->clipList[2].objectURI);
    model->selection()->toggle(data->clipList[1].objectURI);
    EXPECT_EQ(model->selection()->count(), 1);
    model->selection()->clear();
    EXPECT_EQ(model->selection()->count(), 0);

    model->grid()->setTypeFilter("video");
    // Row 7 is an image, because 7 is not divisible by 5, so the video filter hides it. The
    // request finds the clip in the whole list and not in the filtered sequence.
    pendingClip = QUuid::fromString(data->clipList[7].id); // filtered out, still opened
    model->handleOpenRequest();
    EXPECT_EQ(model->navigator()->openClipURI(), data->clipList[7].objectURI);
    EXPECT_FALSE(pendingClip);
    EXPECT_EQ(model->navigator()->detailChrome()->index(), 0); // not in the visible sequence

    // A search asked for from the desktop shows the library searching for
    // its text.
    pendingSearch = QStringLiteral("blue poster");
    // The clip opened by the previous request is still showing. Taking the search request has to
    // close it, or the library with its search text would stay hidden.
    model->handleOpenRequest();
    EXPECT_FALSE(pendingSearch);
    EXPECT_FALSE(model->navigator()->clipOpen());
    EXPECT_EQ(model->searchModel()->searchText(), QStringLiteral("blue poster"));
}

TEST_F(WindowModel, AnOpenRequestOffersZoomOnlyForPictures)
{
    std::vector<ClipSnapshot> all = data->clipList;
    // Rows 8 and 9 both start as images. Row 8 becomes a note by its kind, while row 9 keeps the
    // kind image and is a PDF through its document name alone, even though its picture file is a
    // PNG.
    all[8].kind = QStringLiteral("note");
    all[9].documentFileName = QStringLiteral("paper.pdf");
    all[9].fileName = QStringLiteral("paper.png");
    data->changeClips(all);
    // Opening row 1 first makes the chrome zoomable. A value left over from it would fail the
    // first case, which expects false.
    model->navigator()->openClip(all[1].objectURI); // a picture is open when the requests arrive
    ASSERT_TRUE(model->navigator()->detailChrome()->zoomable());
    struct Case { int row; bool zoomable; };
    // Three clips without zoom come before the image, so the last case also shows that zoom comes
    // back. Each request arrives while the previous clip is still open, with no close in between.
    for (const Case c : {Case{5, false} /* video */, Case{8, false} /* note */, Case{9, false} /* PDF */,
                         Case{2, true} /* image */}) {
        pendingClip = QUuid::fromString(all[size_t(c.row)].id);
        model->handleOpenRequest();
        ASSERT_EQ(model->navigator()->openClipURI(), all[size_t(c.row)].objectURI);
        EXPECT_EQ(model->navigator()->detailChrome()->zoomable(), c.zoomable) << c.row;
    }
}

TEST_F(WindowModel, WhileTheLibraryLoadsTheNewestClipsShowAndOpenRequestsWait)
{
    // The newest page of a library still being read: the grid shows it.
    std::vector<ClipSnapshot> all = data->clipList;
    // The second argument marks the list as a part of the library. With 10 of the 40 clips given,
    // row 30 is unknown to the window but may still arrive, which is why its request waits instead
    // of failing.
    data->changeClips({all.begin(), all.begin() + 10}, true);
    EXPECT_EQ(model->grid()->clipCount(), 10);
    EXPECT_FALSE(model->grid()->gridEmpty());
    EXPECT_EQ(model->grid()->emptyType(), QString());

    // A request for a clip beyond the page waits in its slot until the whole library is read.
    pendingClip = QUuid::fromString(all[30].id);
    model->handleOpenRequest();
    EXPECT_TRUE(pendingClip);
    EXPECT_FALSE(model->navigator()->clipOpen());
    // Without that argument the list counts as complete. The waiting request is then taken as part
    // of the change, with no further call to handleOpenRequest.
    data->changeClips(all);
    EXPECT_EQ(model->grid()->clipCount(), 40);
    EXPECT_FALSE(pendingClip);
    EXPECT_EQ(model->navigator()->openClipURI(), all[30].objectURI);
}

TEST(WindowQml, ComponentsLoadOffscreen)
{
    QQmlEngine engine;
    const char* files[] = {"LibraryView", "CardCell", "SearchField", "KindFilterMenu", "TileSizeControl",
                           "EmptyStateView", "StatusOverlay", "HeroOverlay", "DetailToolbar",
                           "HoverVideo", "Sidebar", "CollectionHeader", "CollectionSheetView", "SmartCollectionSheetView", "QuickLook", "ConfirmDialog"};
    // Each file is compiled by itself, so a failure names the file that has the mistake. Resources
    // load synchronously here, which is why the error state can be read straight after
    // construction.
    for (const char* f : files) {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Window/qml/%1.qml").arg(f)));
        EXPECT_FALSE(component.isError()) << f << qPrintable(component.errorString());
    }
    QQmlComponent view(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Window/qml/LibraryView.qml")));
    // Compiling does not evaluate bindings, so the main view is also created. No window model is
    // set on it, and creation has to succeed without one.
    std::unique_ptr<QObject> object(view.create());
    ASSERT_TRUE(object) << qPrintable(view.errorString());
}

// The views compare kinds with the ClipKind enum: every kind reaches QML with
// the store's value.
TEST(WindowQml, ClipKindsReachQmlAsTheStoresEnum)
{
    QQmlEngine engine;
    // The enum's own key names are used to write the QML, so a newly added kind is covered without
    // touching this test. A key that QML does not know would evaluate to undefined and fail the
    // comparison with the number.
    const QMetaEnum meta = QMetaEnum::fromType<store::KindFilter>();
    for (store::KindFilter k : store::allKindFilters()) {
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQml\nimport Kovi.Window\nQtObject { property var value: ClipKind.%1 }")
                              .arg(QString::fromLatin1(meta.valueToKey(int(k))))
                              .toUtf8(),
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << qPrintable(component.errorString());
        EXPECT_EQ(object->property("value"), QVariant(int(k))) << meta.valueToKey(int(k));
    }
}

// A note card is the note's paper scaled down: task lines are checkboxes
// beside their text, never the "- [ ]" markup.
TEST(WindowQml, ANoteCardDrawsTasksAsCheckboxes)
{
    // A window model without services is enough here, since the card gets its title and text
    // directly.
    LibraryWindowModel window;
    QQmlEngine engine;
    // The context property has to exist before create(), because the card's bindings look up win
    // while it is being built.
    engine.rootContext()->setContextProperty(QStringLiteral("win"), &window);
    QQmlComponent component(&engine);
    // The raw string keeps the \n as two characters, and QML turns it into a line break, so the
    // note has two task lines. The URL is a base for resolving names and for error messages;
    // nothing is loaded from it.
    component.setData(R"(
        import QtQuick
        import Kovi.Window
        NoteCard { width: 190; height: 240; window: win; title: "Groceries"; noteText: "- [ ] milk\n- [x] eggs" })",
                      QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Window/note-harness.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << qPrintable(component.errorString());
    QStringList shown;
    // Walks the tree of items and gathers the text of each visible text element. The lambda is
    // held in a std::function captured by reference because it has to call itself for the
    // children.
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->isVisible() && item->property("text").isValid() && item->inherits("QQuickText"))
            shown << item->property("text").toString();
        for (QQuickItem* child : item->childItems())
            collect(child);
    };
    collect(qobject_cast<QQuickItem*>(root.get()));
    EXPECT_TRUE(shown.contains("Groceries"));
    EXPECT_TRUE(shown.contains("milk"));
    EXPECT_TRUE(shown.contains("eggs"));
    EXPECT_TRUE(shown.contains(QString(QChar(0xF131)))) << "an open checkbox";
    EXPECT_TRUE(shown.contains(QString(QChar(0xF132)))) << "a ticked checkbox";
    for (const QString& text : shown)
        EXPECT_FALSE(text.contains("- [")) << text.toStdString();
}

// A menu rebuilt from new items (the card menu on each opening) and then
// destroyed leaves no entry behind reading it: no QML warning.
TEST(WindowQml, ActionMenusRebuildAndGoWithoutWarnings)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import QtQuick.Window
        import Kovi.Window
        Window {
            property alias menu: menu
            ActionMenu { id: menu }
        })",
                      QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Window/menu-harness.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << qPrintable(component.errorString());
    QObject* menu = root->property("menu").value<QObject*>();
    // Makes one menu row with the keys that the menu reads. A row given children becomes a
    // submenu, and an empty list leaves it a plain entry.
    auto entry = [](const QString& text, const QVariantList& children = {}) {
        return QVariantMap{{"text", text}, {"symbol", "folder"}, {"action", "act"}, {"argument", text},
                           {"enabled", true}, {"destructive", false}, {"divider", false}, {"children", children}};
    };
    // The first list has three rows at its top level, an entry, a divider and a submenu, and the
    // second has two. Rows inside a submenu do not add to the count, so 3 and 2 are expected.
    const QVariantList first{entry("Copy"), QVariantMap{{"divider", true}}, entry("Add to", {entry("Travel"), entry("Food")})};
    const QVariantList second{entry("Quick Preview"), entry("Move to", {entry("Home")})};
    menu->setProperty("items", first);
    EXPECT_EQ(menu->property("count").toInt(), 3);
    // Replacing the items must remove the old rows, including the submenu. Rows added to the old
    // ones would give 5 instead of 2.
    menu->setProperty("items", second);
    EXPECT_EQ(menu->property("count").toInt(), 2);
    // The menu is opened and the events are run so that its popup really exists when the window is
    // destroyed below.
    QMetaObject::invokeMethod(menu, "open");
    QCoreApplication::processEvents();
    root.reset();
    // Objects given to deleteLater are not removed by a plain processEvents outside a running
    // event loop, so their deletion is sent explicitly. The next call then runs whatever that
    // deletion has set off.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The card menu's Add to Collection › parent › sub-collection entry shows the
// tick of a collection the card is in, like every other row, and choosing it
// runs the toggle of that sub-collection.
TEST_F(WindowModel, ASubCollectionRowShowsItsTickAndTogglesItself)
{
    // The row number goes into both the URI and the object ID, and the two have to agree for them
    // to name the same collection. With no parent given the collection is at the top level.
    auto collection = [](int row, const QString& title, const QString& parent = {}) {
        CollectionInfo c;
        c.objectURI = QStringLiteral("x-coredata://S/ClipCollection/p%1").arg(row);
        c.title = title;
        c.parentURI = parent;
        c.objectID = os::ObjectID(store::clipModel().entity("ClipCollection"), "S", row);
        return c;
    };
    const CollectionInfo moods = collection(1, "Moodboard");
    const CollectionInfo kyoto = collection(2, "Kyoto", moods.objectURI);
    data->collectionList = {moods, kyoto};
    // The list was assigned directly, which tells nobody, so the signal is sent by hand. Without
    // it the window would go on using the old collections.
    emit data->collectionsChanged();
    std::vector<ClipSnapshot> all = data->clipList;
    // The card is put in the sub-collection alone and not in its parent, so the tick looked for
    // below belongs to Kyoto itself.
    all[1].collectionURIs = {kyoto.objectURI};
    data->changeClips(all);

    QQmlEngine engine;
    QQmlComponent component(&engine);
    // rowOf goes down one submenu for each title but the last and then looks for a row with the
    // last text. For Add to Collection, Moodboard, Kyoto it enters two menus and searches the
    // second. Rows without a submenu give null from menuAt, hence the checks, and a missing step
    // makes the result null. The chosen property keeps the action and argument of the latest
    // choice.
    component.setData(R"(
        import QtQuick
        import QtQuick.Window
        import Kovi.Window
        Window {
            property alias menu: menu
            property var chosen: []
            ActionMenu { id: menu; onTriggered: (action, argument) => chosen = [action, argument] }
            function rowOf(path) {
                let m = menu
                for (let i = 0; i < path.length - 1 && m; ++i) {
                    let sub = null
                    for (let j = 0; j < m.count; ++j)
                        if (m.menuAt(j) && m.menuAt(j).title === path[i]) sub = m.menuAt(j)
                    m = sub
                }
                for (let j = 0; m && j < m.count; ++j)
                    if (m.itemAt(j) && m.itemAt(j).text === path[path.length - 1]) return m.itemAt(j)
                return null
            }
        })",
                      QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Window/tick-harness.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << qPrintable(component.errorString());
    QObject* menu = root->property("menu").value<QObject*>();
    menu->setProperty("window", QVariant::fromValue(model.get()));
    menu->setProperty("items", model->collections()->cardActions()->cardMenu(all[1].objectURI));

    // Add to Collection › Moodboard › Kyoto, as the menus hold them.
    QVariant found;
    const QVariant path = QStringList{"Add to Collection", "Moodboard", "Kyoto"};
    // Functions written in QML without types take and return QVariant, so the path and the result
    // have to be passed as QVariant. With other types the call would not find the function.
    QMetaObject::invokeMethod(root.get(), "rowOf", Q_RETURN_ARG(QVariant, found), Q_ARG(QVariant, path));
    // If no row was found the cast gives a null pointer, and the assertion stops the test before
    // the row is used.
    auto* row = qobject_cast<QQuickItem*>(found.value<QObject*>());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->property("text").toString(), "Kyoto");
    QStringList shown;
    // The tick is one of the text parts directly inside the row's content. Parts without a text
    // add empty strings, which do no harm to the search for the glyph.
    for (QQuickItem* part : row->property("contentItem").value<QQuickItem*>()->childItems())
        shown << part->property("text").toString();
    EXPECT_TRUE(shown.contains(model->glyph("checkmark"))) << shown.join('|').toStdString();

    // Sends the row's signal directly, so no shown window or mouse position is needed. The
    // argument that arrives must be the URI of Kyoto and not that of its parent.
    QMetaObject::invokeMethod(row, "triggered");
    EXPECT_EQ(root->property("chosen").toStringList(), (QStringList{"toggle", kyoto.objectURI}));
}

namespace {
// A Qt message handler is a plain function and cannot capture a local list, so the target is
// passed through this pointer. It is null when nothing is being collected.
QStringList* capturedWarnings = nullptr;
// Keeps warnings and more serious messages and drops debug and info ones. While it is installed it
// takes the place of the previous handler, so these messages are not printed as well.
void captureWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && capturedWarnings)
        capturedWarnings->append(message);
}
} // namespace

// A suggestion row clicked with the mouse becomes a token, and the row's
// handler (whose row the choice rebuilds) runs to its end without error.
TEST_F(WindowModel, ClickingASuggestionRowTakesItWithoutQmlErrors)
{
    data->collectionList.push_back({QStringLiteral("x-coredata://S/ClipCollection/p1"), QStringLiteral("Home"), {},
                                    QStringLiteral("house"), {}, false,
                                    os::ObjectID(store::clipModel().entity("ClipCollection"), "S", 1)});
    // The collection was added to the list directly, so the change has to be announced before the
    // search can suggest it.
    emit data->collectionsChanged();
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("windowModel"), model.get());
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Kovi.Window
        Item {
            width: 600; height: 400
            SearchField { window: windowModel; x: 10; y: 10; width: 400 }
        })",
                      QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Window/search-harness.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << qPrintable(component.errorString());
    QQuickWindow window;
    window.resize(600, 400);
    auto* rootItem = qobject_cast<QQuickItem*>(root.get());
    // This sets the visual parent and not the owner: root still deletes the item. The window is
    // declared later and is therefore destroyed first, which detaches the item again.
    rootItem->setParentItem(window.contentItem());
    window.show();
    window.requestActivate();
    // An item gets active focus only in an active window. Without this wait the focus check at the
    // end could fail for reasons that have nothing to do with the click.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The items drawn in the window (the suggestion popup's included).
    auto itemsOf = [&](const char* className) {
        QList<QQuickItem*> out;
        QList<QQuickItem*> pending{window.contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeLast();
            if (qstrcmp(item->metaObject()->className(), className) == 0)
                out << item;
            pending += item->childItems();
        }
        return out;
    };
    const auto inputs = itemsOf("QQuickTextInput");
    ASSERT_EQ(inputs.size(), 1);
    inputs.first()->forceActiveFocus();
    // The text is set on the search model, so the suggestions appear without simulated typing. The
    // input was focused before, as it would be for a user who is typing.
    model->search()->setText(QStringLiteral("Ho"));
    QQuickItem* row = nullptr;
    // The suggestions may take some turns of the event loop to appear, so the popup is searched
    // repeatedly until a visible text reads Home.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QQuickItem* text : itemsOf("QQuickText"))
            if (text->property("text").toString() == QLatin1String("Home") && text->isVisible())
                row = text;
        return row != nullptr;
    }));

    QStringList warnings;
    capturedWarnings = &warnings;
    // The handler is installed just before the click, so messages from setting up the harness do
    // not count. The events are run before it is removed, which catches errors from work that the
    // click put off.
    const auto previous = qInstallMessageHandler(captureWarning);
    // The click goes to the centre of the text, converted from the item's own coordinates to those
    // of the scene, which the window uses.
    QTest::mouseClick(&window, Qt::LeftButton, {}, row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    QCoreApplication::processEvents();
    qInstallMessageHandler(previous);
    // The pointer is cleared because it refers to a local list that ends with this test.
    capturedWarnings = nullptr;

    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(QLatin1Char('\n')));
    ASSERT_EQ(model->search()->tokens().size(), 1);
    EXPECT_EQ(model->search()->tokens().first().toMap().value("text"), "Home");
    // After the choice the focus must still be in the field, so that typing can go on behind the
    // new token.
    EXPECT_TRUE(inputs.first()->hasActiveFocus());
}

// The grid's one hover player goes to the card that asks for it, is taken
// back only by the card that has it, and tells the detail's hand-off where
// it stopped.
TEST(WindowQml, HoverVideoIsLentToOneCardAtATime)
{
    // The clock is declared before the playback that refers to it, so it outlives it.
    ManualClock clock;
    HoverPlayback playback(clock);
    // A property map stands in the window's place and supplies hoverPlayback, so no library model
    // has to be built.
    QQmlPropertyMap window;
    window.insert(QStringLiteral("hoverPlayback"), QVariant::fromValue<QObject*>(&playback));
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Kovi.Window
        Item {
            property alias player: video
            property Item a: Item { parent: home }
            property Item b: Item { parent: home }
            Item { id: home }
            HoverVideo { id: video; window: hoverWindow; home: home }
        })",
                      QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Window/hover-harness.qml")));
    // The component is already compiled here, but its bindings are evaluated by create(), so
    // setting the property at this point is still in time.
    engine.rootContext()->setContextProperty(QStringLiteral("hoverWindow"), &window);
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << qPrintable(component.errorString());
    auto* video = root->property("player").value<QQuickItem*>();
    auto* a = root->property("a").value<QQuickItem*>();
    auto* b = root->property("b").value<QQuickItem*>();
    ASSERT_TRUE(video && a && b);
    // No file is there, so nothing really plays. The test follows which card holds the player, and
    // that does not depend on a video being loaded.
    const QUrl missing = QUrl::fromLocalFile(QStringLiteral("/nonexistent/clip.mp4"));
    // Calls a QML function in one of two forms: with a URI it passes the card, the URI and the
    // file path, as show needs, and without one it passes the card alone, as hide needs.
    auto call = [&](const char* method, QQuickItem* card, const QString& uri = {}) {
        if (uri.isEmpty())
            QMetaObject::invokeMethod(video, method, Q_ARG(QVariant, QVariant::fromValue(card)));
        else
            QMetaObject::invokeMethod(video, method, Q_ARG(QVariant, QVariant::fromValue(card)),
                                      Q_ARG(QVariant, uri), Q_ARG(QVariant, missing.toLocalFile()));
    };

    call("show", a, QStringLiteral("clip-a"));
    // The player is a single item that moves between cards, so its parent item tells who has it at
    // the moment.
    EXPECT_EQ(video->parentItem(), a);
    EXPECT_TRUE(video->isVisible());
    call("hide", b); // not b's to give back
    EXPECT_EQ(video->parentItem(), a);

    call("show", b, QStringLiteral("clip-b")); // moves on; a's hover ends
    EXPECT_EQ(video->parentItem(), b);
    call("hide", a);
    EXPECT_EQ(video->parentItem(), b);

    call("hide", b);
    // Once its holder gives it back, the player belongs to neither card and is hidden. The test
    // leaves open which item it returns to.
    EXPECT_NE(video->parentItem(), a);
    EXPECT_NE(video->parentItem(), b);
    EXPECT_FALSE(video->isVisible());
    EXPECT_FALSE(playback.take(QStringLiteral("clip-a"))); // nothing live for a clip it no longer plays
}

TEST_F(WindowModel, AnEmptyLibraryShowsSyncingWhileSyncImports)
{
    bool importing = true;
    // A second set of defaults serves purely as an object with a changed signal. Keeping it apart
    // from the window's settings means that writing to it cannot alter them.
    std::unique_ptr<Defaults> notifier = Defaults::inMemory();
    WindowServices::Parts parts;
    parts.clock = &clock;
    parts.defaults = defaults.get();
    parts.makeData = [] { return std::make_unique<FakeLibraryData>(); };
    parts.syncImporting = [&importing] { return importing; };
    parts.syncNotifier = notifier.get();
    parts.syncSignal = SIGNAL(changed(QString));
    // The services are declared before the window that uses them, so they are destroyed after it.
    WindowServices empty(parts);
    LibraryWindowModel window;
    window.setServices(&empty);
    window.grid()->setGridGeometry(1000, 800, 0);
    EXPECT_EQ(window.grid()->emptyType(), "syncing");

    // Changing the variable by itself tells the window nothing. The write to the notifier below
    // sends the signal, on which the window asks again and finds that the import is over.
    importing = false;
    notifier->setValue("any", 1);
    EXPECT_EQ(window.grid()->emptyType(), "coach");
}

TEST(SamplePhotos, EveryNameHasADecodableResource)
{
    const QStringList names = samplePhotoNames();
    // The names are compared in order as well, so adding, renaming or moving a sample means
    // changing this line too.
    ASSERT_EQ(names, (QStringList{"Workspace Moodboard", "Highland Sunrise", "Colorful Facade"}));
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = samplePhotoPath(name);
        ASSERT_EQ(path, ":/samples/" + name + ".jpg");
        // Loading the picture checks that the resource exists and that its format can be decoded;
        // a failure of either gives a null image.
        const QImage image(path);
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(image.width(), image.height()); // landscape photos, about 3:2
        EXPECT_GE(image.width(), 1200);
    }
    // A path is given for listed names and is empty otherwise. The second call ends in a valid
    // name but is not equal to it, so it gets no path.
    EXPECT_TRUE(samplePhotoPath("Unknown").isEmpty());
    EXPECT_TRUE(samplePhotoPath("../Highland Sunrise").isEmpty());
}

// The sample flow of an empty library: the import through the services, the
// follow-up once it is saved, and the opening half a second later (also when
// the window lists the new clip only after that).
struct SampleFlow : ::testing::Test {
    ManualClock clock;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    FakeLibraryData* data = nullptr;
    QStringList importedPaths;
    // This is the completion callback of the latest import. Tests call it to play the moment of
    // the save, and it can be called only after an import has set it.
    std::function<void(const QString&)> saved;
    int followUps = 0;
    std::unique_ptr<WindowServices> services;
    // The window is declared after the services and is therefore destroyed before them.
    LibraryWindowModel window;

    void SetUp() override
    {
        WindowServices::Parts parts;
        parts.clock = &clock;
        parts.defaults = defaults.get();
        parts.makeData = [this] {
            auto d = std::make_unique<FakeLibraryData>();
            data = d.get();
            return d;
        };
        // The import is recorded and left unfinished: no clip is added and no save is reported.
        // This lets a test choose the order in which the save and the new list arrive.
        parts.importSample = [this](const QString& path, std::function<void(const QString&)> done) {
            importedPaths << path;
            saved = std::move(done);
        };
        parts.sampleImported = [this] { ++followUps; };
        services = std::make_unique<WindowServices>(parts);
        window.setServices(services.get());
        window.grid()->setGridGeometry(1000, 800, 0);
    }
};

TEST_F(SampleFlow, ASavedSampleIsOpenedHalfASecondLater)
{
    ASSERT_EQ(window.grid()->emptyType(), "coach");
    EXPECT_TRUE(window.grid()->showSamples());
    // The thumbnail is a qrc URL for use in QML, while the import below gets the same resource as
    // a path beginning with a colon, the form that file classes read.
    EXPECT_EQ(window.imports()->sampleThumbnailSource("Highland Sunrise"), "qrc:/samples/Highland Sunrise.jpg");

    window.imports()->importSamplePhoto("Highland Sunrise");
    ASSERT_EQ(importedPaths, QStringList{":/samples/Highland Sunrise.jpg"});
    EXPECT_EQ(followUps, 0); // nothing before the save is reported

    const ClipSnapshot sample = clip(1);
    // Here the clip is listed before the save is reported, so the half-second delay is the one
    // thing left to wait for.
    data->changeClips({sample});
    saved(sample.objectURI);
    EXPECT_EQ(followUps, 1);
    // The manual clock makes the limit exact: after 499 ms nothing is open, and one more
    // millisecond completes the 500.
    clock.advance(499);
    EXPECT_FALSE(window.navigator()->clipOpen());
    clock.advance(1);
    EXPECT_TRUE(window.navigator()->clipOpen());
    EXPECT_EQ(window.navigator()->openClipURI(), sample.objectURI);
}

TEST_F(SampleFlow, ASampleListedLateOpensWhenItArrivesAndAFailedOneNever)
{
    window.imports()->importSamplePhoto("Colorful Facade");
    const ClipSnapshot sample = clip(7);
    saved(sample.objectURI);
    // The delay runs out while the clip is still unlisted. The wish to open it has to be kept and
    // not dropped at this point.
    clock.advance(500);
    EXPECT_FALSE(window.navigator()->clipOpen()); // the window does not list it yet
    // A change of the list that does not bring the sample must neither open another clip nor use
    // up the waiting request.
    data->changeClips({clip(3)});
    EXPECT_FALSE(window.navigator()->clipOpen());
    data->changeClips({clip(3), sample});
    EXPECT_EQ(window.navigator()->openClipURI(), sample.objectURI);

    // An import that never reports a save neither counts nor opens anything;
    // an unknown name imports nothing.
    window.navigator()->closeDetail();
    // The close has to finish first, so that an open clip at the end could only come from the
    // imports below.
    clock.advance(1500);
    window.imports()->importSamplePhoto("Workspace Moodboard");
    window.imports()->importSamplePhoto("Not a sample");
    clock.advance(2000);
    // The two paths are those of Colorful Facade and Workspace Moodboard; the unknown name added
    // none. The single follow-up is still the one from the first sample, as the second save was
    // never reported.
    EXPECT_EQ(importedPaths.size(), 2);
    EXPECT_EQ(followUps, 1);
    EXPECT_FALSE(window.navigator()->clipOpen());
}

// A large list is laid out on the window's worker: until it lands the grid
// keeps the list it has; then list, index and layout change in one step by
// row inserts and removes. A layout made meanwhile (a new width) wins over
// the worker's, and a landing overtaken by a newer list never shows.
TEST_F(WindowModel, ALargeListLandsFromTheWorkerInOneStep)
{
    std::vector<ClipSnapshot> all;
    for (int i = 0; i < 3000; ++i)
        all.push_back(clip(i, i % 7 == 0 ? "video" : "image"));
    const struct {
        const char* name;
        double widthMeanwhile; // 0: unchanged
    } cases[] = {{"nothing changes meanwhile", 0}, {"the grid narrows meanwhile", 800}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a new window, and make() also points data at that window's
        // library.
        model = make();
        // The first 10 clips arrive as a partial list and are shown at once. They are the content
        // the grid must keep while the full list is being laid out.
        data->changeClips({all.begin(), all.begin() + 10}, true);
        pendingClip = QUuid::fromString(all[2500].id);
        model->handleOpenRequest();
        // The spy is attached after the first page is in place, so a reset during set-up would not
        // be counted.
        QSignalSpy resets(model->grid()->cards(), &QAbstractItemModel::modelReset);
        QSignalSpy laidOut(model->grid(), &WindowGrid::layoutChanged);

        data->changeClips(all);
        // Nothing has run the event loop since the list was handed over, so the result of the
        // worker cannot have arrived yet and the old count must still show.
        EXPECT_EQ(model->grid()->clipCount(), 10);
        EXPECT_TRUE(pendingClip) << "the request waits for the whole list";
        const double width = c.widthMeanwhile > 0 ? c.widthMeanwhile : 1000;
        if (c.widthMeanwhile > 0)
            model->grid()->setGridGeometry(c.widthMeanwhile, 800, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->grid()->clipCount() == 3000; }, 10000));

        // The expected layout is computed here directly by the same layout function, with each
        // clip visible and the width that the grid has at the end. In the second case that is 800
        // and not the 1000 the worker started with.
        LayoutInput input;
        for (int i = 0; i < 3000; ++i)
            input.visible.push_back(i);
        input.gridWidth = width;
        const GridLayout expected = layoutClips(all, input);
        // Finds the rectangle of a clip by searching the columns. A clip that was not placed gives
        // an empty rectangle, which makes the comparison fail instead of passing unnoticed.
        auto expectedRect = [&](int i) {
            for (const auto& column : expected.placed) {
                for (const auto& p : column) {
                    if (p.clip == i)
                        return p.rect;
                }
            }
            return QRectF();
        };
        // The first two, a middle and the last clip are compared. Most of the list is far outside
        // the viewport, so this also checks placements of cards that are not on screen.
        for (int i : {0, 1, 999, 2999}) {
            const auto placed = model->grid()->cards()->placementOf(all[size_t(i)].objectURI);
            ASSERT_TRUE(placed);
            EXPECT_EQ(placed->rect, expectedRect(i)) << i;
        }
        // A model reset would make the view drop its delegates, so the change from 10 to 3000
        // clips must come without one.
        EXPECT_EQ(resets.count(), 0);
        EXPECT_FALSE(pendingClip);
        EXPECT_EQ(model->navigator()->openClipURI(), all[2500].objectURI);
    }
}

TEST_F(WindowModel, ALandingOvertakenByANewerListNeverShows)
{
    std::vector<ClipSnapshot> all;
    for (int i = 0; i < 3000; ++i)
        all.push_back(clip(i));
    // Records the clip count at each layout change, so a list that appeared even briefly would
    // leave its number here.
    QList<int> shown;
    QObject::connect(model->grid(), &WindowGrid::layoutChanged, model.get(),
                     [&] { shown << model->grid()->clipCount(); });
    // Both lists are handed over without running the event loop in between, so the first result
    // cannot land before the second list is known. Their different lengths, 3000 and 2500, tell
    // the two apart.
    data->changeClips(all);
    data->changeClips({all.begin(), all.begin() + 2500});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->grid()->clipCount() == 2500; }, 10000));
    // The worker runs in order: the older landing reached the window first and was dropped.
    EXPECT_FALSE(shown.contains(3000));
}

// New aspect ratios of a large list are laid out on the worker: the grid
// keeps its layout until the new one is ready, and the layout it ends with is
// that of the new ratios whatever came meanwhile (a landing begun before
// them, a new width laid out at once).
TEST_F(WindowModel, NewRatiosOfALargeListAreLaidOutOnTheWorker)
{
    std::vector<ClipSnapshot> all;
    for (int i = 0; i < 3000; ++i)
        all.push_back(clip(i));
    const struct {
        const char* name;
        bool landingBegunBefore;
        double widthMeanwhile; // 0: unchanged
    } cases[] = {{"nothing else happens", false, 0},
                 {"a landing begun before the ratios", true, 0},
                 {"the grid narrows meanwhile", false, 800}};
    // Flattens a layout into its rectangles, column by column, so that two layouts can be compared
    // by position alone.
    auto rects = [](const GridLayout& layout) {
        std::vector<QRectF> out;
        for (const auto& column : layout.placed)
            for (const auto& p : column)
                out.push_back(p.rect);
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model = make();
        data->changeClips(all);
        // The list has to land before the ratios change; otherwise its own landing would be taken
        // for the effect of the new ratios.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->grid()->clipCount() == 3000; }, 10000));
        const std::vector<QRectF> before = rects(model->grid()->layout());
        QSignalSpy laidOut(model->grid(), &WindowGrid::layoutChanged);
        // Giving the same list again starts a landing that still uses the old ratios. It must not
        // be what the grid shows in the end.
        if (c.landingBegunBefore)
            data->changeClips(all);
        QHash<QString, AspectRatioCache::Measured> measured;
        // Rows 0, 3, 6 and so on up to 2997 get the ratio 1.6, which is 1000 of the 3000 clips.
        for (int i = 0; i < 3000; i += 3)
            measured.insert(all[size_t(i)].objectURI, {1.6, true});
        model->grid()->ratioCache()->merge(measured);
        // No layout change may be sent during the merge itself, and the rectangles must be the old
        // ones. Work done at once would show here, before the event loop has run.
        EXPECT_EQ(laidOut.count(), 0);
        EXPECT_EQ(rects(model->grid()->layout()), before) << "laid out on the GUI thread";
        if (c.widthMeanwhile > 0)
            model->grid()->setGridGeometry(c.widthMeanwhile, 800, 0);

        LayoutInput input;
        for (int i = 0; i < 3000; ++i)
            input.visible.push_back(i);
        // The ratios are read after the merge, so the expected layout contains the new ones.
        input.ratios = model->grid()->ratioCache()->ratios();
        input.gridWidth = c.widthMeanwhile > 0 ? c.widthMeanwhile : 1000;
        const std::vector<QRectF> expected = rects(layoutClips(all, input));
        // If the new ratios gave the same positions as before, the wait below would succeed
        // without any new layout. This check rules that out.
        ASSERT_NE(expected, before);
        EXPECT_TRUE(QTest::qWaitFor([&] { return rects(model->grid()->layout()) == expected; }, 10000));
        QTest::qWait(100); // nothing older lands after it
        EXPECT_EQ(rects(model->grid()->layout()), expected);
    }
}

namespace {

// Cards whose originals only the sync target holds (storage optimised, or
// synced from another machine), with the transfer and the service the app wires.
struct EvictedOriginals : ::testing::Test {
    ManualClock clock;
    kovi::test::TempRoot root;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    std::unique_ptr<Defaults> syncDefaults = Defaults::inMemory();
    store::PersistenceController persistence{{root.path(), {}, {}}, *defaults, clock};
    platform::MemorySyncTarget cloud;
    // The transfer comes before the originals built on it, then the services and the model.
    // Destruction runs the other way round.
    std::unique_ptr<sync::TargetOriginalTransfer> transfer;
    std::unique_ptr<sync::LocalOriginals> originals;
    std::vector<std::unique_ptr<WindowServices>> services;
    std::unique_ptr<LibraryWindowModel> model;
    QByteArray png;

    void SetUp() override
    {
        ASSERT_TRUE(persistence.open().ok());
        // Sync is switched on in the transfer's own defaults, which are separate from those of the
        // window.
        syncDefaults->setValue(QStringLiteral("iCloudSyncEnabled"), true);
        sync::TargetOriginalTransfer::Services s;
        s.defaults = syncDefaults.get();
        s.clock = &clock;
        s.storageRoot = root.path();
        // The transfer takes ownership of its target, but the tests have to write to cloud as
        // well. The forwarding object is what it owns, while the real target stays with the
        // fixture.
        s.target = std::make_unique<platform::ForwardingSyncTarget>(cloud);
        // The target is set up first, and the id this gives is the one the transfer is told it has
        // joined.
        const auto joined = sync::setUpSyncTarget(cloud);
        s.joinedTargetId = [id = joined.valueOr(QString())] { return std::optional<QString>(id); };
        transfer = std::make_unique<sync::TargetOriginalTransfer>(std::move(s));
        originals = std::make_unique<sync::LocalOriginals>(*transfer, persistence.mainContext(), root.path());
        // The encoded picture has to be ready before the services are made, because card() hashes
        // it and writes it to the target when the library is built.
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkMagenta);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");

        WindowServices::Parts parts;
        parts.clock = &clock;
        parts.defaults = defaults.get();
        parts.localOriginals = originals.get();
        parts.makeData = [this] {
            auto d = std::make_unique<FakeLibraryData>();
            // The library looks for its files in the temporary folder. Nothing is put there, so
            // the originals are missing locally at the start.
            d->root = root.path();
            for (int row = 0; row < 3; ++row)
                d->clipList.push_back(card(row));
            return d;
        };
        services.push_back(std::make_unique<WindowServices>(parts));
        model = std::make_unique<LibraryWindowModel>();
        model->setServices(services.back().get());
        model->grid()->setGridGeometry(1000, 800, 0);
    }
    void TearDown() override
    {
        // The model goes first because it uses the services, then the originals, and last the
        // transfer they refer to.
        model.reset();
        originals.reset();
        transfer.reset();
    }

    // Card `row` is a clip of the library named "far-<row>.png"; rows 0 and 1
    // have their original on the target, row 2 nowhere.
    ClipSnapshot card(int row)
    {
        // The snapshot shown in the grid and the row in the store are given the same id, date and
        // file name, so a lookup in the store leads to the clip that the card shows.
        ClipSnapshot c = clip(row, QStringLiteral("image"), QStringLiteral("far-%1.png").arg(row));
        auto& ctx = persistence.mainContext();
        auto* stored = ctx.insert<store::Clip>();
        stored->setId(QUuid(c.id));
        stored->setCreatedAt(*c.createdAt);
        stored->setKind(store::ClipKind::Image);
        stored->setFileName(*c.fileName);
        EXPECT_TRUE(ctx.save().ok());
        // An original on the target has two parts: the bytes, under a path made from their
        // SHA-256, and a record, under the clip's id, naming that hash, the file name and the
        // size. Rows 0 and 1 share the same picture and therefore the same bytes, but each has its
        // own record.
        if (row < 2) {
            const QString sha = QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex());
            EXPECT_TRUE(cloud.write(sync::blobPathOf(sha), png).ok());
            EXPECT_TRUE(cloud.write(sync::recordPathOf(sync::OriginalSync::Role::image, QUuid(c.id)),
                                    sync::OriginalRecord{*c.fileName, sha, png.size()}.toJson())
                            .ok());
        }
        return c;
    }
    static QString uri(int row) { return QStringLiteral("x-coredata://S/Clip/p%1").arg(row); }
    // Runs the event loop until done() holds or 20 seconds of real time have passed. The transfer
    // needs real events, which the manual clock does not supply. The condition is evaluated once
    // more for the result, so a timeout returns false.
    bool spinUntil(const std::function<bool()>& done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }
};

} // namespace

TEST_F(EvictedOriginals, QuickLookAndCopyFetchTheOriginalFirstOrSaySoWhenItCannotCome)
{
    // Quick Look is offered although the file is not on this machine, since it can be fetched on
    // demand.
    ASSERT_TRUE(model->navigator()->canQuickLook(uri(0)));
    model->navigator()->quickLook(uri(0));
    ASSERT_TRUE(spinUntil([&] { return model->navigator()->quickLookURI() == uri(0); }));
    // The downloaded file has to be in the library's folder under the clip's own name, which is
    // also where the Quick Look item points.
    EXPECT_EQ(model->navigator()->quickLookItem().value("url").toUrl().toLocalFile(), root.file(QStringLiteral("far-0.png")));
    EXPECT_TRUE(QFileInfo::exists(root.file(QStringLiteral("far-0.png"))));
    model->navigator()->closeQuickLook();

    // The returned text is empty here and also for row 2 below, where the copy fails. It says
    // nothing about the outcome, which arrives later as a toast.
    EXPECT_EQ(model->navigator()->copyClip(uri(1)), QString());
    ASSERT_TRUE(spinUntil([&] { return model->toast()->message() == QStringLiteral("Copied image"); }));
    EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull());

    // Row 2 has no record on the target. The toast first says that a download is under way, and
    // the failure follows once the transfer has looked for it.
    model->navigator()->quickLook(uri(2));
    EXPECT_EQ(model->toast()->message(), QStringLiteral("Downloading original from the sync storage…"));
    // Waiting for the beginning of the message lets any failure text end the wait, so a wrong
    // wording is reported by the next line and not as a timeout.
    ASSERT_TRUE(spinUntil([&] { return model->toast()->message().startsWith(QStringLiteral("Couldn't")); }));
    EXPECT_EQ(model->toast()->message(), QStringLiteral("Couldn't download the original. Check your internet connection."));
    EXPECT_TRUE(model->navigator()->quickLookURI().isEmpty());
    EXPECT_EQ(model->navigator()->copyClip(uri(2)), QString());
    // The copy has its own failure text, different from the Quick Look one still showing, so the
    // wait cannot be satisfied by the earlier toast.
    ASSERT_TRUE(spinUntil([&] { return model->toast()->message() == QStringLiteral("Couldn't copy image"); }));
}
