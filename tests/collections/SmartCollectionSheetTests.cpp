/*
 * Drives SmartCollectionSheet, which turns typed words and tokens into a stored query, shows how
 * many clips match, and creates or updates a collection from it. A fake engine records each
 * request for candidates and leaves it open until the test answers, and a test clock is moved by
 * hand, so pauses, late answers and saves in progress can be set up exactly. The usual path is to
 * open the sheet, edit the condition, advance the clock by the count delay, answer the last
 * request, and then check the count or save. Creating files the clips it counted, while updating
 * hands the collection to the engine's refill.
 */
#include "collections/SmartCollectionSheet.h"
#include "search/FakeLanguageAnalyzer.h"
#include "store/StoreFixture.h"

#include "search/StoredQueryRules.h"
#include "store/CollectionOperations.h"
#include "store/DeepLink.h"

using kovi::collections::SmartCollectionSheet;
using namespace kovi;

namespace {

// The engine's candidates and refill, answered by the test.
struct FakeEngine {
    // One call for candidates, kept with its arguments and its callback. Until done is called, the
    // sheet is still waiting for this answer.
    struct Request {
        store::StoredSearchQuery query;
        QSet<os::ObjectID> excluding;
        bool includeDisplay = false;
        std::function<void(search::SmartCollections::Candidates)> done;
    };
    // Answered requests stay in the list, so its size tells how often the engine was asked in
    // total.
    QList<Request> requests;
    QList<os::ObjectID> refilled;
    // When set, refills from then on report this error; when empty, they succeed.
    std::optional<Error> refillError;

    // The functions capture this, so the engine has to stay where it is and outlive the sheet that
    // holds them.
    SmartCollectionSheet::Services services()
    {
        SmartCollectionSheet::Services s;
        s.candidates = [this](const store::StoredSearchQuery& q, const QSet<os::ObjectID>& ex, bool display,
                              std::function<void(search::SmartCollections::Candidates)> done) {
            requests << Request{q, ex, display, std::move(done)};
        };
        // Answers inside the call, unlike candidates. An update has therefore finished or failed
        // by the time save() returns.
        s.refill = [this](const os::ObjectID& id, std::function<void(Status)> done) {
            refilled << id;
            done(refillError ? Status(*refillError) : Status::success());
        };
        return s;
    }
    // Answers the newest request and needs at least one to exist. Whether that answer is still
    // current is for the sheet to decide: with an edit made since the request, this plays the
    // stale answer.
    void answerLast(QList<os::ObjectID> display, QList<os::ObjectID> autoAdd)
    {
        requests.last().done({std::move(display), std::move(autoAdd)});
    }
};

class SmartCollectionSheetTest : public test::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // Built after the base class's SetUp, since it needs the context. The clock passed here is
        // the one the tests advance.
        sheet = std::make_unique<SmartCollectionSheet>(ctx(), clock, analyzer, engine.services());
    }
    void TearDown() override
    {
        // The sheet was built on the context, so it has to go before the base class's own
        // teardown.
        sheet.reset();
        StoreTest::TearDown();
    }
    QStringList chipIDs() const
    {
        QStringList out;
        for (const auto& c : sheet->chips())
            out << c.id();
        return out;
    }
    // Joins the three parts with a bar so that empty ones stay visible: a lead alone reads as
    // Counting matches||.
    QString countLine() const
    {
        return QStringList{sheet->countLead(), sheet->countNumber(), sheet->countTail()}.join(QLatin1Char('|'));
    }
    // A stored query is all that makes the collection smart here. Nothing is saved yet, so the
    // caller has to call save() before using its ID.
    store::ClipCollection* smartCollection(const QString& title, const store::StoredSearchQuery& query)
    {
        auto* c = newCollection(title);
        c->setSmartQuery(query.toJson());
        return c;
    }
    QList<store::ClipCollection*> collections()
    {
        return ctx().fetch<store::ClipCollection>({}, {{QStringLiteral("sortIndex"), true}}).value();
    }

    test::FakeLanguageAnalyzer analyzer;
    FakeEngine engine;
    std::unique_ptr<SmartCollectionSheet> sheet;
};

} // namespace

TEST_F(SmartCollectionSheetTest, TitlesAndCanSaveFollowTheJobAndTheCondition)
{
    auto* travel = newCollection("Travel");
    store::StoredSearchQuery q;
    q.text = "sea";
    auto* untitled = smartCollection("", q);
    auto* named = smartCollection("Beach", q);
    save();

    sheet->openCreate("", {}, std::nullopt);
    EXPECT_EQ(sheet->sheetTitle(), "New Smart Collection");
    EXPECT_EQ(sheet->saveTitle(), "Create");
    EXPECT_EQ(sheet->iconName(), "bolt");
    EXPECT_EQ(sheet->colorHex(), "#0A84FF");

    // The text and tokens are what the sheet opens with, the field is what is typed afterwards,
    // and the last two members are the expected results.
    struct Case {
        const char* what;
        QList<search::SearchToken> tokens;
        QString text;
        QString field;
        QString title;
        bool canSave;
        bool notice;
    };
    const auto collectionToken = search::SearchToken::collection(travel->objectID(), "Travel");
    const QList<Case> cases{
        {"nothing", {}, "", "", "Name", false, false},
        {"words without a name", {}, "red car", "", "", false, false},
        {"a name of spaces", {}, "red car", "", "   ", false, false},
        {"words and a name", {}, "red car", "", "Cars", true, false},
        {"only pending text", {}, "", "blue", "Blue", true, false},
        {"only a collection", {collectionToken}, "", "", "Name", false, true},
        {"a collection and words", {collectionToken}, "sea", "", "Name", false, true},
    };
    for (const Case& c : cases) {
        // The same sheet serves all cases, so opening it again must also clear the name, chips and
        // field of the case before.
        sheet->openCreate(c.text, c.tokens, std::nullopt);
        sheet->setTitle(c.title);
        sheet->fieldTextChanged(c.field);
        EXPECT_EQ(sheet->canSave(), c.canSave) << c.what;
        EXPECT_EQ(sheet->collectionNotice(), c.notice) << c.what;
        // The count depends on the condition alone. It shows for any text, field or token unless
        // the collection notice takes its place, so the case with a name of spaces has a count but
        // cannot be saved.
        EXPECT_EQ(sheet->showCount(), !c.notice && !(c.text.isEmpty() && c.field.isEmpty() && c.tokens.isEmpty()))
            << c.what;
    }

    // Updating needs no name, and the title names the collection.
    sheet->openUpdate(untitled->objectID().uriString());
    EXPECT_EQ(sheet->sheetTitle(), "Update Smart Collection");
    EXPECT_EQ(sheet->saveTitle(), "Update");
    EXPECT_TRUE(sheet->canSave());
    // The stored query is taken apart into chips again, which gives the update a condition without
    // any typing.
    EXPECT_EQ(chipIDs(), QStringList{"text-sea"});
    sheet->openUpdate(named->objectID().uriString());
    EXPECT_EQ(sheet->sheetTitle(), "Update Beach");
}

TEST_F(SmartCollectionSheetTest, ScopeNoticeOnlyWhileCreating)
{
    store::StoredSearchQuery q;
    q.text = "sea";
    auto* c = smartCollection("Beach", q);
    save();
    // The last argument names the collection the search was limited to. That limit is not saved
    // with the query, hence the notice.
    sheet->openCreate("sea", {}, QStringLiteral("Travel"));
    EXPECT_EQ(sheet->scopeText(), QStringLiteral("Saving the search only \u2014 items outside \u201CTravel\u201D match too."));
    sheet->openUpdate(c->objectID().uriString());
    EXPECT_EQ(sheet->scopeText(), QString());
}

TEST_F(SmartCollectionSheetTest, ChipsFromTypingCommasReadingsAndRemoval)
{
    sheet->openCreate("red", {search::SearchToken::kind(store::KindFilter::Video)}, std::nullopt);
    // Tokens passed to openCreate come before the chip made from its text.
    EXPECT_EQ(chipIDs(), (QStringList{"kind-video", "text-red"}));

    // A comma commits what comes before it; the rest stays in the field.
    sheet->fieldTextChanged("blue, green");
    EXPECT_EQ(chipIDs(), (QStringList{"kind-video", "text-red", "text-blue"}));
    // The space after the comma stays in the field, but the chip made from this text below is
    // text-green without it.
    EXPECT_EQ(sheet->fieldText(), " green");

    // Readings arrive after their pause; taking one empties its phrase.
    EXPECT_TRUE(sheet->readings().isEmpty());
    clock.advance(SmartCollectionSheet::kReadingsDelayMs);
    // Has to hold before applyReading(0), which takes the first reading in the list.
    ASSERT_FALSE(sheet->readings().isEmpty());
    sheet->applyReading(0);
    EXPECT_EQ(chipIDs(), (QStringList{"kind-video", "text-red", "text-blue", "text-green"}));
    EXPECT_EQ(sheet->fieldText(), "");

    // A chip already present is not added twice; its phrase still leaves.
    sheet->fieldTextChanged("red");
    sheet->submitField();
    EXPECT_EQ(chipIDs(), (QStringList{"kind-video", "text-red", "text-blue", "text-green"}));
    EXPECT_EQ(sheet->fieldText(), "");

    sheet->removeChip("text-red");
    EXPECT_EQ(chipIDs(), (QStringList{"kind-video", "text-blue", "text-green"}));

    // Return on white space changes nothing.
    sheet->fieldTextChanged("   ");
    sheet->submitField();
    EXPECT_EQ(sheet->fieldText(), "   ");
}

TEST_F(SmartCollectionSheetTest, CountIsDebouncedAndOnlyTheNewestAnswerCounts)
{
    auto* a = newClip();
    auto* b = newClip();
    save();
    sheet->openCreate("red", {}, std::nullopt);
    // Counting is reported from the moment the sheet opens, before the engine has been asked.
    EXPECT_TRUE(sheet->isCounting());
    EXPECT_EQ(countLine(), "Counting matches||");
    clock.advance(SmartCollectionSheet::kCountDelayMs - 1);
    EXPECT_TRUE(engine.requests.isEmpty());

    // A second edit within the pause: one count, for the newer condition.
    sheet->fieldTextChanged("car");
    // The edit started the pause again. Almost two full pauses have passed since opening, yet
    // there is still no request, and one more millisecond brings it.
    clock.advance(SmartCollectionSheet::kCountDelayMs - 1);
    EXPECT_TRUE(engine.requests.isEmpty());
    clock.advance(1);
    ASSERT_EQ(engine.requests.size(), 1);
    // The chip red and the uncommitted field text car are joined by a space, so the count covers
    // what is still being typed.
    EXPECT_EQ(engine.requests[0].query.text, "red car");
    EXPECT_TRUE(engine.requests[0].includeDisplay);
    EXPECT_TRUE(sheet->isCounting());
    // Both lists hold one clip here. While creating, the number comes from the first, the display
    // list, as the later answers show.
    engine.answerLast({a->objectID()}, {a->objectID()});
    EXPECT_FALSE(sheet->isCounting());
    EXPECT_EQ(countLine(), "Starts with|1|item");

    // A stale answer is dropped; the old number stays while recounting.
    sheet->removeChip("text-red");
    // This sends the second request, for car alone. The edit to bus comes before its answer and
    // makes it stale.
    clock.advance(SmartCollectionSheet::kCountDelayMs);
    sheet->fieldTextChanged("bus");
    EXPECT_EQ(countLine(), "Starts with|1|item");
    // Two clips for the old condition: taking this answer would show 2, so the line has to stay at
    // 1.
    engine.answerLast({a->objectID(), b->objectID()}, {});
    EXPECT_EQ(countLine(), "Starts with|1|item");
    EXPECT_TRUE(sheet->isCounting());
    clock.advance(SmartCollectionSheet::kCountDelayMs);
    // The third request, for bus, is now the newest, so its answer counts. Zero takes the plural,
    // items.
    engine.answerLast({}, {});
    EXPECT_EQ(countLine(), "Starts with|0|items");

    // An empty condition resets the count without asking the engine.
    const auto asked = engine.requests.size();
    // The chip red is gone already, so clearing the field leaves no condition at all.
    sheet->fieldTextChanged("");
    clock.advance(SmartCollectionSheet::kCountDelayMs);
    EXPECT_EQ(engine.requests.size(), asked);
    EXPECT_FALSE(sheet->matchCount().has_value());
    EXPECT_FALSE(sheet->isCounting());
    EXPECT_FALSE(sheet->showCount());
}

TEST_F(SmartCollectionSheetTest, UpdateCountsAdditionsExcludingMembers)
{
    auto* member = newClip();
    auto* kept = newClip();
    auto* fresh = newClip();
    store::StoredSearchQuery q;
    q.text = "sea";
    auto* c = smartCollection("Beach", q);
    c->addClip(member);
    c->addExcludedClip(kept);
    save();
    sheet->openUpdate(c->objectID().uriString());
    clock.advance(SmartCollectionSheet::kCountDelayMs);
    ASSERT_EQ(engine.requests.size(), 1);
    EXPECT_FALSE(engine.requests[0].includeDisplay);
    // Clips taken out by hand are left out along with the members. Otherwise the sheet would
    // promise to add a clip that the collection is meant to keep out.
    EXPECT_EQ(engine.requests[0].excluding, (QSet<os::ObjectID>{member->objectID(), kept->objectID()}));

    struct Case {
        int additions;
        const char* line;
    };
    for (const Case& k : {Case{0, "No new items to add right now||"}, Case{1, "Adds|1|more item now"},
                          Case{3, "Adds|3|more items now"}}) {
        // Typing and clearing leaves the condition as it was but starts the pause again, so every
        // case gets a request of its own.
        sheet->fieldTextChanged(QString::number(k.additions));
        sheet->fieldTextChanged("");
        clock.advance(SmartCollectionSheet::kCountDelayMs);
        // An update counts the second list and ignores the first. The same ID is repeated because
        // the number is the list's length: three copies read as 3 more items.
        engine.answerLast({}, QList<os::ObjectID>(k.additions, fresh->objectID()));
        EXPECT_EQ(countLine(), k.line) << k.additions;
    }
}

TEST_F(SmartCollectionSheetTest, FolderStoresNoIconAndAnUndrawableNameShowsTheFolder)
{
    sheet->openCreate("red", {}, std::nullopt);
    EXPECT_EQ(sheet->shownIconName(), "bolt");
    sheet->pickIcon("no.such.symbol");
    // The name was accepted, but the sheet shows what can be drawn, so the picker never lacks a
    // marked tile.
    EXPECT_EQ(sheet->shownIconName(), "folder"); // the picker marks the folder tile
    sheet->pickIcon("folder");
    // The empty name stands for folder inside the sheet, and the collection saved below gets no
    // icon name at all.
    EXPECT_EQ(sheet->iconName(), "");
    sheet->setTitle("Reds");
    clock.advance(SmartCollectionSheet::kCountDelayMs);
    // With the count answered, save() can use its empty result and finish at once, so the signal
    // is checked right after the call.
    engine.answerLast({}, {});
    QStringList savedURIs;
    QObject::connect(sheet.get(), &SmartCollectionSheet::saved, [&](const QString& uri) { savedURIs << uri; });
    sheet->save();
    ASSERT_EQ(savedURIs.size(), 1);
    EXPECT_EQ(store::collectionForEntityID(savedURIs[0], ctx())->iconName(), std::nullopt);
}

TEST_F(SmartCollectionSheetTest, CreatingFilesTheCountedClips)
{
    auto* a = newClip();
    auto* b = newClip();
    auto* later = newClip();
    auto* top = newCollection("Top");
    // Sets the highest index in the store, so the new collection should get 4 + 1 = 5 and come
    // last.
    top->setSortIndex(4);
    save();
    QStringList savedURIs;
    QObject::connect(sheet.get(), &SmartCollectionSheet::saved, [&](const QString& uri) { savedURIs << uri; });

    sheet->openCreate("red", {}, std::nullopt);
    sheet->setTitle("  Reds ");
    clock.advance(SmartCollectionSheet::kCountDelayMs);
    // These two IDs are more than a number on the sheet: they are the clips that save() puts in
    // the collection.
    engine.answerLast({a->objectID(), b->objectID()}, {});
    const auto asked = engine.requests.size();
    sheet->save();
    // The clips of the count, without a new count.
    EXPECT_EQ(engine.requests.size(), asked);
    ASSERT_EQ(savedURIs.size(), 1);
    EXPECT_FALSE(sheet->isOpen());
    auto* created = store::collectionForEntityID(savedURIs[0], ctx());
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->title(), "Reds");
    EXPECT_EQ(created->iconName(), "bolt");
    EXPECT_EQ(created->colorHex(), "#0A84FF");
    EXPECT_EQ(created->parent(), nullptr);
    EXPECT_EQ(created->sortIndex(), 5);
    EXPECT_EQ(created->storedQuery()->text, "red");
    EXPECT_EQ(created->clips().size(), 2);
    // Nothing may be left pending once the sheet reports that it has saved.
    EXPECT_FALSE(ctx().hasChanges());

    // Pending text changed since the count: the save counts afresh.
    sheet->openCreate("red", {}, std::nullopt);
    sheet->setTitle("Red buses");
    sheet->fieldTextChanged("bus");
    // Pressed without waiting for the pause. The save turns bus into part of the query, empties
    // the field and asks the engine at once.
    sheet->save();
    EXPECT_TRUE(sheet->isWorking());
    EXPECT_EQ(sheet->fieldText(), "");
    ASSERT_EQ(engine.requests.last().query.text, "red bus");
    // This answer completes the save: the collection is created with its clip, and the saved
    // signal is sent before the call returns.
    engine.answerLast({later->objectID()}, {});
    ASSERT_EQ(savedURIs.size(), 2);
    auto* second = store::collectionForEntityID(savedURIs[1], ctx());
    EXPECT_EQ(second->clips(), QList<store::Clip*>{later});
    EXPECT_FALSE(sheet->isWorking());
}

TEST_F(SmartCollectionSheetTest, UpdatingReplacesTheQueryKeepsMissingTagsAndRefills)
{
    auto* beach = newTag("beach");
    store::StoredSearchQuery old;
    // No tag named sunset is created in this test. The sheet has no chip for it, but the name has
    // to survive the update.
    old.tags = {"sunset", "harbour"};
    newTag("harbour");
    auto* c = smartCollection("Coast", old);
    c->setColorHex("#FF3B30");
    save();
    QStringList savedURIs;
    QObject::connect(sheet.get(), &SmartCollectionSheet::saved, [&](const QString& uri) { savedURIs << uri; });

    sheet->openUpdate(c->objectID().uriString());
    // harbour exists and becomes a chip; the user removes it and adds beach.
    sheet->removeChip(chipIDs().constFirst());
    sheet->fieldTextChanged("beach");
    // A tag called beach exists, so the word becomes a tag chip instead of a text chip.
    sheet->submitField();
    ASSERT_EQ(chipIDs(), QStringList{"tag-" + beach->objectID().uriString()});
    sheet->save();
    ASSERT_EQ(savedURIs, QStringList{c->objectID().uriString()});
    // Tags from the chips come first, followed by the stored name that had no chip. harbour is
    // gone because its chip was removed, which shows that the two cases are kept apart.
    EXPECT_EQ(c->storedQuery()->tags, (QStringList{"beach", "sunset"}));
    EXPECT_EQ(c->title(), "Coast");
    EXPECT_EQ(c->colorHex(), "#FF3B30");
    // One refill, for this collection, is what brings in the clips of the new query. Updating does
    // not file counted clips as creating does.
    EXPECT_EQ(engine.refilled, QList<os::ObjectID>{c->objectID()});

    // A failed refill keeps the sheet open with the error.
    engine.refillError = Error{"store", 3, "The disk is full."};
    sheet->openUpdate(c->objectID().uriString());
    sheet->fieldTextChanged("waves");
    sheet->save();
    EXPECT_TRUE(sheet->isOpen());
    EXPECT_FALSE(sheet->isWorking());
    EXPECT_EQ(sheet->errorText(), "Couldn't save. The disk is full.");
    // No second signal was sent, so whoever listens for saved does not take the failed update as
    // done.
    EXPECT_EQ(savedURIs.size(), 1);
}
