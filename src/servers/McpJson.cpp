/*
 * Builds the content objects that tools answer with, and reads loosely typed JSON arguments
 * without throwing on a wrong type. The readers take the pointer that member returns, so a missing
 * key and a value of the wrong type can be handled in one expression. Text is measured in two
 * ways: UTF-8 bytes for limits on input, and grapheme clusters for windows shown to the user.
 */
#include "McpJson.h"

#include <QTextBoundaryFinder>
#include <QUuid>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>

namespace kovi::servers::mcp {

// A slash can occur in JSON only inside strings, so escaping each one in the finished text keeps
// it valid: "a/b" is written "a\/b" and still reads back as "a/b". The replace handler turns
// invalid UTF-8 into replacement characters, where the default would throw.
std::string prettyText(const Json& record)
{
    // nlohmann's objects keep their keys sorted.
    const std::string dumped = record.dump(2, ' ', false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(dumped.size() + dumped.size() / 32);
    for (char c : dumped) {
        if (c == '/')
            out += "\\/";
        else
            out += c;
    }
    return out;
}

Json textItem(const QString& text) { return Json{{"type", "text"}, {"text", text.toStdString()}}; }

Json textResult(const Json& record)
{
    return Json{{"content", Json::array({Json{{"type", "text"}, {"text", prettyText(record)}}})}};
}

Json errorResult(const QString& message)
{
    return Json{{"content", Json::array({textItem(message)})}, {"isError", true}};
}

Json imageItem(const QByteArray& jpeg)
{
    return Json{{"type", "image"}, {"data", jpeg.toBase64().toStdString()}, {"mimeType", "image/jpeg"}};
}

// The pointer refers into object and is valid only while that lives unchanged. A key holding JSON
// null is found too, so callers see it as present but unreadable.
const Json* member(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool has(const Json& object, const char* key) { return member(object, key) != nullptr; }

std::optional<QString> text(const Json* value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get_ref<const std::string&>());
}

qint64 integer(const Json* value, qint64 fallback, qint64 low, qint64 high)
{
    qint64 n = fallback;
    if (value && value->is_number_integer()) {
        // Converting an unsigned value above the signed maximum would wrap to a negative number
        // and clamp to low; saturating first makes it clamp to high.
        if (value->is_number_unsigned() && value->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            n = std::numeric_limits<qint64>::max();
        else
            n = value->get<qint64>();
    } else if (value && value->is_number_float()) {
        const double d = value->get<double>();
        // 2^63 itself does not fit.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            n = qint64(d);
    }
    // The fallback passes through the clamp as well, so it should lie within the range.
    return std::clamp(n, low, high);
}

std::optional<double> number(const Json* value)
{
    if (!value)
        return std::nullopt;
    double d = 0;
    if (value->is_boolean()) {
        d = value->get<bool>() ? 1 : 0;
    } else if (value->is_number()) {
        d = value->get<double>();
    } else if (value->is_string()) {
        std::string s = value->get<std::string>();
        const auto first = s.find_first_not_of(" \t");
        if (first == std::string::npos)
            return std::nullopt;
        const auto last = s.find_last_not_of(" \t");
        s = s.substr(first, last - first + 1);
        // The C locale's number rules whatever the process locale is.
        const char* begin = s.c_str();
        char* end = nullptr;
        locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
        d = strtod_l(begin, &end, c);
        freelocale(c);
        // The whole trimmed text must be consumed: " 1.5 " gives 1.5, while "1.5s" and "1,5" are
        // absent.
        if (end != begin + s.size())
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Text such as "nan", "inf" or "1e999" parses but is not finite, so it is dropped here.
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<bool> boolean(const Json* value)
{
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

qsizetype utf8Size(const QString& text) { return text.toUtf8().size(); }

QString trimmed(const QString& text) { return text.trimmed(); }

qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Walks the grapheme boundaries once and never cuts a cluster in two. For "abcde" with offset 1
// and length 2, the first boundary sets begin to 1 and the third sets end to 3, giving "bc". An
// offset equal to the character count gives an empty text, and so does one beyond it, where begin
// stays -1.
QString characterWindow(const QString& text, qsizetype offset, qsizetype length)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype index = 0, begin = offset == 0 ? 0 : -1, end = text.size(), position = 0;
    while ((position = finder.toNextBoundary()) != -1) {
        ++index;
        if (index == offset)
            begin = position;
        if (index == offset + length) {
            end = position;
            break;
        }
    }
    if (begin < 0)
        return {};
    return text.mid(begin, end - begin);
}

double hundredths(double value) { return std::round(value * 100.0) / 100.0; }

QString upperUuid(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

} // namespace kovi::servers::mcp
