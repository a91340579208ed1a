/*
 * Turns one request body into one JSON-RPC reply by checking size, shape, method and id in that
 * order, then choosing a branch by method name. Failures found before the id is read give HTTP 400
 * without an id; later ones give HTTP 200 with the error in the body. The parsed message owns the
 * whole tree and the parameters are read through a pointer into it, so it has to outlive every
 * branch. A tool call takes its own id, arguments and channel along and is answered from the
 * tool's completion callback.
 */
#include "McpEndpoint.h"

#include "McpAccessToken.h"
#include "McpCatalogue.h"
#include "McpJson.h"
#include "McpRefusal.h"
#include "McpTools.h"
#include "platform/BoundedJson.h"

namespace kovi::servers {

using namespace mcp;

namespace {

const std::array<const char*, 3> kProtocolVersions{"2024-11-05", "2025-03-26", "2025-06-18"};
constexpr const char* kLatestProtocol = "2025-06-18";

HttpReply parseError() { return HttpReply::json(status::badRequest, jsonRpcError(nullptr, -32700, "Parse error")); }

HttpReply result(const Json& id, Json value)
{
    return HttpReply::json(status::ok, Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(value)}});
}

HttpReply error(const Json& id, int code, const std::string& message)
{
    return HttpReply::json(status::ok, jsonRpcError(id, code, message));
}

// Echoes a requested version that is in the list, so "2025-03-26" comes back as itself; an absent,
// non-text or unlisted one yields "2025-06-18".
std::string protocolVersion(const Json& params)
{
    const auto requested = text(member(params, "protocolVersion"));
    for (const char* v : kProtocolVersions)
        if (requested && *requested == QLatin1String(v))
            return v;
    return kLatestProtocol;
}

} // namespace

McpEndpoint::McpEndpoint(McpAccessToken& access, McpTools* tools, QString version)
    : m_access(access), m_tools(tools), m_version(version.isEmpty() ? QStringLiteral("1.0") : std::move(version))
{
}

void McpEndpoint::handle(const QByteArray& body, const ReplyChannel& channel)
{
    if (body.size() > kMcpBodyLimit)
        return channel.send(parseError());
    // Nesting is bounded before any tree is built; the tree is then read in
    // place, and only the id and the tool's arguments are moved out of it.
    Json message = parseBoundedJson(body);
    if (!message.is_object())
        return channel.send(parseError());
    // The 100-byte limit also bounds the method name echoed by the "Method not found" reply at the
    // end.
    const auto method = text(member(message, "method"));
    if (!method || utf8Size(*method) > 100)
        return channel.send(parseError());
    static const Json kNoParams = Json::object();
    Json* paramsValue = message.contains("params") && message["params"].is_object() ? &message["params"] : nullptr;
    const Json& params = paramsValue ? *paramsValue : kNoParams;
    // Without an id the message is a notification and is accepted before its method is compared,
    // so "tools/call" without an id runs no tool. An explicit null id counts as present.
    if (!message.contains("id"))
        return channel.send(HttpReply{status::accepted, std::nullopt, true});
    const Json id = std::move(message["id"]);

    if (*method == QLatin1String("initialize")) {
        const Json* info = member(params, "clientInfo");
        const auto name = info && info->is_object() ? text(member(*info, "name")) : std::nullopt;
        if (name && utf8Size(*name) > 200)
            return channel.send(error(id, -32602, "Client name is too long"));
        m_access.recordAccess(name);
        return channel.send(result(id, Json{{"protocolVersion", protocolVersion(params)},
                                            {"capabilities", Json{{"tools", Json::object()}}},
                                            {"serverInfo", Json{{"name", "kovi"}, {"version", m_version.toStdString()}}},
                                            {"instructions", kInstructions.toStdString()}}));
    }
    if (*method == QLatin1String("ping"))
        return channel.send(result(id, Json::object()));
    if (*method == QLatin1String("tools/list"))
        return channel.send(result(id, Json{{"tools", toolsList()}}));
    if (*method == QLatin1String("tools/call")) {
        // Recorded before the name is checked, so calls with an overlong or unknown tool name
        // count as access too.
        m_access.recordAccess(std::nullopt);
        const QString name = text(member(params, "name")).value_or(QString());
        if (utf8Size(name) > 100)
            return channel.send(error(id, -32602, "Tool name is too long"));
        Json arguments = Json::object();
        if (paramsValue && paramsValue->contains("arguments") && (*paramsValue)["arguments"].is_object())
            arguments = std::move((*paramsValue)["arguments"]);
        if (!m_tools)
            return channel.send(result(id, errorResult(QStringLiteral("Unknown tool: ") + name)));
        // Queued onto the thread that m_tools lives on, so this method returns before the tool has
        // run. The lambda owns everything it needs, because body, message and params are gone by
        // then.
        QMetaObject::invokeMethod(m_tools, [tools = m_tools, name, arguments = std::move(arguments), id, channel] {
            tools->dispatch(name, arguments, [id, channel](Json toolResult) { channel.send(result(id, std::move(toolResult))); });
        }, Qt::QueuedConnection);
        return;
    }
    channel.send(error(id, -32601, "Method not found: " + method->toStdString()));
}

} // namespace kovi::servers
