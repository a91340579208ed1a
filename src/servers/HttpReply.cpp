/*
 * Builds replies and turns them into HTTP/1.1 bytes. The factories put JSON text into an
 * HttpReply, and serialized() adds headers whose Content-Length is taken from that text, so the
 * two cannot disagree.
 */
#include "HttpReply.h"

namespace kovi::servers {

QByteArray compactJson(const nlohmann::json& value)
{
    // The replace handler writes U+FFFD for invalid UTF-8, where the default one would throw.
    const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray HttpReply::serialized() const
{
    // No body and an empty one look alike on the wire: both give Content-Length 0.
    const QByteArray payload = body.value_or(QByteArray());
    QByteArray out;
    out.reserve(256 + payload.size());
    out += "HTTP/1.1 ";
    out += status;
    out += "\r\n";
    if (crossOrigin) {
        out += "Access-Control-Allow-Origin: *\r\n"
               "Access-Control-Allow-Methods: POST, GET, OPTIONS\r\n"
               "Access-Control-Allow-Headers: Content-Type, X-Vexel-Token\r\n";
    }
    out += "Content-Type: application/json\r\nContent-Length: ";
    out += QByteArray::number(payload.size());
    out += "\r\nConnection: close\r\n\r\n";
    out += payload;
    return out;
}

HttpReply HttpReply::json(QByteArray status, const nlohmann::json& value, bool crossOrigin)
{
    return HttpReply{std::move(status), compactJson(value), crossOrigin};
}

HttpReply HttpReply::message(QByteArray status, bool ok, const char* message, bool crossOrigin)
{
    // Member order as the extension's fixed bodies have it: "ok" first.
    nlohmann::ordered_json body;
    // ordered_json keeps the order of insertion; plain json sorts its keys and would write
    // "message" before "ok".
    body["ok"] = ok;
    body["message"] = message;
    const std::string text = body.dump();
    return HttpReply{std::move(status), QByteArray(text.data(), qsizetype(text.size())), crossOrigin};
}

HttpReply HttpReply::result(bool ok, const char* message)
{
    return HttpReply::message(ok ? status::ok : status::badRequest, ok, message);
}

HttpReply HttpReply::noContent() { return HttpReply{status::noContent, std::nullopt, true}; }

} // namespace kovi::servers
