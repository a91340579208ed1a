// The clip panel routes and the vocabulary over the server, on a real
// library in a temporary folder.
#include "ServerFixture.h"
#include "servers/ClipEdits.h"
#include "servers/ClipPanel.h"
#include "store/ClipModel.h"
#include "store/ClipOperations.h"
#include "store/CollectionOperations.h"
#include "store/TagOperations.h"

using namespace kovi;
using namespace kovi::test;

// The helpers change the library through the controller's main context, while requests go through
// a real socket. A test can thus compare the reply with the objects themselves.
class ClipPanelTest : public ServerTest {
protected:
    os::Context& ctx() { return controller->mainContext(); }
    // Inserts without saving, so a test decides when the clip is saved; the waiting test depends
    // on that.
    store::Clip* newClip(const QUuid& id)
    {
        auto* clip = ctx().insert<store::Clip>();
        clip->setId(id);
        clip->setCreatedAt(clock.now());
        clip->setKind(store::ClipKind::Image);
        return clip;
    }
    store::ClipCollection* collection(const QString& title, store::ClipCollection* parent = nullptr)
    {
        auto made = store::findOrCreateCollection(title, parent, ctx());
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(made.ok());
        return made.value();
    }
    nlohmann::json post(const QByteArray& path, const nlohmann::json& body, QByteArray* status = nullptr)
    {
        auto socket = open(request("POST", path, paired() + kJson, QByteArray::fromStdString(body.dump())));
        const Reply reply = finish(*socket);
        if (status)
            *status = reply.status();
        // Parsing without exceptions: a reply that is no JSON becomes a discarded value and fails
        // the comparison instead of throwing.
        return nlohmann::json::parse(reply.body().toStdString(), nullptr, false);
    }
    // A collection with a null title, which the panel's list has to leave out.
    store::ClipCollection* untitled()
    {
        auto* c = ctx().insert<store::ClipCollection>();
        c->setTitle(QString());
        return c;
    }
    // Ids travel without the braces that QUuid writes by default.
    static std::string text(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toStdString(); }
};

TEST_F(ClipPanelTest, StateListsTagsCollectionsNoteAndAnalysis)
{
    const QUuid id = QUuid::createUuid();
    auto* clip = newClip(id);
    clip->setNote(QStringLiteral("hi"));
    ASSERT_TRUE(store::addTags({"poster", "red", "Blue"}, clip, ctx(), false).ok());
    // Oldest first: poster, red, Blue.
    const QStringList order{"poster", "red", "Blue"};
    // The tags were added in one call, so they are set 0, 1 and 2 seconds apart to give the reply
    // one possible order.
    for (store::Tag* tag : clip->tags())
        tag->setCreatedAt(clock.now().addSecs(order.indexOf(*tag->title())));
    auto* trips = collection("Trips");
    ASSERT_TRUE(store::addClip(clip, {collection("beta"), collection("Alpha", trips), untitled()}, ctx()).ok());
    const auto state = post("/clip/state", {{"clipID", text(id)}});
    // "red" is on the clip but not in the expected tags. Collections come by title rather than in
    // the order added, the untitled one is missing, and "parent" appears only where there is one.
    EXPECT_EQ(state, nlohmann::json::parse(R"({"ok":true,"tags":["poster","Blue"],"note":"hi","analyzed":false,
        "collections":[{"title":"Alpha","parent":"Trips"},{"title":"beta"}]})"));
}

TEST_F(ClipPanelTest, UpdateAppliesTheEditThenAnswersTheState)
{
    const QUuid id = QUuid::createUuid();
    auto* clip = newClip(id);
    clip->setNote(QStringLiteral("old"));
    // Two collections differ only in case and parent: "travel" at the top and "Travel" under
    // "Work".
    auto* nested = collection("Travel", collection("Work"));
    ASSERT_TRUE(store::addClip(clip, {collection("travel"), nested}, ctx()).ok());
    ASSERT_TRUE(store::addTags({"Drop"}, clip, ctx(), false).ok());

    // Naming "Travel" without a parent removes the top-level one, whatever its case, and leaves
    // the one under "Work". " Poster " is trimmed, the blank tag is dropped, "DROP" removes
    // "Drop", and "Ideas" is made together with its parent "Home".
    const auto state = post("/clip/update", {{"clipID", text(id)},
                                             {"addTags", {" Poster ", "   "}},
                                             {"removeTags", {"DROP"}},
                                             {"removeCollections", {{{"title", "Travel"}}}},
                                             {"addCollections", {{{"title", "Ideas"}, {"parent", "Home"}}}},
                                             {"note", "   "}});
    EXPECT_EQ(state["tags"], nlohmann::json::parse(R"(["Poster"])"));
    EXPECT_EQ(state["note"], "");
    EXPECT_EQ(state["collections"], nlohmann::json::parse(R"([{"title":"Ideas","parent":"Home"},{"title":"Travel","parent":"Work"}])"));
    // A blank note is cleared in the store, not kept as spaces; the reply shows it as an empty
    // string.
    EXPECT_FALSE(clip->note());
    // The edit is already saved when the reply comes.
    EXPECT_FALSE(ctx().hasChanges());

    // Only a note that is all spaces is cleared; any other keeps its outer spaces.
    const auto kept = post("/clip/update", {{"clipID", text(id)}, {"note", " spaced "}});
    EXPECT_EQ(kept["note"], " spaced ");
}

TEST_F(ClipPanelTest, RemovingFromASmartCollectionExcludesTheClip)
{
    const QUuid id = QUuid::createUuid();
    auto* clip = newClip(id);
    auto* smart = collection("Smart");
    // The query is what makes this collection a smart one.
    smart->setSmartQuery(QStringLiteral(R"({"version":1,"text":"x"})"));
    ASSERT_TRUE(store::addClip(clip, {smart}, ctx()).ok());
    post("/clip/update", {{"clipID", text(id)}, {"removeCollections", {{{"title", "smart"}}}}});
    EXPECT_FALSE(smart->contains(clip));
    // Besides losing its membership, the clip is noted as excluded.
    EXPECT_TRUE(smart->excludes(clip));
}

TEST_F(ClipPanelTest, BadIdsAndBadEdits)
{
    nlohmann::json tags51 = nlohmann::json::array();
    for (int i = 0; i < 51; ++i)
        tags51.push_back("t" + std::to_string(i));
    nlohmann::json tags50 = nlohmann::json::array();
    for (int i = 0; i < 50; ++i)
        tags50.push_back(std::string(199, 'a') + char('A' + i % 26));
    // A well-formed id that no clip has. The "bad edit" rows show that the edit is judged before
    // the clip is looked for, as that look would go on waiting.
    const std::string id = text(QUuid::createUuid());
    struct Case {
        nlohmann::json body;
        QByteArray status;
        const char* message;
    };
    // A collection has to be an object with a title that isn't blank; a bare string isn't enough.
    // A null note is refused too, so clearing one takes a blank string.
    const QList<Case> cases = {
        {{{"clipID", "nope"}}, "400 Bad Request", "bad clip id"},
        {{{"clipID", 5}}, "400 Bad Request", "bad clip id"},
        {{{"clipID", id}, {"addTags", tags51}}, "400 Bad Request", "bad edit"},
        {{{"clipID", id}, {"addTags", {std::string(201, 'a')}}}, "400 Bad Request", "bad edit"},
        {{{"clipID", id}, {"addCollections", {"Travel"}}}, "400 Bad Request", "bad edit"},
        {{{"clipID", id}, {"addCollections", {{{"title", "  "}}}}}, "400 Bad Request", "bad edit"},
        {{{"clipID", id}, {"note", nullptr}}, "400 Bad Request", "bad edit"},
    };
    for (const Case& c : cases) {
        QByteArray status;
        const auto reply = post("/clip/update", c.body, &status);
        EXPECT_EQ(status, c.status) << c.body.dump();
        EXPECT_EQ(reply["message"], c.message) << c.body.dump();
    }
    EXPECT_TRUE(servers::ClipEdit::fromJson({{"addTags", tags50}}).has_value());
}

TEST_F(ClipPanelTest, WaitsForAClipSavedLaterAndGivesUpAfterTwentySeconds)
{
    const QUuid later = QUuid::createUuid();
    // Taken before the request, so that a higher count means this request has scheduled its next
    // look. The lambda reads the variable by reference and works again once it is set anew below.
    int polls = clock.scheduledCount(servers::ClipPanel::kPollMs);
    const auto firstLookDone = [&] { return clock.scheduledCount(servers::ClipPanel::kPollMs) > polls; };
    auto waiting = open(request("POST", "/clip/state", paired() + kJson,
                                QByteArray::fromStdString(nlohmann::json{{"clipID", text(later)}}.dump())));
    // The first look found nothing and the next one is due.
    ASSERT_TRUE(spinUntil(firstLookDone));
    // The clock may move only after the first look. Five seconds pass without a clip, then the
    // clip is saved and a look within the next 300 ms finds it.
    clock.advance(5'000);
    newClip(later);
    ASSERT_TRUE(ctx().save().ok());
    clock.advance(300);
    EXPECT_EQ(finish(*waiting).status(), "200 OK");

    polls = clock.scheduledCount(servers::ClipPanel::kPollMs);
    auto never = open(request("POST", "/clip/state", paired() + kJson,
                              QByteArray::fromStdString(nlohmann::json{{"clipID", text(QUuid::createUuid())}}.dump())));
    ASSERT_TRUE(spinUntil(firstLookDone));
    // At 19.7 s the connection is still open; 600 ms more make 20.3 s, past the limit, and the
    // answer is 404.
    clock.advance(19'700);
    EXPECT_EQ(never->state(), QAbstractSocket::ConnectedState);
    clock.advance(600);
    const Reply missing = finish(*never);
    EXPECT_EQ(missing.status(), "404 Not Found");
    EXPECT_EQ(missing.body(), R"({"ok":false,"message":"not_found"})");
}

TEST_F(ClipPanelTest, VocabularyRanksTagsAndListsCollections)
{
    auto* a = newClip(QUuid::createUuid());
    auto* b = newClip(QUuid::createUuid());
    ASSERT_TRUE(store::addTags({"Red", "zebra", "apple"}, a, ctx(), false).ok());
    ASSERT_TRUE(store::addTags({"zebra"}, b, ctx(), false).ok());
    // Inserted directly to get a second tag that differs from "Red" only in case and is on no
    // clip. The reply lists the two as one.
    auto* red = ctx().insert<store::Tag>();
    red->setTitle(QStringLiteral("red"));
    auto* smart = collection("Smart");
    smart->setSmartQuery(QStringLiteral(R"({"version":1})"));
    collection("Child", collection("Parent"));
    // Has no title and must not appear in the reply.
    ctx().insert<store::ClipCollection>()->setTitle(QString());
    ASSERT_TRUE(ctx().save().ok());
    auto socket = open(request("GET", "/library/vocabulary", paired()));
    const auto vocabulary = nlohmann::json::parse(finish(*socket).body().toStdString());
    // "zebra" is on two clips and leads. "apple" and "Red" are on one each and follow by name
    // without regard to case; plain byte order would put "Red" first.
    EXPECT_EQ(vocabulary["tags"], nlohmann::json::parse(R"(["zebra","apple","Red"])"));
    // Collections keep the order in which they were made, "Parent" before "Child", as the inner
    // call runs first.
    EXPECT_EQ(vocabulary["collections"], nlohmann::json::parse(
        R"([{"title":"Smart","smart":true},{"title":"Parent"},{"title":"Child","parent":"Parent"}])"));
}
