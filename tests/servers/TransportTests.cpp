// Connections: size limits judged before the body, the connection cap and
// the request deadline on the manual clock.
#include "ServerFixture.h"
#include "support/CapturedLog.h"
#include "servers/ServerSettingsModel.h"
#include "servers/Transport.h"

using namespace kovi;
using namespace kovi::test;

namespace {
// A GET /ping whose header terminator starts at the given offset.
QByteArray pingWithTerminatorAt(const QByteArray& host, qsizetype offset)
{
    QByteArray head = "GET /ping HTTP/1.1\r\nHost: " + host + "\r\nX-Pad: ";
    head += QByteArray(offset - head.size(), 'a');
    return head + "\r\n\r\n";
}
} // namespace

TEST_F(ServerTest, HeaderBlockLimit)
{
    EXPECT_EQ(exchange(pingWithTerminatorAt(host(), 65'536)).status(), "200 OK");
    const Reply tooLarge = exchange(pingWithTerminatorAt(host(), 65'537));
    EXPECT_EQ(tooLarge.status(), "431 Request Header Fields Too Large");
    EXPECT_EQ(tooLarge.body(), R"({"ok":false,"message":"headers too large"})");

    // Without a terminator 65,536 bytes keep the connection reading.
    const QByteArray full = pingWithTerminatorAt(host(), 65'536);
    auto socket = open(full.left(65'536));
    socket->write(full.mid(65'536));
    EXPECT_EQ(finish(*socket).status(), "200 OK");
    EXPECT_EQ(exchange(QByteArray(65'537, 'a')).status(), "431 Request Header Fields Too Large");
}

TEST_F(ServerTest, DeclaredBodyOverTheRouteLimitIsRefusedBeforeReading)
{
    const QByteArray token = paired();
    struct Case {
        QByteArray path, headers;
        qint64 length;
        QByteArray status;
    };
    const QList<Case> cases = {
        {"/pair", kJson, 30 * 1024 * 1024, "413 Payload Too Large"},
        {"/mcp", kJson, 41'943'041, "413 Payload Too Large"},
        {"/capture", token + kJson, 134'217'729, "413 Payload Too Large"},
    };
    defaults->setValue(QStringLiteral("mcpEnabled"), true);
    const QByteArray mcpToken = "X-Vexel-Token: " + server->mcpToken().current().toUtf8() + "\r\n";
    for (const Case& c : cases) {
        const QByteArray headers = c.path == "/mcp" ? mcpToken + c.headers : c.headers;
        const Reply reply = exchange("POST " + c.path + " HTTP/1.1\r\nHost: " + host() + "\r\n" + headers +
                                     "Content-Length: " + QByteArray::number(c.length) + "\r\n\r\n");
        EXPECT_EQ(reply.status(), c.status) << c.path.constData();
        EXPECT_EQ(reply.body(), R"({"ok":false,"message":"too large"})");
    }
}

TEST_F(ServerTest, RequestArrivingByteByByteIsRoutedOnce)
{
    const QByteArray bytes = request("POST", "/capture", paired() + kJson, R"({"type":"link","url":"https://a.example/"})");
    auto socket = open();
    for (char byte : bytes) {
        socket->write(&byte, 1);
        socket->flush();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(finish(*socket).body(), R"({"ok":true,"message":"saved link"})");
    drainGui();
    EXPECT_EQ(sink.links.size(), 1);
}

TEST_F(ServerTest, PeerClosingBeforeTheBodyGetsNoReply)
{
    auto socket = open(request("POST", "/pair", kJson).replace("\r\n\r\n", "\r\nContent-Length: 10\r\n\r\n") + "abc");
    socket->disconnectFromHost();
    EXPECT_TRUE(spinUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(socket->readAll(), QByteArray());
    EXPECT_TRUE(prompt.questions.isEmpty());
}

TEST_F(ServerTest, RequestsWithoutATokenCannotLockOutThoseWithOne)
{
    // Sixteen clients send a pairing head and then trickle its body: they
    // hold at most twelve slots, those that sent least giving way.
    const QByteArray trickleHead = request("POST", "/pair", kJson).replace("\r\n\r\n", "\r\nContent-Length: 4000\r\n\r\n");
    std::vector<std::unique_ptr<QTcpSocket>> trickling;
    for (int i = 0; i < 16; ++i)
        trickling.push_back(open(trickleHead + QByteArray(i, 'x')));
    ASSERT_TRUE(spinUntil([&] {
        return std::all_of(trickling.begin(), trickling.end(), [](const auto& socket) { return socket->bytesToWrite() == 0; });
    }));
    ASSERT_TRUE(spinUntil([&] { return server->activeConnections() == 12; }));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(finish(*trickling[i]).raw, QByteArray()) << i;

    // With every slot taken, a capture with a valid token still gets
    // through in the slot of the slowest trickler.
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 4; ++i)
        silent.push_back(open());
    ASSERT_TRUE(spinUntil([&] { return server->activeConnections() == 16; }));
    clock.advance(1'000);
    const Reply saved = call("POST", "/capture", paired() + kJson, R"({"type":"link","url":"https://a.example/"})");
    EXPECT_EQ(saved.body(), R"({"ok":true,"message":"saved link"})");
    EXPECT_EQ(finish(*trickling[4]).raw, QByteArray());
    EXPECT_EQ(trickling[15]->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(call("GET", "/ping").status(), "200 OK");

    // Past the grace period a body slower than the minimum rate is dropped;
    // connections without a head keep their own deadline.
    clock.advance(1'100);
    EXPECT_EQ(finish(*trickling[15]).raw, QByteArray());
    EXPECT_TRUE(spinUntil([&] { return server->activeConnections() == 4; }));
    EXPECT_EQ(silent.back()->state(), QAbstractSocket::ConnectedState);
}

TEST_F(ServerTest, AFullServerDropsTheOldestConnectionWithoutAHead)
{
    // Sixteen that never finish a head give way, oldest first: every ping
    // is answered, and the first half-open connections are closed.
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 16; ++i)
        silent.push_back(open(i % 2 ? QByteArray("GET /ping HTTP/1.1\r\n") : QByteArray()));
    ASSERT_TRUE(spinUntil([&] { return server->activeConnections() == 16; }));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(exchange(request("GET", "/ping")).status(), "200 OK") << i;
    EXPECT_EQ(finish(*silent.front()).raw, QByteArray());
    EXPECT_EQ(silent.back()->state(), QAbstractSocket::ConnectedState);
}

TEST_F(ServerTest, AFloodOfEvictionsLeavesABoundedLog)
{
    // Two hundred connections that never send a head, sixteen slots: each
    // new one evicts the oldest. One line says so, and one sums up the rest.
    CapturedLog log;
    constexpr int kFlood = 200;
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < kFlood; ++i)
        silent.push_back(open());
    ASSERT_TRUE(spinUntil([&] {
        for (int i = 0; i < kFlood - 16; ++i)
            if (silent[i]->state() != QAbstractSocket::UnconnectedState)
                return false;
        return true;
    }));
    EXPECT_EQ(server->activeConnections(), 16);
    server.reset();
    const QStringList lines = log.lines().filter(QStringLiteral("dropping the oldest connection"));
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("… repeated %1 times").arg(kFlood - 16 - 1))) << lines[1].toStdString();
    EXPECT_LT(log.lines().size(), 10) << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ServerTest, OnlyRequestsWithoutATokenMustKeepTheMinimumRate)
{
    const QByteArray pairHead = request("POST", "/pair", kExtensionOrigin + kJson)
                                    .replace("\r\n\r\n", "\r\nContent-Length: 3000\r\n\r\n");
    const QByteArray body = R"({"client":"firefox"})" + QByteArray(3000 - 20, ' ');
    auto steady = open(pairHead + body.left(2'500));
    auto slow = open(pairHead + body.left(10));
    const QByteArray link = R"({"type":"link","url":"https://a.example/"})";
    const QByteArray captureHead = request("POST", "/capture", paired() + kJson).replace(
        "\r\n\r\n", "\r\nContent-Length: " + QByteArray::number(link.size()) + "\r\n\r\n");
    auto tokenBearing = open(captureHead + link.left(3));
    ASSERT_TRUE(spinUntil([&] { return server->activeConnections() == 3; }));
    spinUntil([] { return false; }, 200);
    clock.advance(2'500);
    EXPECT_EQ(finish(*slow).raw, QByteArray());
    EXPECT_EQ(steady->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(tokenBearing->state(), QAbstractSocket::ConnectedState);
    steady->write(body.mid(2'500));
    ASSERT_TRUE(spinUntil([&] { return !prompt.questions.isEmpty(); }));
    prompt.answer(servers::PairingPrompt::Answer::allow);
    EXPECT_EQ(finish(*steady).status(), "200 OK");
    tokenBearing->write(link.mid(3));
    EXPECT_EQ(finish(*tokenBearing).body(), R"({"ok":true,"message":"saved link"})");

    // A body without a token is small: a large one is refused from the head.
    EXPECT_EQ(exchange(request("POST", "/pair", kJson).replace("\r\n\r\n", "\r\nContent-Length: 4097\r\n\r\n")).status(),
              "413 Payload Too Large");
}

TEST_F(ServerTest, RefusalsFromTheHeadReachAClientStillSendingItsBody)
{
    // A wrong token or AI access off is answered before a large body is
    // read, with the refusal's own text; the body is drained, so the client
    // reads the whole answer rather than a reset.
    const QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"x":")" +
                            QByteArray(2 * 1024 * 1024, 'a') + R"("}})";
    const QByteArray good = "X-Vexel-Token: " + server->mcpToken().current().toUtf8() + "\r\n";
    struct Case {
        QByteArray token;
        std::string message;
    };
    for (const Case& c : {Case{"X-Vexel-Token: vexel-mcp-0\r\n", "Kovi rejected this client's access token"},
                          Case{good, "AI access to Kovi is turned off"}}) {
        const Reply reply = call("POST", "/mcp", c.token + kJson, body);
        ASSERT_EQ(reply.status(), "400 Bad Request") << c.message;
        const auto json = nlohmann::json::parse(reply.body().toStdString());
        EXPECT_EQ(json["error"]["code"], -32001);
        EXPECT_TRUE(json["error"]["message"].get<std::string>().starts_with(c.message));
        EXPECT_TRUE(json["id"].is_null());
    }

    // A client that waits for "100 Continue" is refused without one and
    // sends nothing more.
    const Reply waiting = exchange(request("POST", "/mcp", "X-Vexel-Token: vexel-mcp-0\r\n" + kJson +
                                                               "Expect: 100-continue\r\nContent-Length: 100000\r\n"));
    EXPECT_EQ(waiting.status(), "400 Bad Request");
}

TEST_F(ServerTest, AcceptedHeadThatExpectsContinueIsToldToGoOn)
{
    const QByteArray link = R"({"type":"link","url":"https://a.example/"})";
    auto socket = open(request("POST", "/capture", paired() + kJson + "Expect: 100-continue\r\nContent-Length: " +
                                                       QByteArray::number(link.size()) + "\r\n"));
    QByteArray interim;
    ASSERT_TRUE(spinUntil([&] {
        interim += socket->readAll();
        return interim.endsWith("\r\n\r\n");
    }));
    EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
    socket->write(link);
    EXPECT_EQ(finish(*socket).body(), R"({"ok":true,"message":"saved link"})");
}

TEST_F(ServerTest, MalformedOrUnframedHeadsAreAnsweredAtOnce)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        QByteArray status;
    };
    const QByteArray host = "Host: " + this->host() + "\r\n";
    const QList<Case> cases = {
        {"invalid UTF-8", "GET /\xff\xfe HTTP/1.1\r\n" + host + "\r\n", "400 Bad Request"},
        {"a bare LF", "GET /ping HTTP/1.1\n" + host + "\n", "400 Bad Request"},
        {"a one-word request line", "PING\r\n" + host + "\r\n", "400 Bad Request"},
        {"a negative length", "POST /pair HTTP/1.1\r\n" + host + "Content-Length: -5\r\n\r\n", "400 Bad Request"},
        {"two lengths", "POST /pair HTTP/1.1\r\n" + host + "Content-Length: 2\r\nContent-Length: 0\r\n\r\n{}", "400 Bad Request"},
        {"a listed length", "POST /pair HTTP/1.1\r\n" + host + kJson + "Content-Length: 2, 2\r\n\r\n{}", "400 Bad Request"},
        {"a chunked body", "POST /pair HTTP/1.1\r\n" + host + kJson + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         "411 Length Required"},
    };
    for (const Case& c : cases) {
        // No time passes: the answer does not wait for the deadline.
        const Reply reply = exchange(c.bytes);
        EXPECT_EQ(reply.status(), c.status) << c.what;
    }
    EXPECT_TRUE(prompt.questions.isEmpty());
}

TEST_F(ServerTest, SilentConnectionMeetsTheDeadlineButAWaitingRequestDoesNot)
{
    auto silent = open("GET /ping HTTP/1.1\r\n");
    auto pairing = open(request("POST", "/pair", kExtensionOrigin + kJson, R"({"client":"firefox"})"));
    ASSERT_TRUE(spinUntil([&] { return !prompt.questions.isEmpty(); }));
    clock.advance(30'000);
    const Reply dropped = finish(*silent);
    EXPECT_EQ(dropped.raw, QByteArray());
    EXPECT_EQ(pairing->state(), QAbstractSocket::ConnectedState);
    prompt.answer(servers::PairingPrompt::Answer::allow);
    EXPECT_EQ(finish(*pairing).status(), "200 OK");
}

TEST_F(ServerTest, BindFailureIsVisibleAndRetried)
{
    servers::ServerConfig config;
    config.port = quint16(server->port()); // taken by the fixture's server
    servers::CaptureServer second(servers::CaptureServerParts{*defaults, clock, controller->mainContext(), sink, prompt,
                                                              {}, {}, config, &clock});
    second.start();
    ASSERT_TRUE(spinUntil([&] { return second.state() == servers::CaptureServer::State::bindFailed; }));
    EXPECT_FALSE(second.bindError().isEmpty());
    // The settings say who holds the port: here, this very program.
    EXPECT_TRUE(second.portHolder().endsWith(QStringLiteral("process %1)").arg(::getpid())))
        << second.portHolder().toStdString();
    servers::ServerSettingsModel settings(second, QStringLiteral("1.0"));
    EXPECT_TRUE(settings.serverProblem().startsWith(
        QStringLiteral("Port %1 is taken by \u201c").arg(server->port())))
        << settings.serverProblem().toStdString();
    server.reset(); // the port comes free
    clock.advance(1'000);
    EXPECT_TRUE(spinUntil([&] { return second.state() == servers::CaptureServer::State::listening; }));
}

TEST_F(ServerTest, EachConnectionMeetsItsOwnDeadline)
{
    // One sweep serves all connections: each is dropped at its own deadline,
    // and a complete request in between is not disturbed.
    // A ping answered after a connection was opened shows that the server has
    // accepted it (connections are accepted in order).
    auto first = open("GET /ping HTTP/1.1\r\n");
    EXPECT_EQ(call("GET", "/ping").status(), "200 OK");
    clock.advance(10'000);
    auto second = open("GET /ping HTTP/1.1\r\n");
    EXPECT_EQ(call("GET", "/ping").status(), "200 OK");
    clock.advance(20'000);
    EXPECT_EQ(finish(*first).raw, QByteArray());
    EXPECT_EQ(second->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(call("GET", "/ping").status(), "200 OK");
    clock.advance(9'999);
    EXPECT_EQ(call("GET", "/ping").status(), "200 OK");
    EXPECT_EQ(second->state(), QAbstractSocket::ConnectedState);
    clock.advance(1);
    EXPECT_EQ(finish(*second).raw, QByteArray());
}

namespace {
// Answers every request with a fixed reply, at once.
class FixedReply final : public servers::RequestHandler {
public:
    explicit FixedReply(QByteArray bytes) : reply(std::move(bytes)) {}
    servers::Admission admit(const servers::HttpRequest&) override { return {std::nullopt, 0, 1}; }
    void handle(servers::HttpRequest, int, const servers::ReplyChannel& channel) override
    {
        channel.sendSerialized(reply);
    }
    QByteArray reply;
};
} // namespace

TEST(TransportTest, ReplyLargerThanTheSocketBuffersArrivesWholeBeforeTheClose)
{
    QByteArray reply(32 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < reply.size(); ++i)
        reply[i] = char('a' + i % 26);
    FixedReply handler(reply);
    ManualClock clock;
    servers::ServerConfig config;
    config.port = 0;
    servers::Transport transport(config, handler, clock);
    quint16 port = 0;
    QObject::connect(&transport, &servers::Transport::listening, [&](quint16 p) { port = p; });
    transport.start();
    ASSERT_NE(port, 0);

    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    socket.write("GET / HTTP/1.1\r\n\r\n");
    QByteArray received;
    ASSERT_TRUE(spinUntil([&] {
        received += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }));
    received += socket.readAll();
    EXPECT_EQ(received.size(), reply.size());
    EXPECT_TRUE(received == reply);
    EXPECT_TRUE(spinUntil([&] { return transport.activeConnections() == 0; }));
}
