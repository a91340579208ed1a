#include "SearchFixture.h"
#include "search/LibrarySearch.h"

using namespace kovi;
using namespace kovi::search;

class LibrarySearchTest : public test::SearchTest {
protected:
    QList<LibrarySearch::Row> search(LibrarySearch& s, const QString& q, int limit,
                                     std::optional<os::ObjectID> collection = {}, bool sub = false)
    {
        std::optional<QList<LibrarySearch::Row>> out;
        s.searchClips(q, limit, collection, sub, ctx(), [&](Result<QList<LibrarySearch::Row>> rows) { out = rows.valueOr({}); });
        waitUntil([&] { return out.has_value(); });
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
    c->setClipEmbedding(test::encodeVector({0.3f, 0, 0, 0}));
    c->setSummary("sea"); // the summary is not part of this document
    a->addToCollection(board);
    save();
    startIndex();
    test::FakeClipModel clipModel;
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
    EXPECT_EQ(search(library, "sea", 10, board->objectID(), false).size(), 1);
    EXPECT_EQ(search(library, "sea", 10, board->objectID(), true).size(), 2);
}

// The first search of a large library fills the document cache while ranking;
// every clip must still be scored from its own document.
TEST_F(LibrarySearchTest, FirstSearchOfALargeLibraryScoresEveryClipFromItsOwnDocument)
{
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
