#include "SearchFixture.h"
#include "search/HybridRanking.h"
#include "search/IndexedScoring.h"
#include "search/SearchIndexCache.h"
#include "search/TextTokens.h"

#include <QFile>
#include <cstring>
#include <utility>
#include <vector>

using namespace kovi;
using namespace kovi::search;

namespace {

// What a query finds in an index, by clip row: the keyword score and the
// similarity to a fixed vector, plus each clip's facts. Two indexes of one
// library must agree on it.
using Finding = std::tuple<qint64, double, float, QString, QStringList, QStringList, uint8_t>;

std::vector<Finding> findings(SearchIndex& index, const QString& query)
{
    return index.read([&](const SearchIndex::Data& d) {
        const PreparedQuery prepared(query, lemmaTokens(index.analyzer(), query), d.vocabulary);
        const auto keyword = keywordScoresBySlot(d, prepared);
        const auto similarity = similaritiesBySlot(d, std::vector<float>{1, 0, 0, 0});
        std::vector<Finding> out;
        for (uint32_t slot = 0; slot < d.entries.size(); ++slot) {
            const auto& e = d.entries[slot];
            if (!e.live)
                continue;
            const float s = d.vectors.hasVector(slot) ? similarity[slot] : -9.0f;
            out.emplace_back(e.id.rowId(), keyword[slot], s, e.facts.sourceHost.value_or("-"),
                             e.facts.tagTitles, e.facts.collectionTitlesLower, e.facts.kinds);
        }
        std::sort(out.begin(), out.end());
        return out;
    });
}

} // namespace

class SearchIndexCacheTest : public test::SearchTest {
protected:
    void SetUp() override
    {
        SearchTest::SetUp();
        analyzer.joined = {"Paris France"};
        auto* board = newCollection("France");
        auto* paris = newTag("Paris");
        auto* a = newClip("sea cats at dawn");
        a->setOcrText("waves and cars");
        a->setSummary("a seaside city");
        a->setSourceURL("https://www.sea.example/page");
        a->setClipEmbedding(test::encodeVector({0.5f, 0.5f, 0, 0}));
        a->addTag(paris);
        a->addToCollection(board);
        auto* b = newClip("red car");
        b->setNote("cities at night");
        b->setClipEmbedding(test::encodeVector({1, 0, 0, 0}));
        // A tag and a host two clips share: the file reads them back once for both.
        b->addTag(paris);
        b->setSourceURL("https://www.sea.example/night");
        toDelete = newClip("forest");
        toRetitle = newClip("harbour");
        tag = paris;
        save();
    }

    QString cacheFile() const { return SearchIndexCache::pathIn(root.path()); }

    // The index started again over the library, as at the next launch.
    void restart()
    {
        index.reset();
        startIndex();
    }

    void expectSameAsRebuilt()
    {
        std::map<QString, std::vector<Finding>> now;
        for (const QString q : queries)
            now[q] = findings(*index, q);
        index.reset();
        QFile::remove(cacheFile());
        startIndex();
        EXPECT_FALSE(index->restoredFromCache());
        for (const QString q : queries)
            EXPECT_EQ(now[q], findings(*index, q)) << q.toStdString();
    }

    const QStringList queries = {"sea", "car", "cities", "paris france", "france", "harbour", "lighthouse", "wave"};
    store::Clip* toDelete = nullptr;
    store::Clip* toRetitle = nullptr;
    store::Tag* tag = nullptr;
};

// The next launch reads the index back from the file and reads again only
// what changed meanwhile: saves made while no index ran and writes of
// another process straight into the store file.
TEST_F(SearchIndexCacheTest, RestoresAndCatchesUpWithChangesMadeMeanwhile)
{
    startIndex();
    EXPECT_FALSE(index->restoredFromCache());
    ASSERT_TRUE(QFile::exists(cacheFile()));
    restart();
    EXPECT_TRUE(index->restoredFromCache());
    expectSameAsRebuilt();

    index.reset(); // the file now holds the rebuilt index
    startIndex();
    ASSERT_TRUE(index->restoredFromCache());
    index.reset();
    toRetitle->setTitle("lighthouse keeper");
    ctx().deleteObject(toDelete);
    newClip("new waves")->addTag(tag);
    tag->setTitle("Lyon");
    save();
    sql(QStringLiteral("UPDATE Clip SET title = 'sea harbour' WHERE title = 'red car'"));
    startIndex();
    EXPECT_TRUE(index->restoredFromCache());
    const auto found = findings(*index, "lighthouse");
    EXPECT_EQ(std::count_if(found.begin(), found.end(), [](const Finding& f) { return std::get<1>(f) > 0; }), 1);
    expectSameAsRebuilt();
}

// A damaged file, a file of another format, a file the change log cannot
// vouch for: each is rebuilt from the store, never used.
TEST_F(SearchIndexCacheTest, DamagedOrUnvouchedCachesAreRebuilt)
{
    startIndex();
    index.reset();
    QFile f(cacheFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();
    QByteArray flipped = good;
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x10);
    // The file ends with the table of parts (their starts, then how many
    // clip and posting parts), the checksum and an end mark. A table that
    // lies under a checksum made to match must be caught by its bounds.
    const qsizetype body = good.size() - 16;
    const auto resummed = [body](QByteArray bytes) {
        ByteChecksum sum;
        sum.add(bytes.constData(), size_t(body));
        const quint64 value = sum.value();
        std::memcpy(bytes.data() + body, &value, 8);
        return bytes;
    };
    quint32 clipParts = 0;
    std::memcpy(&clipParts, good.constData() + body - 8, 4);
    ASSERT_GT(clipParts, 1u);
    QByteArray shifted = good;
    const qsizetype firstStart = body - 8 - 8 * (qsizetype(clipParts) - 1 + 2);
    quint64 start = 0;
    std::memcpy(&start, good.constData() + firstStart, 8);
    start += 8;
    std::memcpy(shifted.data() + firstStart, &start, 8);
    QByteArray fewerParts = good;
    const quint32 two = 2;
    std::memcpy(fewerParts.data() + body - 8, &two, 4);
    // The file the version before wrote: its tokens were cased words, not
    // folded ones with their forms. The format number follows the magic.
    QByteArray previous = good;
    quint32 version = 0;
    std::memcpy(&version, good.constData() + 8, 4);
    ASSERT_GT(version, 1u);
    --version;
    std::memcpy(previous.data() + 8, &version, 4);
    const struct {
        const char* what;
        QByteArray bytes;
        QString sqlMeanwhile;
    } cases[] = {
        {"the format of the version before, summed again", resummed(previous), {}},
        {"a flipped byte", flipped, {}},
        {"cut short", good.left(good.size() / 2), {}},
        {"empty", QByteArray(), {}},
        {"longer", good + QByteArray(16, '\0'), {}},
        {"a part that starts 8 bytes late, summed again", resummed(shifted), {}},
        {"fewer clip parts than the table holds, summed again", resummed(fewerParts), {}},
        {"a clip added with the log cleared",
         good,
         QStringLiteral("INSERT INTO Clip (title, kind) VALUES ('lighthouse', 'image'); DELETE FROM SearchIndexChange")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile out(cacheFile());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.bytes);
        out.close();
        if (!c.sqlMeanwhile.isEmpty())
            sql(c.sqlMeanwhile);
        startIndex();
        EXPECT_FALSE(index->restoredFromCache());
        expectSameAsRebuilt();
        index.reset();
    }
}

TEST(SearchIndexCacheFile, ChecksumSeesEveryByteInAnyPieces)
{
    QByteArray bytes(1001, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    ByteChecksum whole;
    whole.add(bytes.constData(), size_t(bytes.size()));
    ByteChecksum pieces;
    for (int at = 0, step = 1; at < bytes.size(); at += step, step = step % 13 + 1)
        pieces.add(bytes.constData() + at, size_t(std::min(step, int(bytes.size()) - at)));
    EXPECT_EQ(whole.value(), pieces.value());
    // One low bit anywhere; the top bit of two words of one lane (a block
    // apart), which a lane that only multiplies would let cancel out.
    const std::vector<std::vector<std::pair<int, char>>> changes = {
        {{0, 1}}, {{500, 1}}, {{1000, 1}}, {{7, char(0x80)}, {71, char(0x80)}}, {{15, char(0x80)}, {527, char(0x80)}}};
    for (const auto& change : changes) {
        QByteArray changed = bytes;
        for (const auto& [at, bits] : change)
            changed[at] = char(changed[at] ^ bits);
        ByteChecksum other;
        other.add(changed.constData(), size_t(changed.size()));
        EXPECT_NE(other.value(), whole.value()) << change.front().first;
    }
    ByteChecksum shorter;
    shorter.add(bytes.constData(), size_t(bytes.size() - 1));
    EXPECT_NE(shorter.value(), whole.value());
}
