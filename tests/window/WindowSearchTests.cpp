// The window's search over a real library: the window model with the search
// model the application gives it (SearchServices), the store's clips, the
// search index and the token filter. What the field understands and what the
// grid then shows, for typed dates, months, years, sites, kinds, collections
// with sub-collections, Return on a phrase and a ranked keyword query.
#include "support/TempRoot.h"

#include "analysis/clip/ClipModel.h"
#include "collections/SmartCollectionSheet.h"
#include "integration/DesktopSearchIndexDatabase.h"
#include "integration/DesktopSearchIndexer.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/WordNetAnalyzer.h"
#include "platform/objectstore/PersistentStore.h"
#include "search/LibrarySearch.h"
#include "search/SearchRequest.h"
#include "search/SearchServices.h"
#include "store/ClipModel.h"
#include "store/DeepLink.h"
#include "window/CollectionPane.h"
#include "window/LibraryWindowModel.h"
#include "window/SmartExplainerGate.h"

#include <QTest>
#include <QSemaphore>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::window;

namespace {

// The clips `kovi search` finds for a text, best first, as the titles given.
// The titles of clips, in the order given.
QStringList titlesOf(const QList<os::ObjectID>& ids, const QHash<store::Clip*, QString>& titles)
{
    // The hash is keyed by clip, not by id, so each id is looked up by a scan. The order of the
    // result comes from ids, and an id that belongs to no clip in titles adds nothing, which makes
    // the list shorter.
    QStringList out;
    for (const os::ObjectID& id : ids)
        for (auto it = titles.cbegin(); it != titles.cend(); ++it)
            if (it.key()->objectID() == id)
                out << it.value();
    return out;
}

// Runs the command's search and turns its callback into a plain return value. The limit of 1000 is
// far above the size of the libraries built here, so it cuts nothing off. The calendar is the same
// en_US and UTC one the window gets in SetUp, so both sides read date words alike.
QStringList commandFinds(search::LibrarySearch& command, os::Context& ctx, const QString& text, const QDateTime& now,
                         const QHash<store::Clip*, QString>& titles)
{
    std::optional<QList<os::ObjectID>> found;
    // A separate flag is needed because the callback may deliver an empty optional, which found
    // alone could not tell from no answer yet.
    bool answered = false;
    search::searchLibrary(command, ctx, text, 1000, now, Calendar("en_US", "UTC"),
                          [&](std::optional<QList<os::ObjectID>> ids) {
                              found = std::move(ids);
                              answered = true;
                          });
    // Waiting this way keeps the event loop running, so a queued callback can arrive. A timeout is
    // recorded as a failure and the caller then gets an empty list.
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
    return titlesOf(found.value_or(QList<os::ObjectID>()), titles);
}

// The AI clients' search tool: the library search, ranked, text as typed.
QStringList rankedFinds(search::LibrarySearch& command, const QString& text, const QHash<store::Clip*, QString>& titles)
{
    // This call answers directly, without a callback. A failed search is read as no rows, so it
    // shows up as missing titles in the caller's comparison.
    const auto rows = command.searchClipsNow(text, 1000, std::nullopt, true);
    QList<os::ObjectID> ids;
    for (const auto& row : rows.valueOr({}))
        ids << row.clip;
    return titlesOf(ids, titles);
}

// CLIP encoders at the edge: not installed, unless `available`; then a
// query's encode waits for textGate (encoders busy or loading) and gives
// nothing. Counts the loads asked for.
class EdgeClipModel final : public analysis::ClipModel {
public:
    // The counters and the flag are atomic because the test reads or sets them while encoder calls
    // run on another thread.
    std::atomic<int> preloads{0};
    std::atomic<bool> available{false};
    // Starts with no permits, so an encode blocks until the test releases one. The test can go on
    // looking at the window meanwhile, which shows that the encode does not run on the test's
    // thread.
    QSemaphore textGate;
    std::atomic<int> textWaits{0};
    bool isAvailable() const override { return available; }
    int dimension() const override { return 512; }
    void preload() override { ++preloads; }
    std::optional<std::vector<float>> encodeImage(const QString&) override { return std::nullopt; }
    std::optional<std::vector<float>> encodeDecodedImage(const QImage&) override { return std::nullopt; }
    std::vector<std::optional<std::vector<float>>> encodeImages(const QStringList& paths) override
    {
        // Gives one empty entry for each path, so a caller can still match results to paths by
        // index.
        return std::vector<std::optional<std::vector<float>>>(size_t(paths.size()));
    }
    std::optional<std::vector<float>> encodeText(const QString&) override
    {
        if (available) {
            // Counted before the wait begins, so a test can see that an encode has been asked for
            // while it is still held at the gate.
            ++textWaits;
            textGate.acquire();
        }
        // Even after the gate opens there is no vector, so the result has to rest on the words of
        // the query.
        return std::nullopt;
    }
};

// Wednesday 18 March 2026, noon UTC: "this week" holds the 16th and 17th
// whether weeks begin on Sunday or Monday.
const QDateTime kNow(QDate(2026, 3, 18), QTime(12, 0), Qt::UTC);

QDateTime at(int y, int m, int d)
{
    // Noon keeps each clip well away from midnight, so its day is not in doubt.
    return QDateTime(QDate(y, m, d), QTime(12, 0), Qt::UTC);
}

QStringList sorted(QStringList list)
{
    // The list is taken by value, so the caller's order is untouched. Sorting lets two results be
    // compared without regard to rank, while a duplicate still makes them differ, which a set
    // would hide.
    list.sort();
    return list;
}

// Builds a fresh store, search services and window for each test, over seven clips whose dates,
// kinds, sites and collections the queries tell apart. A test starts with the grid filled and the
// index idle. Further clips must go through add() and be saved before the window can be expected
// to show them.
class WindowSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store is a file in the temporary folder, opened with the test clock and the
        // in-memory defaults.
        auto opened = os::PersistentStore::open(store::clipModel(), root.file(QStringLiteral("ClipModel.sqlite")),
                                                {clock, *defaults});
        // A fatal failure in SetUp keeps the test body from running, so the tests may rely on the
        // pointers set below.
        ASSERT_TRUE(opened.ok());
        storeFile = std::move(opened.value());
        os::Context& ctx = storeFile->mainContext();
        parent = ctx.insert<store::ClipCollection>();
        parent->setTitle(QStringLiteral("Parent"));
        sub = ctx.insert<store::ClipCollection>();
        sub->setTitle(QStringLiteral("Sub"));
        // The nesting matters: a filter on Parent has to reach a clip that is filed in Sub alone.
        sub->setParent(parent);

        // With the clock at 18 March 2026, this clip and the next fall in "this week". "march gif"
        // of 2 March is in the month but not in the week.
        add("tuesday shot", at(2026, 3, 17), store::ClipKind::Image, {}, "https://dribbble.com/shots/1");
        add("monday video", at(2026, 3, 16), store::ClipKind::Video);
        // Its kind is Image like other pictures. The file name loop.gif is what lets the GIF
        // filter pick it out.
        add("march gif", at(2026, 3, 2), store::ClipKind::Image, "loop.gif");
        add("old note", at(2024, 6, 1), store::ClipKind::Note, {}, "https://www.behance.net/gallery/2");
        add("sunset in sub", at(2025, 1, 10))->addToCollection(sub);
        add("parent own", at(2025, 2, 10))->addToCollection(parent);
        add("dribbble link", at(2023, 5, 5), store::ClipKind::Link, {}, "https://www.Dribbble.com/y");
        // Saved before the services and the window are built, so both start from clips that are
        // already in the store.
        ASSERT_TRUE(ctx.save().ok());

        // The services get the encoder and the analyzer from the fixture, which keeps owning them.
        // Both members are declared before services, so they outlive it.
        services = std::make_unique<search::SearchServices>(*storeFile, clock, &clipModel, language);
        WindowServices::Parts parts;
        parts.store = storeFile.get();
        parts.clock = &clock;
        parts.defaults = defaults.get();
        parts.storageRoot = root.path();
        // The window fetches its search model through this callback, so services must stay alive
        // for as long as the window does.
        parts.makeSearch = [this] { return services->makeContentViewModel(); };
        // A fixed locale and time zone keep week limits and day limits the same on every machine.
        parts.calendar = Calendar("en_US", "UTC");
        parts.smartCollections = &services->smartCollections();
        parts.analyzer = &language;
        windowServices = std::make_unique<WindowServices>(parts);
        model = std::make_unique<LibraryWindowModel>();
        model->setServices(windowServices.get());
        // Gives the grid a size to lay its cards out in, since shown() goes by the cards'
        // placements.
        model->grid()->setGridGeometry(1000, 800, 0);
        // The grid fills in its own time. The test body must not start before the clips are there,
        // or an early shown() would miss some.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->grid()->clipCount() == int(titles.size()); }, 10000));
        // Waits for the index as well, so the first query does not run against a half-built one.
        services->index().waitForIdle();
    }
    void TearDown() override
    {
        // Opens the gate first. An encode still blocked there would otherwise hold up the services
        // while they shut down. A hundred permits are far more than the tests leave waiting.
        clipModel.textGate.release(100);
        // Torn down in the reverse of the order built: the window uses the services, and the
        // services use the store.
        model.reset();
        windowServices.reset();
        services.reset();
        storeFile.reset();
    }

    // Inserts a clip in the main context and notes its title. It does not save, so a caller can
    // still add tags, notes or a collection and then save once. Clips must be made here, because
    // the size of titles is the count the grid is expected to reach.
    store::Clip* add(const QString& title, const QDateTime& created, store::ClipKind kind = store::ClipKind::Image,
                     const QString& fileName = {}, const QString& source = {})
    {
        auto* clip = storeFile->mainContext().insert<store::Clip>();
        clip->setId(QUuid::createUuid());
        clip->setTitle(title);
        clip->setCreatedAt(created);
        clip->setKind(kind);
        if (!fileName.isEmpty())
            clip->setFileName(fileName);
        if (!source.isEmpty())
            clip->setSourceURL(source);
        // Keyed by the clip itself, which lets results given as ids be turned back into readable
        // titles.
        titles.insert(clip, title);
        return clip;
    }

    // Titles of the clips the grid shows, sorted.
    QStringList shown() const
    {
        // Asks the grid about each known clip instead of listing the grid's cards. A clip counts
        // as shown when the card model has a placement for it.
        QStringList out;
        for (auto it = titles.cbegin(); it != titles.cend(); ++it)
            if (model->grid()->cards()->placementOf(it.key()->objectID().uriString()))
                out << it.value();
        // The hash has no fixed order, so the titles are sorted to make comparisons repeatable.
        // Rank is lost here and has to be checked elsewhere.
        out.sort();
        return out;
    }
    QStringList tokenTexts() const
    {
        QStringList out;
        // The tokens come as variant maps, as handed to the interface, and the "text" entry is the
        // label on the chip.
        for (const QVariant& t : model->search()->tokens())
            out << t.toMap().value(QStringLiteral("text")).toString();
        return out;
    }
    search::ContentViewModel& searchModel() { return *model->searchModel(); }
    void waitForRanking()
    {
        // The index comes first: a ranking can finish properly once the index has taken in the
        // saved clips.
        services->index().waitForIdle();
        // A fatal assertion in a helper leaves the helper, not the test, so a timeout here is
        // reported and the test's own checks still run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !searchModel().isRanking(); }, 10000));
    }
    // Text typed into the field, ranked once the debounce has passed.
    void type(const QString& text)
    {
        // Setting the text starts the debounce on the test clock. Nothing is ranked until the
        // clock is moved on, which makes the moment exact.
        model->search()->setText(text);
        clock.advance(search::ContentViewModel::kDebounceMs);
        waitForRanking();
    }

    // Declared first and so destroyed last, after the members that may still have files open in
    // the folder.
    test::TempRoot root;
    // Starts at kNow, so "this week", "yesterday" and the like have a fixed meaning.
    ManualClock clock{kNow};
    // Kept in memory, so the tests neither read nor change the settings of the person running
    // them.
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    std::unique_ptr<os::PersistentStore> storeFile;
    EdgeClipModel clipModel;
    WordNetAnalyzer language;
    std::unique_ptr<search::SearchServices> services;
    std::unique_ptr<WindowServices> windowServices;
    std::unique_ptr<LibraryWindowModel> model;
    QHash<store::Clip*, QString> titles;
    // The store's context holds the two collections. These are plain pointers for the tests to
    // use, valid while storeFile is open.
    store::ClipCollection* parent = nullptr;
    store::ClipCollection* sub = nullptr;
};

} // namespace

TEST_F(WindowSearch, ReturnTurnsWhatTheParserFoundIntoTokensThatFilterTheGrid)
{
    // The expected tokens are in the order the field gives them, which need not be the order
    // typed: "videos from this week" gives "This week" and then "Video". It leaves one clip, since
    // Tuesday's is an image.
    const struct {
        const char* typed;
        QStringList tokens;
        QStringList shown;
    } cases[] = {
        {"this week", {"This week"}, {"monday video", "tuesday shot"}},
        {"march", {"March"}, {"march gif", "monday video", "tuesday shot"}},
        {"2024", {"2024"}, {"old note"}},
        // www. and capitals fall away on both sides.
        {"from dribbble", {"dribbble.com"}, {"dribbble link", "tuesday shot"}},
        // Two sites: either one.
        {"from dribbble from behance", {"dribbble.com", "behance.net"}, {"dribbble link", "old note", "tuesday shot"}},
        // The whole phrase is taken: no "from" is left behind as a word to look for.
        {"videos from this week", {"This week", "Video"}, {"monday video"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        model->search()->setText(QString::fromUtf8(c.typed));
        // No debounce and no waiting follow, so the chips, the emptied field and the filtered grid
        // are all expected as soon as submit() returns.
        model->search()->submit();
        EXPECT_EQ(tokenTexts(), c.tokens);
        EXPECT_EQ(model->search()->text(), QString());
        EXPECT_EQ(shown(), c.shown);
        // Clears the chips, so the next case does not filter on top of this one.
        searchModel().resetSearch();
    }
    // After the last reset the whole library is back, which shows that resetting removes the
    // filter and not just the chips.
    EXPECT_EQ(shown().size(), titles.size());
}

TEST_F(WindowSearch, KindsAndSourcesCombineByOrCollectionsHoldTheirSubCollections)
{
    using search::SearchToken;
    // A collection token carries the id that it filters by and the title as its label. Taking the
    // title without a check is fine here, as SetUp sets both.
    const auto collection = [](store::ClipCollection* c) { return SearchToken::collection(c->objectID(), *c->title()); };
    const struct {
        const char* name;
        QList<SearchToken> tokens;
        QStringList shown;
    } cases[] = {
        {"GIF + Video", {SearchToken::kind(store::KindFilter::Gif), SearchToken::kind(store::KindFilter::Video)},
         {"march gif", "monday video"}},
        {"a parent collection", {collection(parent)}, {"parent own", "sunset in sub"}},
        {"a sub-collection", {collection(sub)}, {"sunset in sub"}},
        {"a collection and a kind", {collection(parent), SearchToken::kind(store::KindFilter::Video)}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the tokens replaces the earlier ones, so no reset is needed between cases. Two
        // kinds widen the result, while a collection and a kind narrow it: both clips under Parent
        // are images, so adding Video leaves nothing.
        searchModel().setSearchTokens(c.tokens);
        EXPECT_EQ(shown(), c.shown);
    }
}

// The keyword matches are on screen while the query's vector is still to
// come; the ranking with meaning follows.
TEST_F(WindowSearch, AQueryShowsItsKeywordMatchesBeforeItsVectorArrives)
{
    // From here on an encode stops at the gate, which holds the query's vector back for as long as
    // the test wants.
    clipModel.available = true;
    // type() cannot be used here: it waits for the ranking to finish, and that cannot happen while
    // the gate is closed.
    model->search()->setText(QStringLiteral("sunset"));
    clock.advance(search::ContentViewModel::kDebounceMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == QStringList({"sunset in sub"}); }, 10000))
        << shown().join(',').toStdString() << " waits " << clipModel.textWaits << " ranked "
        << searchModel().rankedClips().size() << " applied " << searchModel().appliedQuery().toStdString();
    // One encode was asked for, and it is the one held at the gate, so the match on screen cannot
    // owe anything to it.
    EXPECT_EQ(clipModel.textWaits, 1);
    EXPECT_TRUE(searchModel().isRanking()) << "the ranking with meaning is still to come";

    // One permit lets the single waiting encode go. It returns no vector, so the second ranking is
    // expected to keep the keyword match on screen.
    clipModel.textGate.release();
    waitForRanking();
    EXPECT_EQ(shown(), QStringList({"sunset in sub"}));
}

TEST_F(WindowSearch, ChoosingACollectionSuggestionFiltersByItAndItsSubCollections)
{
    model->search()->setActive(true);
    // "Par" begins the title "Parent". The suggestions are read straight after the text is set,
    // with no debounce in between.
    model->search()->setText(QStringLiteral("Par"));
    const auto rows = model->search()->suggestionRows();
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [](const SuggestionRow& r) { return r.type == SuggestionRow::Type::Collection; });
    // Stops the test before the iterator is used, in case no collection is suggested.
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->text, "Parent");
    // Suggestions are chosen by their position in the list, so the iterator is turned into an
    // index.
    model->search()->choose(int(row - rows.begin()));
    // The chip replaces the typed "Par", and the filter takes in the clip filed in the
    // sub-collection too.
    EXPECT_EQ(tokenTexts(), QStringList({"Parent"}));
    EXPECT_EQ(shown(), QStringList({"parent own", "sunset in sub"}));
}

TEST_F(WindowSearch, TypingLoadsTheEncodersAndTheDebouncedQueryIsRankedByTheIndex)
{
    // Two edits in a row must lead to one load of the encoders, which the count below checks.
    model->search()->setText(QStringLiteral("s"));
    model->search()->setText(QStringLiteral("sunset"));
    // The load is asked for while typing, before the clock has moved at all, so it does not depend
    // on the debounce.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipModel.preloads == 1; }, 10000));
    EXPECT_EQ(shown().size(), titles.size()) << "nothing is applied before the debounce";

    clock.advance(search::ContentViewModel::kDebounceMs);
    waitForRanking();
    EXPECT_EQ(shown(), QStringList({"sunset in sub"}));

    // A token narrows the ranked clips; a new clip that matches joins them.
    searchModel().setSearchTokens({search::SearchToken::kind(store::KindFilter::Video)});
    // The one ranked clip is an image, so the Video token leaves nothing. Removing the token must
    // bring the ranked clip back without typing again.
    EXPECT_EQ(shown(), QStringList());
    searchModel().setSearchTokens({});
    add("sunset again", at(2026, 3, 18));
    // Saving is what makes the new clip known. The query stays as it was, and the grid has to take
    // in the match by itself.
    ASSERT_TRUE(storeFile->mainContext().save().ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 2; }, 10000));
    EXPECT_EQ(shown(), QStringList({"sunset again", "sunset in sub"}));

    // Clearing the field shows everything at once and loads nothing again.
    model->search()->setText(QString());
    // The clock is not moved here: an empty field applies at once, unlike a typed query.
    EXPECT_EQ(shown().size(), titles.size());
    EXPECT_EQ(clipModel.preloads, 1);
}


// Typed text filters the grid as `kovi search` reads it, before Return: a
// date word shows that day's or year's clips instead of none, and "kind:",
// "tag:" and "collection:" name their tokens. On a library of dozens of
// clips, the grid shows what the command's search finds, query by query,
// words found only in a note, a summary or a source host included.
TEST_F(WindowSearch, TypedTextShowsWhatKoviSearchFinds)
{
    os::Context& ctx = storeFile->mainContext();
    store::Tag* lemon = ctx.insert<store::Tag>();
    lemon->setTitle(QStringLiteral("Lemon"));
    // The kind follows i % 3, which gives 12 images, 12 videos and 12 links.
    const store::ClipKind kinds[] = {store::ClipKind::Image, store::ClipKind::Video, store::ClipKind::Link};
    for (int i = 0; i < 36; ++i) {
        // Every third clip is made yesterday, less i minutes. At most that is 33 minutes before
        // noon, so the day stays the 17th. The others go back 11 days a step: i = 35 is 385 days
        // back, on 26 February 2025, so both years are covered.
        const QDateTime created = kNow.addDays(-(i % 3 == 0 ? 1 : i * 11)).addSecs(-i * 60);
        store::Clip* clip = add(QStringLiteral("%1 %2").arg(i % 2 ? QStringLiteral("lemon tart") : QStringLiteral("sunset"))
                                    .arg(i),
                                created, kinds[i % 3]);
        // Every fourth clip has an even number and so is titled "sunset". The nine lemon tags
        // therefore sit on clips whose titles do not say lemon.
        if (i % 4 == 0)
            clip->addTag(lemon);
        // Eight clips go into collections: 0, 10, 20 and 30 into Parent, 5, 15, 25 and 35 into
        // Sub. A filter on Parent has to find both groups.
        if (i % 5 == 0)
            clip->addToCollection(i % 10 ? sub : parent);
    }
    // Words that only a note, a summary or a source host holds.
    add(QStringLiteral("card with a note"), kNow.addDays(-40))->setNote(QStringLiteral("quinoa for the picnic"));
    add(QStringLiteral("described card"), kNow.addDays(-41))->setSummary(QStringLiteral("a lighthouse at dusk"));
    // The whole host names the site.
    add(QStringLiteral("saved link"), kNow.addDays(-42), store::ClipKind::Link, {},
        QStringLiteral("https://boards.pinterest.com/pin/9"));
    ASSERT_TRUE(ctx.save().ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->grid()->clipCount() == int(titles.size()); }, 10000));
    // The grid and the index catch up separately, so the grid having its clips does not mean the
    // index has them.
    services->index().waitForIdle();

    // A second search over the same index and encoder as the window's, so a difference between the
    // two lies in how the text is read or ranked.
    search::LibrarySearch command(services->index(), &clipModel);
    auto koviSearch = [&](const QString& text) {
        QStringList out = commandFinds(command, ctx, text, clock.now(), titles);
        // Sorted because shown() is sorted. This test compares which clips are found, not their
        // order.
        out.sort();
        return out;
    };

    // The minimums follow from the loop above. "kind:link tart" needs i % 3 == 2 and an odd i,
    // which gives 5, 11, 17, 23, 29 and 35. "lemon" has at least the 18 titles, and "yesterday" at
    // least the 12 clips made that day.
    const struct {
        const char* typed;
        int atLeast; // clips found: the grid is not blank
    } cases[] = {
        {"yesterday", 12}, {"2025", 1},           {"2024", 1},         {"kind:video", 12},
        {"tag:lemon", 9},  {"collection:Parent", 4}, {"lemon", 18},    {"videos from 2026", 1},
        {"kind:link tart", 6}, {"tag:LEMON sunset 2026", 1}, {"sunset yesterday", 1}, {"tag:nothing", 0},
        {"quinoa", 1},     {"lighthouse", 1},     {"boards.pinterest.com", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const QStringList expected = koviSearch(QString::fromUtf8(c.typed));
        // Comparing the two searches alone would also pass if both found nothing. The minimum
        // rules that out.
        EXPECT_GE(expected.size(), c.atLeast);
        model->search()->setText(QString::fromUtf8(c.typed));
        clock.advance(search::ContentViewModel::kDebounceMs);
        waitForRanking();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == expected; }, 10000))
            << "shown: " << shown().join(", ").toStdString() << "\nfound: " << expected.join(", ").toStdString();
        // The typed words filter while they are still text. Chips are made on Return, so the field
        // must hold none yet.
        EXPECT_TRUE(tokenTexts().isEmpty()) << "no chip until Return";
        searchModel().resetSearch();
    }

    // Return makes chips of what the text names, prefixed words included.
    const QStringList expected = koviSearch(QStringLiteral("kind:video tag:lemon tart"));
    model->search()->setText(QStringLiteral("kind:video tag:lemon tart"));
    // Return applies without the debounce: the two prefixed words become chips and "tart" stays in
    // the field as a word to search for.
    model->search()->submit();
    EXPECT_EQ(tokenTexts(), (QStringList{QStringLiteral("Video"), QStringLiteral("Lemon")}));
    EXPECT_EQ(model->search()->text(), QStringLiteral("tart"));
    waitForRanking();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == expected; }, 10000)) << shown().join(", ").toStdString();
}

// A person's library of 60 mixed clips whose words collide with site names
// and with each other: the window's field and `kovi search` read the same
// text the same way, query by query. A word that only begins a site's name
// is searched for (and offered as the site's chip), never applied.
TEST_F(WindowSearch, PlainWordsFindWhatTheySayInTheWindowAndTheCommandAlike)
{
    os::Context& ctx = storeFile->mainContext();
    store::Tag* red = ctx.insert<store::Tag>();
    red->setTitle(QStringLiteral("Red"));
    // Each clip is made a day before the last. The first is ten days back, on 8 March, so none of
    // them falls in the current week.
    int age = 10;
    auto clip = [&](const QString& title, store::ClipKind kind, const QString& source = {}, const QString& note = {}) {
        // The shared counter goes up with each call, so no two clips made here have the same
        // creation date to tie on.
        store::Clip* c = add(title, kNow.addDays(-age++), kind, {}, source);
        if (!note.isEmpty())
            c->setNote(note);
        return c;
    };
    using K = store::ClipKind;
    for (int i = 1; i <= 12; ++i) {
        store::Clip* photo = clip(QStringLiteral("photo-%1").arg(i), K::Image);
        // Four photos are red by their tag alone, with nothing in the title, so a search for "red"
        // has to read tags.
        if (i <= 4)
            photo->addTag(red);
    }
    // Begins with the same characters as "photo-5", to check further down that the whole title
    // ranks first.
    clip(QStringLiteral("photo-57"), K::Image);
    clip(QStringLiteral("Red shoes"), K::Note, {}, QStringLiteral("size 39, for the wedding"));
    clip(QStringLiteral("red barn"), K::Video);
    // The host reddit.com begins with "red", but these titles hold no such word. They must stay
    // out of the results for "red".
    for (int i = 0; i < 4; ++i)
        clip(QStringLiteral("cat thread %1").arg(i), K::Link, QStringLiteral("https://www.reddit.com/r/cats/%1").arg(i));
    // This one belongs to both groups: "red" finds it by its title, "reddit" by its host.
    clip(QStringLiteral("red panda thread"), K::Link, QStringLiteral("https://reddit.com/r/pandas/1"));
    for (int i = 0; i < 3; ++i)
        clip(QStringLiteral("design essay %1").arg(i), K::Link, QStringLiteral("https://medium.com/p/%1").arg(i));
    clip(QStringLiteral("Tasting notes"), K::Note, {}, QStringLiteral("medium roast from the market, fruity"));
    // The host runs on from "newyork" to "newyorker", so a search for "new york" must not bring it
    // in.
    clip(QStringLiteral("cartoon archive"), K::Link, QStringLiteral("https://www.newyorker.com/cartoons"));
    clip(QStringLiteral("Weekend in New York"), K::Note, {}, QStringLiteral("museums and bagels"));
    // "git" begins github.com. A search for "git rebase" must still find the note alone.
    clip(QStringLiteral("kovi repository"), K::Link, QStringLiteral("https://github.com/kovi/kovi"));
    clip(QStringLiteral("git rebase tips"), K::Note, {}, QStringLiteral("interactive rebase, then squash"));
    // One collection's name begins the other's. "collection:Travel Plans" has to take the longer
    // name, or "old passport" from Travel would turn up.
    store::ClipCollection* plans = ctx.insert<store::ClipCollection>();
    plans->setTitle(QStringLiteral("Travel Plans"));
    store::ClipCollection* travel = ctx.insert<store::ClipCollection>();
    travel->setTitle(QStringLiteral("Travel"));
    for (const char* title : {"beach hotel", "train tickets", "packing list"})
        clip(QString::fromUtf8(title), K::Note)->addToCollection(plans);
    clip(QStringLiteral("old passport"), K::Image)->addToCollection(travel);
    // The query "katze" is typed in small letters, while the note has a capital, as German nouns
    // do.
    clip(QStringLiteral("Notiz"), K::Note, {}, QStringLiteral("Die Katze Schläft"));
    clip(QStringLiteral("lighthouse at dusk"), K::Image);
    clip(QStringLiteral("light study"), K::Image);
    // These and the recipe cards match none of the words queried here. They make the library large
    // enough for a wrong match to have somewhere to come from.
    for (int i = 0; i < 10; ++i)
        clip(QStringLiteral("mountain view %1").arg(i), K::Image);
    for (int i = 0; i < 8; ++i)
        clip(QStringLiteral("recipe card %1").arg(i), K::Note, {}, QStringLiteral("flour, butter and %1 eggs").arg(i));
    // Counts the seven clips from SetUp plus the 53 made here, so a clip added or dropped by
    // mistake is noticed at once.
    ASSERT_EQ(titles.size(), 60);
    ASSERT_TRUE(ctx.save().ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->grid()->clipCount() == int(titles.size()); }, 10000));
    services->index().waitForIdle();

    search::LibrarySearch command(services->index(), &clipModel);
    // `kovi search`'s clips, best first.
    auto koviSearch = [&](const QString& text) { return commandFinds(command, ctx, text, clock.now(), titles); };

    const QStringList redOnes = {"photo-1", "photo-2", "photo-3", "photo-4", "Red shoes", "red barn", "red panda thread"};
    const QStringList redditOnes = {"cat thread 0", "cat thread 1", "cat thread 2", "cat thread 3", "red panda thread"};
    // "red shoes" expects the whole red group, although one title holds both words. "red photo"
    // expects just the four tagged photos. Signs without a word in them, such as a dash, must find
    // nothing rather than everything.
    const struct {
        const char* typed;
        QStringList found;
    } cases[] = {
        {"red", redOnes},
        {"red shoes", redOnes},
        {"reddit", redditOnes},
        {"from reddit", redditOnes},
        {"red photo", {"photo-1", "photo-2", "photo-3", "photo-4"}},
        // "medium" is a word too, which the medium.com links' host holds.
        {"medium roast", {"Tasting notes", "design essay 0", "design essay 1", "design essay 2"}},
        {"new york", {"Weekend in New York"}},
        {"git rebase", {"git rebase tips"}},
        {"collection:\"Travel Plans\"", {"beach hotel", "packing list", "train tickets"}},
        {"collection:Travel Plans", {"beach hotel", "packing list", "train tickets"}},
        {"katze", {"Notiz"}},
        {"-", {}},
        {"\u2026", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString typed = QString::fromUtf8(c.typed);
        // The command is checked against the written set first, and the window then against the
        // command. A failure therefore shows which of the two is off.
        const QStringList found = sorted(koviSearch(typed));
        EXPECT_EQ(found, sorted(c.found)) << found.join(", ").toStdString();
        type(typed);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == found; }, 10000))
            << "shown: " << shown().join(", ").toStdString();
        searchModel().resetSearch();
    }
    type(QStringLiteral("-"));
    // The grid is empty because of a search, so it must name the text typed and not look like an
    // empty library.
    EXPECT_EQ(model->grid()->emptySearchText(), QStringLiteral("-")) << "the grid says nothing matched";
    searchModel().resetSearch();

    // Ranked: the title typed whole first, an exact word before a word it only begins.
    EXPECT_EQ(koviSearch(QStringLiteral("photo-5")).value(0), QStringLiteral("photo-5"));
    // The note holds both words, the design essays just "medium" in their host. value(0) gives an
    // empty string for an empty result, so a miss fails the check without reading past the end.
    EXPECT_EQ(koviSearch(QStringLiteral("medium roast")).value(0), QStringLiteral("Tasting notes"));
    const QStringList lighthouse = koviSearch(QStringLiteral("lighthouse"));
    EXPECT_EQ(lighthouse.value(0), QStringLiteral("lighthouse at dusk"));
    // "light" is another word of the dictionary, not "lighthouse" cut short.
    EXPECT_FALSE(lighthouse.contains(QStringLiteral("light study"))) << lighthouse.join(", ").toStdString();

    // Return leaves a word that only begins a site's name in the text.
    model->search()->setText(QStringLiteral("red shoes"));
    // "red" begins reddit.com, yet Return must not turn it into a site filter. The words stay in
    // the field as typed.
    model->search()->submit();
    EXPECT_TRUE(tokenTexts().isEmpty());
    EXPECT_EQ(model->search()->text(), QStringLiteral("red shoes"));
    searchModel().resetSearch();

    // The field still offers the site for "red"; choosing it filters by it.
    model->search()->setActive(true);
    type(QStringLiteral("red"));
    // Minus one marks that no such row was found, and the assertion below stops the test before it
    // could be passed to choose().
    int siteRow = -1;
    const auto rows = model->search()->suggestionRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].type == SuggestionRow::Type::Parsed && rows[i].parsed.token.is(search::SearchToken::Case::Source))
            siteRow = int(i);
    ASSERT_GE(siteRow, 0) << "the reddit.com chip is offered";
    model->search()->choose(siteRow);
    // The site's chip takes the place of the typed word, so the field is empty and the result is
    // now the site's clips, without the photos tagged red.
    EXPECT_EQ(tokenTexts().size(), 1);
    EXPECT_TRUE(model->search()->text().isEmpty());
    waitForRanking();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == sorted(redditOnes); }, 10000))
        << "shown: " << shown().join(", ").toStdString();
}

// A person's library whose words collide: short words that begin longer ones
// ("to", "tom", "app", "do", "me", "be", "faut"), function words, site names
// that are words as well ("apple", "medium"), a site's subdomains and a site
// that only shares its suffix, collections and tags of several words, notes
// in English, German and French, code and a log. For each query the set a
// person expects is written out; `kovi search` and the window's field find
// exactly it, and the ranked search the AI clients use puts it first.
TEST_F(WindowSearch, QueriesFindTheSetAPersonExpectsInTheCommandAndTheWindow)
{
    os::Context& ctx = storeFile->mainContext();
    // Makes a tag in the main context. It is stored with everything else by the single save below.
    auto tag = [&](const char* title) {
        store::Tag* t = ctx.insert<store::Tag>();
        t->setTitle(QString::fromUtf8(title));
        return t;
    };
    auto collection = [&](const char* title) {
        store::ClipCollection* c = ctx.insert<store::ClipCollection>();
        c->setTitle(QString::fromUtf8(title));
        return c;
    };
    store::Tag* appleTag = tag("apple");
    store::Tag* mediumTag = tag("medium");
    store::Tag* toRead = tag("to read");
    store::Tag* darkMode = tag("dark mode");
    store::Tag* red = tag("red");
    store::Tag* brown = tag("brown");
    store::Tag* collectionTag = tag("collection"); // a field's name as a tag
    store::ClipCollection* kitchen = collection("Kitchen Ideas");
    store::ClipCollection* travel = collection("Travel Plans");
    store::ClipCollection* dev = collection("Dev Notes");
    int age = 10;
    using K = store::ClipKind;
    // Notes and sources are plain strings here, with an empty one meaning none. A note is set when
    // its first character is not the terminator, and add() skips an empty source by itself.
    auto clip = [&](const char* title, K kind, const char* note = "", const char* source = "") {
        store::Clip* c = add(QString::fromUtf8(title), kNow.addDays(-age++), kind, {}, QString::fromUtf8(source));
        if (*note)
            c->setNote(QString::fromUtf8(note));
        return c;
    };
    clip("Tomato soup", K::Note, "roast the tomatoes with garlic, then blend")->addToCollection(kitchen);
    // The word "red" stands in the note alone, which is why this soup is expected for that query.
    clip("Lentil soup", K::Note, "red lentils and cumin");
    // Has both the tag and the collection, so it is the one clip that "collection:Kitchen Ideas
    // apple" leaves. "Apple harvest" has the tag but lies outside the collection.
    store::Clip* crumble = clip("Apple crumble", K::Note, "bake at 180 with oats and butter");
    crumble->addTag(appleTag);
    crumble->addToCollection(kitchen);
    clip("Sourdough starter", K::Note, "feed it flour and water daily")->addToCollection(kitchen);
    clip("Apple harvest", K::Image)->addTag(appleTag);
    // "app" begins "apple", but a shorter word in a clip does not answer a longer one that was
    // typed, so "apple" must not find this note.
    clip("Web app ideas", K::Note, "an app for tracking habits");
    clip("Weekly meeting notes", K::Note, "agenda: budget and hiring");
    clip("Me and my bike", K::Note, "me riding along the canal");
    // Tom is to "tomatoes" what "app" is to "apple": a short word that must not match the longer
    // query.
    clip("Call with Tom", K::Note, "Tom wants the draft by Friday");
    clip("Reading list", K::Note, "books for this winter")->addTag(toRead);
    clip("Coffee order", K::Note, "medium roast, oat milk")->addTag(mediumTag);
    clip("Information architecture", K::Note, "sitemaps and navigation for the new site");
    // "Info" is expected for "information", unlike the other shortened words here, but ranked
    // after the clip that holds the full word.
    clip("Info desk hours", K::Note, "open from nine to five");
    clip("Docker compose setup", K::Note, "docker compose up -d\ndocker ps")->addToCollection(dev);
    clip("retry helper", K::Note, "def retry(fn, attempts=3):\n    for i in range(attempts):\n        fn()")
        ->addToCollection(dev);
    clip("server log", K::Note, "ERROR 2026-03-01 database timeout\nWARN retry scheduled")->addToCollection(dev);
    clip("Do and don't list", K::Note, "do stretch daily, do not skip breakfast");
    clip("Berlin trip", K::Note, "Museumsinsel and Kreuzberg")->addToCollection(travel);
    clip("beach hotel", K::Note)->addToCollection(travel);
    clip("train tickets", K::Note)->addToCollection(travel);
    clip("Be kind", K::Note, "be patient, be curious");
    // Shares its first letters with Berlin and must stay out of that result. The German note below
    // names the city and belongs in it.
    clip("Bern old town", K::Image);
    clip("Notiz zur Besprechung", K::Note, "Die Besprechung ist am Montag in Berlin");
    clip("Katzennotiz", K::Note, "Die Katze schläft auf dem Sofa");
    clip("Einkaufsliste", K::Note, "Tomaten, Brot und Käse für das Wochenende");
    // "fauteuil" must find this clip and not "Liste de courses", whose note has the shorter
    // "faut".
    clip("Salon", K::Note, "Il faut un nouveau fauteuil pour le salon");
    clip("Liste de courses", K::Note, "Il faut acheter du pain et des pommes");
    clip("cat thread", K::Link, "", "https://www.reddit.com/r/cats/1");
    // A subdomain counts as part of the site, so "from reddit" finds it, while "from
    // old.reddit.com" finds it alone.
    clip("keyboard thread", K::Link, "", "https://old.reddit.com/r/keyboards/2");
    clip("panda thread", K::Link, "", "https://reddit.com/r/pandas/3");
    // The host ends in the same letters as reddit.com but is another site. A plain comparison of
    // endings would wrongly take it in.
    clip("lookalike page", K::Link, "", "https://notreddit.com/page");
    // Speaks of the site without coming from it. The word "reddit" finds it, while "from reddit"
    // and "reddit.com" do not.
    clip("Weekend reading", K::Note, "a great thread on reddit about sourdough");
    clip("design essay", K::Link, "", "https://medium.com/p/1");
    clip("writing essay", K::Link, "", "https://medium.com/p/2");
    clip("project board", K::Link, "", "https://www.notion.so/board");
    clip("iPhone specs", K::Link, "", "https://www.apple.com/iphone");
    clip("Mac support", K::Link, "", "https://support.apple.com/mac");
    clip("election news coverage", K::Link, "", "https://www.bbc.co.uk/news/1");
    // Nothing in the title says news. The query finds this clip by the first part of its host.
    clip("market report", K::Link, "", "https://news.ycombinator.com/item?id=1");
    clip("Red barn", K::Video);
    clip("Red shoes", K::Note, "size 39, for the wedding");
    store::Clip* poster = clip("poster", K::Image);
    poster->addTag(red);
    poster->addTag(brown);
    clip("Dark mode palette", K::Image)->addTag(darkMode);
    // The query with these same words expects this clip alone, although the next one has the whole
    // phrase in its note.
    clip("To be or not to be", K::Note, "Hamlet, act three");
    clip("Hamlet notes", K::Note, "to be or not to be, that is the question");
    // For "the" the two clips with the word in their titles are expected. Notes such as "riding
    // along the canal" do not count for a function word.
    clip("The Office quotes", K::Note, "that's what she said");
    clip("Notes on the harbour", K::Note, "boats at dawn");
    clip("Weather diary", K::Note, "rain all week");
    clip("Archive box", K::Image)->addTag(collectionTag);
    for (int i = 1; i <= 8; ++i)
        clip(QStringLiteral("mountain view %1").arg(i).toUtf8().constData(), K::Image);
    ASSERT_GE(titles.size(), 60);
    ASSERT_TRUE(ctx.save().ok());
    // The window has to show the full library before the first query, or a missing clip could be
    // taken for a search that failed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->grid()->clipCount() == int(titles.size()); }, 10000));
    services->index().waitForIdle();

    search::LibrarySearch command(services->index(), &clipModel);
    // `kovi search`'s clips, best first.
    auto koviSearch = [&](const QString& text) { return commandFinds(command, ctx, text, clock.now(), titles); };
    // The AI clients' search tool.
    auto rankedSearch = [&](const QString& text) { return rankedFinds(command, text, titles); };

    const QStringList reddit = {"cat thread", "keyboard thread", "panda thread"};
    const QStringList apple = {"Apple crumble", "Apple harvest", "iPhone specs", "Mac support"};
    // Cases that name a site, kind, tag or collection have wordsOnly set to false, because the
    // ranked search takes the text as typed and reads no filters from it.
    const struct {
        const char* typed;
        QStringList found;
        const char* first = nullptr; // the clip ranked first, where one must be
        bool wordsOnly = true;       // nothing filters: the AI clients' ranking is checked too
    } cases[] = {
        {"tomato soup", {"Tomato soup", "Lentil soup"}, "Tomato soup"},
        {"tomatoes", {"Tomato soup"}},
        {"meeting", {"Weekly meeting notes"}},
        {"apple", apple},
        {"apple crumble", apple, "Apple crumble"},
        {"docker", {"Docker compose setup"}},
        {"fauteuil", {"Salon"}},
        {"berlin", {"Berlin trip", "Notiz zur Besprechung"}},
        {"information", {"Information architecture", "Info desk hours"}, "Information architecture"},
        {"medium", {"design essay", "writing essay", "Coffee order"}},
        {"notion", {"project board"}},
        {"news", {"election news coverage", "market report"}},
        {"red", {"Lentil soup", "Red barn", "Red shoes", "poster", "Weekend reading"}},
        {"redd", reddit + QStringList{"Weekend reading"}},
        {"reddit", reddit + QStringList{"Weekend reading"}},
        {"reddit.com", reddit},
        {"katze", {"Katzennotiz"}},
        {"retry", {"retry helper", "server log"}},
        {"timeout", {"server log"}},
        {"dark mode", {"Dark mode palette"}},
        {"the", {"The Office quotes", "Notes on the harbour"}},
        {"to be or not to be", {"To be or not to be"}, "To be or not to be"},
        {"from reddit", reddit, nullptr, false},
        {"source:reddit", reddit, nullptr, false},
        {"from old.reddit.com", {"keyboard thread"}, nullptr, false},
        {"from notreddit", {"lookalike page"}, nullptr, false},
        {"source:apple", {"iPhone specs", "Mac support"}, nullptr, false},
        {"from medium", {"design essay", "writing essay"}, nullptr, false},
        {"kind:link reddit", reddit, nullptr, false},
        {"videos", {"monday video", "Red barn"}, nullptr, false},
        {"tag:apple", {"Apple crumble", "Apple harvest"}, nullptr, false},
        {"tag:to read", {"Reading list"}, nullptr, false},
        {"collection:Kitchen Ideas apple", {"Apple crumble"}, nullptr, false},
        {"collection:Dev Notes", {"Docker compose setup", "retry helper", "server log"}, nullptr, false},
        {"collection:\"Travel Plans\"", {"Berlin trip", "beach hotel", "train tickets"}, nullptr, false},
        {"collection:Kitchen", {}, nullptr, false},
        {"-", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString typed = QString::fromUtf8(c.typed);
        // Left in rank order, because the check on the first clip needs it. Sorted copies serve
        // the comparison of sets.
        const QStringList ranked = koviSearch(typed);
        EXPECT_EQ(sorted(ranked), sorted(c.found)) << "found: " << ranked.join(", ").toStdString();
        if (c.first)
            EXPECT_EQ(ranked.value(0), QString::fromUtf8(c.first)) << ranked.join(", ").toStdString();
        if (c.wordsOnly) {
            const QStringList tool = rankedSearch(typed);
            // The ranked search may go on with weaker matches, so just its head is compared. With
            // three clips expected, the first three must be those three, in any order.
            EXPECT_EQ(sorted(tool.mid(0, c.found.size())), sorted(c.found))
                << "ranked: " << tool.join(", ").toStdString();
        }
        // The window runs the query after the command and is held to the same written set, not to
        // what the command happened to find.
        type(typed);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == sorted(c.found); }, 10000))
            << "shown: " << shown().join(", ").toStdString();
        searchModel().resetSearch();
    }

    // A name that is not there finds nothing, and the field says why.
    type(QStringLiteral("collection:Kitchen"));
    // "Kitchen" merely begins "Kitchen Ideas". A collection has to be named in full, and the field
    // explains the empty result instead of picking the nearest name.
    EXPECT_EQ(model->search()->problem(), QString::fromUtf8("No collection is named \u201CKitchen\u201D."));
    type(QStringLiteral("collection:Kitchen Ideas"));
    // Typing the full name replaces the earlier text, and the message must go with it.
    EXPECT_TRUE(model->search()->problem().isEmpty());
    searchModel().resetSearch();

    // A site's name typed alone filters nothing and offers the site's chip.
    model->search()->setActive(true);
    type(QStringLiteral("apple"));
    // "apple" is an ordinary word as well as a site, so it may not become a filter unless the
    // person picks the chip.
    EXPECT_TRUE(tokenTexts().isEmpty());
    const auto rows = model->search()->suggestionRows();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const SuggestionRow& r) {
        return r.type == SuggestionRow::Type::Parsed && r.parsed.token.is(search::SearchToken::Case::Source)
            && r.parsed.token.text() == QLatin1String("apple.com");
    })) << "the apple.com chip is offered";
}

// A library whose words collide the way a person's do: a word with and
// without its accents, the forms of one word and a word that merely begins
// like it, a shorter word that is another word of its own ("plan" in
// "plants"), clips found by the name of their collection, years in titles
// and in creation dates, hyphenated and joined words, compounds written
// apart, words that are function words of another language ("car"), the
// words of the day, a comparative of another word ("best" is no "well") and
// numbers with their units. Each query's set is written out; `kovi search`, the AI clients'
// ranked search (for queries of words alone), desktop search and the
// window's field find exactly it. Where a typed beginning is meant to find longer words the
// case says so, and the clips that hold the word whole rank first.
TEST_F(WindowSearch, WordsFindTheirAccentedFormsCollectionsYearsAndJoinedSpellings)
{
    os::Context& ctx = storeFile->mainContext();
    auto collection = [&](const char* title) {
        store::ClipCollection* c = ctx.insert<store::ClipCollection>();
        c->setTitle(QString::fromUtf8(title));
        return c;
    };
    // Clips are put here whose titles mostly lack the words of the collection's name. "car" and
    // "travel" have to reach them through that name.
    store::ClipCollection* carRepair = collection("Car Repair");
    store::ClipCollection* travelPlans = collection("Travel Plans");
    store::ClipCollection* garden = collection("Garden 2025");
    using K = store::ClipKind;
    // Made in 2025 (none in March), unless a date is given.
    int day = 0;
    auto clip = [&](const char* title, K kind = K::Note, const char* note = "", store::ClipCollection* in = nullptr,
                    std::optional<QDateTime> created = std::nullopt) {
        // The days count up from 1 April 2025. value_or evaluates its argument even when a date is
        // given, so a dated clip uses up a day too. The 85 clips end on 24 June at the latest,
        // well clear of March.
        const QDateTime when = created.value_or(at(2025, 4, 1).addDays(day++));
        store::Clip* c = add(QString::fromUtf8(title), when, kind);
        if (*note)
            c->setNote(QString::fromUtf8(note));
        if (in)
            c->addToCollection(in);
        return c;
    };
    // The query is tried with and without the accent and in capitals, and each form must find the
    // same three clips, the plural "Cafés" included.
    clip("Café Sperl", K::Note, "Vienna coffee house with billiards");
    clip("cafe opening hours", K::Note, "the corner cafe opens at eight");
    clip("Cafés of Lisbon", K::Image);
    clip("Zürich old town", K::Image);
    clip("Zurich tram map");
    clip("Weekend in Zürich", K::Note, "lake swim and fondue");
    clip("ZÜRICH AIRPORT transfer");
    // "strasse" has to meet "Straße", so ß must count as ss and not merely lose an accent.
    clip("Straße names", K::Note, "Hauptstraße und Bahnhofstraße");
    clip("Smörgåsbord night", K::Note, "herring and crispbread");
    clip("Ålesund fjord", K::Image);
    clip("Morning run", K::Note, "along the river");
    clip("She runs on Sundays");
    clip("Ran the half marathon");
    clip("Running shoes review");
    // "run" finds this as a longer word it begins. "running", "ran" and "runs" do not, since
    // "Runtime" is no form of the same word.
    clip("Runtime errors in Python", K::Note, "stack traces");
    clip("Autumn leaves", K::Image);
    clip("Fig leaf study", K::Image);
    // "leaves" may come from "leaf" or from "leave", so it finds this form as well. "leaf" does
    // not.
    clip("Leave request form");
    clip("Mice in the attic");
    clip("Mouse pad design", K::Image);
    // "plants" finds this and the tomato note but none of the plans. The other way round, "plan"
    // reaches the plants as words it begins, ranked after the real plans.
    clip("Pepper plants spacing", K::Note, "keep 45 cm between each plant");
    clip("Tomato plant care", K::Note, "water at the base");
    clip("ETF savings plan", K::Note, "monthly plan of 200");
    clip("Lisbon flights", K::Note, "", travelPlans);
    clip("Hotel in Porto", K::Note, "", travelPlans);
    clip("Packing checklist", K::Note, "", travelPlans);
    clip("Info sheet for guests");
    clip("Information overload");
    clip("Cast iron pan", K::Note, "season the pan with oil");
    clip("Pancake recipe");
    clip("Panorama of the bay", K::Image);
    clip("Shopping cart icons", K::Image);
    clip("Cartoon strips", K::Image);
    clip("Brake pads", K::Note, "", carRepair);
    clip("Oil change interval", K::Note, "", carRepair);
    clip("Tyre pressure", K::Note, "", carRepair);
    // Fits three queries for different reasons: "car" by its collection's name, "cat" and "con"
    // because its own words begin that way.
    clip("Catalytic converter", K::Note, "", carRepair);
    clip("Car wash tokens");
    clip("Carrot cake");
    clip("Card games");
    clip("Cat vaccination notes", K::Note, "the cat needs two shots");
    clip("Budget category");
    clip("Catch-up call");
    clip("Cats of Rome", K::Image);
    // Has 2024 in its title but was made in 2025, while "Tax receipts" was made in 2024 without
    // saying so. "tax 2024" must find both and leave out "Tax advisor call", which has neither.
    clip("Tax return 2024", K::Note, "", nullptr, at(2025, 2, 10));
    clip("Tax receipts", K::Note, "", nullptr, at(2024, 5, 3));
    clip("Tax advisor call", K::Note, "", nullptr, at(2025, 2, 1));
    clip("Holiday 2024 photos", K::Image, "", nullptr, at(2025, 1, 20));
    clip("New year plans", K::Note, "", nullptr, at(2024, 12, 31));
    // Made in 2026 but filed in "Garden 2025". The year in the collection's name has to satisfy
    // "garden 2025" here, as the creation date cannot.
    clip("Seed order", K::Note, "", garden, at(2026, 2, 1));
    clip("Raised bed layout", K::Note, "", garden, at(2026, 2, 2));
    // "march" is a month and also a word. This clip was not made in March and is found by the word
    // in its title.
    clip("Protest march route");
    clip("e-mail templates");
    clip("Email signature");
    // Shares "mail" with "e-mail" but is not expected for it, so the hyphenated word must not be
    // searched by its second half alone.
    clip("Mail merge");
    clip("Check-in at the hotel");
    clip("Checkin kiosk photo", K::Image);
    clip("Hotel check in times");
    clip("10 km tempo run");
    clip("Evening 10 km", K::Note, "easy pace");
    // For "10 km" this is expected through its unit and ranks after the two clips that hold the
    // number and the unit together.
    clip("Odometer at 15000 km");
    clip("10 minutes plank");
    clip("Bike ride 40 km");
    clip("Guitar chords");
    clip("Guitarist interview");
    clip("Lisbon tram 28", K::Image);
    clip("Bread baking log");
    clip("Fern collection", K::Image);
    clip("Jazz playlist");
    clip("Knee physio exercises");
    clip("Loan repayment schedule");
    clip("Router reset steps");
    clip("Drill bit sizes");
    clip("Sourdough feeding times");
    clip("Night sky over the dunes", K::Image);
    // "Set up" and "setup" must find each other. Typed as two words, the clip written as two words
    // comes first.
    clip("Set up the saddle height");
    clip("Studio setup", K::Image);
    clip("Well known myths");
    clip("Well-known quotes");
    // "best" belongs to "good" and to "well" in a dictionary of word forms. A search for "well"
    // must not bring this clip in.
    clip("Perseid meteor shower", K::Note, "best seen after midnight");
    // The word stands in the text read from the picture, and in capitals, so nothing but that
    // field can lead "tonight" to this clip.
    clip("Concert poster", K::Image)->setOcrText(QStringLiteral("TONIGHT 8 PM"));
    clip("Gig", K::Note, "doors open tonight");
    clip("Tomorrow: dentist at nine");
    clip("Dentist today at noon");
    // Says "yesterday" but was made months earlier. The query has to find it by the word and
    // "tuesday shot" by its date.
    clip("Swim log", K::Note, "swam forty laps yesterday");
    ASSERT_GE(titles.size(), 80);
    ASSERT_TRUE(ctx.save().ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->grid()->clipCount() == int(titles.size()); }, 10000));
    services->index().waitForIdle();

    // This command also gets the test clock, so the ranked search, which is passed no time of its
    // own, can read "yesterday" as 17 March 2026.
    search::LibrarySearch command(services->index(), &clipModel, nullptr, &clock);
    auto koviSearch = [&](const QString& text) { return commandFinds(command, ctx, text, clock.now(), titles); };
    auto rankedSearch = [&](const QString& text) { return rankedFinds(command, text, titles); };
    // Desktop search: the index the app keeps of the library, asked with the
    // terms a desktop passes (the typed words).
    defaults->setValue(SettingsKey::DesktopSearchEnabled, true);
    integration::DesktopSearchIndexer desktopIndexer(*storeFile, *defaults, clock, root.path(), &language);
    // Started after the setting has been switched on, with the library already saved.
    desktopIndexer.start();
    // Several rounds, because handling events can set off more indexing after the first wait. The
    // count checked below confirms that the three rounds were enough.
    for (int i = 0; i < 3; ++i) {
        desktopIndexer.waitForIdle();
        QCoreApplication::processEvents();
    }
    // Opens the finished index from its path, apart from the indexer that wrote it.
    integration::DesktopSearchIndexDatabase desktopIndex;
    ASSERT_TRUE(desktopIndex.open(integration::DesktopSearchIndexDatabase::pathIn(root.path())).ok());
    // A missing clip would look like a faulty search in the cases below, so the index must hold
    // the whole library first.
    ASSERT_EQ(desktopIndex.count(), titles.size());
    // Splits the query at spaces, as separate terms. The index answers with URIs, which are
    // matched back to the known clips, and their order is kept.
    auto desktopSearch = [&](const QString& text) {
        QList<os::ObjectID> ids;
        for (const QString& uri : desktopIndex.search(text.split(QLatin1Char(' ')), 1000, language, kNow))
            for (auto it = titles.cbegin(); it != titles.cend(); ++it)
                if (it.key()->objectID().uriString() == uri)
                    ids << it.key()->objectID();
        return titlesOf(ids, titles);
    };

    const QStringList cafes = {"Café Sperl", "cafe opening hours", "Cafés of Lisbon"};
    const QStringList zurich = {"Zürich old town", "Zurich tram map", "Weekend in Zürich", "ZÜRICH AIRPORT transfer"};
    // The forms of one word, irregular "ran" included. "10 km tempo run" belongs here as well,
    // though it was added for another query.
    const QStringList runs = {"Morning run", "She runs on Sundays", "Ran the half marathon", "Running shoes review",
                              "10 km tempo run"};
    const QStringList plants = {"Pepper plants spacing", "Tomato plant care"};
    // Three of these are here through their collection, Travel Plans. The other two have the word
    // in the title.
    const QStringList plans = {"ETF savings plan", "Lisbon flights", "Hotel in Porto", "Packing checklist",
                               "New year plans"};
    const QStringList cars = {"Brake pads", "Oil change interval", "Tyre pressure", "Catalytic converter",
                              "Car wash tokens"};
    // The words "car" begins: a French function word is an English word here.
    const QStringList carWords = {"Carrot cake", "Card games", "Cartoon strips", "Shopping cart icons",
                                  "Tomato plant care"};
    const QStringList cats = {"Cat vaccination notes", "Cats of Rome"};
    const QStringList kilometres = {"10 km tempo run", "Evening 10 km"};
    // The month typed alone means March 2026 with the clock at that month, which takes in three
    // clips from SetUp.
    const QStringList ofMarch2026 = {"tuesday shot", "monday video", "march gif"};
    // One table drives the command, the ranked search, desktop search, the window and the smart
    // collections. Where desktop differs it has its own list: "yesterday" finds the swim log
    // there, but not the clip that was merely made on that day.
    const struct {
        const char* typed;
        QStringList found;
        QStringList first = {};  // the clips ranked before the rest, in any order
        bool beginning = false;  // a typed beginning meant to find longer words: the whole word's clips first
        bool wordsOnly = true;   // nothing is read as a filter: a smart collection's text finds the same
        std::optional<QStringList> desktop = std::nullopt; // what desktop search finds, where not the same
    } cases[] = {
        {"cafe", cafes},
        {"café", cafes},
        {"CAFÉ", cafes},
        {"zurich", zurich},
        {"Zürich", zurich},
        {"ZURICH", zurich},
        {"zürich tram", zurich + QStringList{"Lisbon tram 28"}, {"Zurich tram map"}},
        {"strasse", {"Straße names"}},
        {"Straße", {"Straße names"}},
        {"smorgasbord", {"Smörgåsbord night"}},
        {"alesund", {"Ålesund fjord"}},
        {"running", runs},
        {"ran", runs},
        {"runs", runs},
        {"run", runs + QStringList{"Runtime errors in Python"}, runs, true},
        {"leaves", {"Autumn leaves", "Fig leaf study", "Leave request form"}},
        {"leaf", {"Autumn leaves", "Fig leaf study"}},
        {"mouse", {"Mice in the attic", "Mouse pad design"}},
        {"pepper plants spacing", plants, {"Pepper plants spacing"}},
        {"plants", plants},
        {"plan", plans + plants + QStringList{"10 minutes plank"}, plans, true},
        {"information", {"Information overload", "Info sheet for guests"}, {"Information overload"}},
        {"cartoon", {"Cartoon strips"}},
        {"car", cars + carWords, {"Car wash tokens"}, true},
        {"car repair", cars + carWords},
        {"con", {"Concert poster", "Catalytic converter"}, {}, true},
        {"travel", {"Lisbon flights", "Hotel in Porto", "Packing checklist"}},
        {"cat", cats + QStringList{"Budget category", "Catch-up call", "Catalytic converter"}, cats, true},
        {"guit", {"Guitar chords", "Guitarist interview"}, {}, true},
        {"lisb", {"Cafés of Lisbon", "Lisbon flights", "Lisbon tram 28"}, {}, true},
        {"pan", {"Cast iron pan", "Pancake recipe", "Panorama of the bay"}, {"Cast iron pan"}, true},
        {"email", {"e-mail templates", "Email signature"}},
        {"e-mail", {"e-mail templates", "Email signature"}},
        {"checkin", {"Check-in at the hotel", "Checkin kiosk photo", "Hotel check in times"}},
        {"check-in", {"Check-in at the hotel", "Checkin kiosk photo", "Hotel check in times"}},
        {"check in", {"Check-in at the hotel", "Checkin kiosk photo", "Hotel check in times", "Packing checklist"},
         {"Check-in at the hotel", "Hotel check in times"}, true},
        {"10 km", kilometres + QStringList{"Odometer at 15000 km", "10 minutes plank", "Bike ride 40 km"}, kilometres},
        {"2024", {"old note", "Tax receipts", "New year plans", "Tax return 2024", "Holiday 2024 photos"}, {}, false, false},
        {"tax 2024", {"Tax return 2024", "Tax receipts"}, {}, false, false},
        {"garden 2025", {"Seed order", "Raised bed layout"}, {}, false, false},
        {"march", ofMarch2026 + QStringList{"Protest march route"}, {}, false, false},
        {"setup", {"Set up the saddle height", "Studio setup"}},
        {"set up", {"Set up the saddle height", "Studio setup"}, {"Set up the saddle height"}},
        {"well-known", {"Well known myths", "Well-known quotes"}},
        {"well known", {"Well known myths", "Well-known quotes"}},
        {"well", {"Well known myths", "Well-known quotes"}},
        {"tonight", {"Concert poster", "Gig"}},
        {"tomorrow", {"Tomorrow: dentist at nine"}},
        // A day's word is the day the clip was made as well; desktop search reads no days.
        {"today", {"Dentist today at noon"}, {}, false, false, QStringList{"Dentist today at noon"}},
        {"yesterday", {"Swim log", "tuesday shot"}, {}, false, false, QStringList{"Swim log"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString typed = QString::fromUtf8(c.typed);
        const QStringList ranked = koviSearch(typed);
        EXPECT_EQ(sorted(ranked), sorted(c.found)) << "found: " << ranked.join(", ").toStdString();
        const QStringList first = c.first.isEmpty() && c.beginning ? QStringList() : c.first;
        // The leading clips are compared as a group. For "cat" the first two must be the two about
        // cats, in either order, with longer words such as "category" after them.
        if (!first.isEmpty())
            EXPECT_EQ(sorted(ranked.mid(0, first.size())), sorted(first)) << "ranked: " << ranked.join(", ").toStdString();
        const QStringList tool = rankedSearch(typed);
        // Compared in full, not just at its head: for these queries the ranked search may not add
        // weaker matches at the end.
        EXPECT_EQ(sorted(tool), sorted(c.found)) << "ranked: " << tool.join(", ").toStdString();
        if (!first.isEmpty())
            EXPECT_EQ(sorted(tool.mid(0, first.size())), sorted(first)) << "ranked: " << tool.join(", ").toStdString();
        // Falls back to the common set when the case has no list of its own for desktop search.
        EXPECT_EQ(sorted(desktopSearch(typed)), sorted(c.desktop.value_or(c.found)))
            << "desktop: " << desktopSearch(typed).join(", ").toStdString();
        type(typed);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == sorted(c.found); }, 10000))
            << "shown: " << shown().join(", ").toStdString();
        if (!first.isEmpty() && c.wordsOnly) {
            // shown() is sorted and cannot tell rank, so the order in the window is read from the
            // search model instead.
            const QStringList window = titlesOf(searchModel().rankedClips(), titles);
            EXPECT_EQ(sorted(window.mid(0, first.size())), sorted(first)) << "window: " << window.join(", ").toStdString();
        }
        searchModel().resetSearch();
    }

    // A smart collection whose stored query holds such words shows the same clips.
    for (const auto& c : cases) {
        // The cases read as filters are left for the loop below, which saves them through the
        // window.
        if (!c.wordsOnly)
            continue;
        SCOPED_TRACE(c.typed);
        store::StoredSearchQuery query;
        // The text is stored as typed and nothing else is set in the query, so the smart
        // collection has to read the words the same way by itself.
        query.text = QString::fromUtf8(c.typed);
        std::optional<search::SmartCollections::Candidates> found;
        services->smartCollections().candidates(query, {}, true, [&](search::SmartCollections::Candidates f) { found = f; });
        // The candidates come through a callback, so the event loop has to run until they are
        // there.
        ASSERT_TRUE(QTest::qWaitFor([&] { return found.has_value(); }, 10000));
        EXPECT_EQ(sorted(titlesOf(found->display, titles)), sorted(c.found)) << titlesOf(found->display, titles).join(", ").toStdString();
    }

    // Saved from the window's search as a smart collection, as a person
    // saves it: the collection takes in the same clips.
    os::Context& context = storeFile->mainContext();
    for (const auto& c : cases) {
        if (c.wordsOnly)
            continue;
        SCOPED_TRACE(c.typed);
        const QString typed = QString::fromUtf8(c.typed);
        type(typed);
        // Saved straight from the text in the field, without Return, so no chips have been made
        // when the query is taken over.
        model->search()->saveAsSmartCollection();
        // An explanation may open in front of the sheet. It has to be passed first, and when it is
        // not open there is nothing to do.
        if (SmartExplainerGate* explainer = model->collections()->smartExplainer(); explainer->explainerOpen())
            explainer->continueToSheet();
        collections::SmartCollectionSheet* sheet = model->collections()->smartCollectionSheet();
        // Checks the pointer and then the state, because the lines below use the sheet directly.
        ASSERT_TRUE(sheet && sheet->isOpen());
        sheet->setTitle(QStringLiteral("Saved ") + typed);
        QString uri;
        const auto connection = QObject::connect(sheet, &collections::SmartCollectionSheet::saved,
                                                 [&](const QString& saved) { uri = saved; });
        // The sheet is not ready to save at once, so the test waits for it as a person would wait
        // for the button.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->canSave(); }, 10000));
        sheet->save();
        // The saved signal brings the new collection's URI. It is the one link from the sheet to
        // the object that was stored.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !uri.isEmpty(); }, 10000));
        // The slot refers to uri, which ends with this round of the loop, and it must not stay
        // connected into the next one.
        QObject::disconnect(connection);
        searchModel().resetSearch();
        // Looks the collection up by its URI in the main context, so what is checked is the stored
        // object and not the sheet's own state.
        store::ClipCollection* saved = store::collectionForEntityID(uri, context);
        ASSERT_TRUE(saved);
        // Reads the clips afresh at each call, because the collection fills some time after it is
        // saved.
        const auto members = [&] {
            QStringList out;
            for (store::Clip* clip : saved->clipSet())
                out << titles.value(clip);
            return sorted(out);
        };
        (void)QTest::qWaitFor([&] { return members() == sorted(c.found); }, 5000);
        // The result of the wait is dropped on purpose: this comparison fails in the same case and
        // prints the members together with the stored query.
        EXPECT_EQ(members(), sorted(c.found)) << members().join(", ").toStdString() << " from "
                                              << saved->smartQuery().value_or(QString()).toStdString();
    }
}
