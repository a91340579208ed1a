/*
 * Checks the stored form of a search: reading and writing its JSON, building it from search
 * tokens, turning it back into tokens and summing it up in one line. Tags are stored by title, so
 * going back to tokens needs the store, while the summary works from the query alone. Values that
 * no longer resolve may stay in the query but give no token. The JSON tests need no store and
 * therefore use no fixture.
 */
#include "search/StoredQueryRules.h"
#include "store/StoreFixture.h"

using namespace kovi;
using namespace kovi::search;

namespace {

QDateTime utc(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0), Qt::UTC);
}

} // namespace

class StoredQueryTest : public test::StoreTest {
protected:
    // Only inserts. The tests save before they read an object id or look a title up.
    store::Tag* tag(const QString& title)
    {
        auto* t = ctx().insert<store::Tag>();
        t->setTitle(title);
        return t;
    }
};

TEST(StoredQueryJson, ReadingRules)
{
    // An empty object is a valid query: the version falls back to 1 and the rest stays empty.
    const auto empty = StoredSearchQuery::fromJson("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->version, 1);
    EXPECT_TRUE(isEmpty(*empty));
    EXPECT_EQ(summary(*empty), QString());
    // One wrong type or unreadable date refuses the whole query, so no half-read search comes out
    // of it.
    for (const char* unreadable : {R"({"version":"1"})", R"({"tags":[1]})", R"({"dateStart":"yesterday"})", "[]", "nope"})
        EXPECT_FALSE(StoredSearchQuery::fromJson(QString::fromLatin1(unreadable))) << unreadable;
    // Unknown keys are skipped and a null list counts as absent, unlike a list with a wrong
    // element above.
    const auto extra = StoredSearchQuery::fromJson(R"({"text":"sea","extra":{"a":1},"tags":null})");
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->text, QStringLiteral("sea"));
}

TEST(StoredQueryJson, RoundTripOmitsAbsentDates)
{
    const auto week = SearchToken::dateRange("This week", DateInterval{utc(2026, 3, 16), utc(2026, 3, 23)});
    const StoredSearchQuery q = queryFromTokens({week, SearchToken::kind(store::KindFilter::Video)}, " sea ");
    EXPECT_EQ(StoredSearchQuery::fromJson(q.toJson()), q);
    const StoredSearchQuery plain = queryFromTokens({}, "sea");
    // Looking for the bare "date" covers dateStart, dateEnd, dateLabel and dateWord at once.
    EXPECT_FALSE(plain.toJson().contains("date"));
    // Compared as text, so the order of the keys counts too, and empty lists are written as []
    // while absent dates are left out.
    EXPECT_EQ(plain.toJson(), QStringLiteral(R"({"version":1,"text":"sea","tags":[],"sources":[],"kinds":[]})"));
}

TEST_F(StoredQueryTest, BuildingFromTokens)
{
    auto* red = tag("Red");
    auto* collection = ctx().insert<store::ClipCollection>();
    ASSERT_TRUE(ctx().save().ok());
    const StoredSearchQuery q = queryFromTokens({SearchToken::tag(red->objectID(), "Red"),
                                                 SearchToken::collection(collection->objectID(), "Board"),
                                                 SearchToken::source("WWW.Example.COM"), SearchToken::kind(store::KindFilter::Pdf)},
                                                "  blue car  ");
    EXPECT_EQ(q.tags, QStringList{"Red"});
    EXPECT_EQ(q.sources, QStringList{"example.com"});
    EXPECT_EQ(q.kinds, QStringList{"pdf"});
    EXPECT_EQ(q.text, QStringLiteral("blue car"));
    EXPECT_FALSE(q.dateStart);

    const auto march = SearchToken::dateRange("March", DateInterval{utc(2026, 3, 1), utc(2026, 4, 1)});
    const auto week = SearchToken::dateRange("Week", DateInterval{utc(2026, 3, 28), utc(2026, 4, 4)});
    const auto may = SearchToken::dateRange("May", DateInterval{utc(2026, 5, 1), utc(2026, 6, 1)});
    // The overlap takes the later start, 28 March, and the earlier end, 1 April. Neither label
    // names those four days, so none is kept.
    const StoredSearchQuery overlap = queryFromTokens({march, week}, {});
    EXPECT_EQ(overlap.dateStart, utc(2026, 3, 28));
    EXPECT_EQ(overlap.dateEnd, utc(2026, 4, 1));
    EXPECT_FALSE(overlap.dateLabel);
    // May starts after March has ended, so the overlap would run backwards. The first range is
    // kept whole instead, with its label.
    const StoredSearchQuery disjoint = queryFromTokens({march, may}, {});
    EXPECT_EQ(disjoint.dateStart, utc(2026, 3, 1));
    EXPECT_EQ(disjoint.dateLabel, QStringLiteral("March"));
    EXPECT_FALSE(disjoint.dateWord);

    // A month typed as a word keeps the word, and gives it back as its token's.
    const auto word = SearchToken::dateRange("March", DateInterval{utc(2026, 3, 1), utc(2026, 4, 1)}, "march");
    const StoredSearchQuery typed = queryFromTokens({word}, {});
    EXPECT_EQ(typed.dateWord, QStringLiteral("march"));
    EXPECT_EQ(queryFromTokens({word, week}, {}).dateWord, std::nullopt) << "two ranges make one that no word names";
    const QList<SearchToken> back = searchTokens(typed, ctx());
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back.first().word(), QStringLiteral("march"));
}

TEST_F(StoredQueryTest, SummaryEmptinessAndTokens)
{
    auto* red = tag("Red");
    tag("Blue");
    ASSERT_TRUE(ctx().save().ok());

    StoredSearchQuery q;
    // "RED" finds the tag "Red" whatever its case, "gone" has no tag, and "sculpture" is no known
    // kind. The two checks below treat them differently.
    q.tags = {"RED", "gone"};
    q.sources = {"example.com"};
    q.kinds = {"image", "sculpture"};
    q.dateStart = utc(2026, 3, 16);
    q.dateEnd = utc(2026, 3, 23);
    q.dateLabel = QStringLiteral("This week");
    q.text = QStringLiteral("sea");
    // The summary doesn't ask the store: it shows "RED" as stored and keeps "gone", but drops the
    // unknown kind, which has no label to show.
    EXPECT_EQ(summary(q), QStringLiteral("#RED · #gone · example.com · Images · This week · \u201Csea\u201D"));

    const QList<SearchToken> tokens = searchTokens(q, ctx());
    // Tag, source, kind and date give one token each. The missing tag and the unknown kind give
    // none, and neither does the text.
    ASSERT_EQ(tokens.size(), 4);
    EXPECT_EQ(tokens[0], SearchToken::tag(red->objectID(), "Red")); // the tag's own spelling
    EXPECT_EQ(tokens[1], SearchToken::source("example.com"));
    EXPECT_EQ(tokens[2], SearchToken::kind(store::KindFilter::Image));
    EXPECT_EQ(tokens[3], SearchToken::dateRange("This week", DateInterval{utc(2026, 3, 16), utc(2026, 3, 23)}));

    // An end equal to the start is no range: no date part, no token, and empty.
    StoredSearchQuery degenerate;
    degenerate.dateStart = degenerate.dateEnd = utc(2026, 3, 16);
    // An unknown kind doesn't count as content, so the query is still empty with it.
    degenerate.kinds = {"sculpture"};
    EXPECT_TRUE(isEmpty(degenerate));
    EXPECT_EQ(summary(degenerate), QString());
    EXPECT_TRUE(searchTokens(degenerate, ctx()).isEmpty());

    StoredSearchQuery unlabelled;
    unlabelled.dateStart = utc(2026, 3, 16);
    unlabelled.dateEnd = utc(2026, 3, 23);
    // A null label is set but says nothing, so the label is made from the two dates, joined by an
    // en dash.
    unlabelled.dateLabel = QString();
    EXPECT_TRUE(dateRangeLabel(unlabelled)->contains(QStringLiteral(" \u2013 ")));
}

TEST_F(StoredQueryTest, CarryingUnresolvedTags)
{
    tag("Blue");
    ASSERT_TRUE(ctx().save().ok());
    StoredSearchQuery now;
    now.tags = {"red"};
    StoredSearchQuery before;
    before.tags = {"RED", "blue", "missing", "MISSING"};
    // "RED" is already there as "red". "blue" still has a tag, so its absence from the new query
    // stands as a removal. "missing" has no tag and could not have appeared as a token, so it is
    // carried over, in both spellings.
    EXPECT_EQ(carryingUnresolvedTags(now, before, ctx()).tags, (QStringList{"red", "missing", "MISSING"}));
}
