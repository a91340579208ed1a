// list_collections and get_collection: records, paging, cursors, budget.
#include "McpFixture.h"

using namespace kovi;
using namespace kovi::test;

namespace {

class McpCollectionTest : public McpToolTest {
protected:
    // A page of the collection; the error text instead when it fails.
    Json page(store::ClipCollection* c, Json extra = Json::object())
    {
        // The parameter is a copy, so the caller's arguments stay as they were and can be sent
        // again with another collection.
        extra["collection_id"] = idOf(c);
        return call("get_collection", extra);
    }
    // Every item title over all pages, following the cursor.
    std::vector<std::string> readAll(store::ClipCollection* c, int limit, int* pages)
    {
        std::vector<std::string> titles;
        Json arguments{{"limit", limit}};
        *pages = 0;
        // The first request has no cursor; later ones carry the next_cursor of the page before,
        // with the same limit. The loop ends at a page whose has_more is false, and that page must
        // not offer a cursor.
        for (;;) {
            const Json r = recordOf(page(c, arguments));
            ++*pages;
            for (const Json& item : r["items"])
                titles.push_back(item["title"]);
            if (!r["has_more"].get<bool>()) {
                EXPECT_FALSE(r.contains("next_cursor"));
                break;
            }
            arguments["cursor"] = r["next_cursor"];
        }
        return titles;
    }
};

} // namespace

TEST_F(McpCollectionTest, ListCollectionsInCreationOrder)
{
    // The offsets are seconds added to the creation date and run against the order of insertion:
    // First is at 0, Sub at 10, Later at 20. A list in insertion order would fail the check below.
    auto* later = newCollection("Later", nullptr, 20);
    newCollection("Sub", later, 10);
    newCollection("First", nullptr, 0);
    save();
    // An argument the tool doesn't know must not turn the call into an error; recordOf() fails the
    // test if it does.
    const Json r = recordOf(call("list_collections", {{"ignored", true}}));
    EXPECT_EQ(r["count"], 3);
    std::vector<std::string> paths;
    for (const Json& c : r["collections"])
        paths.push_back(c["path"]);
    EXPECT_EQ(paths, (std::vector<std::string>{"First", "Later / Sub", "Later"}));
}

TEST_F(McpCollectionTest, PagesNewestFirstAndCountsEachClipOnce)
{
    auto* board = newCollection("Board");
    auto* sub = newCollection("Sub", board);
    newCollection("Empty");
    // The remainder of i decides membership: 0 puts a clip in Sub alone, 1 in Board alone, 2 in
    // both, 15 clips each. Board and Sub hold 30 each, so adding them up gives 60 while the
    // distinct clips are 45.
    for (int i = 0; i < 45; ++i) {
        // Dates are one second apart and titles are padded to two digits, so c44 is the newest and
        // c00 the oldest.
        auto* clip = newClip(QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0')), store::ClipKind::Image,
                             QDateTime::fromSecsSinceEpoch(1700000000 + i, Qt::UTC));
        // Some only in the subcollection, some in both.
        if (i % 3 != 0)
            clip->addToCollection(board);
        if (i % 3 != 1)
            clip->addToCollection(sub);
    }
    auto* undated = newClip("undated", store::ClipKind::Image, std::nullopt);
    undated->addToCollection(board);
    save();

    int pages = 0;
    // 45 dated clips and the undated one, at 20 a page, make pages of 20, 20 and 6.
    const auto titles = readAll(board, 20, &pages);
    ASSERT_EQ(titles.size(), 46u);
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(titles.front(), "c44");
    // The dated clips fill indexes 0 to 44, so a clip without a date must sort after them, at
    // index 45.
    EXPECT_EQ(titles[44], "c00");
    EXPECT_EQ(titles.back(), "undated");

    const Json first = recordOf(page(board));
    EXPECT_EQ(first["total"], 46);
    EXPECT_EQ(first["count"], 20);
    EXPECT_EQ(first["visuals_loaded"], false);
    EXPECT_EQ(first["include_subcollections"], true);
    EXPECT_EQ(first["collection"]["children"][0]["title"], "Sub");
    // Without subcollections only the collection's own clips (30 + undated).
    EXPECT_EQ(recordOf(page(board, {{"include_subcollections", false}}))["total"], 31);
    EXPECT_EQ(errorOf(page(board, {{"include_subcollections", "false"}})), "include_subcollections must be a boolean");

    // 0 and -3 are raised to 1, and 500 is enough for the whole collection. 2.5 is not rounded: it
    // gives 20, the same count as the call above without a limit.
    for (const auto& [limit, count] : std::vector<std::pair<Json, int>>{{0, 1}, {-3, 1}, {500, 46}, {2.5, 20}})
        EXPECT_EQ(recordOf(page(board, {{"limit", limit}}))["count"], count) << limit.dump();

    const Json empty = recordOf(page(static_cast<store::ClipCollection*>(
        ctx().fetch<store::ClipCollection>(os::Predicate::equals(QStringLiteral("title"), QStringLiteral("Empty"))).value()[0])));
    EXPECT_EQ(empty["total"], 0);
    EXPECT_EQ(empty["items"], Json::array());
    EXPECT_EQ(empty["has_more"], false);
}

TEST_F(McpCollectionTest, CursorsAreRefusedWhenTheyNoLongerFit)
{
    auto* board = newCollection("Board");
    auto* other = newCollection("Other");
    // Both collections get the same five clips, so a cursor refused for Other is refused because
    // of the collection and not because of its members.
    QList<store::Clip*> clips;
    for (int i = 0; i < 5; ++i) {
        clips << newClip(QStringLiteral("c%1").arg(i), store::ClipKind::Image,
                         QDateTime::fromSecsSinceEpoch(1700000000 + i, Qt::UTC));
        clips.last()->addToCollection(board);
        clips.last()->addToCollection(other);
    }
    save();
    const std::string cursor = recordOf(page(board, {{"limit", 2}}))["next_cursor"];
    // A cursor is base64 over a JSON object. Only the offset is replaced here, so the other fields
    // still fit and a refusal can come from the offset alone.
    auto forged = [&](int offset) {
        Json c = Json::parse(QByteArray::fromBase64(QByteArray::fromStdString(cursor)).toStdString());
        c["offset"] = offset;
        return QByteArray::fromStdString(c.dump()).toBase64().toStdString();
    };
    const std::string invalid =
        "Invalid cursor or collection membership changed. Restart get_collection without a cursor.";
    struct Case {
        store::ClipCollection* collection;
        Json arguments;
        std::string error;
    };
    // An empty error means the cursor is accepted. The limit may change between pages, but
    // include_subcollections may not, even though Board has no subcollections. Of five clips,
    // offset 4 still points at the last one; 5 is past the end, and 0 is refused because a first
    // page needs no cursor.
    const std::vector<Case> cases{
        {board, {{"cursor", cursor}}, ""},
        {board, {{"cursor", cursor}, {"limit", 1}}, ""},
        {other, {{"cursor", cursor}}, invalid},
        {board, {{"cursor", cursor}, {"include_subcollections", false}}, invalid},
        {board, {{"cursor", 5}}, invalid},
        {board, {{"cursor", "not base64!"}}, invalid},
        {board, {{"cursor", QByteArray("{}").toBase64().toStdString()}}, invalid},
        {board, {{"cursor", std::string(2049, 'A')}}, invalid},
        {board, {{"cursor", forged(0)}}, invalid},
        {board, {{"cursor", forged(5)}}, invalid},
        {board, {{"cursor", forged(4)}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        EXPECT_EQ(errorOf(page(c.collection, c.arguments)), c.error);
    }

    // A clip joining, or a member's date changing, outdates the cursor.
    auto* joined = newClip("new");
    // The new clip is in no collection yet, so saving it must leave the cursor usable. Only
    // joining Board below outdates it.
    save();
    EXPECT_EQ(errorOf(page(board, {{"cursor", cursor}})), "");
    joined->addToCollection(board);
    save();
    EXPECT_EQ(errorOf(page(board, {{"cursor", cursor}})), invalid);
    // The old cursor is already refused at this point, so the date change needs a cursor taken
    // after the clip joined.
    const std::string fresh = recordOf(page(board, {{"limit", 2}}))["next_cursor"];
    clips[0]->setCreatedAt(QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));
    save();
    EXPECT_EQ(errorOf(page(board, {{"cursor", fresh}})), invalid);
}

TEST_F(McpCollectionTest, ItemsAreCutAndPagesKeepToTheirBudget)
{
    auto* board = newCollection("Board");
    // Its date is later than those of the 60 notes below, which puts this clip at items[0].
    auto* big = newClip("big", store::ClipKind::Image, QDateTime::fromSecsSinceEpoch(1700000010, Qt::UTC));
    big->setOcrText(QString(10000, QLatin1Char('o')));
    big->setNote(QStringLiteral("short"));
    big->setPaletteData(QStringLiteral("#010203"));
    big->addToCollection(board);
    // 60 items of about 12 kB each do not fit one 200 kB page.
    for (int i = 0; i < 60; ++i) {
        auto* c = newClip(QStringLiteral("c%1").arg(i), store::ClipKind::Note, QDateTime::fromSecsSinceEpoch(1700000000 - i, Qt::UTC));
        // The character takes three bytes in UTF-8, so 4000 of them are 12,000 bytes. The note is
        // still not cut, which shows that the field limit of 4000 counts characters and not bytes.
        c->setNote(QString(4000, QChar(0x4E2D)));
        c->addToCollection(board);
    }
    save();
    // The limit is above the 61 clips in the collection, so only the byte budget can end this page
    // early.
    const Json first = recordOf(page(board, {{"limit", 100}}));
    const Json item = first["items"][0];
    EXPECT_EQ(item["ocrText"].get<std::string>().size(), 4000u);
    EXPECT_EQ(item["truncatedFields"], Json::parse(R"(["ocrText"])"));
    EXPECT_EQ(item["note"], "short");
    EXPECT_EQ(item["palette"], Json::parse(R"(["#010203"])"));
    EXPECT_FALSE(first["items"][1].contains("truncatedFields"));
    const int count = first["count"];
    EXPECT_GT(count, 1);
    EXPECT_LT(count, 61);
    EXPECT_EQ(first["has_more"], true);
    std::size_t bytes = 0;
    for (const Json& i : first["items"])
        bytes += i.dump().size();
    EXPECT_LE(bytes, 200000u);

    // One item alone over the budget cannot be paged.
    auto* huge = newClip("huge", store::ClipKind::Note, QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));
    // Three fields at the limit come to 36,000 bytes, and 4000 tag titles of at least 46
    // characters add 184,000 or more. No field is long enough to be cut, yet the item passes
    // 200,000 bytes.
    huge->setNote(QString(4000, QChar(0x4E2D)));
    huge->setOcrText(QString(4000, QChar(0x4E2D)));
    huge->setSummary(QString(4000, QChar(0x4E2D)));
    for (int i = 0; i < 4000; ++i) {
        auto* tag = ctx().insert<store::Tag>();
        tag->setTitle(QStringLiteral("tag-%1-%2").arg(i).arg(QString(40, QLatin1Char('t'))));
        huge->addTag(tag);
    }
    huge->addToCollection(board);
    save();
    EXPECT_EQ(errorOf(page(board)), "This item exceeds the context page budget. Use get_clip to read it individually.");

    // Dated after huge, this clip comes first on the page. The missing ID must be the error
    // reported, although huge is still in the collection.
    auto* anonymous = newClip("anon", store::ClipKind::Image, QDateTime::fromSecsSinceEpoch(1900000000, Qt::UTC));
    anonymous->setId(std::nullopt);
    anonymous->addToCollection(board);
    save();
    EXPECT_EQ(errorOf(page(board)), "A collection item has no ID and cannot be read through MCP.");
}
