// Column maths, masonry placement, visible clips and the viewport model.
#include "FakeLibraryData.h"
#include "window/GridViewportModel.h"
#include "window/MasonryLayout.h"
#include "window/VisibleClips.h"

#include <QElapsedTimer>
#include <functional>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::window;
using namespace kovi::window::test;

namespace {
std::vector<int> iota(int n)
{
    std::vector<int> v(size_t(n), 0);
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = i;
    return v;
}
} // namespace

TEST(Masonry, ColumnCountAndWidth)
{
    struct Case {
        int wanted;
        int columns;
    } cases[] = {{0, 2}, {1, 2}, {2, 2}, {5, 5}, {8, 8}, {12, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(masonry::clampColumns(c.wanted), c.columns) << c.wanted;
    EXPECT_DOUBLE_EQ(masonry::columnWidth(20, 2), 1.0); // never below 1
    EXPECT_DOUBLE_EQ(masonry::columnWidth(1000, 4), (1000 - 32 - 36) / 4.0);
}

TEST(Masonry, CardHeightsFromRatiosAndNotes)
{
    RatioMap ratios{{clip(1).objectURI, 3.0}, {clip(2).objectURI, 0.1}, {clip(3).objectURI, 1.0}};
    EXPECT_DOUBLE_EQ(masonry::cardHeight(clip(1), ratios, 100).height, 200); // capped at 2.0
    EXPECT_DOUBLE_EQ(masonry::cardHeight(clip(2), ratios, 100).height, 80);  // minimum
    EXPECT_DOUBLE_EQ(masonry::cardHeight(clip(3), ratios, 100).height, 100);
    EXPECT_DOUBLE_EQ(masonry::cardHeight(clip(4), ratios, 100).height, 80);  // 0.75 default → 75 → 80
    EXPECT_DOUBLE_EQ(masonry::cardHeight(clip(4), ratios, 200).height, 150);

    ClipSnapshot note = clip(5, "note");
    EXPECT_DOUBLE_EQ(masonry::noteRatio(note), 0.42);
    note.title = QString(40, QLatin1Char('a'));
    note.note = QString(1000, QLatin1Char('b'));
    EXPECT_DOUBLE_EQ(masonry::noteRatio(note), 0.70);
    note.title.reset();
    note.note = QString(52, QLatin1Char('b'));
    EXPECT_NEAR(masonry::noteRatio(note), 0.52, 1e-9);
}

TEST(Masonry, ShortestColumnWinsLeftmostOnTie)
{
    std::vector<ClipSnapshot> clips{clip(1), clip(2), clip(3)};
    RatioMap ratios{{clips[0].objectURI, 1.0}, {clips[1].objectURI, 0.5}, {clips[2].objectURI, 0.5}};
    const auto columns = masonry::masonryColumns(clips, iota(3), 2, ratios, 100);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0], std::vector<int>({0}));
    EXPECT_EQ(columns[1], std::vector<int>({1, 2}));
    EXPECT_EQ(masonry::masonryColumns(clips, iota(3), 1, ratios, 100).size(), 1u);
}

TEST(Masonry, SquareTilesDealRoundRobin)
{
    const auto columns = masonry::roundRobinColumns(iota(5), 2);
    EXPECT_EQ(columns[0], std::vector<int>({0, 2, 4}));
    EXPECT_EQ(columns[1], std::vector<int>({1, 3}));
}

TEST(Masonry, PlacementAndOrderingKey)
{
    std::vector<ClipSnapshot> clips{clip(1), clip(2), clip(3)};
    RatioMap ratios{{clips[0].objectURI, 1.0}, {clips[1].objectURI, 0.5}, {clips[2].objectURI, 0.5}};
    // Width 244 with 2 columns: (244 − 32 − 12) ÷ 2 = 100.
    const GridLayout layout = placeColumns(clips, masonry::masonryColumns(clips, iota(3), 2, ratios, 100), ratios, 244, 2, false);
    EXPECT_DOUBLE_EQ(layout.columnWidth, 100);
    EXPECT_EQ(layout.placed[0][0].rect, QRectF(16, 12, 100, 100));
    EXPECT_EQ(layout.placed[1][0].rect, QRectF(128, 12, 100, 80));
    EXPECT_EQ(layout.placed[1][1].rect, QRectF(128, 104, 100, 80));
    EXPECT_DOUBLE_EQ(layout.contentHeight, 184 + 12);
    const GridLayout swapped = placeColumns(clips, {{1, 2}, {0}}, ratios, 244, 2, false);
    EXPECT_NE(layout.orderingKey, swapped.orderingKey);
    EXPECT_EQ(layout.orderingKey, placeColumns(clips, layout.columnsData, ratios, 400, 2, true).orderingKey);
}

TEST(Masonry, PlacementWithDealtHeightsMatchesLookedUpHeights)
{
    std::vector<ClipSnapshot> clips;
    RatioMap ratios;
    for (int i = 1; i <= 40; ++i) {
        clips.push_back(clip(i, i % 7 == 0 ? "note" : "image"));
        if (i % 5 != 0)
            ratios.insert(clips.back().objectURI, 0.3 + (i % 9) * 0.25); // some above the 2.0 cap, some none
    }
    const double width = masonry::columnWidth(900, 4);
    const GridLayout looked = placeColumns(clips, masonry::masonryColumns(clips, iota(40), 4, ratios, width), ratios, 900, 4, false, 30);
    const GridLayout dealt = placeMasonry(clips, masonry::masonryColumnsWithHeights(clips, iota(40), 4, ratios, width), 900, 4, 30);
    EXPECT_EQ(dealt.columnsData, looked.columnsData);
    ASSERT_EQ(dealt.placed.size(), looked.placed.size());
    for (size_t c = 0; c < dealt.placed.size(); ++c) {
        ASSERT_EQ(dealt.placed[c].size(), looked.placed[c].size());
        for (size_t r = 0; r < dealt.placed[c].size(); ++r)
            EXPECT_EQ(dealt.placed[c][r].rect, looked.placed[c][r].rect) << c << ' ' << r;
    }
    EXPECT_DOUBLE_EQ(dealt.contentHeight, looked.contentHeight);

    // The ordering key is the same whether the URI hashes were taken with the snapshot or not.
    std::vector<ClipSnapshot> hashed = clips;
    for (auto& c : hashed)
        c.setObjectURI(c.objectURI);
    EXPECT_EQ(placeColumns(hashed, looked.columnsData, ratios, 900, 4, false).orderingKey, looked.orderingKey);
}

TEST(VisibleClips, FiltersKeepRankingOrder)
{
    std::vector<ClipSnapshot> clips{clip(1), clip(2, "video"), clip(3), clip(4, "note"), clip(5), clip(6, "link")};
    clips[0].fileName = "Anim.GIF";
    clips[0].title = "red fox";
    clips[2].documentFileName = "scan.pdf";
    clips[2].title = "fox den";
    clips[4].kind.reset();
    clips[4].tagTitles = {"Fox"};
    clips[5].documentFileName = "logo.SVG";
    const QSet<os::ObjectID>* matches = nullptr;
    search::TokenFilter tokens;

    auto run = [&](std::optional<store::KindFilter> kind, std::optional<QSet<QString>> collection = {}) {
        return visibleClips({&clips, matches, kind, &tokens, collection});
    };
    EXPECT_EQ(run({}), iota(6));
    EXPECT_EQ(run(store::KindFilter::Gif), std::vector<int>({0}));
    EXPECT_EQ(run(store::KindFilter::Image), std::vector<int>({0, 2, 4})); // missing kind is an image
    EXPECT_EQ(run(store::KindFilter::Video), std::vector<int>({1}));
    EXPECT_EQ(run(store::KindFilter::Pdf), std::vector<int>({2}));
    EXPECT_EQ(run(store::KindFilter::Svg), std::vector<int>({5}));
    EXPECT_EQ(run({}, QSet<QString>{clips[3].objectURI, clips[1].objectURI}), std::vector<int>({1, 3}));

    // The query's matches keep fetch order; tokens narrow them.
    const QSet<os::ObjectID> fox{clips[4].objectID, clips[0].objectID, clips[2].objectID};
    matches = &fox;
    EXPECT_EQ(run({}), std::vector<int>({0, 2, 4}));
    tokens = search::TokenFilter::make({search::SearchToken::kind(store::KindFilter::Pdf)}, nullptr);
    EXPECT_EQ(run({}), std::vector<int>({2}));
    const QSet<os::ObjectID> none;
    matches = &none;
    tokens = {};
    EXPECT_TRUE(run({}).empty());
}

TEST(VisibleClips, NewestFirstIsStableWithUndatedLast)
{
    std::vector<ClipSnapshot> clips{clip(1), clip(2), clip(3)};
    clips[0].createdAt.reset();
    clips[1].createdAt = QDateTime(QDate(2024, 1, 2), QTime(0, 0), Qt::UTC);
    clips[2].createdAt.reset();
    std::vector<int> order{0, 1, 2};
    sortClipsByCreatedAtDescending(order, clips);
    EXPECT_EQ(order, std::vector<int>({1, 0, 2}));
}

TEST(GridViewport, CardsComeAndGoAsRowsNeverAReset)
{
    std::vector<ClipSnapshot> clips;
    for (int i = 0; i < 400; ++i)
        clips.push_back(clip(i));
    GridLayout layout = placeColumns(clips, masonry::masonryColumns(clips, iota(400), 4, {}, 200), {}, 900, 4, false);
    GridViewportModel model;
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.setViewport(0, 600);
    model.setLayout(&clips, &layout);
    const int near = model.rowCount();
    EXPECT_GT(near, 0);
    EXPECT_LT(near, 100); // only the cards near the viewport

    model.setViewport(20'000, 600);
    EXPECT_GT(removed.count(), 0);
    EXPECT_LT(model.rowCount(), 100);
    const QString kept = model.uriAt(0);
    model.setViewport(20'010, 600); // a small scroll keeps the rows
    EXPECT_EQ(model.uriAt(0), kept);
    EXPECT_EQ(resets.count(), 0);

    // A new clip at the top moves the others: they keep their rows and get new rectangles.
    model.setViewport(0, 600);
    const QString first = model.uriAt(0);
    clips.insert(clips.begin(), clip(1000));
    std::vector<int> order(clips.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    GridLayout next = placeColumns(clips, masonry::masonryColumns(clips, order, 4, {}, 200), {}, 900, 4, false);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setLayout(&clips, &next);
    EXPECT_EQ(model.uriAt(0), first);
    EXPECT_GT(changed.count(), 0);
    EXPECT_EQ(resets.count(), 0);
}

// An edit that changes what a card draws (a ticked task in a note, a new
// title) reaches the card in place even though its rectangle stays; cards
// whose face did not change are not re-read.
TEST(GridViewport, ACardWhoseFaceChangedIsReReadInPlace)
{
    std::vector<ClipSnapshot> clips;
    for (int i = 0; i < 6; ++i)
        clips.push_back(clip(i, i == 2 ? QStringLiteral("note") : QStringLiteral("image")));
    clips[2].note = QStringLiteral("- [ ] milk");
    GridLayout layout = placeColumns(clips, masonry::masonryColumns(clips, iota(6), 2, {}, 200), {}, 900, 2, false);
    GridViewportModel model;
    model.setViewport(0, 2000);
    model.setLayout(&clips, &layout);
    ASSERT_EQ(model.rowCount(), 6);
    int noteRow = -1;
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.uriAt(row) == clips[2].objectURI)
            noteRow = row;
    ASSERT_GE(noteRow, 0);

    struct Edit {
        const char* name;
        std::function<void(ClipSnapshot&)> apply;
        bool reRead;
    };
    const Edit edits[] = {
        {"task ticked", [](ClipSnapshot& c) { c.note = QStringLiteral("- [x] milk"); }, true},
        {"title set", [](ClipSnapshot& c) { c.title = QStringLiteral("Groceries"); }, true},
        {"tags only", [](ClipSnapshot& c) { c.tagTitles << QStringLiteral("food"); }, false},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        std::vector<ClipSnapshot> next = clips;
        e.apply(next[2]);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setLayout(&next, &layout);
        ASSERT_EQ(changed.count(), e.reRead ? 1 : 0);
        if (e.reRead) {
            EXPECT_EQ(changed.first().at(0).value<QModelIndex>().row(), noteRow);
        }
        EXPECT_EQ(model.data(model.index(noteRow), GridViewportModel::NoteTextRole).toString(), next[2].note.value_or(""));
        EXPECT_EQ(model.data(model.index(noteRow), GridViewportModel::TitleRole).toString(), next[2].title.value_or(""));
        clips = next;
        model.setLayout(&clips, &layout);
    }
}

// Cards meeting the viewport are made at once, even after a jump; the cards
// ahead of it in the band follow a few an update, nearest first, and by
// themselves once the view rests.
TEST(GridViewport, CardsInViewComeAtOnceAndCardsAheadAFewAnUpdate)
{
    std::vector<ClipSnapshot> clips;
    for (int i = 0; i < 400; ++i)
        clips.push_back(clip(i));
    GridLayout layout = placeColumns(clips, masonry::masonryColumns(clips, iota(400), 4, {}, 200), {}, 900, 4, false);
    GridViewportModel model;
    // Rows split into cards meeting [top, top + height), the others in the
    // band one viewport height above and below, and spares outside it.
    struct Counts {
        int inView = 0, ahead = 0, spare = 0;
    };
    auto counts = [&](double top, double height) {
        Counts c;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex i = model.index(row);
            const double y = model.data(i, GridViewportModel::YRole).toDouble();
            const double h = model.data(i, GridViewportModel::HeightRole).toDouble();
            if (y < top + height && y + h > top)
                ++c.inView;
            else if (y + h >= top - height && y <= top + 2 * height)
                ++c.ahead;
            else
                ++c.spare;
        }
        return c;
    };
    auto inBand = [&](double top) { const Counts c = counts(top, 600); return c.inView + c.ahead; };
    auto cardsMeeting = [&](double from, double to) {
        int n = 0;
        for (const auto& column : layout.placed)
            for (const auto& p : column)
                n += p.rect.top() < to && p.rect.bottom() > from ? 1 : 0;
        return n;
    };
    auto bandCards = [&](double from, double to) { // as the model picks them
        int n = 0;
        for (const auto& column : layout.placed)
            for (const auto& p : column)
                n += p.rect.bottom() >= from && p.rect.top() <= to ? 1 : 0;
        return n;
    };
    // The cards ahead arrive on the model's timer while the view rests; a
    // loaded machine may delay a tick, so the wait is for the whole band
    // (bounded), never for a quiet spell that a late tick can fake.
    auto settle = [&](double top, int band) { (void)QTest::qWaitFor([&] { return inBand(top) >= band; }, 10000); };

    double height = 0;
    for (const auto& column : layout.placed)
        height = std::max(height, column.back().rect.bottom());
    ASSERT_GT(height, 6'000);
    const double far = std::floor(height * 0.7), middle = std::floor(height * 0.35);
    for (const double top : {0.0, far, middle}) { // the opening, a jump down, a jump back up: all rows new
        model.setViewport(top, 600);
        if (top == 0)
            model.setLayout(&clips, &layout);
        const Counts c = counts(top, 600);
        EXPECT_EQ(c.inView, cardsMeeting(top, top + 600)) << top;
        EXPECT_EQ(c.ahead, GridViewportModel::kAheadCardsPerUpdate) << top;
        EXPECT_LE(c.spare, GridViewportModel::kSpareRows) << top;
        settle(top, bandCards(top - 600, top + 1200));
        // The whole band, one viewport height above and below, once it rests.
        EXPECT_EQ(inBand(top), bandCards(top - 600, top + 1200)) << top;
        EXPECT_LE(counts(top, 600).spare, GridViewportModel::kSpareRows) << top;
    }

    // A step down: the cards in view are there already, those entering the band come a few at a time.
    QSet<QString> before;
    for (int row = 0; row < model.rowCount(); ++row)
        before.insert(model.uriAt(row));
    const double next = middle + 300;
    model.setViewport(next, 600);
    int entered = 0;
    for (int row = 0; row < model.rowCount(); ++row)
        entered += before.contains(model.uriAt(row)) ? 0 : 1;
    EXPECT_EQ(entered, GridViewportModel::kAheadCardsPerUpdate);
    EXPECT_EQ(counts(next, 600).inView, cardsMeeting(next, next + 600));
    settle(next, bandCards(next - 600, next + 1200));
    EXPECT_EQ(inBand(next), bandCards(next - 600, next + 1200));
}

// Scrolling hands the rows of cards that left to the cards that enter, as
// data changes of those rows, so that delegates are re-read rather than made
// and destroyed; rows are inserted or removed only for the difference. With
// recycling off (while moves animate), every card that enters is a new row.
TEST(GridViewport, EnteringCardsTakeOverTheRowsOfCardsThatLeft)
{
    std::vector<ClipSnapshot> clips;
    for (int i = 0; i < 400; ++i)
        clips.push_back(clip(i, i % 2 ? QStringLiteral("note") : QStringLiteral("image")));
    for (size_t i = 0; i < clips.size(); ++i)
        clips[i].title = QStringLiteral("title %1").arg(i);
    GridLayout layout = placeColumns(clips, masonry::masonryColumns(clips, iota(400), 4, {}, 200), {}, 900, 4, false);
    for (const bool recycling : {true, false}) {
        SCOPED_TRACE(recycling ? "recycling" : "not recycling");
        GridViewportModel model;
        model.setRecycling(recycling);
        model.setViewport(0, 600);
        model.setLayout(&clips, &layout);
        ASSERT_GT(model.rowCount(), 0);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setViewport(5'000, 600); // a jump: every card in view is new

        // Every row reads as the card it now holds.
        QSet<QString> uris;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex i = model.index(row);
            const QString uri = model.uriAt(row);
            uris.insert(uri);
            const ClipSnapshot* c = nullptr;
            for (const ClipSnapshot& s : clips)
                c = s.objectURI == uri ? &s : c;
            ASSERT_TRUE(c);
            const auto p = model.placementOf(uri);
            ASSERT_TRUE(p);
            EXPECT_EQ(model.data(i, GridViewportModel::UriRole).toString(), uri);
            EXPECT_EQ(model.data(i, GridViewportModel::YRole).toDouble(), p->rect.y());
            EXPECT_EQ(model.data(i, GridViewportModel::TitleRole).toString(), c->title.value_or(QString()));
            EXPECT_EQ(model.data(i, GridViewportModel::KindRole).toInt(), int(store::kindOf(c->clipKind())));
        }
        EXPECT_EQ(uris.size(), model.rowCount()); // no card twice
        int meeting = 0;
        for (const auto& column : layout.placed)
            for (const auto& p : column)
                meeting += p.rect.top() < 5'600 && p.rect.bottom() > 5'000 ? 1 : 0;
        EXPECT_GE(model.rowCount(), meeting);

        if (recycling) {
            EXPECT_FALSE(inserted.count() > 0 && removed.count() > 0); // never both: only the difference
            EXPECT_GT(changed.count(), 0);
        } else {
            EXPECT_GT(inserted.count(), 0);
            EXPECT_GT(removed.count(), 0);
        }
    }
}

// A new, shorter list whose cards take over rows of the old one: the rows
// read only the new list (the old one may be gone, its clips past the end).
TEST(GridViewport, RowsTakenOverAfterANewLayoutReadOnlyTheNewList)
{
    auto clips = std::make_unique<std::vector<ClipSnapshot>>();
    for (int i = 0; i < 400; ++i)
        clips->push_back(clip(i));
    std::vector<int> newestLast = iota(400);
    std::reverse(newestLast.begin(), newestLast.end()); // the top cards are the list's last clips
    GridLayout layout = placeColumns(*clips, masonry::masonryColumns(*clips, newestLast, 4, {}, 200), {}, 900, 4, false);
    GridViewportModel model;
    model.setViewport(0, 600);
    model.setLayout(clips.get(), &layout);
    ASSERT_GT(model.rowCount(), 3);

    auto fewer = std::make_unique<std::vector<ClipSnapshot>>();
    for (int i = 0; i < 3; ++i)
        fewer->push_back(clip(1000 + i));
    GridLayout fewerLayout = placeColumns(*fewer, masonry::masonryColumns(*fewer, iota(3), 4, {}, 200), {}, 900, 4, false);
    model.setLayout(fewer.get(), &fewerLayout);
    clips.reset(); // the old list is gone
    ASSERT_EQ(model.rowCount(), 3);
    QSet<QString> uris;
    for (int row = 0; row < 3; ++row)
        uris.insert(model.data(model.index(row), GridViewportModel::UriRole).toString());
    EXPECT_EQ(uris, (QSet<QString>{(*fewer)[0].objectURI, (*fewer)[1].objectURI, (*fewer)[2].objectURI}));
}

TEST(GridViewport, KindBadges)
{
    struct Case {
        const char* kind;
        const char* file;
        const char* document;
        const char* badge;
    } cases[] = {
        {"video", "", "", "play.fill"},
        {"link", "", "", "link"},
        {"note", "", "", "note.text"},
        {"image", "a.gif", "", "play.fill"},
        {"image", "a.jpg", "scan.pdf", "doc.fill"},
        {"image", "a.jpg", "logo.svg", "point.topleft.down.curvedto.point.bottomright.up"},
        {"image", "a.jpg", "", ""},
        {"painting", "a.jpg", "", ""},
        {"link", "a.gif", "", "link"},
        {"image", "a.gif", "SCAN.PDF", "doc.fill"},
        {"image", "a.gif", "logo.SVG", "point.topleft.down.curvedto.point.bottomright.up"},
    };
    for (const auto& c : cases) {
        ClipSnapshot s = clip(1, c.kind, c.file);
        if (*c.document)
            s.documentFileName = QString::fromLatin1(c.document);
        EXPECT_EQ(GridViewportModel::badgeSymbol(s), QString::fromLatin1(c.badge)) << c.kind << c.file << c.document;
    }
}
