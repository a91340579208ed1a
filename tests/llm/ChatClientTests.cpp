// The loopback chat client: streaming, bounds, cancellation and the event parser.
#include "FakeHttpServer.h"
#include "analysis/llm/ChatClient.h"
#include "analysis/llm/ServerSentEvents.h"

#include <QJsonArray>
#include <gtest/gtest.h>
#include <future>

using namespace kovi::analysis;
using kovi::testing::FakeHttpServer;
using kovi::testing::FakeRequest;
using kovi::testing::FakeResponse;

namespace {

// Builds the JSON of one streamed chunk; "Hel" gives {"choices":[{"delta":{"content":"Hel"}}]}.
// The compact form matters because the fake server puts each event behind a single "data: "
// prefix, and indented JSON would spread over several lines.
QByteArray delta(const char* text)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("choices"),
                                      QJsonArray{QJsonObject{{QStringLiteral("delta"),
                                                              QJsonObject{{QStringLiteral("content"),
                                                                           QString::fromUtf8(text)}}}}}}})
        .toJson(QJsonDocument::Compact);
}

QUrl baseUrl(int port) { return QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(port)); }

} // namespace

TEST(ServerSentEvents, SplitsEventsAcrossPieces)
{
    ServerSentEvents events;
    // This piece stops in the middle of a line, so there is nothing to return yet.
    EXPECT_TRUE(events.feed("data: {\"a\"").isEmpty());
    // The blank CRLF line completes the first event. The comment line has no data, so the blank
    // line after it yields no event, and the two data lines stay pending because no blank line has
    // followed them.
    EXPECT_EQ(events.feed(":1}\r\n\r\n: comment\n\ndata: x\ndata: y\n"), QList<QByteArray>{"{\"a\":1}"});
    // The leading newline closes the pending event, whose two data lines are joined by a newline.
    // The new event has no space after "data:" and no line end, so it waits.
    EXPECT_EQ(events.feed("\nevent: ping\ndata:[DONE]"), QList<QByteArray>{"x\ny"});
    // finish() hands out an event whose last line was never ended and which no blank line
    // followed.
    EXPECT_EQ(events.finish(), QList<QByteArray>{"[DONE]"});
}

TEST(ChatClient, StreamsTextAndTimingsWithBearerKey)
{
    FakeHttpServer server;
    QByteArray seenAuthorization;
    QJsonObject seenBody;
    // The handler runs on the server's thread. It stores what it saw before any response byte is
    // sent, so the values are in place once streamChat() has the whole reply.
    const int port = server.start([&](const FakeRequest& request) {
        seenAuthorization = request.headers.value("authorization");
        seenBody = QJsonDocument::fromJson(request.body).object();
        FakeResponse response;
        // Two text chunks come first, then a chunk with an empty delta that carries the timings,
        // then the end marker. The empty delta must not show up as a third piece.
        response.events = {delta("Hel"), delta("lo"),
                           R"({"choices":[{"delta":{},"finish_reason":"stop"}],"timings":{"prompt_n":10,"predicted_n":4,"prompt_ms":100,"predicted_ms":200}})",
                           "[DONE]"};
        return response;
    });
    ASSERT_GT(port, 0);
    QStringList pieces;
    const auto reply = ChatClient(baseUrl(port), QStringLiteral("secret")).streamChat(
        QJsonObject{{QStringLiteral("max_tokens"), 5}}, nullptr, [&](const QString& piece) { pieces << piece; });
    ASSERT_TRUE(reply.ok()) << reply.error().description().toStdString();
    EXPECT_EQ(reply.value().text, QStringLiteral("Hello"));
    EXPECT_EQ(pieces, (QStringList{QStringLiteral("Hel"), QStringLiteral("lo")}));
    ASSERT_TRUE(reply.value().timings);
    EXPECT_EQ(reply.value().timings->predictedTokens, 4);
    EXPECT_EQ(seenAuthorization, "Bearer secret");
    // The caller passed only max_tokens, so the client itself must have added stream and
    // stream_options to the body.
    EXPECT_TRUE(seenBody.value(QLatin1String("stream")).toBool());
    EXPECT_TRUE(seenBody.value(QLatin1String("stream_options")).toObject().value(QLatin1String("include_usage")).toBool());
}

TEST(ChatClient, FailuresAreReportedByKind)
{
    struct Case {
        const char* name;
        FakeResponse response;
        ChatClientOptions options;
        ChatError expected;
    };
    FakeResponse refused;
    refused.status = 500;
    refused.body = "{}";
    FakeResponse brokenOff;
    // One valid chunk, then the connection closes without "[DONE]". Text that has already arrived
    // does not make the reply a success.
    brokenOff.events = {delta("partial")};
    FakeResponse huge;
    // 4096 characters of text against the limit of 1024 bytes set below.
    huge.events = {delta(QByteArray(4096, 'x').constData())};
    FakeResponse garbage;
    // The end marker is present, so the unparsable event is what has to cause the failure.
    garbage.events = {"not json", "[DONE]"};
    ChatClientOptions small;
    small.maxReplyBytes = 1024;
    const Case cases[] = {
        {"status", refused, {}, ChatError::HttpStatus},
        {"broken off", brokenOff, {}, ChatError::BadReply},
        {"too large", huge, small, ChatError::TooLarge},
        {"garbage", garbage, {}, ChatError::BadReply},
    };
    for (const Case& c : cases) {
        FakeHttpServer server;
        const int port = server.start([&](const FakeRequest&) { return c.response; });
        const auto reply = ChatClient(baseUrl(port), {}, c.options).streamChat({}, nullptr);
        ASSERT_FALSE(reply.ok()) << c.name;
        EXPECT_TRUE(isChatError(reply.error(), c.expected)) << c.name << ": " << reply.error().description().toStdString();
    }
}

TEST(ChatClient, CancelEndsAHangingStream)
{
    FakeHttpServer server;
    // Sends one piece and then keeps the connection open, so the stream does not end from the
    // server's side while the client waits.
    const int port = server.start([](const FakeRequest&) {
        FakeResponse response;
        response.events = {delta("first")};
        response.after = FakeResponse::After::hang;
        return response;
    });
    std::atomic<bool> cancelled{false};
    std::promise<void> firstPiece;
    bool signalled = false;
    // streamChat() blocks, so it runs on its own thread while this one sets the flag. The future
    // is declared after the variables the lambda captures, and its destructor waits for the task,
    // so they outlive it.
    auto running = std::async(std::launch::async, [&] {
        return ChatClient(baseUrl(port)).streamChat({}, &cancelled, [&](const QString&) {
            // A promise can be set only once and throws the second time; the exchange lets just
            // the first piece through.
            if (!std::exchange(signalled, true))
                firstPiece.set_value();
        });
    });
    // Waiting for the first piece makes sure the cancel hits a stream that is already open, not a
    // request still to be sent.
    firstPiece.get_future().wait();
    cancelled = true;
    const auto reply = running.get();
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(isChatError(reply.error(), ChatError::Cancelled));
}

TEST(ChatClient, RefusesAddressesOffThisMachine)
{
    const struct {
        const char* url;
        bool loopback;
    } cases[] = {
        {"http://127.0.0.1:11434/v1", true}, {"http://localhost:8080/v1", true}, {"http://[::1]:1/v1", true},
        {"http://127.4.5.6:1/v1", true},     {"http://192.168.1.2:11434/v1", false},
        {"https://127.0.0.1/v1", false},     {"http://user:pw@127.0.0.1/v1", false},
        {"http://example.com/v1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChatClient::isLoopback(QUrl(QString::fromUtf8(c.url))), c.loopback) << c.url;
    const auto reply = ChatClient(QUrl(QStringLiteral("http://10.0.0.1:11434/v1"))).getJson(QStringLiteral("/v1/models"));
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(isChatError(reply.error(), ChatError::NotLoopback));
}
