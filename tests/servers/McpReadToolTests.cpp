// Argument readers, records, search_clips, get_clip and get_clip_image.
#include "McpFixture.h"
#include "servers/McpCatalogue.h"
#include "servers/McpJson.h"
#include "servers/McpRecords.h"
#include "store/StoredSearchQuery.h"
#include "store/DeepLink.h"

#include <QImage>

using namespace kovi;
using namespace kovi::test;
using namespace kovi::servers::mcp;

// The readers take a pointer to the argument, and a null pointer stands for an argument that was
// not sent. None of them throws on a wrong type: each falls back to a default or to no value, so
// the tools choose their own error text.
TEST(McpArguments, IntegerNumberAndBooleanReaders)
{
    struct IntCase {
        const char* json;
        qint64 expected; // default 20, range 1…100
    };
    // A whole number outside the range is clamped, so 0 gives 1 and 1000 gives 100. A value that
    // isn't a whole number gives the default 20, as 5.5 and the text "5" do, while 5.0 counts as
    // 5. The two huge values differ: 18446744073709551615 parses as an unsigned 64-bit integer and
    // clamps to 100, but 1e300 is a double beyond any 64-bit integer and gives the default.
    for (const IntCase& c : std::vector<IntCase>{{"5", 5},      {"5.0", 5},     {"5.5", 20},  {"\"5\"", 20},
                                                 {"true", 20},  {"0", 1},       {"-3", 1},    {"1000", 100},
                                                 {"1e300", 20}, {"null", 20},   {"[5]", 20},  {"18446744073709551615", 100}}) {
        SCOPED_TRACE(c.json);
        const Json v = Json::parse(c.json);
        EXPECT_EQ(integer(&v, 20, 1, 100), c.expected);
    }
    EXPECT_EQ(integer(nullptr, 20, 1, 100), 20);

    struct NumberCase {
        const char* json;
        std::optional<double> expected;
    };
    // Numbers in text are accepted, unlike in the integer reader, but the whole text must be one
    // finite number. Spaces around it and a leading tab pass, a trailing line break or a unit does
    // not. true and false read as 1 and 0.
    for (const NumberCase& c : std::vector<NumberCase>{{"12.5", 12.5},
                                                       {"\" 12.5 \"", 12.5},
                                                       {"\"\\t7\"", 7},
                                                       {"\"12.5 px\"", std::nullopt},
                                                       {"\"12.5\\n\"", std::nullopt},
                                                       {"\"inf\"", std::nullopt},
                                                       {"\"nan\"", std::nullopt},
                                                       {"\"\"", std::nullopt},
                                                       {"true", 1},
                                                       {"false", 0},
                                                       {"[1]", std::nullopt},
                                                       {"null", std::nullopt}}) {
        SCOPED_TRACE(c.json);
        const Json v = Json::parse(c.json);
        EXPECT_EQ(number(&v), c.expected);
    }

    // Nothing is converted to a boolean: 1 and the text "true" don't read as true. search_clips
    // relies on this to refuse them for include_subcollections.
    for (const char* json : {"1", "0", "\"true\"", "null"}) {
        const Json v = Json::parse(json);
        EXPECT_FALSE(boolean(&v)) << json;
    }
    const Json t = true;
    EXPECT_EQ(boolean(&t), true);
}

// Offsets and lengths count characters as a reader sees them, not UTF-16 units, so a window can't
// split an emoji. get_clip's OCR offsets and the summary limit depend on this way of counting.
TEST(McpText, WindowsKeepWholeCharacters)
{
    // A family emoji is one character made of seven code points.
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    // Two regional indicator code points make one flag, so the text below has four characters:
    // family, a, flag, b.
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
    const QString text = family + QStringLiteral("a") + flag + QStringLiteral("b");
    EXPECT_EQ(characterCount(text), 4);
    EXPECT_EQ(characterWindow(text, 0, 1), family);
    EXPECT_EQ(characterWindow(text, 1, 2), QStringLiteral("a") + flag);
    // A length past the end is cut to what is left, and an offset equal to the count gives an
    // empty window instead of an error.
    EXPECT_EQ(characterWindow(text, 3, 10), QStringLiteral("b"));
    EXPECT_EQ(characterWindow(text, 4, 10), QString());
    // Halves round away from zero in both directions. 0.125 is exact in binary, so it is a true
    // half and not a rounding accident.
    EXPECT_EQ(hundredths(0.125), 0.13);
    EXPECT_EQ(hundredths(1.0049), 1.0);
    EXPECT_EQ(hundredths(-0.125), -0.13);
}

// Pins the tool list that clients see. The shape checks run over every tool, then the checks by
// index pin schema details that the tools' own argument handling must match.
TEST(McpCatalogue, ElevenToolsWithWellFormedSchemas)
{
    const Json& tools = toolsList();
    std::vector<std::string> names;
    for (const Json& t : tools)
        names.push_back(t["name"]);
    // The order counts: the checks further down pick tools by position, so tools[4] is
    // list_collections and tools[9] is add_to_collection. A tool put in the middle shifts them.
    EXPECT_EQ(names, (std::vector<std::string>{"search_clips", "get_clip", "get_clip_image", "get_clip_frames",
                                               "list_collections", "get_collection", "save_link", "save_image",
                                               "save_note", "add_to_collection", "set_tags"}));
    // The only schema keywords an argument may use. A new keyword in the catalogue has to be added
    // here too.
    const std::set<std::string> argumentMembers{"type", "description", "maxLength", "minimum", "maximum",
                                                "default", "maxItems", "items", "enum"};
    for (const Json& t : tools) {
        SCOPED_TRACE(t["name"].get<std::string>());
        EXPECT_EQ(t.size(), 3u);
        const Json& schema = t["inputSchema"];
        EXPECT_EQ(schema["type"], "object");
        for (const auto& [key, value] : schema.items())
            EXPECT_TRUE(key == "type" || key == "properties" || key == "required" || key == "anyOf") << key;
        for (const auto& [name, arg] : schema["properties"].items()) {
            for (const auto& [key, value] : arg.items())
                EXPECT_TRUE(argumentMembers.count(key)) << name << "." << key;
        }
        // A required name that isn't among the properties would ask clients for an argument the
        // schema doesn't describe.
        if (schema.contains("required"))
            for (const Json& r : schema["required"])
                EXPECT_TRUE(schema["properties"].contains(r.get<std::string>()));
    }
    // A tool without arguments still has an empty properties object, not a missing one.
    EXPECT_EQ(tools[4]["inputSchema"], Json::parse(R"({"type":"object","properties":{}})"));
    // save_image takes either image_data or url, so neither is marked required; the tool itself
    // answers when both are missing.
    EXPECT_FALSE(tools[7]["inputSchema"].contains("required"));
    EXPECT_EQ(tools[9]["inputSchema"]["anyOf"],
              Json::parse(R"([{"required":["collection_id"]},{"required":["collection"]}])"));
    // Some bounds are left out of the schema because the tool clamps the value: get_clip_image
    // turns a max_pixel of 10 into 64, and search_clips turns a limit of 1000 into 100.
    EXPECT_FALSE(tools[2]["inputSchema"]["properties"]["max_pixel"].contains("minimum"));
    EXPECT_EQ(tools[3]["inputSchema"]["properties"]["max_pixel"]["minimum"], 128);
    EXPECT_FALSE(tools[0]["inputSchema"]["properties"]["limit"].contains("maximum"));
    EXPECT_EQ(tools[5]["inputSchema"]["properties"]["limit"]["maximum"], 100);
    // Each call returns the same object, so references into the list stay usable between calls.
    EXPECT_EQ(&toolsList(), &tools);
}

// Builds records straight from stored objects, without a tool call. The clips and collections are
// chosen so that each optional field is seen both present and left out.
TEST_F(McpToolTest, ClipAndCollectionRecords)
{
    auto* board = newCollection("Board");
    auto* child = newCollection("Child", board);
    auto* smart = newCollection("Smart");
    smart->setSmartQuery(QStringLiteral(R"({"version":1,"text":"sea"})"));
    auto* broken = newCollection("Broken");
    broken->setSmartQuery(QStringLiteral("not json"));

    // This clip has every field in its weakest form: an empty title, an unknown kind, no creation
    // time and an empty source address.
    auto* plain = newClip("");
    plain->setAiTitle(QStringLiteral("AI"));
    plain->setKind(QStringLiteral("hologram"));
    plain->setCreatedAt(std::nullopt);
    plain->setSourceURL(QString());
    auto* rich = newClip("Rich");
    rich->setSourceURL(QStringLiteral("https://example.com/a"));
    // 3999 letters then emoji with joiners: the cut falls after one whole emoji.
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    rich->setSummary(QString(3999, QLatin1Char('s')) + family + family);
    auto* untitled = newClip("x");
    untitled->setTitle(std::nullopt);
    rich->addToCollection(child);
    save();

    // The AI title doesn't stand in for an empty title, and an unknown kind is reported as
    // "image". Fields without a value are left out of the record, not sent as null, but title is
    // present even when the clip has none.
    const Json a = clipRecord(*plain);
    EXPECT_EQ(a["title"], "");
    EXPECT_EQ(a["kind"], "image");
    EXPECT_FALSE(a.contains("createdAt"));
    EXPECT_FALSE(a.contains("sourceURL"));
    EXPECT_FALSE(a.contains("summary"));
    EXPECT_EQ(clipRecord(*untitled)["title"], "");
    // The id is written in upper case without braces, and the reference repeats exactly that text.
    // Both forms are accepted by get_clip.
    EXPECT_EQ(a["id"], plain->id()->toString(QUuid::WithoutBraces).toUpper().toStdString());
    EXPECT_EQ(a["reference"], "kovi://clip?id=" + a["id"].get<std::string>());

    const Json b = clipRecord(*rich);
    // The limit of 4000 counts whole characters: 3999 letters and one family. In UTF-16 units the
    // result is 4007 long, so a cut by units would have broken the emoji.
    EXPECT_EQ(QString::fromStdString(b["summary"]), QString(3999, QLatin1Char('s')) + family);
    EXPECT_EQ(b["createdAt"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(b["collections"], Json::parse(R"(["Child"])"));

    // collectionRecord doesn't word smart queries itself; it calls this function with the parsed
    // query. The prefix proves that the answer comes from here: "sea" becomes "about sea".
    const QuerySummary summary = [](const store::StoredSearchQuery& q) { return QStringLiteral("about ") + q.text; };
    const Json top = collectionRecord(*board, summary);
    EXPECT_EQ(top["path"], "Board");
    // clipCount covers the collection itself and totalClipCount adds its subcollections. The one
    // clip is filed in Child, so Board shows 0 and 1.
    EXPECT_EQ(top["clipCount"], 0);
    EXPECT_EQ(top["totalClipCount"], 1);
    EXPECT_FALSE(top.contains("parent"));
    EXPECT_FALSE(top.contains("smart"));
    EXPECT_EQ(top["reference"], store::DeepLink::collectionURL(*board)->toString(QUrl::FullyEncoded).toStdString());
    // The reference must lead back to the very same object, since clients hand it back as
    // collection_id.
    EXPECT_EQ(store::DeepLink::collection(QString::fromStdString(top["reference"]), ctx()), board);
    const Json sub = collectionRecord(*child, summary);
    EXPECT_EQ(sub["path"], "Board / Child");
    EXPECT_EQ(sub["parent"], "Board");
    EXPECT_EQ(sub["parent_id"], idOf(board));
    EXPECT_EQ(collectionRecord(*smart, summary)["query"], "about sea");
    EXPECT_EQ(collectionRecord(*smart, summary)["smart"], true);
    // A stored query that can't be parsed leaves out the query field; the record is still built.
    EXPECT_FALSE(collectionRecord(*broken, summary).contains("query"));
}

// A save must be refused before anything is stored, because an error after the save would leave a
// clip the client believes was never made.
TEST_F(McpToolTest, SaveToolsCheckTheirCollectionArgumentsFirst)
{
    // The two titles differ only in case and one is nested in the other. Names match without
    // regard to case at any depth, so "MOODBOARD" fits both and is refused as ambiguous.
    auto* main = newCollection("Moodboard");
    newCollection("moodboard", main);
    save();
    struct Case {
        Json arguments;
        std::string error;
    };
    // The name limit is 200 bytes, so 201 is the first length refused, and a number gets the same
    // answer. For collection_id, a wrong type and a reference that finds nothing share one answer
    // as well.
    const std::vector<Case> cases{
        {{{"body", "b"}, {"collection", "MOODBOARD"}},
         "Collection name is ambiguous. Use list_collections and provide collection_id."},
        {{{"body", "b"}, {"collection", 5}}, "Collection name must be text of at most 200 UTF-8 bytes"},
        {{{"body", "b"}, {"collection", std::string(201, 'c')}}, "Collection name must be text of at most 200 UTF-8 bytes"},
        {{{"body", "b"}, {"collection_id", 5}},
         "No collection with that reference on this device. Use list_collections to find it."},
        {{{"body", "b"}, {"collection_id", "kovi://collection?id=nothing"}},
         "No collection with that reference on this device. Use list_collections to find it."},
        // A valid id wins; the long name is refused by the tool itself.
        {{{"body", "b"}, {"collection_id", idOf(main)}, {"collection", std::string(250, 'c')}},
         "Collection name is too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        EXPECT_EQ(errorOf(call("save_note", c.arguments)), c.error);
    }
    // The two collections made above are in the library, so this check doesn't count collections;
    // it shows that no note was stored.
    EXPECT_TRUE(libraryIsEmpty(*controller));
}

TEST_F(McpToolTest, SearchClipsChecksArgumentsAndReportsScores)
{
    auto* board = newCollection("Board");
    auto* a = newClip("Sea");
    auto* b = newClip("Shore");
    a->addToCollection(board);
    save();
    search.hits = {{a->objectID(), 0.125}, {b->objectID(), 1.0049}};

    struct Case {
        Json arguments;
        std::string error;
    };
    // A query of white space or of the wrong type counts as missing. include_subcollections is
    // refused when it isn't a real boolean, while a bad limit falls back to the default.
    const std::vector<Case> cases{
        {Json::object(), "Missing query"},
        {{{"query", " \n\t "}}, "Missing query"},
        {{{"query", 5}}, "Missing query"},
        {{{"query", std::string(501, 'q')}}, "Query is too long (max 500 UTF-8 bytes)"},
        {{{"query", "sea"}, {"collection_id", "nope"}},
         "No collection with that reference on this device. Use list_collections to find it."},
        {{{"query", "sea"}, {"include_subcollections", "true"}}, "include_subcollections must be a boolean"},
        {{{"query", "sea"}, {"include_subcollections", 1}}, "include_subcollections must be a boolean"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        EXPECT_EQ(errorOf(call("search_clips", c.arguments)), c.error);
    }
    // Every refused call above must stop before the search runs.
    EXPECT_TRUE(search.calls.isEmpty());

    // The 500-byte limit is checked after trimming: this query is 503 bytes as sent and 500 once
    // the spaces and line break are gone. The limit is sent as text, so it becomes the default 20.
    const Json all = recordOf(call("search_clips", {{"query", "  " + std::string(500, 'q') + "\n"}, {"limit", "5"}}));
    EXPECT_EQ(search.calls.last().query, QString(500, QLatin1Char('q')));
    EXPECT_EQ(search.calls.last().limit, 20);
    EXPECT_EQ(all["count"], 2);
    // Scores go through the same rounding as hundredths: 0.125 is reported as 0.13 and 1.0049 as
    // 1.0.
    EXPECT_EQ(all["results"][0]["score"], 0.13);
    EXPECT_EQ(all["results"][1]["score"], 1.0);
    EXPECT_EQ(all["results"][1]["title"], "Shore");
    EXPECT_FALSE(all.contains("collection"));

    // Out-of-range limits are clamped to 1 and 100. 7.5 isn't whole and gives 20, while 7.0 counts
    // as 7.
    for (const auto& [limit, expected] : std::vector<std::pair<Json, int>>{{0, 1}, {1000, 100}, {7.5, 20}, {7.0, 7}}) {
        call("search_clips", {{"query", "sea"}, {"limit", limit}});
        EXPECT_EQ(search.calls.last().limit, expected) << limit.dump();
    }

    const Json scoped = recordOf(call("search_clips", {{"query", "sea"}, {"collection_id", idOf(board)},
                                                       {"include_subcollections", false}}));
    EXPECT_EQ(search.calls.last().collection, board->objectID());
    EXPECT_FALSE(search.calls.last().includeSubcollections);
    EXPECT_EQ(scoped["collection"]["title"], "Board");

    // A failed search must be told apart from one that found nothing, so it is an error and not an
    // empty result list.
    search.fail = true;
    EXPECT_EQ(errorOf(call("search_clips", {{"query", "sea"}})), "The search failed; try again");
}

// OCR text comes in windows of 4000 characters. A client starts without an offset and follows
// ocrNextOffset until it is absent, so 9000 characters take three calls, at 0, 4000 and 8000.
TEST_F(McpToolTest, GetClipReadsOcrInWindows)
{
    auto* clip = newClip("Scan");
    clip->setOcrText(QString(9000, QLatin1Char('o')));
    clip->setNote(QStringLiteral("my note"));
    clip->setAiTitle(QStringLiteral("AI title"));
    // The space after the first comma and the empty entry after the last one must not show up in
    // the palette.
    clip->setPaletteData(QStringLiteral("#112233, #445566,"));
    clip->setTaggedBy(QStringLiteral("vision"));
    auto* plain = newClip("Plain");
    save();
    const std::string id = "kovi://clip?id=" + idOf(clip);

    struct Case {
        Json offset; // null: absent
        std::string error;
        qsizetype length;
        std::optional<int> next;
    };
    // An offset equal to the length, 9000, is valid and gives an empty last window; 9001 is an
    // error. 9.3e18 is whole but just above the largest signed 64-bit integer, about 9.22e18, so
    // it must be refused and not converted.
    const std::vector<Case> cases{
        {nullptr, "", 4000, 4000},
        {8000, "", 1000, std::nullopt},
        {10.0, "", 4000, 4010},
        {9000, "", 0, std::nullopt},
        {9001, "ocr_offset is beyond the OCR text", 0, std::nullopt},
        {1.5, "ocr_offset must be a nonnegative integer", 0, std::nullopt},
        {-1, "ocr_offset must be a nonnegative integer", 0, std::nullopt},
        {true, "ocr_offset must be a nonnegative integer", 0, std::nullopt},
        {"10", "ocr_offset must be a nonnegative integer", 0, std::nullopt},
        {9.3e18, "ocr_offset must be a nonnegative integer", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset.dump());
        Json arguments{{"id", id}};
        if (!c.offset.is_null())
            arguments["ocr_offset"] = c.offset;
        const Json result = call("get_clip", arguments);
        EXPECT_EQ(errorOf(result), c.error);
        if (!c.error.empty())
            continue;
        const Json r = recordOf(result);
        // The size is in bytes, which equals the character count because the text is plain ASCII.
        EXPECT_EQ(r["ocrText"].get<std::string>().size(), size_t(c.length));
        EXPECT_EQ(r["ocrTotalCharacters"], 9000);
        EXPECT_EQ(r["ocrTextHasMore"], c.next.has_value());
        // The flag and the next offset must agree: a next offset is present exactly when more text
        // follows.
        EXPECT_EQ(r.contains("ocrNextOffset"), c.next.has_value());
        if (c.next)
            EXPECT_EQ(r["ocrNextOffset"], *c.next);
        EXPECT_EQ(r["note"], "my note");
        EXPECT_EQ(r["aiTitle"], "AI title");
        EXPECT_EQ(r["palette"], Json::parse(R"(["#112233","#445566"])"));
        EXPECT_EQ(r["taggedBy"], "vision");
    }

    // Asking for an offset in a clip without OCR text is an error, yet the same clip without an
    // offset is answered normally with ocrText left out.
    EXPECT_EQ(errorOf(call("get_clip", {{"id", idOf(plain)}, {"ocr_offset", 5}})), "This clip has no OCR text");
    const Json r = recordOf(call("get_clip", {{"id", idOf(plain)}}));
    EXPECT_FALSE(r.contains("ocrText"));
    EXPECT_EQ(r["palette"], Json::array());
    // A missing id, a number, an overlong text, a reference with an extra parameter and a
    // well-formed id that no clip has all get the same answer.
    for (const Json& bad : {Json(), Json(5), Json(std::string(129, 'a')), Json("kovi://clip?id=" + idOf(plain) + "&x=1"),
                            Json(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString())}) {
        Json arguments = Json::object();
        if (!bad.is_null())
            arguments["id"] = bad;
        EXPECT_EQ(errorOf(call("get_clip", arguments)), "No clip with that id") << bad.dump();
    }
}

// The tool returns one image block and no text. The clips cover each place an original can be: in
// the library folder, only on the sync target, or nowhere.
TEST_F(McpToolTest, GetClipImageAnswersADownscaledJpeg)
{
    QImage image(300, 150, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(root.file(QStringLiteral("pic.png"))));
    auto* clip = newClip("Pic");
    clip->setFileName(QStringLiteral("pic.png"));
    // The note names a picture that exists, so its refusal must come from the kind of clip and not
    // from a missing file.
    auto* note = newClip("Note", store::ClipKind::Note);
    note->setFileName(QStringLiteral("pic.png"));
    auto* evicted = newClip("Elsewhere");
    evicted->setFileName(QStringLiteral("elsewhere.png"));
    auto* missing = newClip("Gone");
    missing->setFileName(QStringLiteral("gone.png"));
    auto* unnamed = newClip("Unnamed");
    auto* escaping = newClip("Escape");
    // This name leads out of the library folder. The client gets the same answer as for a file
    // that isn't there.
    escaping->setFileName(QStringLiteral("../pic.png"));
    save();
    // Only the sync target holds the evicted clip's original; nothing holds the missing one's.
    QFile picture(root.file(QStringLiteral("pic.png")));
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    onTargetOnly(evicted, sync::OriginalSync::Role::image, QStringLiteral("elsewhere.png"), picture.readAll());

    // The size limits the longer side. Absent or 5000 leaves the 300 pixels as they are, since
    // images aren't enlarged, and 10 is raised to the smallest size, 64.
    for (const auto& [size, longest] : std::vector<std::pair<Json, int>>{{Json(), 300}, {10, 64}, {5000, 300}, {100, 100}}) {
        Json arguments{{"id", idOf(clip)}};
        if (!size.is_null())
            arguments["max_pixel"] = size;
        const Json result = call("get_clip_image", arguments);
        ASSERT_EQ(result["content"].size(), 1u) << result.dump();
        EXPECT_EQ(result["content"][0]["type"], "image");
        EXPECT_EQ(result["content"][0]["mimeType"], "image/jpeg");
        // Naming the format makes decoding fail if the bytes aren't JPEG, so the PNG original must
        // really have been converted.
        const QImage decoded = QImage::fromData(
            QByteArray::fromBase64(QByteArray::fromStdString(result["content"][0]["data"].get<std::string>())), "JPEG");
        EXPECT_EQ(std::max(decoded.width(), decoded.height()), longest) << size.dump();
    }
    EXPECT_EQ(errorOf(call("get_clip_image", {{"id", idOf(note)}})), "Notes have no image; use get_clip for the text");
    const Json fetched = call("get_clip_image", {{"id", idOf(evicted)}});
    ASSERT_EQ(fetched["content"].size(), 1u) << fetched.dump();
    EXPECT_EQ(fetched["content"][0]["type"], "image");
    // The fetched original is kept in the library folder, not just used for this answer.
    EXPECT_TRUE(QFileInfo::exists(root.file(QStringLiteral("elsewhere.png"))));
    for (store::Clip* c : {missing, unnamed, escaping})
        EXPECT_EQ(errorOf(call("get_clip_image", {{"id", idOf(c)}})), "Image file unavailable");
    EXPECT_EQ(errorOf(call("get_clip_image", {{"id", "nope"}})), "No clip with that id");
}
