// The AI-client set-up texts, the bundle's archive and the stdio bridge run
// with node against a server on an ephemeral port.
#include "ServerFixture.h"
#include "servers/McpRefusal.h"
#include "servers/McpSetup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QStandardPaths>
#include <QtEndian>

using namespace kovi;
using namespace kovi::test;
using namespace kovi::servers;

namespace {
// The text and bundle tests share this one token and look for it unchanged in the command, the
// TOML, the JSON and the manifest. The bridge tests ask their server for its current token
// instead, because that is the one their requests are checked against.
const QString kToken = QStringLiteral("vexel-mcp-0123456789abcdef0123456789abcdef");

// Checksum and method are copied from the local header, and data holds the bytes behind it as they
// stand. Nothing is decompressed, so data is the file's content only when method is 0.
struct ZipEntry {
    QString name;
    quint32 crc = 0;
    quint16 method = 0;
    QByteArray data;
};

// The entries of a stored archive, read from its local headers in order.
QList<ZipEntry> readLocalEntries(const QByteArray& zip)
{
    QList<ZipEntry> entries;
    qsizetype at = 0;
    // ZIP stores its numbers little-endian, so both readers convert whatever the byte order of the
    // machine. They take absolute offsets into the archive, not offsets from the current header.
    const auto u16 = [&](qsizetype o) { return qFromLittleEndian<quint16>(zip.constData() + o); };
    const auto u32 = [&](qsizetype o) { return qFromLittleEndian<quint32>(zip.constData() + o); };
    // The size check has to stand first: it makes sure that the 30 fixed header bytes exist before
    // the signature or a field is read. The walk ends at the first other signature, normally the
    // central directory behind the last entry, and empty input gives an empty list.
    while (at + 30 <= zip.size() && u32(at) == 0x04034b50) {
        ZipEntry e;
        e.method = u16(at + 8);
        e.crc = u32(at + 14);
        // This is the compressed size, which for a stored entry is also the length of the content.
        // An archive that leaves its sizes to a trailing data descriptor has 0 here and can't be
        // walked this way.
        const quint32 size = u32(at + 18);
        const quint16 nameLength = u16(at + 26);
        const quint16 extraLength = u16(at + 28);
        e.name = QString::fromUtf8(zip.mid(at + 30, nameLength));
        e.data = zip.mid(at + 30 + nameLength + extraLength, size);
        entries << e;
        // The next header follows directly behind the data. With manifest.json at offset 0 (a
        // 13-byte name), no extra field and 200 bytes of data, it starts at 30 + 13 + 0 + 200 =
        // 243.
        at += 30 + nameLength + extraLength + size;
    }
    return entries;
}
} // namespace

// The texts are compared whole, so a changed space, quote or line break fails as well. Port and
// token go in as arguments and must appear in the URL and in the header of the three forms.
TEST(McpSetupTexts, ExactTexts)
{
    EXPECT_EQ(McpSetup::cliCommand(kToken, 53127),
              "claude mcp add --scope user --transport http kovi http://127.0.0.1:53127/mcp --header \"X-Vexel-Token: " +
                  kToken + "\"");
    EXPECT_EQ(McpSetup::tomlSnippet(kToken, 53127),
              "[mcp_servers.kovi]\nurl = \"http://127.0.0.1:53127/mcp\"\nhttp_headers = { \"X-Vexel-Token\" = \"" + kToken + "\" }");
    EXPECT_EQ(McpSetup::jsonSnippet(kToken, 53127),
              "{\n  \"mcpServers\": {\n    \"kovi\": {\n      \"type\": \"http\",\n      \"url\": \"http://127.0.0.1:53127/mcp\",\n"
              "      \"headers\": { \"X-Vexel-Token\": \"" + kToken + "\" }\n    }\n  }\n}");
}

// The stdio bridge's settings name the script as written to disk, and give it
// the endpoint and the token through its environment, as the bundle does.
TEST(McpSetupTexts, StdioSettingsStartTheBridgeWrittenToDisk)
{
    TempRoot root;
    const auto script = McpSetup::writeBridgeScript(root.file("bridge"));
    // ASSERT ends the test on failure, so value() isn't read from a failed result below.
    ASSERT_TRUE(script.ok());
    QFile file(script.value());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), McpSetup::bridgeScript());
    // The mask keeps just the two read bits of group and others. A folder with mode 0700 leaves
    // nothing and passes, while 0750 leaves ReadGroup and fails.
    EXPECT_FALSE(QFileInfo(root.file("bridge")).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup));
    ASSERT_TRUE(McpSetup::writeBridgeScript(root.file("bridge")).ok()) << "written again over the old one";

    // Parsing leaves spacing and key order free, unlike the whole-text comparisons above.
    // Malformed JSON would give an empty object here, and the lookups below would then fail on
    // empty values.
    const QJsonObject kovi = QJsonDocument::fromJson(McpSetup::stdioSnippet(kToken, 5000, script.value()).toUtf8())
                                 .object()["mcpServers"].toObject()["kovi"].toObject();
    EXPECT_EQ(kovi["command"].toString(), "node");
    EXPECT_EQ(kovi["args"].toArray(), QJsonArray{script.value()});
    EXPECT_EQ(kovi["env"].toObject()["VEXEL_TOKEN"].toString(), kToken);
    EXPECT_EQ(kovi["env"].toObject()["VEXEL_ENDPOINT"].toString(), "http://127.0.0.1:5000/mcp");
}

TEST(McpBundle, ChecksumsAndDigests)
{
    // With no input, the initial and the final inversion of CRC-32 cancel out, which leaves 0.
    EXPECT_EQ(crc32({}), 0u);
    // The nine digits are the customary check input for CRC-32. Another polynomial or bit order
    // would give a different number, and the ZIP entries below are checked with this same
    // function.
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    // The pieces joined without a separator must be the 64 lower-case digits of SHA-256 over no
    // input, so their order and case are tested too.
    EXPECT_EQ(sha256DigestHexPairs({}).join(QString()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(McpBundle, ArchiveHoldsTheManifestFirstAndTheBridge)
{
    TempRoot root;
    const auto path = McpSetup::writeBundle(kToken, QString(), root.path());
    ASSERT_TRUE(path.ok()) << path.error().description().toStdString();
    EXPECT_TRUE(path.value().endsWith("/Kovi.mcpb"));
    const QFileInfo info(path.value());
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    // Without the execute bit on the folder, group and others can't reach the file inside,
    // whatever the file's own mode is.
    EXPECT_EQ(QFileInfo(info.path()).permissions() & (QFileDevice::ExeGroup | QFileDevice::ExeOther), QFileDevice::Permissions());

    QFile file(path.value());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto entries = readLocalEntries(file.readAll());
    // The entries are indexed right after this, so a wrong count has to end the test here.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].name, "manifest.json");
    EXPECT_EQ(entries[1].name, "server/index.js");
    for (const ZipEntry& e : entries) {
        // Method 0 means stored. The manifest can be parsed below without inflating it because of
        // this.
        EXPECT_EQ(e.method, 0) << e.name.toStdString();
        // The checksum is computed again from the extracted bytes, so a wrong size or name length
        // in the header shows up here as well as a wrong checksum.
        EXPECT_EQ(e.crc, crc32(e.data)) << e.name.toStdString();
    }
    const auto manifest = nlohmann::json::parse(entries[0].data.toStdString());
    // The bundle was written with an empty version, yet the manifest must still carry one, and
    // that is 1.0.
    EXPECT_EQ(manifest["version"], "1.0");
    EXPECT_EQ(manifest["server"]["mcp_config"]["env"]["VEXEL_TOKEN"], kToken.toStdString());
    // The placeholder must arrive in the manifest unexpanded. It is resolved where the bundle is
    // installed, a folder unknown when the archive is written.
    EXPECT_EQ(manifest["server"]["mcp_config"]["args"][0], "${__dirname}/server/index.js");
    EXPECT_TRUE(entries[1].data.startsWith("#!/usr/bin/env node\n// Kovi MCP bridge"));

    // Where unzip is installed, it gives a second opinion that includes the central directory,
    // which readLocalEntries() doesn't reach. Without it the rest of the test still counts, so
    // this is a condition and not a skip.
    if (!QStandardPaths::findExecutable("unzip").isEmpty()) {
        QProcess unzip;
        unzip.start("unzip", {"-t", path.value()});
        ASSERT_TRUE(unzip.waitForFinished(30000));
        EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAll().toStdString();
    }
    // A second bundle goes into a folder of its own.
    const auto again = McpSetup::writeBundle(kToken, "2.0", root.path());
    ASSERT_TRUE(again.ok());
    EXPECT_NE(again.value(), path.value());
}

// Runs a second server next to the one of the base fixture, with a handler that sends the method
// name back. What a test reads from the bridge has therefore passed the server's real gates, while
// the answer itself stays predictable.
class BridgeTest : public ServerTest {
protected:
    void SetUp() override
    {
        // The base goes first because the second server is built from its settings, clock,
        // controller, sink and prompt.
        ServerTest::SetUp();
        // A second server with a small echoing endpoint behind the gates.
        servers::ServerConfig config;
        // Port 0 lets the system pick a free one. Tests must ask mcpServer->port() for the real
        // number once the server is listening.
        config.port = 0;
        mcpServer = std::make_unique<servers::CaptureServer>(servers::CaptureServerParts{
            *defaults, clock, controller->mainContext(), sink, prompt, {}, {}, config, &clock});
        // The handler makes the route exist: without one, a POST to /mcp that passes the gates
        // gets 404.
        mcpServer->setMcpHandler([](QByteArray body, const ReplyChannel& channel) {
            const auto message = nlohmann::json::parse(body.begin(), body.end());
            // In JSON-RPC a message without an id is a notification and gets no response. It is
            // acknowledged with an empty reply, which leaves the bridge nothing to print.
            if (!message.contains("id")) {
                channel.send(HttpReply{status::accepted, std::nullopt, true});
                return;
            }
            // The id is copied as it came, number or string, and the echoed method shows which
            // request this reply belongs to.
            channel.send(HttpReply::json(status::ok, {{"jsonrpc", "2.0"}, {"id", message["id"]},
                                                      {"result", {{"echo", message["method"]}}}}));
        });
        mcpServer->start();
        ASSERT_TRUE(spinUntil([&] { return mcpServer->state() == servers::CaptureServer::State::listening; }));
        // While this setting is off, a request with the right token is answered with an error and
        // doesn't reach the handler.
        defaults->setValue(QStringLiteral("mcpEnabled"), true);
        script = root.write("index.js", McpSetup::bridgeScript());
    }
    void TearDown() override
    {
        // The reverse of SetUp: the second server goes before the base fixture takes down what it
        // was built from.
        mcpServer.reset();
        ServerTest::TearDown();
    }

    // Runs the bridge with the lines on its standard input; its standard
    // output and error.
    std::pair<QByteArray, QByteArray> runBridge(const QByteArray& input, int port, const QString& token)
    {
        QProcess node;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The inherited environment is kept, but insert() replaces these two names if the shell
        // that runs the tests has set them already.
        env.insert("VEXEL_TOKEN", token);
        env.insert("VEXEL_ENDPOINT", QStringLiteral("http://127.0.0.1:%1/mcp").arg(port));
        node.setProcessEnvironment(env);
        node.start("node", {script});
        EXPECT_TRUE(node.waitForStarted(30000));
        // Half a line first: it is forwarded only once its line feed comes.
        node.write(input.left(5));
        // Pushes the first five bytes out before the rest is queued. Otherwise QProcess could join
        // both writes and the bridge might see a complete line at once.
        node.waitForBytesWritten();
        node.write(input.mid(5));
        // End of input lets the bridge exit, which the wait below depends on. It comes straight
        // after the last line, so replies still under way at that moment must be printed all the
        // same.
        node.closeWriteChannel();
        EXPECT_TRUE(node.waitForFinished(30000));
        return {node.readAllStandardOutput(), node.readAllStandardError()};
    }

    std::unique_ptr<servers::CaptureServer> mcpServer;
    QString script;
};

TEST_F(BridgeTest, RelaysRequestsAndStaysSilentOnNotificationsAndNoise)
{
    if (QStandardPaths::findExecutable("node").isEmpty())
        GTEST_SKIP() << "node is not installed";
    const QString token = mcpServer->mcpToken().current();
    // Of the five lines, two are requests with an id. The notification, the text that isn't JSON
    // and the empty line must leave no trace on either stream.
    const auto [out, err] = runBridge("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"
                                      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
                                      "not json\n\n"
                                      "{\"jsonrpc\":\"2.0\",\"id\":\"b\",\"method\":\"tools/call\"}\n",
                                      mcpServer->port(), token);
    EXPECT_EQ(err, QByteArray());
    // Trimming removes the last line feed, which split() would otherwise turn into an additional
    // empty piece.
    QList<QByteArray> lines = out.trimmed().split('\n');
    // The replies may arrive in either order. Sorted by bytes, the one with id "b" comes first,
    // because a quote (0x22) sorts before the digit 1 (0x31).
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines.size(), 2) << out.toStdString();
    EXPECT_EQ(nlohmann::json::parse(lines[0].toStdString()), nlohmann::json::parse(R"({"jsonrpc":"2.0","id":"b","result":{"echo":"tools/call"}})"));
    EXPECT_EQ(nlohmann::json::parse(lines[1].toStdString()), nlohmann::json::parse(R"({"jsonrpc":"2.0","id":1,"result":{"echo":"ping"}})"));
}

TEST_F(BridgeTest, RefusalsAndAnAbsentAppBecomeErrorLines)
{
    if (QStandardPaths::findExecutable("node").isEmpty())
        GTEST_SKIP() << "node is not installed";
    // A wrong token: the endpoint's own JSON-RPC refusal passes through.
    const auto [refused, err1] = runBridge("{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ping\"}\n", mcpServer->port(), "wrong");
    EXPECT_EQ(err1, QByteArray());
    const auto refusal = nlohmann::json::parse(refused.toStdString());
    // The id comes back even though the token was refused, so the client can match the error to
    // its request.
    EXPECT_EQ(refusal["id"], 7);
    EXPECT_EQ(refusal["error"]["code"], -32001);

    const QString token = mcpServer->mcpToken().current();

    // Nothing listening: the not-running message, only for lines with an id.
    QTcpServer closed;
    // Listening on port 0 and closing again yields a port number with no listener behind it.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const int deadPort = closed.serverPort();
    closed.close();
    const auto [out, err2] = runBridge("{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"}\n"
                                       "{\"jsonrpc\":\"2.0\",\"id\":null,\"method\":\"ping\"}\n",
                                       deadPort, token);
    EXPECT_EQ(err2, QByteArray());
    // Parsing the whole output as one value also proves that the line with the null id got no
    // answer, as a second JSON value would make the parser throw.
    EXPECT_EQ(nlohmann::json::parse(out.trimmed().toStdString()),
              nlohmann::json::parse(R"({"jsonrpc":"2.0","id":3,"error":{"code":-32001,"message":"Kovi isn't running. Open the app and try again."}})"));
}

TEST_F(BridgeTest, AListenerOfAnotherUserNeverGetsTheToken)
{
    if (QStandardPaths::findExecutable("node").isEmpty())
        GTEST_SKIP() << "node is not installed";
    // Changing to another user ID needs root, so an ordinary test run skips this case.
    if (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "starting a listener as another user needs root and setpriv";
    // Another user's program squats the port while Kovi is not on it and
    // prints whatever reaches it.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const int port = probe.serverPort();
    probe.close();
    QProcess squatter;
    // setpriv replaces itself with node after changing user and group, so killing this process
    // ends the listener itself. The listener prints its ready line once it is bound, and after
    // that whatever bytes it receives.
    squatter.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "node", "-e",
                               QStringLiteral("require('net').createServer((s) => s.on('data', (d) => { "
                                              "process.stdout.write(d); s.end(); })).listen(%1, '127.0.0.1', "
                                              "() => console.log('listening'))")
                                   .arg(port)});
    ASSERT_TRUE(squatter.waitForStarted(30000));
    QByteArray heard;
    // Output is collected piece by piece, since the ready line may arrive in parts. A process that
    // has ended stops the wait as well, so a failed start is reported by the next check without
    // sitting out the limit.
    ASSERT_TRUE(spinUntil([&] {
        heard += squatter.readAllStandardOutput();
        return heard.contains("listening") || squatter.state() == QProcess::NotRunning;
    }, 30000));
    ASSERT_TRUE(heard.contains("listening")) << squatter.readAllStandardError().toStdString();

    // The server's real token is used, so its absence from the listener's output means something.
    const QString token = mcpServer->mcpToken().current();
    const auto [out, err] = runBridge("{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"ping\"}\n", port, token);
    // The condition is never true, so this just waits out its time and gives late bytes a chance
    // to arrive before the output is read for the last time.
    spinUntil([] { return false; }, 300);
    heard += squatter.readAllStandardOutput();
    squatter.kill();
    squatter.waitForFinished();
    EXPECT_EQ(err, QByteArray());
    EXPECT_FALSE(heard.contains(token.toUtf8())) << heard.toStdString();
    EXPECT_FALSE(heard.contains("POST")) << "nothing at all is sent";
    // The client still gets an answer under its own id, and the message sets this case apart from
    // the app not running, which has the same code.
    const auto line = nlohmann::json::parse(out.trimmed().toStdString());
    EXPECT_EQ(line["id"], 5);
    EXPECT_EQ(line["error"]["code"], -32001);
    EXPECT_TRUE(line["error"]["message"].get<std::string>().starts_with("Another user's program holds Kovi's port"));
}
