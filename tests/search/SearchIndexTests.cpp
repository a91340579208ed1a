/*
 * Checks clip search from the scoring arithmetic up to whole rankings. The plain tests feed small
 * values straight to the score function, the vector matrix, the sort and the store of bonus texts.
 * The SearchIndexTest ones save clips, start the index and look at its data inside index->read(),
 * where rankClips() is called too. Order matters there: an edit made after startIndex() is checked
 * once save() and settle() have run. Several tests compare a fast path with a slow, plain
 * calculation of the same result.
 */
#include "SearchFixture.h"
#include "search/HybridRanking.h"
#include "search/BonusTexts.h"
#include "search/TextTokens.h"

#include <algorithm>
#include <random>

using namespace kovi;
using namespace kovi::search;

TEST(HybridScore, FloorsAndWeights)
{
    // A similarity counts from 0.22 up and weighs 1.5, so 0.1 and 0.5 give 0.1 + 0.75 = 0.85.
    // Below that floor, missing or NaN, it leaves the keyword score as it is, and with a keyword
    // score of 0 there is then no result. The first case casts 0.22f because the float lies about
    // 1.2e-9 below 0.22, which times 1.5 exceeds the tolerance of 1e-9.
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
    // Valid base64, but it holds two bytes and a float takes four.
    EXPECT_FALSE(decodeEmbeddingVector("AAA="));
    EXPECT_EQ(*decodeEmbeddingVector(test::encodeVector({1.5f, -2.0f})), (std::vector<float>{1.5f, -2.0f}));
    EmbeddingMatrix m;
    m.set(2, {1, 0, 0});
    m.set(0, {0, 1, 0});
    m.set(1, {1, 2}); // another length: no vector
    EXPECT_FALSE(m.hasVector(1));
    // One score per slot: 0.25 from slot 0, 0 for slot 1 without a vector and 0.5 from slot 2.
    EXPECT_EQ(m.scores({0.5f, 0.25f, 0}), (std::vector<float>{0.25f, 0, 0.5f}));
    EXPECT_TRUE(m.scores({1, 0}).empty());
    EXPECT_FLOAT_EQ(embeddingSimilarity({1, 2}, {3, 4}), 11);
    // Unequal lengths give 0, not the sum over the shared elements, which would be 3.
    EXPECT_EQ(embeddingSimilarity({1, 2}, {3}), 0);
}

// Lengths below, at and across the sixteen floats summed per step: every
// element counts once, in the body and in the rest.
TEST(EmbeddingMatrix, ScoresEveryElementOfLongRows)
{
    // 1 and 15 are rest only, 16 and 512 leave no rest, and 37 is two full steps and five more.
    for (const size_t length : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(37), size_t(512)}) {
        std::vector<float> row(length), query(length);
        double expected = 0;
        for (size_t i = 0; i < length; ++i) {
            // Row values run from -3 to 3 and query values from 0.5 to 2.5, so every product is a
            // multiple of 0.5 and the float sums are exact.
            row[i] = float(i % 7) - 3.0f;
            query[i] = 0.5f + float(i % 3);
            expected += double(row[i]) * double(query[i]);
        }
        EmbeddingMatrix m;
        // Only slot 1 is set, so slot 0 exists without a vector and must score 0 without shifting
        // the row after it.
        m.set(1, row);
        const auto scores = m.scores(query);
        ASSERT_EQ(scores.size(), 2u) << length;
        EXPECT_EQ(scores[0], 0) << length;
        EXPECT_NEAR(scores[1], expected, 1e-3) << length;
        EXPECT_NEAR(embeddingSimilarity(row, query), expected, 1e-3) << length;
    }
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
    // An unknown word and a known one found in no document both give 0, so the checks hold whether
    // or not unused words are kept.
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
    // Replacing a document must also take its old words out of the frequencies, or street would
    // still count.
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
    // Against the query (1, 0, 0, 0) the dot product is the first component, so these two land at
    // and just under the floor.
    b->setClipEmbedding(test::encodeVector({0.22f, 0, 0, 0}));
    d->setClipEmbedding(test::encodeVector({0.2199f, 0, 0, 0}));
    save();
    startIndex();
    const QList<os::ObjectID> fetched = {a->objectID(), b->objectID(), c->objectID(), d->objectID()};
    const std::optional<std::vector<float>> query = std::vector<float>{1, 0, 0, 0};
    const auto ranked = index->read([&](const SearchIndex::Data& data) {
        // Both clips with vectors are scored here, d included; the floor is applied later, in the
        // ranking.
        EXPECT_EQ(semanticScores(data, fetched, query).size(), 2);
        const auto sims = similaritiesBySlot(data, query);
        EXPECT_FALSE(similarityOf(data, sims, a->objectID()));
        EXPECT_FLOAT_EQ(similarityOf(data, sims, b->objectID()).value_or(-1), 0.22f);
        return rankClips(data, "sea", {"sea"}, sims, fetched);
    });
    // a and c tie on keywords and keep fetch order; b passes the floor; d does not.
    ASSERT_EQ(ranked.size(), 3);
    EXPECT_EQ(ranked[0].id, a->objectID());
    EXPECT_EQ(ranked[1].id, c->objectID());
    EXPECT_EQ(ranked[2].id, b->objectID());
    // No keyword matches sunset, so its score is 1.5 * 0.22 = 0.33.
    EXPECT_NEAR(ranked[2].score, 0.33, 1e-6);
}

// A clip titled exactly as typed ranks first, above titles that merely hold
// the text ("photo-57") and clips whose words match more closely.
TEST_F(SearchIndexTest, AnExactTitleRanksFirst)
{
    QList<store::Clip*> clips;
    for (int i = 0; i < 60; ++i)
        clips.prepend(newClip(QStringLiteral("photo-%1").arg(i))); // newest first, as the window fetches
    // Prepending puts photo-i at index 59 - i. The clip is picked before wordy goes in front,
    // which moves it from 54 to 55, so fetch order cannot be what puts it first.
    store::Clip* exact = clips[59 - 5];
    exact->setOcrText(QStringLiteral("quiet lake at dawn under the mist")); // more words: a lower keyword score
    auto* wordy = newClip("photo photo photo");
    wordy->setOcrText(QStringLiteral("photo-5 photo-5 photo-5"));
    clips.prepend(wordy);
    save();
    QList<os::ObjectID> fetched;
    for (store::Clip* clip : clips)
        fetched.append(clip->objectID());
    startIndex();
    for (const QString& typed : {QStringLiteral("photo-5"), QStringLiteral("PHOTO-5")}) {
        const auto ranked = index->read([&](const SearchIndex::Data& data) {
            return rankClips(data, typed, lemmaTokens(analyzer, typed), {}, fetched);
        });
        ASSERT_FALSE(ranked.isEmpty()) << typed.toStdString();
        EXPECT_EQ(ranked.first().id, exact->objectID()) << typed.toStdString();
    }
}

// Large answers are sorted by radix on the scores' bits; the order must be
// the comparison sort's: highest score first, ties in their given order.
TEST(SortByScore, OrdersLikeTheComparisonSort)
{
    struct Case {
        const char* name;
        size_t count;
        std::vector<double> values; // scores drawn from these, so that many tie
    };
    // 0.0 and -0.0 differ in their bits but compare equal, so they have to tie. A negative double
    // has its top bit set and would sort above the positive ones by raw bits, which the third case
    // covers.
    const std::vector<Case> cases = {
        {"small, comparison sort", 50, {0.0, 0.5, 1.0, 0.25}},
        {"large, radix sort", 20000, {0.0, -0.0, 1e-310, 0.22, 0.3300000001, 0.33, 1.5, 2.75, 1e300}},
        {"large with one negative score", 5000, {0.1, 0.2, -0.5}},
        {"large, all equal", 4096, {0.7}},
    };
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        std::vector<ScoredPosition> kept(c.count);
        // The second member is the starting position, which shows afterwards whether ties kept
        // their order.
        for (size_t i = 0; i < c.count; ++i)
            kept[i] = {c.values[rng() % c.values.size()], uint32_t(i)};
        std::vector<ScoredPosition> expected = kept;
        std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        sortByScore(kept);
        ASSERT_EQ(kept.size(), expected.size()) << c.name;
        for (size_t i = 0; i < kept.size(); ++i) {
            ASSERT_EQ(kept[i].second, expected[i].second) << c.name << " at " << i;
            ASSERT_EQ(kept[i].first, expected[i].first) << c.name << " at " << i;
        }
    }
}

// Ranking reads the posting lists; every score must equal the per-document
// keyword score, also after edits and deletions moved documents between lists.
TEST_F(SearchIndexTest, IndexedRankingEqualsPerDocumentScores)
{
    auto* a = newClip("Red cars and red city");
    auto* b = newClip("Cats at home");
    auto* c = newClip("photography of a carousel");
    auto* d = newClip("concatenated");
    auto* e = newClip("sea");
    // Hosts found by a label and words found cut short, by both paths alike.
    auto* f = newClip("Info desk");
    f->setSourceURL(QStringLiteral("https://old.reddit.com/r/x"));
    auto* g = newClip("the reddit thread");
    g->setSourceURL(QStringLiteral("https://www.reddit.com/r/y"));
    auto* board = newCollection("cat");
    b->addToCollection(board);
    e->addToCollection(board);
    save();
    startIndex();

    // Scores each clip on its own through PreparedQuery, then ranks the same ids through the
    // index, and requires equal results. entry(id) is dereferenced unchecked, so the list may hold
    // only clips that are in the index.
    auto check = [&](const QList<store::Clip*>& clips) {
        QList<os::ObjectID> ids;
        for (auto* clip : clips)
            ids << clip->objectID();
        const QStringList queries = {"car",         "red car", "cat",     "ca",         "photo cat cat",
                                     "carousels",   "zzz",     "",        "  ",         "at",
                                     "reddit",      "redd",    "reddit.com", "information", "the",
                                     "reddit reddit.com information desk"};
        for (const QString& q : queries) {
            const QStringList tokens = queryTokens(analyzer, q);
            index->read([&](const SearchIndex::Data& data) {
                const PreparedQuery prepared(q, tokens, data.vocabulary);
                QHash<os::ObjectID, double> expected;
                for (const auto& id : ids)
                    if (const auto s = hybridScore(prepared.keywordScore(data.entry(id)->doc, data.stats), std::nullopt))
                        expected.insert(id, *s);
                QHash<os::ObjectID, double> got;
                for (const RankedClip& r : rankClips(data, q, tokens, {}, ids))
                    got.insert(r.id, r.score);
                // Exact equality with no tolerance, so both paths must arrive at the very same
                // double.
                EXPECT_EQ(got, expected) << qPrintable(q);
            });
        }
    };
    check({a, b, c, d, e, f, g});

    a->setTitle(QStringLiteral("blue bicycle"));
    c->addToCollection(board);
    e->removeFromCollection(board);
    ctx().deleteObject(d);
    save();
    settle();
    // d is left out because its entry went with the deletion.
    check({a, b, c, e, f, g});
}

// Marks by slot: the title holds the query as whole words (T), is the query
// (I) or a collection is titled as the query (C); a collection title merely
// holding it earns nothing, and neither does a title holding it inside a word.
TEST(BonusTexts, FindsLiveTextsAcrossReplacementsAndCompaction)
{
    constexpr int T = BonusTexts::kTitleHolds;
    constexpr int C = BonusTexts::kCollectionTitled;
    constexpr int I = BonusTexts::kTitleIs;
    using Marks = QList<std::pair<int, int>>; // slot, marks
    BonusTexts texts;
    auto marked = [&](const QString& needle, size_t count) {
        std::vector<uint8_t> marks(count, 0);
        texts.markContaining(needle, marks);
        Marks out;
        for (size_t i = 0; i < marks.size(); ++i)
            if (marks[i])
                out.append({int(i), int(marks[i])});
        return out;
    };
    texts.set(0, "red car", {"garage", "car"});
    texts.set(1, "", {"car"});
    texts.set(2, "scar", {"cars"});
    // Slot 1 has no title, so only its collection counts; slot 2 holds car just inside scar and
    // cars.
    EXPECT_EQ(marked("car", 3), (Marks{{0, T | C}, {1, C}})) << "not in scar";
    EXPECT_EQ(marked("age", 3), Marks{});
    EXPECT_EQ(marked("garage", 3), (Marks{{0, C}}));
    EXPECT_EQ(marked("car garage", 3), Marks{}); // never across two texts
    // Lies within "red car" but begins in the middle of a word.
    EXPECT_EQ(marked("ed c", 3), Marks{});
    EXPECT_EQ(marked("red", 3), (Marks{{0, T}}));
    EXPECT_EQ(marked("scar", 3), (Marks{{2, T | I}}));
    EXPECT_EQ(marked("red car", 3), (Marks{{0, T | I}}));

    texts.clear(1);
    texts.set(2, "blue bike", {});
    EXPECT_EQ(marked("car", 3), (Marks{{0, T | C}}));
    // Many replacements leave dead text behind and compact it away.
    const QString long500 = QString(500, QLatin1Char('x'));
    // Slots 3 to 6 are each rewritten ten times. The last texts end in 36 for slot 3 up to 39 for
    // slot 6; the one ending in 35 went into slot 6 and was replaced by 39.
    for (int round = 0; round < 40; ++round)
        texts.set(uint32_t(3 + round % 4), long500 + QString::number(round), {});
    // Slot 0 was written before all this, so its texts must still be found after any move.
    EXPECT_EQ(marked("car", 7), (Marks{{0, T | C}}));
    EXPECT_EQ(marked("garage", 7), (Marks{{0, C}}));
    EXPECT_EQ(marked(long500 + "36", 7), (Marks{{3, T | I}}));
    EXPECT_EQ(marked(long500 + "39", 7), (Marks{{6, T | I}}));
    EXPECT_EQ(marked(long500 + "35", 7), Marks{});
    EXPECT_EQ(marked("bike", 7), (Marks{{2, T}}));
}
