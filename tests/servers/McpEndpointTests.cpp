// The JSON-RPC head of POST "/mcp" over real sockets: envelopes, ids,
// notifications, the four methods and their refusals.
#include "McpFixture.h"
#include "servers/McpAccessToken.h"
#include "servers/McpCatalogue.h"
#include "servers/McpEndpoint.h"

using namespace kovi;
using namespace kovi::test;
using Json = nlohmann::json;

namespace {

// Runs the endpoint behind the real server of ServerTest, so a test sees the status, headers and
// body that a client would. The tools share the base fixture's library, sink and clock, with a
// search of their own.
class McpEndpointTest : public ServerTest {
protected:
    void SetUp() override
    {
        // The base goes first: the controller, sink and server used below are set up there.
        ServerTest::SetUp();
        tools = std::make_unique<servers::McpTools>(
            servers::McpToolParts{controller->mainContext(), root.path(), search, sink, clock, {}});
        endpoint = std::make_unique<servers::McpEndpoint>(server->mcpToken(), tools.get(), QStringLiteral("2.3"));
        // The handler keeps a bare pointer to the endpoint, as the endpoint does to the tools.
        // TearDown() has to follow from that.
        server->setMcpHandler([e = endpoint.get()](QByteArray body, const servers::ReplyChannel& channel) {
            e->handle(body, channel);
        });
        defaults->setValue(SettingsKey::McpEnabled, true);
        // A complete header line with its line end, because post() puts the content type header
        // directly after it.
        token = "X-Vexel-Token: " + server->mcpToken().current().toUtf8() + "\r\n";
    }
    void TearDown() override
    {
        // Users go before what they use: the server holds the handler that points to the endpoint,
        // the endpoint points to the tools, and the tools work on the library of the base fixture.
        server.reset();
        endpoint.reset();
        tools.reset();
        ServerTest::TearDown();
    }
    Reply post(const QByteArray& body) { return call("POST", "/mcp", token + kJson, body); }
    // Parsing without exceptions turns a body that isn't JSON into a discarded value, so the
    // comparison fails instead of the test being thrown out of.
    static Json json(const Reply& r) { return Json::parse(r.body().toStdString(), nullptr, false); }

    FakeSearch search;
    std::unique_ptr<servers::McpTools> tools;
    std::unique_ptr<servers::McpEndpoint> endpoint;
    QByteArray token;
};

} // namespace

TEST_F(McpEndpointTest, EnvelopesIdsAndErrors)
{
    // The two sides of the limit on a method name: 100 bytes reach the lookup and get "Method not
    // found", 101 are a parse error.
    const std::string method100(100, 'm');
    const std::string method101(101, 'm');
    // "é" is two UTF-8 bytes: 50 of them are 100 bytes.
    std::string accented;
    for (int i = 0; i < 50; ++i)
        accented += "\xC3\xA9";
    struct Case {
        std::string body;
        QByteArray status;
        std::string expected; // the whole reply body; "" for none
    };
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // A message that can't be taken as a request gets 400, code -32700 and a null id, even if it
    // carried an id. An unknown method gets 200 and its own id back. What decides on a reply is
    // whether the id is there: "id":null is answered, a missing id gives 202 and no body. The
    // jsonrpc member may be absent or "1.0". Params nested 40 deep pass, with 42 levels in all; an
    // id nested 64 deep makes 65 levels and is refused.
    const std::vector<Case> cases{
        // Nesting is bounded before a tree is built (this once overflowed the stack).
        {R"({"id":1,"method":"ping","params":{"x":)" + nested(100000) + "}}", "400 Bad Request",
         R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"id":)" + nested(64) + R"(,"method":"ping"})", "400 Bad Request",
         R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"id":1,"method":"ping","params":{"x":)" + nested(40) + "}}", "200 OK", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {"[]", "400 Bad Request", R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
        {R"("ping")", "400 Bad Request", R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
        {"{}", "400 Bad Request", R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
        {"{not json", "400 Bad Request", R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"id":1,"method":5})", "400 Bad Request",
         R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"id":1,"method":")" + method101 + R"("})", "400 Bad Request",
         R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"id":1,"method":")" + method100 + R"("})", "200 OK",
         R"({"error":{"code":-32601,"message":"Method not found: )" + method100 + R"("},"id":1,"jsonrpc":"2.0"})"},
        {R"({"id":1,"method":")" + accented + R"("})", "200 OK",
         R"({"error":{"code":-32601,"message":"Method not found: )" + accented + R"("},"id":1,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"1.0","id":1,"method":"ping"})", "200 OK", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":1,"method":"ping","params":[1]})", "200 OK", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":null,"method":"ping"})", "200 OK", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":"a","method":"ping"})", "200 OK", R"({"id":"a","jsonrpc":"2.0","result":{}})"},
        {R"({"id":{"k":[1]},"method":"ping"})", "200 OK", R"({"id":{"k":[1]},"jsonrpc":"2.0","result":{}})"},
        {R"({"method":"notifications/initialized"})", "202 Accepted", ""},
        {R"({"method":"tools/call","params":{"name":"save_note","arguments":{"body":"x"}}})", "202 Accepted", ""},
        {R"({"id":2,"method":"notifications/initialized"})", "200 OK",
         R"({"error":{"code":-32601,"message":"Method not found: notifications/initialized"},"id":2,"jsonrpc":"2.0"})"},
        {R"({"id":3,"method":"Ping"})", "200 OK",
         R"({"error":{"code":-32601,"message":"Method not found: Ping"},"id":3,"jsonrpc":"2.0"})"},
    };
    for (const Case& c : cases) {
        // The first body is over 200,000 characters long, so the trace shows just its beginning.
        SCOPED_TRACE(c.body.substr(0, 200));
        const Reply reply = post(QByteArray::fromStdString(c.body));
        EXPECT_EQ(reply.status(), c.status);
        EXPECT_TRUE(reply.hasCors());
        // An empty body is not JSON and is checked by itself. The others are compared as parsed
        // values, so the order of keys doesn't matter.
        if (c.expected.empty())
            EXPECT_TRUE(reply.body().isEmpty());
        else
            EXPECT_EQ(json(reply), Json::parse(c.expected));
    }
    // The notification ran nothing and recorded no access.
    EXPECT_FALSE(server->mcpToken().lastAccessDate());
    // One case was a save_note call without an id. It was accepted with 202, and a clip here would
    // mean that it had run.
    EXPECT_TRUE(libraryIsEmpty(*controller));
}

TEST_F(McpEndpointTest, InitializeAnswersTheVersionAndRecordsTheClient)
{
    struct Case {
        std::string params;
        std::string version;
    };
    // The two older versions are echoed as asked. One the endpoint doesn't know, a number or no
    // version at all gives 2025-06-18, and never an error.
    const std::vector<Case> cases{
        {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
        {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
        {R"({"protocolVersion":"2030-01-01"})", "2025-06-18"},
        {R"({"protocolVersion":5})", "2025-06-18"},
        {R"({})", "2025-06-18"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        const Json reply = json(post(QByteArray::fromStdString(R"({"id":1,"method":"initialize","params":)" + c.params + "}")));
        EXPECT_EQ(reply["result"]["protocolVersion"], c.version);
        EXPECT_EQ(reply["result"]["capabilities"], Json::parse(R"({"tools":{}})"));
        EXPECT_EQ(reply["result"]["serverInfo"], Json::parse(R"({"name":"kovi","version":"2.3"})"));
        EXPECT_EQ(reply["result"]["instructions"], servers::McpEndpoint::kInstructions.toStdString());
    }
    // Without clientInfo the last client stays unset; the access is recorded.
    EXPECT_FALSE(server->mcpToken().lastClient());
    EXPECT_TRUE(server->mcpToken().lastAccessDate());

    // A client name may have 200 characters. With one more the request fails with -32602, still
    // under HTTP 200, and the client recorded before stays.
    const std::string name200(200, 'n');
    post(QByteArray::fromStdString(R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":")" + name200 + R"("}}})"));
    EXPECT_EQ(server->mcpToken().lastClient(), QString::fromStdString(name200));
    const Reply tooLong = post(
        QByteArray::fromStdString(R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":")" + name200 + R"(x"}}})"));
    EXPECT_EQ(tooLong.status(), "200 OK");
    EXPECT_EQ(json(tooLong)["error"], Json::parse(R"({"code":-32602,"message":"Client name is too long"})"));
    EXPECT_EQ(server->mcpToken().lastClient(), QString::fromStdString(name200));
}

TEST_F(McpEndpointTest, ToolsListAndToolCalls)
{
    // The reply is compared with the catalogue itself, so a change to a tool's description needs
    // no change here.
    const Json list = json(post(R"({"id":1,"method":"tools/list"})"));
    EXPECT_EQ(list["result"]["tools"], servers::mcp::toolsList());

    // A refused tool name still counts as an access.
    const Reply longName =
        post(QByteArray::fromStdString(R"({"id":4,"method":"tools/call","params":{"name":")" + std::string(101, 't') + R"("}})"));
    EXPECT_EQ(json(longName)["error"], Json::parse(R"({"code":-32602,"message":"Tool name is too long"})"));
    EXPECT_TRUE(server->mcpToken().lastAccessDate());

    struct Case {
        std::string params;
        std::string text;
    };
    // A missing name is treated as an empty one, names are matched by case, and arguments that are
    // an array count as no arguments. The unknown collection must stop save_note before a clip is
    // made, which the check after the loop relies on.
    const std::vector<Case> cases{
        {R"({})", "Unknown tool: "},
        {R"({"name":"Search_Clips"})", "Unknown tool: Search_Clips"},
        {R"({"name":"search_clips"})", "Missing query"},
        {R"({"name":"search_clips","arguments":["x"]})", "Missing query"},
        {R"({"name":"save_note","arguments":{"body":"hi","collection_id":"x-coredata://nowhere/ClipCollection/p9"}})",
         "No collection with that reference on this device. Use list_collections to find it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        // The tool runs on the GUI thread, which this thread is: let it run
        // while the reply is awaited.
        const Reply reply = post(QByteArray::fromStdString(R"({"id":"c","method":"tools/call","params":)" + c.params + "}"));
        EXPECT_EQ(reply.status(), "200 OK");
        // A tool that fails still answers with a JSON-RPC result, marked isError and with the
        // message as text. The overlong name above is different: it never reaches a tool and comes
        // back as a JSON-RPC error.
        const Json result = json(reply)["result"];
        EXPECT_EQ(result["isError"], true);
        EXPECT_EQ(result["content"][0]["text"], c.text);
        EXPECT_EQ(json(reply)["id"], "c");
    }
    EXPECT_TRUE(libraryIsEmpty(*controller));
}

TEST_F(McpEndpointTest, RefusalsEchoStringAndNumberIdsOnly)
{
    // The setting is changed after the server was set up, so it has to be read when a request
    // comes in.
    defaults->setValue(SettingsKey::McpEnabled, false);
    struct Case {
        std::string body;
        QByteArray status;
        Json id;
    };
    // With the tools switched off, a string or number id is echoed under 200. Other ids, and a
    // body that can't be read, give 400 and a null id. While the tools are on, null and object ids
    // are answered with 200 instead.
    const std::vector<Case> cases{
        {R"({"id":"x","method":"ping"})", "200 OK", "x"},
        {R"({"id":7,"method":"ping"})", "200 OK", 7},
        {R"({"id":null,"method":"ping"})", "400 Bad Request", nullptr},
        {R"({"id":[1],"method":"ping"})", "400 Bad Request", nullptr},
        {"not json", "400 Bad Request", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 200));
        const Reply reply = post(QByteArray::fromStdString(c.body));
        EXPECT_EQ(reply.status(), c.status);
        EXPECT_EQ(json(reply)["id"], c.id);
        EXPECT_EQ(json(reply)["error"]["code"], -32001);
    }
}
