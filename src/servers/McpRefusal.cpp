/*
 * Turns a refused request into a JSON-RPC error that its client can match to the call. The reason
 * picks the message, the body yields the id, and whether an id was found decides the HTTP status.
 */
#include "McpRefusal.h"

#include "platform/BoundedJson.h"

namespace kovi::servers {

nlohmann::json jsonRpcError(const nlohmann::json& id, int code, const std::string& message)
{
    return nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

HttpReply mcpRefusal(const QByteArray& body, McpRefusalReason reason)
{
    const std::string message = reason == McpRefusalReason::badToken
        ? "Kovi rejected this client's access token, which is missing or out of date (Reset Access Token changes "
          "it). Set this client up again from Kovi > Settings > AI > Connect Other AI Apps."
        : "AI access to Kovi is turned off. Turn it on in Kovi > Settings > AI > Connect Other AI Apps.";
    nlohmann::json id = nullptr;
    // A body over 41,943,040 bytes (40 MiB) is not parsed at all and gets the null-id reply.
    if (body.size() <= kMcpBodyLimit) {
        const auto json = parseBoundedJson(body);
        if (json.is_object()) {
            const auto it = json.find("id");
            // An id of another type, such as true or an object, stays null here and so leads to
            // 400.
            if (it != json.end() && (it->is_string() || it->is_number()))
                id = *it;
        }
    }
    const bool echoed = !id.is_null();
    return HttpReply::json(echoed ? status::ok : status::badRequest, jsonRpcError(id, -32001, message));
}

} // namespace kovi::servers
