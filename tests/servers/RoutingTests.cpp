// Routing and access control over real sockets: every route with its
// origin, token and content-type cases, with exact status lines and bodies.
#include "ServerFixture.h"
#include "servers/McpAccessToken.h"

using namespace kovi;
using namespace kovi::test;

namespace {
// These bodies are compared byte for byte, so the order of the members and the missing spaces
// count.
const QByteArray kForbidden = R"({"ok":false,"message":"forbidden"})";
const QByteArray kUnauthorized = R"({"ok":false,"message":"unauthorized"})";
const QByteArray kNotJson = R"({"ok":false,"message":"expected application/json"})";
const QByteArray kNotFound = R"({"ok":false,"message":"not found"})";
} // namespace

TEST_F(ServerTest, RoutesTokensOriginsAndContentTypes)
{
    const QByteArray token = paired();
    // paired() gives a whole header line, so with its closing CR and LF the token's last character
    // sits at size - 3. It becomes a, or b if it was a already. The result has the right length
    // and form and differs from the real token in one character.
    const QByteArray wrongLast = token.left(token.size() - 3) + (token.at(token.size() - 3) == 'a' ? "b" : "a") + "\r\n";
    struct Case {
        QByteArray method, path, headers, body, status, replyBody;
        // Tells whether the reply carries the CORS header. It is missing in the three rows with a
        // refused origin and present in the others, errors included, so that the extension can
        // read them.
        bool cors;
    };
    // Neighbouring rows show the order of the checks. A foreign origin is refused before the route
    // matters. On /capture a missing token gives 401 even with the wrong content type, a good
    // token with that type gives 415, and the right type with an array as body gives 400. /pair
    // has no token check and goes straight to the content type. The origin's scheme matches in
    // capitals, but the content type doesn't.
    const QList<Case> cases = {
        {"GET", "/ping", {}, {}, "200 OK", R"({"app":"brimvale","ok":true})", true},
        {"GET", "/ping", "Origin: https://evil.example\r\n", {}, "403 Forbidden", kForbidden, false},
        {"OPTIONS", "/capture", "Origin: https://evil.example\r\n", {}, "403 Forbidden", kForbidden, false},
        {"GET", "/ping", "Origin: \r\n", {}, "403 Forbidden", kForbidden, false},
        {"GET", "/ping", "Origin: CHROME-EXTENSION://abc\r\n", {}, "200 OK", R"({"app":"brimvale","ok":true})", true},
        {"OPTIONS", "/anything", kExtensionOrigin, {}, "204 No Content", "", true},
        {"POST", "/capture", "Content-Type: text/plain\r\n", "{}", "401 Unauthorized", kUnauthorized, true},
        {"POST", "/capture", token + "Content-Type: text/plain\r\n", "{}", "415 Unsupported Media Type", kNotJson, true},
        {"POST", "/capture", token + "Content-Type: Application/JSON\r\n", "{}", "415 Unsupported Media Type", kNotJson, true},
        {"POST", "/capture", wrongLast + kJson, "{}", "401 Unauthorized", kUnauthorized, true},
        {"POST", "/capture", "X-Vexel-Token: short\r\n" + kJson, "{}", "401 Unauthorized", kUnauthorized, true},
        {"POST", "/capture", token + "Content-Type: application/json; charset=utf-8\r\n", "[1,2]", "400 Bad Request",
         R"({"ok":false,"message":"bad json"})", true},
        {"GET", "/capture", token, {}, "404 Not Found", kNotFound, true},
        {"GET", "/activate", token, {}, "200 OK", R"({"ok":true})", true},
        {"POST", "/activate", {}, {}, "401 Unauthorized", kUnauthorized, true},
        {"POST", "/pair", "Content-Type: text/plain\r\n", "{}", "415 Unsupported Media Type", kNotJson, true},
        {"POST", "/clip/state", {}, "{}", "401 Unauthorized", kUnauthorized, true},
        {"POST", "/clip/update", token + kJson, "{}", "400 Bad Request", R"({"ok":false,"message":"bad clip id"})", true},
        {"GET", "/library/vocabulary", {}, {}, "401 Unauthorized", kUnauthorized, true},
        {"GET", "/mcp", {}, {}, "405 Method Not Allowed", R"({"ok":false,"message":"POST only"})", true},
        {"DELETE", "/mcp", {}, {}, "405 Method Not Allowed", R"({"ok":false,"message":"POST only"})", true},
        {"PUT", "/mcp", {}, {}, "404 Not Found", kNotFound, true},
        {"GET", "/ping?x=1", {}, {}, "404 Not Found", kNotFound, true},
        {"get", "/ping", {}, {}, "404 Not Found", kNotFound, true},
    };
    for (const Case& c : cases) {
        const Reply reply = call(c.method, c.path, c.headers, c.body);
        // Adds the request to a failure message, since the checks below are the same lines for all
        // rows.
        SCOPED_TRACE((c.method + " " + c.path + " " + c.headers).toStdString());
        EXPECT_EQ(reply.status(), c.status);
        EXPECT_EQ(reply.body(), c.replyBody);
        EXPECT_EQ(reply.hasCors(), c.cors);
    }
    EXPECT_GE(raised, 0);
}

TEST_F(ServerTest, OnlyLoopbackHostNamesAtOurPortAreServed)
{
    // The port is known only at run time, and a Host header naming another one is refused even
    // with the right address.
    const QByteArray port = QByteArray::number(server->port());
    const QList<std::pair<QByteArray, QByteArray>> cases = {
        {"Host: 127.0.0.1:" + port + "\r\n", "200 OK"},
        {"Host: LOCALHOST:" + port + "\r\n", "200 OK"},
        {"Host: evil.example:" + port + "\r\n", "403 Forbidden"},
        {"Host: 127.0.0.1:1\r\n", "403 Forbidden"},
        {"", "403 Forbidden"},
    };
    // The request is written out by hand so that its Host line can be foreign or left out. The
    // empty row sends none at all and must be refused too.
    for (const auto& [hostLine, status] : cases)
        EXPECT_EQ(exchange("GET /ping HTTP/1.1\r\n" + hostLine + "\r\n").status(), status) << hostLine.constData();
}

TEST_F(ServerTest, NothingPairedRefusesEvenAnEmptyToken)
{
    // The header is present but empty. It must not count as equal to a token that doesn't exist.
    EXPECT_EQ(call("GET", "/library/vocabulary", "X-Vexel-Token: \r\n").status(), "401 Unauthorized");
    // A stored empty or malformed token counts as no pairing.
    defaults->setValue(SettingsKey::CapturePairingToken, QString());
    EXPECT_EQ(call("GET", "/library/vocabulary", "X-Vexel-Token: \r\n").status(), "401 Unauthorized");
    // Here the stored and the sent value are the same and the request is still refused, so a match
    // alone isn't enough: the stored token must also have a valid form.
    defaults->setValue(SettingsKey::CapturePairingToken, QStringLiteral("x"));
    EXPECT_EQ(call("GET", "/library/vocabulary", "X-Vexel-Token: x\r\n").status(), "401 Unauthorized");
}

TEST_F(ServerTest, RevokedPairingLocksTheOldTokenOut)
{
    const QByteArray token = paired();
    EXPECT_EQ(call("GET", "/activate", token).status(), "200 OK");
    // Takes effect with the next request: the header that has just been answered with 200 now gets
    // 401 from the same running server.
    server->pairing().revoke();
    EXPECT_EQ(call("GET", "/activate", token).status(), "401 Unauthorized");
}

TEST_F(ServerTest, PingMarksTheExtensionConnectedOnce)
{
    // A web page's plain GET (an image, say) sends no origin: not the extension.
    EXPECT_EQ(call("GET", "/ping").status(), "200 OK");
    // Work queued for the GUI has to run first. Otherwise the two checks below could pass simply
    // because the mark had not been made yet.
    drainGui();
    EXPECT_FALSE(defaults->boolValue(QStringLiteral("discovery.extensionConnected")));
    EXPECT_EQ(progress, 0);

    // Two pings from the extension in a row. The count below must still be 1, since just the first
    // of them changes the setting.
    EXPECT_EQ(call("GET", "/ping", kExtensionOrigin).body(), call("GET", "/ping", kExtensionOrigin).body());
    drainGui();
    EXPECT_TRUE(defaults->boolValue(QStringLiteral("discovery.extensionConnected")));
    EXPECT_EQ(progress, 1);
    EXPECT_EQ(call("GET", "/activate", paired()).status(), "200 OK");
    drainGui();
    // The pings have not raised the app. The single count comes from /activate.
    EXPECT_EQ(raised, 1);
}

TEST_F(ServerTest, McpGatesEchoTheRequestId)
{
    // The id is 2^53 + 1, the first whole number that a double can't hold: read as one, it would
    // come back as 9007199254740992. It is therefore read below as an unsigned 64-bit integer.
    const QByteArray body = R"({"jsonrpc":"2.0","id":9007199254740993,"method":"ping"})";
    const QString token = server->mcpToken().current();
    const QByteArray good = "X-Vexel-Token: " + token.toUtf8() + "\r\n";

    // AI access is still off at this point, yet the answer is about the token, so the token is
    // checked before the switch. The refusal is a JSON-RPC error inside a 200 reply and carries
    // the request's id.
    Reply bad = call("POST", "/mcp", "X-Vexel-Token: vexel-mcp-0\r\n" + kJson, body);
    EXPECT_EQ(bad.status(), "200 OK");
    auto json = nlohmann::json::parse(bad.body().toStdString());
    EXPECT_EQ(json["id"].get<std::uint64_t>(), 9007199254740993ull);
    EXPECT_EQ(json["error"]["code"], -32001);
    EXPECT_TRUE(json["error"]["message"].get<std::string>().starts_with("Kovi rejected this client's access token"));

    // The same request with the right token now gets as far as the switch.
    Reply off = call("POST", "/mcp", good + kJson, body);
    EXPECT_EQ(off.status(), "200 OK");
    EXPECT_TRUE(nlohmann::json::parse(off.body().toStdString())["error"]["message"].get<std::string>().starts_with(
        "AI access to Kovi is turned off"));

    // With no id to answer to, the refusal is a plain 400 and its id is null.
    Reply noId = call("POST", "/mcp", kJson, R"({"method":"ping"})");
    EXPECT_EQ(noId.status(), "400 Bad Request");
    EXPECT_TRUE(nlohmann::json::parse(noId.body().toStdString())["id"].is_null());

    // With a good token and access turned on, requests pass both earlier gates and reach the
    // content type check and then the handler.
    defaults->setValue(SettingsKey::McpEnabled, true);
    EXPECT_EQ(call("POST", "/mcp", good + "Content-Type: text/plain\r\n", body).status(), "415 Unsupported Media Type");
    // Without the AI-client endpoint installed the route is not found.
    EXPECT_EQ(call("POST", "/mcp", good + kJson, body).status(), "404 Not Found");
}
