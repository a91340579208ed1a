#pragma once
// Every reply of the capture server: a status line, an optional JSON body and
// whether the cross-origin lines are written. Replies always close their
// connection.
#include <QByteArray>
#include <nlohmann/json.hpp>
#include <optional>

namespace kovi::servers {

struct HttpReply {
    QByteArray status;                // such as "200 OK"
    std::optional<QByteArray> body;   // JSON text; none = empty body
    bool crossOrigin = true;

    // The bytes on the wire: status line, headers, body.
    QByteArray serialized() const;

    static HttpReply json(QByteArray status, const nlohmann::json& value, bool crossOrigin = true);
    // {"ok":ok,"message":message}
    static HttpReply message(QByteArray status, bool ok, const char* message, bool crossOrigin = true);
    // 200 {"ok":true,"message":m} or 400 {"ok":false,"message":m}.
    static HttpReply result(bool ok, const char* message);
    static HttpReply noContent();
};

// Compact JSON text of a value (UTF-8, invalid text replaced).
QByteArray compactJson(const nlohmann::json& value);

namespace status {
inline constexpr const char* ok = "200 OK";
inline constexpr const char* accepted = "202 Accepted";
inline constexpr const char* noContent = "204 No Content";
inline constexpr const char* badRequest = "400 Bad Request";
inline constexpr const char* unauthorized = "401 Unauthorized";
inline constexpr const char* forbidden = "403 Forbidden";
inline constexpr const char* notFound = "404 Not Found";
inline constexpr const char* methodNotAllowed = "405 Method Not Allowed";
inline constexpr const char* requestTimeout = "408 Request Timeout";
inline constexpr const char* lengthRequired = "411 Length Required";
inline constexpr const char* payloadTooLarge = "413 Payload Too Large";
inline constexpr const char* unsupportedMediaType = "415 Unsupported Media Type";
inline constexpr const char* tooManyRequests = "429 Too Many Requests";
inline constexpr const char* headersTooLarge = "431 Request Header Fields Too Large";
inline constexpr const char* internalError = "500 Internal Server Error";
} // namespace status

} // namespace kovi::servers
