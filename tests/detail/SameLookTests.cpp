/*
 * Checks how clips are ranked by the closeness of their embeddings, first on the bare table and
 * then through the sheet that shows the results. The table tests feed Base64 vectors or plain
 * floats and compare the ordered names. The sheet tests store embeddings on clips, save, show one
 * clip and let the sheet load. That load finishes later, so each test waits for the service to be
 * idle before it reads results.
 */
#include "DetailFixture.h"

#include "detail/EmbeddingTable.h"
#include "detail/SameLookModel.h"

#include <cstring>

namespace kovi::detail::test {

namespace {

// Packs the floats' raw bytes, four for each, and writes them as Base64: two floats give 8 bytes
// and so 12 characters.
QString encode(const std::vector<float>& v)
{
    QByteArray bytes(int(v.size() * 4), '\0');
    std::memcpy(bytes.data(), v.data(), size_t(bytes.size())); // little-endian host
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

TEST(EmbeddingTable, NearestFirstWithTiesInInsertionOrder)
{
    EmbeddingTable table;
    table.add("self", encode({0, 0}));
    table.add("far", encode({9, 0}));
    table.add("tieA", encode({1, 0}));
    table.add("tieB", encode({0, 1}));
    table.add("near", encode({0.5F, 0}));
    table.add("short", encode({0}));          // another length: skipped
    table.add("long", encode({0, 0, 0}));     // another length: skipped
    table.add("broken", "AAAA\nAAAA");        // white space: undecodable
    table.add("tiny", "AAA=");                // fewer than 4 bytes
    EXPECT_EQ(table.size(), 7); // short and long are kept in blocks of their own

    // The distances are 0.5, 1, 1 and 9. The entry named self is left out by its name, although it
    // lies nearest at 0.
    EXPECT_EQ(table.nearest({0, 0}, "self", 6), (QStringList{"near", "tieA", "tieB", "far"}));
    EXPECT_EQ(table.nearest({0, 0}, "self", 2), (QStringList{"near", "tieA"})); // an equal third does not displace
    EXPECT_TRUE(table.nearest({0, 0}, "self", 0).isEmpty());
    EXPECT_TRUE(table.nearest({}, "self", 6).isEmpty());
}

TEST(EmbeddingTable, LimitKeepsTheSixNearest)
{
    EmbeddingTable table;
    // Added from farthest to nearest, so each new entry has to push out a farther one once six are
    // held.
    for (int i = 20; i > 0; --i)
        table.add(QString::number(i), std::vector<float>{float(i), 0.0F});
    EXPECT_EQ(table.nearest({0, 0}, {}, 6), (QStringList{"1", "2", "3", "4", "5", "6"}));
}

class SameLook : public DetailTest {};

TEST_F(SameLook, FindsTheNearestOtherClipsAndFollowsSaves)
{
    auto* target = newClip("T", QString("t.png"));
    target->setEmbeddingData(encode({1, 1, 1}));
    auto* close = newClip("C", QString("c.png"));
    close->setEmbeddingData(encode({1, 1, 0.9F}));
    auto* away = newClip("A", QString("a.png"));
    away->setEmbeddingData(encode({-1, -1, -1}));
    auto* other = newClip("O", QString("o.png"));
    other->setEmbeddingData(encode({1, 1})); // another length
    newClip("none", QString("n.png"));
    save();
    show(target);

    SameLookModel sheet;
    sheet.setDetail(model.get());
    sheet.load();
    // The load has only been started here, so a sheet that already counted as loaded would show an
    // empty state too early.
    EXPECT_FALSE(sheet.loaded());
    services->sameLook()->waitForIdle();
    ASSERT_TRUE(sheet.loaded());
    // Only the third value differs for close, by 0.1, while away differs by 2 in all three. The
    // clip with two values and the one with none are missing.
    EXPECT_EQ(sheet.results(), (QStringList{uriOf(close), uriOf(away)}));

    ctx().deleteObject(close);
    save(); // the cached table is read again after a save
    sheet.load();
    services->sameLook()->waitForIdle();
    EXPECT_EQ(sheet.results(), QStringList{uriOf(away)});
}

TEST_F(SameLook, AClipWithoutEmbeddingShowsTheEmptyState)
{
    auto* plain = newClip("P", QString("p.png"));
    save();
    show(plain);
    SameLookModel sheet;
    sheet.setDetail(model.get());
    sheet.load();
    services->sameLook()->waitForIdle();
    // Having no embedding is a finished load with no results, not a load that stays pending.
    EXPECT_TRUE(sheet.loaded());
    EXPECT_TRUE(sheet.results().isEmpty());
    EXPECT_EQ(sheet.emptyTitle(), "Nothing similar yet");
}

} // namespace kovi::detail::test
