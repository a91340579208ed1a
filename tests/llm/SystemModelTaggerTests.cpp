// The system-model tagger against a fake OpenAI-compatible server on loopback.
#include "FakeHttpServer.h"
#include "analysis/llm/SystemModelTagger.h"
#include "support/TempRoot.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <future>
#include <mutex>
#include <thread>

using namespace kovi::analysis;
using kovi::testing::FakeHttpServer;
using kovi::testing::FakeRequest;
using kovi::testing::FakeResponse;

namespace {

// The model's JSON travels as a string inside the chunk's own JSON, so the client has to decode
// twice. The whole answer fits in one chunk, which therefore carries the finish reason too.
QByteArray contentChunk(const QByteArray& json)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("choices"),
                                      QJsonArray{QJsonObject{{QStringLiteral("delta"),
                                                              QJsonObject{{QStringLiteral("content"),
                                                                           QString::fromUtf8(json)}}},
                                                             {QStringLiteral("finish_reason"), QStringLiteral("stop")}}}}})
        .toJson(QJsonDocument::Compact);
}

// "UI" and "#Login" are deliberately not in normal form, so the expected "ui" and "login" show
// that tags are cleaned on this path as well.
const QByteArray kGoodReply = R"({"title":"Login Form","summary":"A sign-in screen.","tags":["UI","#Login","form"]})";

// Tests queue answers with reply() and fail(), the server's thread hands them out through
// answer(), and the recorded request bodies are checked afterwards. The members are public because
// the case functions of one test reach them through a reference to this class.
class SystemModelTaggerTest : public ::testing::Test {
public:
    void SetUp() override
    {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        imagePath = root.file(QStringLiteral("shot.png"));
        ASSERT_TRUE(picture.save(imagePath));
        // Without a port argument the server picks a free one, so tests running side by side don't
        // collide. tagger() builds its address from the result.
        port = server.start([this](const FakeRequest& request) { return answer(request); });
        ASSERT_GT(port, 0);
    }

    FakeResponse answer(const FakeRequest& request)
    {
        // Runs on the server's thread. reply() and fail() don't take this mutex, so they have to
        // be called before the request they are meant for is started.
        std::lock_guard lock(mutex);
        FakeResponse response;
        if (request.path == "/v1/models") {
            response.body = R"({"object":"list","data":[{"id":"gemma3:4b"},{"id":"llama3"}]})";
        } else if (request.path == "/api/show") {
            // The vision flag decides here whether the model claims to see images, which leads the
            // tagger to its image or its text path.
            response.body = vision ? R"({"capabilities":["completion","vision"]})" : R"({"capabilities":["completion"]})";
        } else if (request.path == "/v1/chat/completions") {
            // Recorded before an answer is chosen, so the count includes requests for which
            // nothing was queued. Those get the default response: status 200 with an empty body.
            completions.append(QJsonDocument::fromJson(request.body).object());
            const FakeResponse scripted = replies.empty() ? FakeResponse{} : replies.front();
            if (!replies.empty())
                replies.erase(replies.begin());
            return scripted;
        } else {
            response.status = 404;
        }
        return response;
    }

    void reply(const QByteArray& json)
    {
        FakeResponse response;
        response.events = {contentChunk(json), "[DONE]"};
        replies.push_back(response);
    }
    void fail(int status)
    {
        FakeResponse response;
        response.status = status;
        response.body = "{}";
        replies.push_back(response);
    }

    SystemModelTagger tagger(const QString& model = QStringLiteral("gemma3:4b"))
    {
        const QUrl base(QStringLiteral("http://127.0.0.1:%1/v1").arg(port));
        // The settings come from a function that holds its own copies of the address and the
        // model, so it doesn't depend on the locals of this method.
        return SystemModelTagger([base, model] { return SystemModelSettings{base, model}; });
    }

    TaggingEvidence evidence() const
    {
        return TaggingEvidence{imagePath, QStringLiteral("tab title"), QStringLiteral("Sign in"),
                               {QStringLiteral("screen")}, {}};
    }

    static bool hasImage(const QJsonObject& body)
    {
        // Looks at the last message, whose content must be a list of two parts with the image
        // second. Content that is a plain string becomes an empty array and gives false.
        const QJsonArray messages = body.value(QLatin1String("messages")).toArray();
        const QJsonArray content = messages.last().toObject().value(QLatin1String("content")).toArray();
        return content.size() == 2 && content.at(1).toObject().value(QLatin1String("type")).toString() == QLatin1String("image_url");
    }
    static QString systemText(const QJsonObject& body)
    {
        // Expects the system message to come first and its content to be a plain string; anything
        // else gives an empty text.
        return body.value(QLatin1String("messages")).toArray().first().toObject().value(QLatin1String("content")).toString();
    }

    kovi::test::TempRoot root;
    QString imagePath;
    FakeHttpServer server;
    int port = 0;
    std::mutex mutex;
    bool vision = false;
    std::vector<FakeResponse> replies;
    QList<QJsonObject> completions;
};

} // namespace

TEST_F(SystemModelTaggerTest, AvailableOnlyWhenTheServerListsTheModel)
{
    EXPECT_TRUE(tagger().isAvailable());
    EXPECT_TRUE(tagger(QStringLiteral("llama3")).isAvailable());
    EXPECT_FALSE(tagger(QStringLiteral("mistral")).isAvailable());
    // An empty model name is not available either, even though the server answers and lists
    // models.
    EXPECT_FALSE(tagger(QString()).isAvailable());
    // A listed model name is not enough when the address is not the loopback one: the tagger is
    // unavailable and gives no insights.
    const SystemModelTagger remote([] { return SystemModelSettings{QUrl(QStringLiteral("http://10.1.1.1:11434/v1")), QStringLiteral("gemma3:4b")}; });
    EXPECT_FALSE(remote.isAvailable());
    EXPECT_FALSE(remote.clipInsights(evidence()));
}

TEST_F(SystemModelTaggerTest, TextPathWhenTheModelCannotSee)
{
    reply(kGoodReply);
    const auto answer = tagger().clipInsights(evidence());
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->sawImage);
    EXPECT_EQ(answer->insights.title, QStringLiteral("Login Form"));
    EXPECT_EQ(answer->insights.tags, (QStringList{QStringLiteral("ui"), QStringLiteral("login"), QStringLiteral("form")}));
    ASSERT_EQ(completions.size(), 1);
    // The evidence includes an image path here as well, so it is the missing capability that keeps
    // the picture out of the request.
    EXPECT_FALSE(hasImage(completions[0]));
    EXPECT_TRUE(systemText(completions[0]).startsWith(QStringLiteral("You label visual inspiration (screenshots, photos, UI, art) for a personal library. Tags")));
    EXPECT_EQ(completions[0].value(QLatin1String("max_tokens")).toInt(), 400);
    EXPECT_EQ(completions[0].value(QLatin1String("response_format")).toObject().value(QLatin1String("type")).toString(), QStringLiteral("json_schema"));
}

TEST_F(SystemModelTaggerTest, ImagePathWhenTheModelCanSee)
{
    vision = true;
    reply(kGoodReply);
    const auto answer = tagger().clipInsights(evidence());
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->sawImage);
    ASSERT_EQ(completions.size(), 1);
    EXPECT_TRUE(hasImage(completions[0]));
    EXPECT_DOUBLE_EQ(completions[0].value(QLatin1String("temperature")).toDouble(-1), 0.0);
}

TEST_F(SystemModelTaggerTest, VisionFailureRetriesOnceWithText)
{
    const struct {
        const char* name;
        std::function<void(SystemModelTaggerTest&)> firstAnswer;
    } cases[] = {
        {"server error", [](SystemModelTaggerTest& t) { t.fail(500); }},
        {"schema ignored", [](SystemModelTaggerTest& t) { t.reply(R"({"title":"X","summary":"Y","tags":"one"})"); }},
    };
    for (const auto& c : cases) {
        // The cases share one fixture, so the requests of the previous case must go before the
        // count of 2 is checked. Both queued answers are used up in each round.
        completions.clear();
        vision = true;
        c.firstAnswer(*this);
        reply(kGoodReply);
        const auto answer = tagger().clipInsights(evidence());
        ASSERT_TRUE(answer) << c.name;
        EXPECT_FALSE(answer->sawImage) << c.name;
        ASSERT_EQ(completions.size(), 2) << c.name;
        // The order matters: the picture goes out first, and only the retry leaves it out.
        EXPECT_TRUE(hasImage(completions[0])) << c.name;
        EXPECT_FALSE(hasImage(completions[1])) << c.name;
    }
}

TEST_F(SystemModelTaggerTest, CancelledRequestIsNotRetried)
{
    vision = true;
    FakeResponse hanging;
    hanging.events = {};
    // No events and no end: the server keeps the connection open, so the call can't finish through
    // an answer, and cancelling is what should end it.
    hanging.after = FakeResponse::After::hang;
    replies.push_back(hanging);
    std::atomic<bool> cancelled{false};
    // Runs on another thread because the call blocks. The flag is passed by address and must
    // outlive the call, which the get() below makes sure of.
    auto running = std::async(std::launch::async, [&] { return tagger().clipInsights(evidence(), &cancelled); });
    // Waits until the server has recorded the request, so that the cancelling meets a request
    // under way and not one still to be sent. The inner block frees the mutex before each new
    // round, or answer() could not get in to record it.
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (!completions.isEmpty())
                break;
        }
        std::this_thread::yield();
    }
    cancelled = true;
    // get() waits for the call to return, so the count below is final. A count of 1 shows that
    // cancelling is not treated like a vision failure, which would send a second request with
    // text.
    EXPECT_FALSE(running.get());
    std::lock_guard lock(mutex);
    EXPECT_EQ(completions.size(), 1);
}

TEST_F(SystemModelTaggerTest, TextFailureGivesNothing)
{
    // The model can't see here, so the text request is the first and the last attempt, and its
    // failure leaves no result.
    fail(500);
    EXPECT_FALSE(tagger().clipInsights(evidence()));
}

TEST_F(SystemModelTaggerTest, NotesNeedFourWords)
{
    // Three words are refused before anything is sent, as the empty request list shows. The note
    // below has exactly four and passes, and its empty title does no harm.
    EXPECT_FALSE(tagger().noteInsights(QStringLiteral("three little words")));
    EXPECT_TRUE(completions.isEmpty());
    reply(R"({"title":"","summary":"Plans for the garden.","tags":["garden","plans"]})");
    const auto insights = tagger().noteInsights(QStringLiteral("  plans for the garden  "));
    ASSERT_TRUE(insights);
    EXPECT_EQ(insights->summary, QStringLiteral("Plans for the garden."));
    ASSERT_EQ(completions.size(), 1);
    EXPECT_TRUE(systemText(completions[0]).startsWith(QStringLiteral("You label notes in a personal visual-inspiration library.")));
}

TEST_F(SystemModelTaggerTest, RespondTextTrimsTheField)
{
    // The third argument of respondText names the field to read from the reply, here "prompt".
    // Blanks and the newline around its value are removed.
    reply(R"({"prompt":"  neon poster, bold type \n"})");
    EXPECT_EQ(tagger().respondText(QStringLiteral("p"), QStringLiteral("i"), QStringLiteral("prompt"), QStringLiteral("d")),
              QStringLiteral("neon poster, bold type"));
    // A field with nothing but blanks is empty after trimming and counts as no answer, not as an
    // empty text.
    reply(R"({"prompt":"   "})");
    EXPECT_FALSE(tagger().respondText(QStringLiteral("p"), QStringLiteral("i"), QStringLiteral("prompt"), QStringLiteral("d")));
}
