// Pairing over "/pair" with a fake dialog: allow, deny, time-out, a second
// request while one waits, and the minute closed after a refusal.
#include "ServerFixture.h"

using namespace kovi;
using namespace kovi::test;
using Answer = servers::PairingPrompt::Answer;

namespace {
const QByteArray kBody = R"({"client":"FIREFOX"})";
}

class PairingTest : public ServerTest {
protected:
    std::unique_ptr<QTcpSocket> startPairing(const QByteArray& body = kBody, const QByteArray& origin = kExtensionOrigin)
    {
        const qsizetype asked = prompt.questions.size();
        auto socket = open(request("POST", "/pair", origin + kJson, body));
        EXPECT_TRUE(spinUntil([&] { return prompt.questions.size() > asked; }));
        return socket;
    }
};

TEST_F(PairingTest, AllowAnswersTheTokenAndKeepsItForTheNextBrowser)
{
    auto socket = startPairing();
    EXPECT_EQ(prompt.questions.last().message, "Allow Firefox to connect to Kovi?");
    EXPECT_TRUE(prompt.questions.last().informative.startsWith("The Kovi extension in Firefox"));
    EXPECT_EQ(raised, 1);
    prompt.answer(Answer::allow);
    const Reply reply = finish(*socket);
    EXPECT_EQ(reply.status(), "200 OK");
    const auto token = server->pairing().currentToken();
    ASSERT_TRUE(token);
    EXPECT_EQ(reply.body(), R"({"ok":true,"token":")" + token->toUtf8() + R"("})");
    EXPECT_EQ(server->pairing().lastClient(), "Firefox");
    drainGui();
    EXPECT_EQ(progress, 1);

    auto second = startPairing(R"({"client":"chrome"})");
    prompt.answer(Answer::allow);
    EXPECT_EQ(finish(*second).body(), reply.body());
    EXPECT_EQ(server->pairing().lastClient(), "Chrome");
}

TEST_F(PairingTest, UnknownClientsAndRequestsWithoutAnExtensionOriginGetTheGenericWarning)
{
    const QList<std::pair<QByteArray, QByteArray>> cases = {
        {R"({"client":"Google Chrome"})", kExtensionOrigin}, {R"({"client":" Chrome"})", kExtensionOrigin},
        {R"({"client":42})", kExtensionOrigin},               {"{}", kExtensionOrigin},
        {"not json", kExtensionOrigin},                       {R"({"client":"Chrome"})", ""},
    };
    for (const auto& [body, origin] : cases) {
        auto socket = startPairing(body, origin);
        EXPECT_EQ(prompt.questions.last().message, "Allow A browser extension to connect to Kovi?") << body.constData();
        EXPECT_TRUE(prompt.questions.last().informative.startsWith("A browser extension wants to save captures"));
        prompt.answer(Answer::allow);
        EXPECT_EQ(finish(*socket).status(), "200 OK");
    }
}

TEST_F(PairingTest, SecondRequestWhileOneWaits)
{
    auto first = startPairing();
    const Reply second = call("POST", "/pair", kJson, kBody);
    EXPECT_EQ(second.status(), "429 Too Many Requests");
    EXPECT_EQ(second.body(), R"({"ok":false,"message":"another pairing is waiting for approval"})");
    prompt.answer(Answer::deny);
    const Reply denied = finish(*first);
    EXPECT_EQ(denied.status(), "403 Forbidden");
    EXPECT_EQ(denied.body(), R"({"ok":false,"message":"pairing denied"})");
    EXPECT_TRUE(denied.hasCors());
    EXPECT_FALSE(server->pairing().currentToken());
}

TEST_F(PairingTest, DenialAndTimeOutClosePairingForAMinute)
{
    for (Answer ending : {Answer::deny, Answer::timedOut}) {
        auto socket = startPairing();
        if (ending == Answer::deny) {
            prompt.answer(Answer::deny);
            EXPECT_EQ(finish(*socket).status(), "403 Forbidden");
        } else {
            clock.advance(60'000);
            const Reply timedOut = finish(*socket);
            EXPECT_EQ(timedOut.status(), "408 Request Timeout");
            EXPECT_EQ(timedOut.body(), R"({"ok":false,"message":"pairing request timed out"})");
            EXPECT_EQ(prompt.dismissed, 1);
        }
        clock.advance(59'000);
        const Reply closed = call("POST", "/pair", kJson, kBody);
        EXPECT_EQ(closed.status(), "429 Too Many Requests");
        EXPECT_EQ(closed.body(), R"({"ok":false,"message":"pairing is closed for a moment, try again shortly"})");
        clock.advance(1'000);
        auto again = startPairing();
        prompt.answer(Answer::allow);
        EXPECT_EQ(finish(*again).status(), "200 OK");
    }
}
