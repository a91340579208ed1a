#include "SearchFixture.h"
#include "search/HybridRanking.h"

using namespace kovi;
using namespace kovi::search;

TEST(HybridScore, FloorsAndWeights)
{
    const struct {
        double kw;
        std::optional<float> sim;
        std::optional<double> expected;
    } cases[] = {
        {0.0, 0.22f, 1.5 * double(0.22f)}, {0.0, 0.2199f, std::nullopt}, {0.4, -0.3f, 0.4},
        {0.0, std::nullopt, std::nullopt}, {0.3, std::nullopt, 0.3},     {0.2, std::nanf(""), 0.2},
        {0.1, 0.5f, 0.1 + 0.75},
    };
    for (const auto& c : cases) {
        const auto got = hybridScore(c.kw, c.sim);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.kw << " " << c.sim.value_or(-9);
        if (got)
            EXPECT_NEAR(*got, *c.expected, 1e-9);
    }
}

TEST(EmbeddingMatrix, DecodesAndScoresRows)
{
    EXPECT_FALSE(decodeEmbeddingVector("not base64!"));
    EXPECT_FALSE(decodeEmbeddingVector("AAA="));
    EXPECT_EQ(*decodeEmbeddingVector(test::encodeVector({1.5f, -2.0f})), (std::vector<float>{1.5f, -2.0f}));
    EmbeddingMatrix m;
    m.set(2, {1, 0, 0});
    m.set(0, {0, 1, 0});
    m.set(1, {1, 2}); // another length: no vector
    EXPECT_FALSE(m.hasVector(1));
    EXPECT_EQ(m.scores({0.5f, 0.25f, 0}), (std::vector<float>{0.25f, 0, 0.5f}));
    EXPECT_TRUE(m.scores({1, 0}).empty());
    EXPECT_FLOAT_EQ(embeddingSimilarity({1, 2}, {3, 4}), 11);
    EXPECT_EQ(embeddingSimilarity({1, 2}, {3}), 0);
}

class SearchIndexTest : public test::SearchTest {};

TEST_F(SearchIndexTest, FollowsTheStoresSaves)
{
    auto* cat = newClip("Cats at home");
    auto* car = newClip("Red car");
    auto* tag = newTag("street");
    car->addTag(tag);
    auto* board = newCollection("Moodboard");
    cat->addToCollection(board);
    cat->setClipEmbedding(test::encodeVector({1, 0, 0, 0}));
    save();
    startIndex();

    auto tokensOf = [&](store::Clip* clip) {
        return index->read([&](const SearchIndex::Data& d) {
            QStringList out;
            const auto* e = d.entry(clip->objectID());
            if (!e)
                return QStringList{"<none>"};
            d.vocabulary.forEach([&](TokenId id, const QString& text) {
                if (e->doc.tokens.countOf(id))
                    out << text;
            });
            out.sort();
            return out;
        });
    };
    auto dfOf = [&](const QString& token) {
        return index->read([&](const SearchIndex::Data& d) {
            const auto id = d.vocabulary.find(token);
            return id ? d.stats.dfOf(*id) : 0u;
        });
    };
    EXPECT_EQ(tokensOf(cat), (QStringList{"at", "cat", "home", "moodboard"}));
    EXPECT_EQ(tokensOf(car), (QStringList{"car", "red", "street"}));
    EXPECT_EQ(index->read([](const SearchIndex::Data& d) { return d.stats.docCount; }), 2);
    // Collection titles are part of the document but not of the frequencies.
    EXPECT_EQ(dfOf("moodboard"), 0u);
    EXPECT_TRUE(index->read([&](const SearchIndex::Data& d) { return d.vectors.hasVector(d.slotOf.value(cat->objectID())); }));

    const quint64 before = index->version();
    tag->setTitle(QStringLiteral("avenue")); // only the tag is saved; its clip's document changes
    save();
    settle();
    EXPECT_GT(index->version(), before);
    EXPECT_EQ(tokensOf(car), (QStringList{"avenue", "car", "red"}));
    EXPECT_EQ(dfOf("street"), 0u);

    ctx().deleteObject(cat);
    save();
    settle();
    EXPECT_EQ(index->read([](const SearchIndex::Data& d) { return d.stats.docCount; }), 1);
    EXPECT_EQ(dfOf("cat"), 0u);
}

TEST_F(SearchIndexTest, RanksByKeywordsAndMeaning)
{
    auto* a = newClip("blue sea");
    auto* b = newClip("sunset");
    auto* c = newClip("sea shells");
    auto* d = newClip("forest");
    b->setClipEmbedding(test::encodeVector({0.22f, 0, 0, 0}));
    d->setClipEmbedding(test::encodeVector({0.2199f, 0, 0, 0}));
    save();
    startIndex();
    const QList<os::ObjectID> fetched = {a->objectID(), b->objectID(), c->objectID(), d->objectID()};
    const std::optional<std::vector<float>> query = std::vector<float>{1, 0, 0, 0};
    const auto ranked = index->read([&](const SearchIndex::Data& data) {
        const auto sims = semanticScores(data, fetched, query);
        EXPECT_EQ(sims.size(), 2);
        return rankClips(data, "sea", {"sea"}, sims, fetched);
    });
    // a and c tie on keywords and keep fetch order; b passes the floor; d does not.
    ASSERT_EQ(ranked.size(), 3);
    EXPECT_EQ(ranked[0].id, a->objectID());
    EXPECT_EQ(ranked[1].id, c->objectID());
    EXPECT_EQ(ranked[2].id, b->objectID());
    EXPECT_NEAR(ranked[2].score, 0.33, 1e-6);
}
