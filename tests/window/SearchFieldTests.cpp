// Suggestion rows, accepting phrases and tokens, Return, and the debounce,
// over a search model without a library (what the tokens and the query find
// is in WindowSearchTests).
#include "FakeLibraryData.h"
#include "collections/CollectionIcon.h"
#include "window/SearchFieldModel.h"
#include "window/SymbolTable.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::window;
using namespace kovi::window::test;

namespace {

// The field holds references to the search model, the data, the clock, the gate and the defaults,
// so it is declared after them and destroyed before them. Keep that order when adding members.
struct SearchField : ::testing::Test {
    FakeLibraryData data;
    ManualClock clock;
    search::ContentViewModel search{clock};
    ReflowAnimationGate gate{clock};
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    std::optional<store::KindFilter> kind;
    std::optional<SmartSaveSeed> seed;
    std::unique_ptr<SearchFieldModel> field;
    QStringList applied;

    void SetUp() override
    {
        SearchFieldModel::Hooks hooks;
        // The hook reads kind each time it is called, so a test can set the filter after SetUp()
        // has run. The save hook only stores its argument, and a later save overwrites the earlier
        // seed.
        hooks.typeFilter = [this] { return kind; };
        hooks.requestSmartCollectionSave = [this](const SmartSaveSeed& s) { seed = s; };
        field = std::make_unique<SearchFieldModel>(search, data, clock, gate, *defaults, hooks);
        // Each signal adds the query in force at that moment, so the length of applied counts the
        // announcements as well as recording their values.
        QObject::connect(&search, &search::ContentViewModel::appliedQueryChanged,
                         [this] { applied << search.appliedQuery(); });
    }
    // The row number goes into both the URI and the object ID, so the two name the same tag. It
    // starts at 100 on each call, so a second call within one test would repeat the IDs of the
    // first.
    void tags(std::initializer_list<std::pair<const char*, int>> list)
    {
        int row = 100;
        for (const auto& [title, count] : list) {
            data.tagList.push_back({QStringLiteral("x-coredata://S/Tag/p%1").arg(row), QString::fromUtf8(title), count,
                                    os::ObjectID(store::clipModel().entity("Tag"), "S", row)});
            ++row;
        }
    }
    QStringList rowTexts()
    {
        QStringList out;
        for (const auto& r : field->suggestionRows())
            out << r.text;
        return out;
    }
};

} // namespace

TEST_F(SearchField, TagRowsPrefixFirstThenLowerCasedTitle)
{
    // The titles are given out of order on purpose. "Artists" and "artwork" begin with the query
    // and sort as "artists" before "artwork", "street art" only contains it and comes last, and
    // "cats" does not match.
    tags({{"street art", 1}, {"artwork", 1}, {"Artists", 1}, {"cats", 1}});
    search.setSearchText("art");
    EXPECT_EQ(rowTexts(), QStringList({"Save as Smart Collection", "Artists", "artwork", "street art"}));
}

TEST_F(SearchField, EmptyFieldOffersVocabularyAndFirstCollections)
{
    // Tags rank by clip count, not by title. The counts 9, 6, 5, 4, 3 and 2 fill the six tag rows,
    // which leaves out "a" with 1 and "c" with 0.
    tags({{"a", 1}, {"b", 9}, {"c", 0}, {"d", 2}, {"e", 3}, {"f", 4}, {"g", 5}, {"h", 6}});
    for (int i = 0; i < 6; ++i)
        data.collectionList.push_back({QStringLiteral("x-coredata://S/ClipCollection/p%1").arg(i), QStringLiteral("C%1").arg(i)});
    // A collection without a title stands second in the list. It is passed over without using up
    // one of the four collection rows, otherwise C3 would not be reached.
    data.collectionList.insert(data.collectionList.begin() + 1, CollectionInfo{"x-coredata://S/ClipCollection/p99", std::nullopt});
    EXPECT_EQ(rowTexts(), QStringList({"b", "h", "g", "f", "e", "d", "C0", "C1", "C2", "C3"}));

    search.setSearchText("  "); // blanks: the save row, then as for an empty query
    EXPECT_EQ(rowTexts().first(), "Save as Smart Collection");
    // One save row, six tags and four collections.
    EXPECT_EQ(rowTexts().size(), 11);
}

TEST_F(SearchField, CollectionRowsDrawTheCollectionsOwnIcon)
{
    const std::optional<QString> icons[] = {QStringLiteral("house"), QStringLiteral("bolt"), std::nullopt};
    int row = 1;
    for (const auto& icon : icons)
        data.collectionList.push_back({QStringLiteral("x-coredata://S/ClipCollection/p%1").arg(row++), QStringLiteral("C"),
                                       QStringLiteral("#FF0000"), icon});
    field->setActive(true);
    const QVariantList rows = field->suggestions();
    // With no tags and no text the three collections are the only rows, in list order, so row i
    // belongs to icons[i]. The assertion also stops the test before it could index past the end.
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QString glyph = rows[i].toMap().value("glyph").toString();
        EXPECT_EQ(glyph, collections::CollectionIcon::glyph(icons[i])) << i;
        // The check above compares with the icon function itself and would still pass if that
        // function knew none of these names. This one rules that out, also for the collection
        // without an icon.
        EXPECT_NE(glyph, symbolGlyph(QStringLiteral("no such symbol"))) << i; // not the blank square
    }
}

TEST_F(SearchField, ChosenTokensAreNotOfferedAgainAndColoursAreExact)
{
    tags({{"gold", 1}, {"Gold", 1}, {"goldfish", 1}});
    // "goldfish" begins with "gold" and would be a fourth row if it were not already a token.
    search.setSearchTokens({search::SearchToken::tag(data.tagList[2].objectID, "goldfish")});
    search.setSearchText("gold");
    const auto rows = field->suggestionRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].text, "gold"); // equal lower-cased titles keep their fetch order
    EXPECT_EQ(rows[1].symbol, "circle.fill");
    // The colour name is matched by exact case: "gold" gets the filled circle in its colour, while
    // "Gold" falls back to the plain number symbol.
    EXPECT_EQ(rows[1].color, QColor::fromRgbF(0.85f, 0.68f, 0.21f));
    EXPECT_EQ(rows[2].text, "Gold");
    EXPECT_EQ(rows[2].symbol, "number");
}

TEST_F(SearchField, AcceptingAPhraseRemovesTheParsedRange)
{
    struct Case {
        const char* text;
        const char* left;
    } cases[] = {
        {"notebook note", "notebook"},
        {"red note fox", "red fox"},
        {"red  note  fox", "red  fox"}, // one pass of collapsing: four spaces become two
        {" note ", ""},
        {"NOTE cats", "cats"},
    };
    for (const auto& c : cases) {
        // The previous case left a Note token behind, which would spoil the comparison of the
        // token list below.
        search.setSearchTokens({});
        search.setSearchText(QString::fromUtf8(c.text));
        const auto parsed = field->parsed(-1);
        // In "notebook note" only the separate word counts as a phrase. A match on the start of
        // "notebook" would give two results here.
        ASSERT_EQ(parsed.size(), 1) << c.text;
        field->acceptSuggestion(parsed.first());
        EXPECT_EQ(search.searchText(), QString::fromUtf8(c.left)) << c.text;
        EXPECT_EQ(search.searchTokens(), QList<search::SearchToken>({search::SearchToken::kind(store::KindFilter::Note)}));
    }
}

TEST_F(SearchField, ReturnTurnsEveryPhraseIntoATokenAndAppliesAtOnce)
{
    search.setSearchText("videos of cats today");
    field->submit();
    // The tokens come date first, then kind, although "videos" stands before "today" in the text.
    // The clock is not advanced, so the applied query must come from submit() itself.
    ASSERT_EQ(search.searchTokens().size(), 2);
    EXPECT_EQ(search.searchTokens()[0].id(), "date-Today");
    EXPECT_EQ(search.searchTokens()[1].id(), "kind-video");
    EXPECT_EQ(search.searchText(), "of cats");
    EXPECT_EQ(search.appliedQuery(), "of cats");
    EXPECT_FALSE(search.isApplicationPending());
}

TEST_F(SearchField, TypingIsAppliedOnce250msAfterTheLastKey)
{
    // The keys are 100 ms apart and each one restarts the wait. When the loop ends 400 ms have
    // passed since "c" but only 100 ms since "cats", so 150 ms more completes the 250.
    for (const char* text : {"c", "ca", "cat", "cats"}) {
        search.setSearchText(QString::fromLatin1(text));
        clock.advance(100);
    }
    EXPECT_TRUE(applied.isEmpty());
    clock.advance(150);
    EXPECT_EQ(applied, QStringList({"cats"}));
    EXPECT_TRUE(gate.isOpen());

    search.setSearchText("cats  "); // only blanks added: the applied query stays
    clock.advance(250);
    EXPECT_EQ(applied, QStringList({"cats"}));

    search.setSearchText("   "); // blanks count as cleared: reset at once
    EXPECT_EQ(applied, QStringList({"cats", ""}));
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(SearchField, SavingAddsTheKindFilterTokenOnce)
{
    kind = store::KindFilter::Video;
    search.setSearchText("cats");
    field->saveAsSmartCollection();
    ASSERT_TRUE(seed);
    EXPECT_EQ(seed->text, "cats");
    EXPECT_EQ(seed->tokens, QList<search::SearchToken>({search::SearchToken::kind(store::KindFilter::Video)}));
    EXPECT_TRUE(search.searchTokens().isEmpty()); // the search model is not changed

    // Now the search already holds the token that the kind filter would add, so the seed must
    // carry it once, not twice.
    search.setSearchTokens({search::SearchToken::kind(store::KindFilter::Video)});
    field->saveAsSmartCollection();
    EXPECT_EQ(seed->tokens.size(), 1);
}

// The suggestions are rows that change in place as the text changes: a row
// that a keystroke leaves as it was keeps its delegate, and the list is never
// replaced.
TEST_F(SearchField, AKeystrokeChangesOnlyTheSuggestionRowsItChanges)
{
    tags({{"artwork", 1}, {"cats", 1}, {"street art", 1}});
    QAbstractItemModel& rows = *field->suggestionModel();
    // The tester follows the model's signals from here on and aborts the run if they contradict
    // its contents, for example when a row is removed without being announced.
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    field->setActive(true);
    search.setSearchText("a");
    auto texts = [&] {
        QStringList out;
        for (int i = 0; i < rows.rowCount(); ++i)
            out << rows.data(rows.index(i, 0), rows.roleNames().key("rowEntry")).toMap().value("text").toString();
        return out;
    };
    ASSERT_EQ(texts(), QStringList({"Save as Smart Collection", "artwork", "cats", "street art"}));

    // The spies are attached after the list was first filled, so they count only what the later
    // steps cause.
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
    QSignalSpy removals(&rows, &QAbstractItemModel::rowsRemoved);
    search.setSearchText("ar");
    EXPECT_EQ(texts(), QStringList({"Save as Smart Collection", "artwork", "street art"}));
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 1); // "cats" became "street art"; the save row and "artwork" stay
    EXPECT_EQ(changes.first().at(0).toModelIndex().row(), 2);
    ASSERT_EQ(removals.count(), 1);
    // Argument 1 of rowsRemoved is the first row removed. Row 3 held the old "street art", whose
    // text has moved up into row 2.
    EXPECT_EQ(removals.first().at(1).toInt(), 3);

    search.setSearchText("ar"); // the same text again: nothing changes
    field->setActive(false);    // the list empties, row by row
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(rows.rowCount(), 0);
    EXPECT_EQ(resets.count(), 0);
}
