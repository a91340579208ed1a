// Pairing over "/pair" with a fake dialog: allow, deny, time-out, a second
// request while one waits, and the minute closed after a refusal.
#include "ServerFixture.h"

using namespace kovi;
using namespace kovi::test;
using Answer = servers::PairingPrompt::Answer;

namespace {
// The name is sent in capitals, yet the question and lastClient() show it as Firefox: the client's
// spelling isn't passed on.
const QByteArray kBody = R"({"client":"FIREFOX"})";
}

// A pairing request stays open until its question is settled, so a test runs in two halves:
// startPairing() returns the socket once the question is up, then an answer or the clock decides,
// and finish() reads the reply.
class PairingTest : public ServerTest {
protected:
    std::unique_ptr<QTcpSocket> startPairing(const QByteArray& body = kBody, const QByteArray& origin = kExtensionOrigin)
    {
        // Counted before the request goes out, so the wait below is for a new question. With one
        // question already in the list it waits for the second and isn't satisfied by the old one.
        const qsizetype asked = prompt.questions.size();
        auto socket = open(request("POST", "/pair", origin + kJson, body));
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function
        // returning a socket can't do.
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
    // The token is optional and is dereferenced next, so its absence has to stop the test here.
    ASSERT_TRUE(token);
    // Compared as raw text, so the order of the members and the missing spaces are part of what is
    // checked.
    EXPECT_EQ(reply.body(), R"({"ok":true,"token":")" + token->toUtf8() + R"("})");
    EXPECT_EQ(server->pairing().lastClient(), "Firefox");
    drainGui();
    EXPECT_EQ(progress, 1);

    findPeer = [](servers::ConnectionPorts) { return programOfThisUser(QStringLiteral("/opt/google/chrome/chrome")); };
    auto second = startPairing(R"({"client":"chrome"})");
    prompt.answer(Answer::allow);
    // An equal body means an equal token. A new one for the second browser would replace the
    // stored token and shut the first browser out.
    EXPECT_EQ(finish(*second).body(), reply.body());
    EXPECT_EQ(server->pairing().lastClient(), "Chrome");
}

TEST_F(PairingTest, TheQuestionNamesTheProgramThatConnectedNotTheOriginItSent)
{
    using platform::SocketOwner;
    const SocketOwner chrome = programOfThisUser("/opt/google/chrome/chrome");
    const SocketOwner chromium = programOfThisUser("/usr/lib/chromium/chromium");
    const SocketOwner firefox = programOfThisUser("/usr/lib/firefox-esr/firefox-esr");
    const SocketOwner script = programOfThisUser("/usr/bin/python3.11");
    // One more than the test's own user ID is certain to differ from it, whoever runs the test:
    // 1000 becomes 1001, and the question must show that number.
    const SocketOwner otherUser{uint(::geteuid()) + 1, 0, {}, {}};
    struct Case {
        // An empty value is a connection whose owner could not be found. The question is then the
        // generic one, in spite of the client name and the extension origin.
        std::optional<SocketOwner> peer;
        QByteArray body, origin;
        QString message, informativeStart, client;
        bool allowByDefault;
    };
    const QString generic = "Allow A browser extension to connect to Kovi?";
    // The program outweighs the claim: chrome saying FIREFOX is shown as Chrome. A claim can still
    // refine the name, as chromium saying brave is shown as Brave. Without an extension origin
    // even a browser gets the generic text. For python3.11 the question names the package, but
    // lastClient() stays generic.
    const QList<Case> cases = {
        {chrome, R"({"client":"FIREFOX"})", kExtensionOrigin, "Allow Chrome to connect to Kovi?",
         "The Kovi extension in Chrome", "Chrome", true},
        {chromium, R"({"client":"brave"})", kExtensionOrigin, "Allow Brave to connect to Kovi?",
         "The Kovi extension in Brave", "Brave", true},
        {firefox, R"({"client":"Chrome"})", kExtensionOrigin, "Allow Firefox to connect to Kovi?",
         "The Kovi extension in Firefox", "Firefox", true},
        {chrome, R"({"client":"Chrome"})", "", generic, "A browser extension wants", "A browser extension", true},
        {script, R"({"client":"Chrome"})", kExtensionOrigin, "Allow \u201cpython3.11-minimal\u201d to connect to Kovi?",
         "/usr/bin/python3.11, from the Debian package \u201cpython3.11-minimal\u201d, is not a web browser",
         "A browser extension", true},
        {otherUser, R"({"client":"Chrome"})", kExtensionOrigin, "Allow a program of another user to connect to Kovi?",
         QString("The request comes from a program running as another user of this computer (user ID %1)")
             .arg(::geteuid() + 1),
         "A browser extension", false},
        {std::nullopt, R"({"client":"Chrome"})", kExtensionOrigin, generic, "A browser extension wants",
         "A browser extension", true},
    };
    for (const Case& c : cases) {
        // Set before the request is sent, because the owner is looked up while the question is
        // being made.
        findPeer = [&](servers::ConnectionPorts) { return c.peer; };
        auto socket = startPairing(c.body, c.origin);
        // This refers into the list of questions, so it must be done with before the next row adds
        // another one.
        const servers::PairingQuestion& q = prompt.questions.last();
        EXPECT_EQ(q.message, c.message) << c.body.constData();
        EXPECT_TRUE(q.informative.startsWith(c.informativeStart)) << q.informative.toStdString();
        EXPECT_EQ(q.allowByDefault, c.allowByDefault) << q.message.toStdString();
        // Each row is allowed, whatever its question says. A denial would close pairing for a
        // minute, and the next row would get 429 without a question.
        prompt.answer(Answer::allow);
        EXPECT_EQ(finish(*socket).status(), "200 OK");
        EXPECT_EQ(server->pairing().lastClient(), c.client) << q.message.toStdString();
    }
}

TEST_F(PairingTest, AForgedExtensionOriginIsNamedAsTheProgramThatSentIt)
{
    // The system's own socket tables: this test program connects with a
    // Chrome extension's origin and claims to be Chrome.
    findPeer = [](servers::ConnectionPorts ports) { return platform::loopbackClientOwner(ports.client, ports.server); };
    // This test program belongs to no package: it is told by where it runs from.
    auto socket = startPairing(R"({"client":"Chrome"})", kExtensionOrigin);
    const servers::PairingQuestion& q = prompt.questions.last();
    // The test opens the socket itself, so the expected path is that of its own executable, read
    // from the link in /proc.
    EXPECT_EQ(q.message, "Allow an unidentified program (" + QFileInfo("/proc/self/exe").symLinkTarget()
                             + ") to connect to Kovi?");
    // The claimed name must not slip into the longer text either. The comparison above already
    // rules it out for the message.
    EXPECT_FALSE(q.informative.contains("Chrome"));
    EXPECT_FALSE(q.allowByDefault);
    prompt.answer(Answer::deny);
    EXPECT_EQ(finish(*socket).status(), "403 Forbidden");
}

TEST_F(PairingTest, SecondRequestWhileOneWaits)
{
    auto first = startPairing();
    // This one is refused at once and adds no question. The first request stays open behind it and
    // can still be answered below.
    const Reply second = call("POST", "/pair", kJson, kBody);
    EXPECT_EQ(second.status(), "429 Too Many Requests");
    EXPECT_EQ(second.body(), R"({"ok":false,"message":"another pairing is waiting for approval"})");
    prompt.answer(Answer::deny);
    const Reply denied = finish(*first);
    EXPECT_EQ(denied.status(), "403 Forbidden");
    EXPECT_EQ(denied.body(), R"({"ok":false,"message":"pairing denied"})");
    // Without the CORS header the extension could not read why it was turned down.
    EXPECT_TRUE(denied.hasCors());
    // A denial must leave no token behind.
    EXPECT_FALSE(server->pairing().currentToken());
}

TEST_F(PairingTest, DenialAndTimeOutClosePairingForAMinute)
{
    // Both endings run on the same server. The first round ends with an allowed pairing, so the
    // second one starts with pairing open.
    for (Answer ending : {Answer::deny, Answer::timedOut}) {
        auto socket = startPairing();
        if (ending == Answer::deny) {
            prompt.answer(Answer::deny);
            EXPECT_EQ(finish(*socket).status(), "403 Forbidden");
        } else {
            // The fixture's clock is moved by hand, so the minute passes without waiting. The open
            // request is then answered by the time-out and not by the prompt.
            clock.advance(60'000);
            const Reply timedOut = finish(*socket);
            EXPECT_EQ(timedOut.status(), "408 Request Timeout");
            EXPECT_EQ(timedOut.body(), R"({"ok":false,"message":"pairing request timed out"})");
            // A time-out has to close the dialog itself. The denial in the first round isn't
            // counted, because there the user's answer ended the question.
            EXPECT_EQ(prompt.dismissed, 1);
        }
        // Checks both sides of the limit: 59,000 ms after the refusal pairing is still closed, and
        // 1,000 ms later, at 60,000, it asks again. The call refused in between must not start the
        // minute anew.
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

// A program is known by what installed it, never by its file name: a copy of
// a tool named like a browser is an unidentified program, the tool itself is
// named by its package. Both through the system's own package records.
TEST_F(PairingTest, ARenamedCopyOfAToolIsNotShownAsABrowser)
{
    const QString tool = QStringLiteral("/usr/bin/dpkg-query"); // every Debian system has it
    ASSERT_TRUE(QFileInfo(tool).isExecutable());
    const QString copy = root.file(QStringLiteral("chrome"));
    // The copy has the same bytes as the tool but lies at a path that belongs to no package, so
    // the two rows differ just in where the program is.
    ASSERT_TRUE(QFile::copy(tool, copy));
    // Puts the real identification in place of the fixture's, so the package records of the system
    // decide the outcome.
    identify = [](const platform::SocketOwner& peer) { return platform::identifyProgram(peer.pid, peer.executable); };
    struct Case {
        QString executable;
        QString message;
        QString informativeStart;
        bool allowByDefault;
    };
    const Case cases[] = {
        {copy, "Allow an unidentified program (" + copy + ") to connect to Kovi?", "Kovi can't tell what this program is",
         false},
        {tool, "Allow \u201cdpkg\u201d to connect to Kovi?",
         tool + ", from the Debian package \u201cdpkg\u201d, is not a web browser", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable.toStdString());
        findPeer = [&](servers::ConnectionPorts) { return programOfThisUser(c.executable); };
        auto socket = startPairing(R"({"client":"Chrome"})", kExtensionOrigin);
        const servers::PairingQuestion& q = prompt.questions.last();
        EXPECT_EQ(q.message, c.message);
        EXPECT_TRUE(q.informative.startsWith(c.informativeStart)) << q.informative.toStdString();
        // The request claims to be Chrome in both rows, and neither question may repeat it.
        EXPECT_FALSE(q.message.contains("Chrome"));
        EXPECT_EQ(q.allowByDefault, c.allowByDefault);
        prompt.answer(Answer::deny);
        EXPECT_EQ(finish(*socket).status(), "403 Forbidden");
        // The denial has just closed pairing. Without moving the clock past the block, the second
        // row would be refused before a question appears.
        clock.advance(servers::PairingFlow::kBlockMs);
    }
}

// A client that goes away takes its question with it: the prompt closes
// unanswered and the next pairing may ask at once.
TEST_F(PairingTest, TheQuestionIsWithdrawnWhenItsConnectionCloses)
{
    auto socket = startPairing();
    EXPECT_EQ(prompt.dismissed, 0);
    // abort() drops the connection at once, with no answer given and no reply read.
    socket->abort();
    ASSERT_TRUE(spinUntil([&] { return prompt.dismissed == 1; }));
    EXPECT_FALSE(prompt.pending);

    auto next = startPairing();
    // The clock hasn't moved since the first question, so a second one proves that a withdrawn
    // question doesn't close pairing as a denial does.
    EXPECT_EQ(prompt.questions.size(), 2);
    prompt.answer(Answer::allow);
    EXPECT_EQ(finish(*next).status(), "200 OK");
    // Still 1: an answered question isn't dismissed as well.
    EXPECT_EQ(prompt.dismissed, 1);
}
