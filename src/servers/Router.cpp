/*
 * Decides from a request's head whether it may proceed, then dispatches the admitted request.
 * admit() checks host and origin, then method and path, then token and content type where the path
 * needs them; it yields either a refusal or a body limit with a route number. handle() takes that
 * number back and passes the request to the pairing flow, the capture, panel or MCP handler, or
 * answers it directly. Since it calls PairingFlow::handle(), it must run on the server thread.
 */
#include "Router.h"

#include "McpAccessToken.h"
#include "McpRefusal.h"
#include "PairingFlow.h"
#include "PairingStore.h"
#include "Tokens.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

namespace kovi::servers {

namespace {

// Starts at 1 because refuse() uses 0 for "no route"; handle() answers a number without a case
// with "not found".
enum Route {
    options = 1,
    ping,
    pair,
    activate,
    capture,
    clipState,
    clipUpdate,
    vocabulary,
    mcp,
    mcpBadToken,
    mcpAccessOff,
};

// A request with a valid token.
Admission accept(Route route, qint64 limit = Router::kSmallBodyLimit) { return Admission{std::nullopt, limit, route, true}; }
// A request anyone may send: its body is small.
Admission acceptOpen(Route route, qint64 limit = Router::kOpenBodyLimit)
{
    return Admission{std::nullopt, limit, route, false};
}
Admission refuse(HttpReply reply) { return Admission{std::move(reply), 0, 0}; }

Admission unauthorized() { return refuse(HttpReply::message(status::unauthorized, false, "unauthorized")); }
Admission notJson() { return refuse(HttpReply::message(status::unsupportedMediaType, false, "expected application/json")); }

bool isJson(const HttpRequest& request)
{
    // A prefix test, so "application/json; charset=utf-8" passes as well.
    return request.header(QStringLiteral("content-type")).startsWith(QLatin1String("application/json"));
}

QByteArray presentedToken(const HttpRequest& request) { return request.header(QStringLiteral("x-vexel-token")).toUtf8(); }

} // namespace

// The ping reply is the same each time, so it is serialized once here and its bytes are reused.
Router::Router(RouterParts parts)
    : m_parts(std::move(parts)),
      m_pingReply(HttpReply::json(status::ok, nlohmann::json{{"app", "brimvale"}, {"ok", true}}).serialized())
{
}

bool Router::hasExtensionOrigin(const HttpRequest& request)
{
    const QString origin = request.header(QStringLiteral("origin")).toLower();
    for (const char* scheme : {"chrome-extension://", "safari-web-extension://", "moz-extension://"}) {
        if (origin.startsWith(QLatin1String(scheme)))
            return true;
    }
    return false;
}

bool Router::isAllowedOrigin(const HttpRequest& request)
{
    // A request without an origin header passes, as programs other than browsers usually send
    // none; the token checks still apply to it.
    if (!request.hasHeader(QStringLiteral("origin")) || hasExtensionOrigin(request))
        return true;
    // admit() limits only the logging. The request is refused either way.
    if (m_refusedOrigins.admit())
        KOVI_LOG_INFO("capture-server").noquote() << "rejected request from origin"
                                                  << log::redact(request.header(QStringLiteral("origin")));
    return false;
}

bool Router::isAllowedHost(const HttpRequest& request) const
{
    // Only the loopback names at our port: a web page that rebinds its own
    // host name to 127.0.0.1 sends its own name here.
    const QString host = request.header(QStringLiteral("host")).toLower();
    const QString port = QString::number(m_port.load());
    // The port must be present and match: with m_port at 5000, "localhost:5000" passes, while
    // "localhost" and "localhost:5001" do not.
    return host == QStringLiteral("127.0.0.1:") + port || host == QStringLiteral("localhost:") + port;
}

bool Router::isAuthorized(const HttpRequest& request) const
{
    const auto stored = m_parts.pairing.currentToken();
    // Without a stored token nothing is authorized. The test for one comes first, so a missing
    // header, which reads as empty, cannot match a missing pairing.
    return stored && constantTimeEquals(presentedToken(request), stored->toUtf8());
}

Admission Router::admit(const HttpRequest& head)
{
    // Checked ahead of the routes, so it also covers those that need no token, such as /ping and
    // /pair.
    if (!isAllowedHost(head) || !isAllowedOrigin(head))
        return refuse(HttpReply::message(status::forbidden, false, "forbidden", false));
    const QString& method = head.method;
    const QString& path = head.path;
    const bool get = method == QLatin1String("GET");
    const bool post = method == QLatin1String("POST");
    // Accepted for any path without a token: a browser's preflight request does not carry the
    // custom token header.
    if (method == QLatin1String("OPTIONS"))
        return acceptOpen(options);
    if (get && path == QLatin1String("/ping"))
        return acceptOpen(ping);
    // Needs no token, since this is where a client obtains one; the user's approval takes its
    // place.
    if (post && path == QLatin1String("/pair"))
        return isJson(head) ? acceptOpen(pair) : notJson();
    if ((get || post) && path == QLatin1String("/activate"))
        return isAuthorized(head) ? accept(activate) : unauthorized();
    if (post && path == QLatin1String("/capture")) {
        // The token is checked before the content type, so a caller without one gets
        // "unauthorized" whatever it sends.
        if (!isAuthorized(head))
            return unauthorized();
        return isJson(head) ? accept(capture, kCaptureBodyLimit) : notJson();
    }
    if (post && (path == QLatin1String("/clip/state") || path == QLatin1String("/clip/update"))) {
        if (!isAuthorized(head))
            return unauthorized();
        return isJson(head) ? accept(path == QLatin1String("/clip/state") ? clipState : clipUpdate) : notJson();
    }
    if (get && path == QLatin1String("/library/vocabulary"))
        return isAuthorized(head) ? accept(vocabulary) : unauthorized();
    if (post && path == QLatin1String("/mcp")) {
        // Refusals echo the request's id, so a small body is still read; a
        // larger one is refused from the head alone (its id unread).
        const auto refusal = [&](Route route, McpRefusalReason reason) {
            return head.contentLength > kRefusedMcpBodyLimit ? refuse(mcpRefusal({}, reason))
                                                             : acceptOpen(route, kRefusedMcpBodyLimit);
        };
        // Tested before the setting, so a caller with a wrong token is not told whether MCP access
        // is on.
        if (!constantTimeEquals(presentedToken(head), m_parts.mcpToken.current().toUtf8()))
            return refusal(mcpBadToken, McpRefusalReason::badToken);
        if (!m_parts.defaults.boolValue(SettingsKey::McpEnabled))
            return refusal(mcpAccessOff, McpRefusalReason::accessOff);
        // This refusal is a plain HTTP message, unlike the two above, which answer through
        // mcpRefusal().
        if (!isJson(head))
            return notJson();
        return accept(mcp, kMcpBodyLimit);
    }
    if ((get || method == QLatin1String("DELETE")) && path == QLatin1String("/mcp"))
        return refuse(HttpReply::message(status::methodNotAllowed, false, "POST only"));
    // A known path with the wrong method ends here as well, for example GET /capture.
    return refuse(HttpReply::message(status::notFound, false, "not found"));
}

void Router::connectionClosed(quint64 connection) { m_parts.pairingFlow.connectionClosed(connection); }

// The route must come from admit() for this same request: the token is not checked again here.
void Router::handle(HttpRequest request, int route, const ReplyChannel& channel)
{
    switch (Route(route)) {
    case options:
        channel.send(HttpReply::noContent());
        return;
    case ping:
        // Only the extension's own origin counts: a web page's plain GET
        // (an image, say) comes without one.
        if (hasExtensionOrigin(request) && !m_parts.markers.boolValue(m_parts.connectedMarker))
            onGui(m_parts.noteExtensionConnected);
        channel.sendSerialized(m_pingReply);
        return;
    case pair:
        // The peer's port and our own identify the connection, which lets PairingFlow find the
        // program at the other end.
        m_parts.pairingFlow.handle(request.body, hasExtensionOrigin(request), {request.peerPort, m_port.load()},
                                   channel);
        return;
    case activate:
        // Only queued, so the reply does not wait for the window to come forward.
        onGui(m_parts.bringToFront);
        channel.send(HttpReply::json(status::ok, nlohmann::json{{"ok", true}}));
        return;
    case capture:
        m_parts.capture.handleCapture(std::move(request.body), channel);
        return;
    case clipState:
    case clipUpdate:
        m_parts.panel.handleClipPanel(request.body, route == clipUpdate, channel);
        return;
    case vocabulary:
        m_parts.panel.handleVocabulary(channel);
        return;
    case mcp:
        // While no MCP handler is set, the path answers as if it did not exist.
        if (m_mcp)
            m_mcp(std::move(request.body), channel);
        else
            channel.send(HttpReply::message(status::notFound, false, "not found"));
        return;
    case mcpBadToken:
        // The body was admitted only so that the refusal can echo the request's id; it is not run.
        channel.send(mcpRefusal(request.body, McpRefusalReason::badToken));
        return;
    case mcpAccessOff:
        channel.send(mcpRefusal(request.body, McpRefusalReason::accessOff));
        return;
    }
    channel.send(HttpReply::message(status::notFound, false, "not found"));
}

void Router::onGui(std::function<void()> fn) const
{
    // An empty function or a GUI object that is already gone makes this a no-op, so callers need
    // not test their callbacks.
    if (fn && m_parts.gui)
        QMetaObject::invokeMethod(m_parts.gui, std::move(fn), Qt::QueuedConnection);
}

} // namespace kovi::servers
