// save_note, save_link, save_image, add_to_collection and set_tags.
#include "McpFixture.h"

#include "store/TagOperations.h"

#include <QBuffer>
#include <QDir>
#include <QImage>

using namespace kovi;
using namespace kovi::test;

namespace {

// A small but real PNG: save_image checks that the data is an image, so arbitrary bytes would be
// refused.
QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Lists the picture files save_image writes, by the "-web" mark in their names, so the tests can
// tell whether a refused or failed save left one behind.
QStringList webFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*-web.*")}, QDir::Files);
}

} // namespace

// Follows a note from the argument checks through trimming, filing and analysis.
TEST_F(McpToolTest, SaveNoteSavesOnceAndFiles)
{
    struct Case {
        Json arguments;
        std::string error;
    };
    // Each long text is one byte over its limit: 100000 for the body and 500 for the title. White
    // space and a number count as no body at all.
    const std::vector<Case> refused{
        {Json::object(), "Missing note body"},
        {{{"body", " \n "}}, "Missing note body"},
        {{{"body", 7}}, "Missing note body"},
        {{{"body", std::string(100001, 'b')}}, "Note is too long"},
        {{{"body", "b"}, {"title", std::string(501, 't')}}, "Title is too long"},
    };
    for (const Case& c : refused)
        EXPECT_EQ(errorOf(call("save_note", c.arguments)), c.error) << c.arguments.dump();
    EXPECT_TRUE(libraryIsEmpty(*controller));

    // The title limit applies after trimming.
    const Json saved = recordOf(call("save_note", {{"body", "  - milk\n- eggs  "},
                                                   {"title", " " + std::string(500, 't') + " "},
                                                   {"collection", "  Groceries "}}));
    EXPECT_EQ(saved["saved"], true);
    EXPECT_EQ(saved["clip"]["kind"], "note");
    EXPECT_EQ(saved["clip"]["title"], std::string(500, 't'));
    EXPECT_EQ(saved["clip"]["collections"], Json::parse(R"(["Groceries"])"));
    store::Clip* note = store::fetchClip(QUuid::fromString(QString::fromStdString(saved["clip"]["id"])), ctx());
    ASSERT_TRUE(note);
    // Only the outer white space is trimmed; the line break between the list items stays.
    EXPECT_EQ(note->note(), QStringLiteral("- milk\n- eggs"));
    // Analysis is started through the event loop, so pending events must run before the list is
    // read. The list must then hold this note exactly once.
    drainEvents();
    EXPECT_EQ(analysedNotes, QList<os::ObjectID>{note->objectID()});

    // A blank name files nothing; the same name again finds the collection.
    const Json unfiled = recordOf(call("save_note", {{"body", "x"}, {"collection", "   "}}));
    EXPECT_EQ(unfiled["clip"]["collections"], Json::array());
    recordOf(call("save_note", {{"body", "y"}, {"collection", "groceries"}}));
    // "groceries" matched "Groceries" without regard to case. A second collection here would mean
    // the lookup had created a duplicate.
    EXPECT_EQ(ctx().fetch<store::ClipCollection>().value().size(), 1);
}

// save_link answers when the sink has finished with the page, so the test steers the sink's mode
// and a manual clock to cover success, failure and a save that comes too late.
TEST_F(McpToolTest, SaveLinkWaitsForThePipeline)
{
    auto* board = newCollection("Board");
    save();
    const std::string urlError = "Provide a valid http(s) URL no longer than 4096 UTF-8 bytes";
    // The last address is 20 + 4080 = 4100 bytes, just over the limit of 4096. The others fail on
    // type, scheme or form and share the same message.
    for (const Json& url : {Json(), Json(5), Json("ftp://example.com/"), Json("not a url"), Json("javascript:alert(1)"),
                            Json("https://example.com/" + std::string(4080, 'a'))})
        EXPECT_EQ(errorOf(call("save_link", {{"url", url}})), urlError) << url.dump();

    // The scheme is compared without regard to case, so "HTTPS" is accepted.
    const Json saved = recordOf(call("save_link", {{"url", "HTTPS://example.com/page"}, {"collection_id", idOf(board)}}));
    EXPECT_EQ(saved["clip"]["kind"], "link");
    EXPECT_EQ(saved["clip"]["collections"], Json::parse(R"(["Board"])"));

    // A failed pipeline ends the wait at once.
    sink->mode = SavingSink::Mode::fail;
    EXPECT_EQ(errorOf(call("save_link", {{"url", "https://example.com/a"}})),
              "Couldn't save the link (page unreachable or preview failed)");

    // Past the time limit the client is told; the late save is still filed.
    sink->mode = SavingSink::Mode::hold;
    // start returns while the answer is still pending, which call could not do here because the
    // sink holds the save until release.
    auto late = start("save_link", {{"url", "https://example.com/late"}, {"collection", "Later"}});
    // One millisecond before the limit there is still no answer; the next step reaches the limit
    // exactly and the error arrives.
    clock.advance(servers::McpTools::kLinkWaitMs - 1);
    EXPECT_FALSE(late->has_value());
    clock.advance(1);
    ASSERT_TRUE(late->has_value());
    EXPECT_EQ(errorOf(**late), "Couldn't save the link (page unreachable or preview failed)");
    sink->mode = SavingSink::Mode::save;
    // The held save finishes after the client already has its error. The tool must still remember
    // the collection name, or the clip would end up unfiled.
    sink->release();
    auto laterCollection = ctx().fetch<store::ClipCollection>(os::Predicate::equals(QStringLiteral("title"), QStringLiteral("Later")));
    ASSERT_EQ(laterCollection.value().size(), 1);
    EXPECT_EQ(laterCollection.value()[0]->clips().size(), 1);
}

// The sink reports a save, but the clip is gone before the answer is built. The tools must look
// the clip up again and cope with finding nothing.
TEST_F(McpToolTest, ASaveDeletedMeanwhileFindsNoClip)
{
    sink->deleteAfterSave = true;
    EXPECT_EQ(errorOf(call("save_link", {{"url", "https://example.com/x"}})), "No clip with that id");
    EXPECT_EQ(errorOf(call("save_image", {{"image_data", pngBytes().toBase64().toStdString()}})), "No clip with that id");
    EXPECT_TRUE(libraryIsEmpty(*controller));
}

TEST_F(McpToolTest, SaveImageFromDataOrAddress)
{
    const QByteArray png = pngBytes();
    const std::string dataUri = "data:image/png;base64," + png.toBase64().toStdString();
    struct Case {
        Json arguments;
        std::string error;
    };
    // The first four cases carry a good picture, so the error can only come from the overlong
    // field. A data prefix with nothing after it counts as bad data, but an empty image_data
    // counts as absent.
    const std::vector<Case> refused{
        {{{"image_data", dataUri}, {"ext", std::string(17, 'e')}}, "File extension is too long"},
        {{{"image_data", dataUri}, {"title", std::string(501, 't')}}, "Title is too long"},
        {{{"image_data", dataUri}, {"note", std::string(100001, 'n')}}, "Note is too long"},
        {{{"image_data", dataUri}, {"source_url", std::string(4097, 's')}}, "source_url is too long"},
        {{{"image_data", "data:image/png;base64,"}}, "The data isn't a supported image."},
        {{{"image_data", "aGVsbG8="}}, "The data isn't a supported image."},
        {Json::object(), "Provide image_data (base64) or url"},
        {{{"image_data", ""}}, "Provide image_data (base64) or url"},
        {{{"url", "https://example.com/none.png"}},
         "Couldn't download an image from that URL (unsafe host, too large, or not an image)"},
    };
    // The arguments are cut to 80 characters because some cases hold over 100000.
    for (const Case& c : refused)
        EXPECT_EQ(errorOf(call("save_image", c.arguments)), c.error) << c.arguments.dump().substr(0, 80);
    EXPECT_TRUE(libraryIsEmpty(*controller));
    // Refused calls must not leave a picture file in the library folder either.
    EXPECT_TRUE(webFiles(root.path()).isEmpty());

    // Line breaks inside the base64 text are skipped.
    std::string wrapped = png.toBase64().toStdString();
    wrapped.insert(10, "\n");
    // With both image_data and url given, the data wins and the address isn't downloaded.
    const Json saved = recordOf(call("save_image", {{"image_data", wrapped}, {"title", " Blue "}, {"note", " n "},
                                                    {"url", "https://ignored.example/x.png"}}));
    EXPECT_EQ(saved["clip"]["title"], "Blue");
    EXPECT_EQ(downloads.size(), 1); // only the refused address above
    // One image here also shows that none of the refused calls reached the sink.
    ASSERT_EQ(sink->images.size(), 1);
    EXPECT_EQ(sink->images[0].note, QStringLiteral("n"));
    EXPECT_TRUE(sink->images[0].fileName.endsWith(QStringLiteral("-web.png")));

    download = png;
    // Empty image_data falls through to the address, which also becomes the clip's source since no
    // source_url was given.
    const Json fetched = recordOf(call("save_image", {{"image_data", ""}, {"url", "https://example.com/pic.png"}}));
    EXPECT_EQ(fetched["clip"]["sourceURL"], "https://example.com/pic.png");
    EXPECT_EQ(downloads.size(), 2);

    // A failed save removes its file.
    sink->mode = SavingSink::Mode::fail;
    EXPECT_EQ(errorOf(call("save_image", {{"image_data", dataUri}})), "Couldn't save the image");
    // The two files belong to the two successful saves above; a third would be the failed save's
    // leftover.
    EXPECT_EQ(webFiles(root.path()).size(), 2);
}

// Filing an existing clip, unlike the save tools, needs a collection: a missing or blank name is
// an error.
TEST_F(McpToolTest, AddToCollectionByIdOrName)
{
    auto* main = newCollection("Mood");
    auto* smart = newCollection("Smart");
    smart->setSmartQuery(QStringLiteral(R"({"version":1,"text":"x"})"));
    auto* clip = newClip("Pic");
    // The clip starts out excluded from the smart collection, so that filing it there by hand has
    // something to undo.
    smart->addExcludedClip(clip);
    save();
    const std::string id = idOf(clip);
    EXPECT_EQ(errorOf(call("add_to_collection", {{"id", id}})), "Missing collection name");
    EXPECT_EQ(errorOf(call("add_to_collection", {{"id", id}, {"collection", " "}})), "Missing collection name");
    EXPECT_EQ(errorOf(call("add_to_collection", {{"id", "x"}, {"collection", "Mood"}})), "No clip with that id");

    Json r = recordOf(call("add_to_collection", {{"id", id}, {"collection", "MOOD"}}));
    EXPECT_EQ(r["clip"]["collections"], Json::parse(R"(["Mood"])"));
    EXPECT_FALSE(r.contains("saved"));
    // "MOOD" found the existing collection; a third one would mean the name was taken as new.
    EXPECT_EQ(ctx().fetch<store::ClipCollection>().value().size(), 2);
    // Again: nothing changes.
    recordOf(call("add_to_collection", {{"id", id}, {"collection", "mood"}}));
    EXPECT_EQ(main->clips().size(), 1);

    // The id wins over the name, so no collection called "Ignored" is made. Filing by hand also
    // lifts the earlier exclusion; otherwise the clip would be both added and shut out.
    r = recordOf(call("add_to_collection", {{"id", id}, {"collection_id", idOf(smart)}, {"collection", "Ignored"}}));
    EXPECT_TRUE(smart->contains(clip));
    EXPECT_FALSE(smart->excludes(clip));
    EXPECT_EQ(ctx().fetch<store::ClipCollection>().value().size(), 2);
}

// Starts from two tags, checks that refused calls leave them alone, then adds and replaces.
TEST_F(McpToolTest, SetTagsAddsOrReplaces)
{
    auto* clip = newClip("Pic");
    save();
    const std::string id = idOf(clip);
    ASSERT_TRUE(store::addTags({QStringLiteral("blue"), QStringLiteral("Poster")}, clip, ctx(), false).ok());

    struct Case {
        Json arguments;
        std::string error;
    };
    // All 51 entries are the same word, so the limit of 50 counts entries as sent, before
    // duplicates are merged.
    std::vector<std::string> many(51, "t");
    // Blank tags are dropped, and a list with nothing left counts as empty. One entry that isn't
    // text refuses the whole list, and a mode given as text must match exactly, so "Replace"
    // fails.
    const std::vector<Case> refused{
        {{{"id", "nope"}, {"tags", {"a"}}}, "No clip with that id"},
        {{{"id", id}}, "Provide at least one tag"},
        {{{"id", id}, {"tags", "a"}}, "Provide at least one tag"},
        {{{"id", id}, {"tags", Json::array()}}, "Provide at least one tag"},
        {{{"id", id}, {"tags", {" ", ""}}}, "Provide at least one tag"},
        {{{"id", id}, {"tags", many}}, "Provide at most 50 text tags"},
        {{{"id", id}, {"tags", {"a", 1}}}, "Provide at most 50 text tags"},
        {{{"id", id}, {"tags", {std::string(101, 'x')}}}, "Each tag must be at most 100 UTF-8 bytes"},
        {{{"id", id}, {"tags", {"a"}}, {"mode", "Replace"}}, "mode must be add or replace"},
    };
    for (const Case& c : refused)
        EXPECT_EQ(errorOf(call("set_tags", c.arguments)), c.error) << c.arguments.dump().substr(0, 80);
    // Tags made in the same second have no fixed order: compare them sorted.
    auto sorted = [](Json tags) {
        std::sort(tags.begin(), tags.end());
        return tags;
    };
    auto titles = [&] {
        QStringList t = clip->tagTitles();
        t.sort();
        return t;
    };
    // "Poster" comes first because upper case sorts before lower case here.
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Poster"), QStringLiteral("blue")}));

    // A 100-byte tag with spaces around it fits; "poster" joins the existing tag.
    Json r = recordOf(call("set_tags", {{"id", id}, {"tags", {" " + std::string(100, 'x') + " ", "poster"}}, {"mode", 5}}));
    EXPECT_EQ(sorted(r["clip"]["tags"]), Json::parse(R"(["Poster","blue",")" + std::string(100, 'x') + R"("])"));

    // Replacing removes "blue" and the long tag, which aren't in the list. "POSTER" matches the
    // tag already there, which keeps its spelling.
    r = recordOf(call("set_tags", {{"id", id}, {"tags", {"moody", "POSTER"}}, {"mode", "replace"}}));
    EXPECT_EQ(sorted(r["clip"]["tags"]), Json::parse(R"(["Poster","moody"])"));
    // Refreshes the clip before reading its tags, so the last check doesn't rest on the record the
    // tool returned.
    ctx().refresh(clip, false);
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Poster"), QStringLiteral("moody")}));
}
