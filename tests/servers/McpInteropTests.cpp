// The official MCP TypeScript SDK client against a running server: over
// HTTP and through the stdio bridge. The pinned SDK is installed with npm
// into the build folder on first use (and again when the lock file changes);
// the test is skipped only when node or npm is missing or npm's registry
// cannot be reached for that install.
#include "McpFixture.h"
#include "servers/McpAccessToken.h"
#include "servers/McpEndpoint.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

using namespace kovi;
using namespace kovi::test;

namespace {

// Finds clips whose title or note holds the query, for the SDK client's search.
class TextSearch final : public servers::ClipSearch {
public:
    explicit TextSearch(os::Context& context) : m_context(context) {}
    void searchClips(const QString& query, int limit, const std::optional<os::ObjectID>&, bool,
                     std::function<void(Result<QList<Hit>>)> done) override
    {
        QList<Hit> hits;
        for (store::Clip* clip : m_context.fetch<store::Clip>().value())
            if (clip->titleAndNote().value_or(QString()).contains(query, Qt::CaseInsensitive))
                hits.append({clip->objectID(), 1.0});
        done(hits.mid(0, limit));
    }

private:
    os::Context& m_context;
};

struct Outcome {
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
};

Outcome runBlocking(const QString& program, const QStringList& args, const QString& folder, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(folder);
    p.start(program, args);
    Outcome run;
    run.finished = p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit;
    run.exitCode = p.exitCode();
    run.output = p.readAll();
    return run;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class McpInteropTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        search = std::make_unique<TextSearch>(controller->mainContext());
        tools = std::make_unique<servers::McpTools>(
            servers::McpToolParts{controller->mainContext(), root.path(), *search, sink, clock, {}});
        endpoint = std::make_unique<servers::McpEndpoint>(server->mcpToken(), tools.get(), QStringLiteral("1.0"));
        server->setMcpHandler([e = endpoint.get()](QByteArray body, const servers::ReplyChannel& channel) {
            e->handle(body, channel);
        });
        defaults->setValue(SettingsKey::McpEnabled, true);
    }
    void TearDown() override
    {
        server.reset();
        endpoint.reset();
        tools.reset();
        ServerTest::TearDown();
    }

    // The SDK installed under the build folder; a message when it can't be.
    std::optional<std::string> installSdk(const QString& folder)
    {
        const QString source = QStringLiteral(KOVI_MCP_INTEROP_SOURCE);
        QDir().mkpath(folder);
        const QByteArray lock = fileBytes(source + QStringLiteral("/package-lock.json"));
        const bool current = fileBytes(folder + QStringLiteral("/package-lock.json")) == lock &&
                             QFile::exists(folder + QStringLiteral("/node_modules/@modelcontextprotocol/sdk/package.json"));
        for (const char* name : {"package.json", "package-lock.json", "client.mjs"}) {
            QFile::remove(folder + QLatin1Char('/') + QLatin1String(name));
            QFile::copy(source + QLatin1Char('/') + QLatin1String(name), folder + QLatin1Char('/') + QLatin1String(name));
        }
        if (current)
            return std::nullopt;
        const QStringList common{QStringLiteral("--cache"), folder + QStringLiteral("/.npm-cache"),
                                 QStringLiteral("--no-audit"), QStringLiteral("--no-fund")};
        const Outcome install = runBlocking(QStringLiteral("npm"), QStringList{QStringLiteral("ci"), QStringLiteral("--ignore-scripts")} + common,
                                        folder, 600000);
        if (install.finished && install.exitCode == 0)
            return std::nullopt;
        const Outcome ping = runBlocking(QStringLiteral("npm"), QStringList{QStringLiteral("ping")} + common, folder, 60000);
        if (!ping.finished || ping.exitCode != 0)
            return "npm's registry is unreachable: " + ping.output.toStdString();
        ADD_FAILURE() << "npm ci failed: " << install.output.toStdString();
        return "npm ci failed";
    }

    std::unique_ptr<TextSearch> search;
    std::unique_ptr<servers::McpTools> tools;
    std::unique_ptr<servers::McpEndpoint> endpoint;
};

} // namespace

TEST_F(McpInteropTest, SdkClientDrivesTheEndpointAndTheBridge)
{
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("npm")).isEmpty())
        GTEST_SKIP() << "node and npm are not installed";
    const QString folder = QStringLiteral(KOVI_MCP_INTEROP_DIR);
    if (const auto reason = installSdk(folder))
        GTEST_SKIP() << *reason;

    // The client talks to this process's server, whose tools run on this
    // thread: the event loop turns while it runs.
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.setWorkingDirectory(folder);
    client.start(QStringLiteral("node"), {folder + QStringLiteral("/client.mjs"), QString::number(server->port()),
                                          server->mcpToken().current(),
                                          QStringLiteral(KOVI_SERVERS_SOURCE_DIR) + QStringLiteral("/bridge/index.js")});
    ASSERT_TRUE(spinUntil([&] { return client.state() == QProcess::NotRunning; }, 120000));
    const QByteArray output = client.readAll();
    EXPECT_EQ(client.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("INTEROP OK")) << output.toStdString();
}
