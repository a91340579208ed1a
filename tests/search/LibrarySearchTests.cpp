/*
 * Fills a store with clips, tags and collections, starts an index over it and compares what
 * LibrarySearch returns with rows known in advance or worked out from the index itself. Each test
 * saves its first clips before startIndex(), then builds LibrarySearch on the running index. Only
 * the first test passes a model for meaning; the others pass null, so their rows rest on words
 * alone. Queries go through one blocking helper, which turns the callback answer into a list.
 */
#include "SearchFixture.h"
#include "search/LibrarySearch.h"
#include "search/TextTokens.h"

using namespace kovi;
using namespace kovi::search;

class LibrarySearchTest : public test::SearchTest {
protected:
    // Blocks until the callback has run. A failed result comes back as an empty list, so a test
    // that expects no rows can't tell failure from no match.
    QList<LibrarySearch::Row> search(LibrarySearch& s, const QString& q, int limit,
                                     std::optional<os::ObjectID> collection = {}, bool sub = false)
    {
        // The optional separates "not answered yet" from "answered with no rows"; a plain list
        // would end the wait at once or never on an empty answer.
        std::optional<QList<LibrarySearch::Row>> out;
        s.searchClips(q, limit, collection, sub, [&](Result<QList<LibrarySearch::Row>> rows) { out = rows.valueOr({}); });
        waitUntil([&] { return out.has_value(); });
        // The assertion inside waitUntil() leaves only that helper, so after a timeout control
        // still gets here with no value.
        return out.value_or(QList<LibrarySearch::Row>{});
    }
};

TEST_F(LibrarySearchTest, RanksTheLibraryOrACollection)
{
    auto* board = newCollection("Board");
    auto* sub = newCollection("Sub", board);
    auto* a = newClip("sea");
    auto* b = newClip("sea shore");
    b->addToCollection(sub);
    auto* c = newClip("forest");
    // The dot product with the query vector {1, 0, 0, 0} below is 0.3. Neither title nor summary
    // contains "sea", so only this vector can bring the clip in.
    c->setClipEmbedding(test::encodeVector({0.3f, 0, 0, 0}));
    c->setSummary("woods");
    a->addToCollection(board);
    save();
    startIndex();
    test::FakeClipModel clipModel;
    // The fake looks up the exact text, so any query other than "sea" gets no vector.
    clipModel.texts = {{"sea", {1, 0, 0, 0}}};
    LibrarySearch library(*index, &clipModel);

    EXPECT_TRUE(search(library, " \n ", 100).isEmpty());
    EXPECT_TRUE(search(library, "sea", 0).isEmpty());
    const auto rows = search(library, "sea", 10);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].clip, a->objectID());
    EXPECT_EQ(rows[1].clip, b->objectID());
    EXPECT_EQ(rows[2].clip, c->objectID()); // kept by meaning alone
    EXPECT_NEAR(rows[2].score, 0.45, 1e-6);
    EXPECT_EQ(search(library, "sea", 1).size(), 1);
    // The board itself holds only the first clip. With subcollections the one in Sub joins it,
    // making 2; "forest" is in no collection and stays out though its meaning matches.
    EXPECT_EQ(search(library, "sea", 10, board->objectID(), false).size(), 1);
    EXPECT_EQ(search(library, "sea", 10, board->objectID(), true).size(), 2);
}

// The first search of a large library fills the document cache while ranking;
// every clip must still be scored from its own document.
TEST_F(LibrarySearchTest, FirstSearchOfALargeLibraryScoresEveryClipFromItsOwnDocument)
{
    // None of these titles shares a word with the query, so an extra row would mean a clip was
    // scored from another's document.
    for (int i = 0; i < 3000; ++i)
        newClip(QStringLiteral("plain card %1").arg(i));
    auto* unique = newClip("lighthouse");
    save();
    startIndex();
    LibrarySearch library(*index, nullptr);

    const auto rows = search(library, "lighthouse", 10);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].clip, unique->objectID());
}

// The library search ranks the documents the window ranks, through the
// index's posting lists; every score and the order must be those of scoring
// each clip's own document (title, recognised text, summary, note, source
// host and tag titles as one text, plus its collection titles) against the
// index's statistics, in the order the clips were saved.
TEST_F(LibrarySearchTest, RanksAsScoringEachClipsOwnDocument)
{
    analyzer.joined = {"New York", "Paris France"};
    auto* travel = newCollection("France");
    auto* harbour = newTag("harbour");
    auto* paris = newTag("Paris");
    struct Text {
        QString title, ocr, summary, note, source;
        bool harbourTag = false, parisTag = false, inTravel = false;
    };
    // Some phrases straddle fields: "New" ends a title and "York" starts the recognised text of
    // the same clip.
    const QList<Text> texts = {
        {"sea cats", "the sea at dawn", "sea sea sea", "", "", true, false, false},
        {"city New", "York skyline cities", "", "cats on a car", "https://sea.example/x", false, false, false},
        {"harbour", "", "", "", "", false, true, true}, // tag Paris, collection France
        {"", "cars and sea", "note-free", "sea", "", true, false, true},
        {"car", "", "york", "", "https://www.cats.example", false, false, false},
        {"sea", "sea", "", "", "", false, false, false},
        {"seaside", "", "", "", "", false, false, false},
    };
    QList<store::Clip*> clips;
    for (const Text& t : texts) {
        auto* c = newClip(t.title);
        // Empty fields are left unset, not stored as empty strings.
        if (!t.ocr.isEmpty())
            c->setOcrText(t.ocr);
        if (!t.summary.isEmpty())
            c->setSummary(t.summary);
        if (!t.note.isEmpty())
            c->setNote(t.note);
        if (!t.source.isEmpty())
            c->setSourceURL(t.source);
        if (t.harbourTag)
            c->addTag(harbour);
        if (t.parisTag)
            c->addTag(paris);
        if (t.inTravel)
            c->addToCollection(travel);
        clips << c;
    }
    save();
    startIndex();
    LibrarySearch library(*index, nullptr);

    for (const QString query : {"sea", "cats", "car york", "new york", "paris france", "France", "se", "harbour sea"}) {
        SCOPED_TRACE(query.toStdString());
        QList<LibrarySearch::Row> expected;
        index->read([&](const SearchIndex::Data& data) {
            const PreparedQuery prepared(queryWords(analyzer, query), query, data.vocabulary);
            for (store::Clip* c : clips) {
                QStringList collections;
                for (store::ClipCollection* col : c->clipCollections())
                    collections << *col->title();
                ScoredDoc doc;
                // Clip text and collection titles are tokenised apart and then joined, so the
                // analyzer never sees tag "Paris" and collection "France" as one phrase.
                doc.tokens = TokenBag::from(searchTokens(analyzer, clipSearchText(*c)) +
                                                searchTokens(analyzer, collections.join(' ')),
                                            index->vocabulary());
                doc.titleLower = c->title().value_or("").toLower();
                for (const QString& t : collections)
                    doc.collectionTitlesLower << t.toLower();
                const double kw = prepared.keywordScore(doc, data.stats);
                // With no model, a clip without a keyword score has no other way into the results.
                if (kw > 0)
                    expected.append({c->objectID(), kw});
            }
        });
        // Must be stable: clips with equal scores keep the order they were saved in.
        std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
        // The limit exceeds the seven clips, so nothing is cut off before the comparison.
        const auto rows = search(library, query, 100);
        ASSERT_EQ(rows.size(), expected.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].clip, expected[i].clip) << i;
            EXPECT_DOUBLE_EQ(rows[i].score, expected[i].score) << i;
        }
    }
}

// Searches answer on a worker: a save made just before the call is found, and
// a retitled collection moves its clips to the new words.
TEST_F(LibrarySearchTest, SeesTheSavesMadeBeforeTheCall)
{
    auto* board = newCollection("Board");
    auto* a = newClip("lantern");
    a->addToCollection(board);
    save();
    startIndex();
    LibrarySearch library(*index, nullptr);
    ASSERT_EQ(search(library, "lantern", 10).size(), 1);

    // No settle() follows this save, so the search itself has to take it in.
    auto* b = newClip("lantern festival");
    save();
    EXPECT_EQ(search(library, "festival", 10).size(), 1);
    EXPECT_EQ(search(library, "lantern", 10).size(), 2);
    // Only the collection changes here, not the clip, yet the clip must now match "harvest". The
    // second clip is outside the board and must not.
    board->setTitle("Harvest");
    save();
    const auto rows = search(library, "harvest", 10);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].clip, a->objectID());
    ctx().deleteObject(b);
    save();
    EXPECT_EQ(search(library, "festival", 10).size(), 0);
}
