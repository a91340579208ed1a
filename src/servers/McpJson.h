#pragma once
// The shapes every AI-client tool answers with, the readers of tool
// arguments, and the text measures the tools use: UTF-8 byte limits and
// windows counted in user-perceived characters.
#include <QString>
#include <QUuid>
#include <nlohmann/json.hpp>
#include <optional>

namespace kovi::servers::mcp {

using Json = nlohmann::json;

// {"content":[{"type":"text","text":record as indented JSON with sorted keys}]}
Json textResult(const Json& record);
// {"content":[{"type":"text","text":message}],"isError":true}
Json errorResult(const QString& message);
// {"type":"image","data":base64,"mimeType":"image/jpeg"}
Json imageItem(const QByteArray& jpeg);
Json textItem(const QString& text);

// The indented, key-sorted text of a record, "/" written as "\/".
std::string prettyText(const Json& record);

// The member of an object, or nullptr when absent (or the object is not one).
const Json* member(const Json& object, const char* key);
bool has(const Json& object, const char* key);

// A JSON string's text; anything else is absent.
std::optional<QString> text(const Json* value);
// A number that converts exactly to a 64-bit integer (5 and 5.0; not 5.5,
// not booleans, not text), clamped into [low, high]; else the fallback.
qint64 integer(const Json* value, qint64 fallback, qint64 low, qint64 high);
// A finite double: JSON numbers (true and false as 1 and 0), or text trimmed
// of spaces and tabs that is wholly a C-locale floating-point number.
std::optional<double> number(const Json* value);
// true or false for JSON booleans only.
std::optional<bool> boolean(const Json* value);

qsizetype utf8Size(const QString& text);
// Trimmed of white space and line breaks at both ends.
QString trimmed(const QString& text);

// User-perceived characters (grapheme clusters).
qsizetype characterCount(const QString& text);
// At most `length` characters starting at character `offset`.
QString characterWindow(const QString& text, qsizetype offset, qsizetype length);

// Two decimals, halves away from zero.
double hundredths(double value);

QString upperUuid(const QUuid& id);

} // namespace kovi::servers::mcp
