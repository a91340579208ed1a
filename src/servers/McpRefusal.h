#pragma once
// The JSON-RPC refusals of POST "/mcp" when the access token is missing or
// wrong, or AI access is off: the request's id echoed with "200 OK" when it
// can be read, else "400 Bad Request" and a null id.
#include "HttpReply.h"

#include <QByteArray>

namespace kovi::servers {

enum class McpRefusalReason { badToken = 0, accessOff = 1 };

HttpReply mcpRefusal(const QByteArray& body, McpRefusalReason reason);

// {"jsonrpc":"2.0","id":id,"error":{"code":code,"message":message}}
nlohmann::json jsonRpcError(const nlohmann::json& id, int code, const std::string& message);

inline constexpr qint64 kMcpBodyLimit = 41'943'040;

} // namespace kovi::servers
