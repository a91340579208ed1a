/*
 * Separates two notions of sameness for search tokens: id(), built from the sort of token and its
 * object, label or value, and equality, which looks at more than that. Tokens with one id can
 * still be unequal, and a hash set goes by equality.
 */
#include "search/SearchToken.h"
#include "store/StoreFixture.h"

#include <QSet>

using namespace kovi;
using namespace kovi::search;

class SearchTokenTest : public test::StoreTest {};

TEST_F(SearchTokenTest, IdentityAndEquality)
{
    auto* tag = ctx().insert<store::Tag>();
    tag->setTitle(QStringLiteral("Red"));
    auto* collection = ctx().insert<store::ClipCollection>();
    // Saved before objectID() is read, because the ids become part of the token identities.
    ASSERT_TRUE(ctx().save().ok());
    const os::ObjectID tagID = tag->objectID();
    // Made-up spans of 1000 seconds, not the months; only their difference matters.
    const DateInterval march{QDateTime::fromSecsSinceEpoch(1000), QDateTime::fromSecsSinceEpoch(2000)};
    const DateInterval april{QDateTime::fromSecsSinceEpoch(2000), QDateTime::fromSecsSinceEpoch(3000)};

    const auto tagRed = SearchToken::tag(tagID, "Red");
    const auto tagred = SearchToken::tag(tagID, "red");
    const auto collectionRed = SearchToken::collection(collection->objectID(), "Red");

    EXPECT_EQ(tagRed.id(), QStringLiteral("tag-") + tagID.uriString());
    EXPECT_TRUE(collectionRed.id().startsWith("collection-x-coredata://"));
    EXPECT_NE(tagRed, collectionRed);
    // Same tag, titles differing in case: one identity, not equal.
    EXPECT_EQ(tagRed.id(), tagred.id());
    EXPECT_NE(tagRed, tagred);
    // Same label, other interval: one identity, not equal.
    EXPECT_EQ(SearchToken::dateRange("This week", march).id(), SearchToken::dateRange("This week", april).id());
    EXPECT_NE(SearchToken::dateRange("This week", march), SearchToken::dateRange("This week", april));
    EXPECT_EQ(SearchToken::dateRange("This week", march), SearchToken::dateRange("This week", march));
    EXPECT_EQ(SearchToken::kind(store::KindFilter::Gif).id(), QStringLiteral("kind-gif"));
    EXPECT_EQ(SearchToken::source("Example.com").id(), QStringLiteral("source-Example.com"));
    EXPECT_NE(SearchToken::source("Example.com"), SearchToken::source("example.com"));

    // Five tokens, three distinct: Red, red and the pdf kind. The two tags share an id() and must
    // both stay.
    QSet<SearchToken> set{tagRed, SearchToken::tag(tagID, "Red"), tagred, SearchToken::kind(store::KindFilter::Pdf),
                          SearchToken::kind(store::KindFilter::Pdf)};
    EXPECT_EQ(set.size(), 3);
}
