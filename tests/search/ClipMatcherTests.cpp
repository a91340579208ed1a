#include "SearchFixture.h"
#include "search/ClipMatcher.h"

using namespace kovi;
using namespace kovi::search;

TEST(ClipMatcher, PluralVariants)
{
    const struct {
        const char* a;
        const char* b;
        bool expected;
    } cases[] = {{"city", "cities", true}, {"glasses", "glass", true}, {"cat", "cats", false},
                 {"box", "boxes", false},  {"glass", "glass", false}, {"house", "houses", true}, {"tree", "trees", true}};
    for (const auto& c : cases)
        EXPECT_EQ(isPluralVariant(c.a, c.b), c.expected) << c.a << " " << c.b;
}

class ClipMatcherTest : public test::SearchTest {
protected:
    bool matches(store::Clip* clip, const StoredSearchQuery& q, bool autoAdd, std::optional<std::vector<float>> embedding = {})
    {
        TokenVocabulary vocabulary;
        const MatchTokens tokens = clipMatchTokens(analyzer, *clip, vocabulary);
        const PreparedStoredQuery prepared(q, std::move(embedding), analyzer, vocabulary);
        return prepared.matches(*clip, autoAdd, tokens, tags);
    }
    static StoredSearchQuery text(const QString& t)
    {
        StoredSearchQuery q;
        q.text = t;
        return q;
    }
    TagLemmaCache tags{analyzer};
};

TEST_F(ClipMatcherTest, ConditionsBeforeText)
{
    auto* pdf = newClip("report");
    pdf->setDocumentFileName("a.pdf");
    auto* photo = newClip("photo");
    photo->addTag(newTag("red"));
    photo->addTag(newTag("blue"));
    photo->setSourceURL("https://www.example.com/x");
    save();

    StoredSearchQuery blank = text(" \n ");
    for (bool autoAdd : {false, true})
        EXPECT_TRUE(matches(pdf, blank, autoAdd));
    StoredSearchQuery q;
    q.kinds = {"pdf"};
    EXPECT_TRUE(matches(pdf, q, true));
    EXPECT_FALSE(matches(photo, q, true));
    q.kinds = {"sculpture"};
    EXPECT_FALSE(matches(pdf, q, false));
    q = {};
    q.tags = {"Red"};
    EXPECT_TRUE(matches(photo, q, true));
    q.tags = {"red", "green"};
    EXPECT_FALSE(matches(photo, q, false));
    q = {};
    q.sources = {"example.com"};
    EXPECT_TRUE(matches(photo, q, false));
    EXPECT_FALSE(matches(pdf, q, false));
    // A site takes its subdomains, never a site that only shares its suffix.
    photo->setSourceURL("https://old.example.com/x");
    EXPECT_TRUE(matches(photo, q, false));
    photo->setSourceURL("https://notexample.com/x");
    EXPECT_FALSE(matches(photo, q, false));
    photo->setSourceURL("https://www.example.com/x");

    // Half-open range: created exactly at the start matches, exactly at the end does not.
    const QDateTime created = *photo->createdAt();
    q = {};
    q.dateStart = created;
    q.dateEnd = created.addDays(30);
    EXPECT_TRUE(matches(photo, q, false));
    q.dateStart = created.addDays(-30);
    q.dateEnd = created;
    EXPECT_FALSE(matches(photo, q, false));
    q.dateEnd = q.dateStart; // no range at all
    EXPECT_TRUE(matches(photo, q, false));
}

TEST_F(ClipMatcherTest, TextStrengths)
{
    auto* sunset = newClip("sunset");
    sunset->setClipEmbedding(test::encodeVector({0.22f, 0, 0, 0}));
    auto* beach = newClip("beach day");
    beach->setClipEmbedding(test::encodeVector({0.279f, 0, 0, 0}));
    auto* pets = newClip("photo");
    pets->addTag(newTag("cats"));
    auto* filed = newClip("untitled");
    filed->addToCollection(newCollection("Travel"));
    save();
    const std::vector<float> query = {1, 0, 0, 0};

    // Display: similarity exactly at the floor is enough without any text match.
    EXPECT_TRUE(matches(sunset, text("ocean"), false, query));
    EXPECT_FALSE(matches(sunset, text("ocean"), true, query));
    // Auto-add: a token match needs 0.28.
    EXPECT_FALSE(matches(beach, text("beach"), true, query));
    EXPECT_TRUE(matches(beach, text("beach"), false, query));
    // A tag matching through its lemma is a strong match without any similarity.
    EXPECT_TRUE(matches(pets, text("cat"), true));
    // A collection titled as the text shows the clip but does not file it.
    EXPECT_TRUE(matches(filed, text("travel"), false));
    EXPECT_FALSE(matches(filed, text("travel"), true));
}
