/*
 * Reads one HTTP request out of the bytes received so far, keeping no state, so a caller can try
 * again whenever more arrive. parseHead() finds and decodes the header block, collects the headers
 * and settles the declared length; parse() builds on it and returns a request only once the whole
 * body is there. A head with a bare line feed or a second Content-Length gives nothing, as its
 * framing could be read in two ways.
 */
#include "HttpRequest.h"

#include <QStringDecoder>
#include <QStringList>
#include <algorithm>

namespace kovi::servers {

namespace {

// Spaces, tabs and the other space separators; never line breaks.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimBlanks(const QString& s)
{
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && isBlank(s.at(start)))
        ++start;
    while (end > start && isBlank(s.at(end - 1)))
        --end;
    return s.mid(start, end - start);
}

std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts lazily, so the text has to be stored in a QString before hasError() means
    // anything. Stateless also makes a sequence cut off at the end an error.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Adds the line's header; its lower-cased name, or nothing for a line without one.
QString readHeaderLine(const QString& line, QHash<QString, QString>& headers)
{
    qsizetype start = 0;
    while (start < line.size() && line.at(start) == u':')
        ++start;
    const qsizetype colon = line.indexOf(u':', start);
    // Leading colons were skipped, so ":a: b" gives the name "a". A line with nothing after its
    // colon adds no header, while "a: " adds one with an empty value.
    if (colon < 0 || colon == line.size() - 1)
        return {};
    const QString name = trimBlanks(line.mid(start, colon - start)).toLower();
    headers.insert(name, trimBlanks(line.mid(colon + 1)));
    return name;
}

} // namespace

qsizetype headerTerminator(const QByteArray& bytes) { return bytes.indexOf("\r\n\r\n"); }

bool hasBareLineFeed(const QByteArray& bytes, qsizetype length)
{
    const qsizetype end = std::min(length, bytes.size());
    for (qsizetype i = bytes.indexOf('\n'); i >= 0 && i < end; i = bytes.indexOf('\n', i + 1))
        if (i == 0 || bytes.at(i - 1) != '\r')
            return true;
    return false;
}

std::optional<qint64> parseContentLength(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text.at(0) == u'+' || text.at(0) == u'-') {
        negative = text.at(0) == u'-';
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        // For "999999999" the value reaches 999,999,999 and is held at 134,217,729; further digits
        // hit the same cap, so a number of any length fits in qint64 and is still refused by
        // parse().
        if (value > kMaxContentLength + 1)
            value = kMaxContentLength + 1; // large enough to refuse; no overflow
    }
    return negative ? -value : value;
}

std::optional<HttpRequest> HttpRequest::parseHead(const QByteArray& bytes)
{
    const qsizetype end = headerTerminator(bytes);
    // end lies before the terminator, so line feeds in it or in the body are not examined.
    if (end < 0 || hasBareLineFeed(bytes, end))
        return std::nullopt;
    const auto head = decodeUtf8(bytes.left(end));
    if (!head)
        return std::nullopt;
    const QStringList lines = head->split(QStringLiteral("\r\n"));
    const QStringList fields = lines.first().split(u' ', Qt::SkipEmptyParts);
    // The protocol version is not required: "GET /ping" has the two fields needed.
    if (fields.size() < 2)
        return std::nullopt;
    HttpRequest request;
    request.method = fields.at(0);
    request.path = fields.at(1);
    int lengths = 0;
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (readHeaderLine(lines.at(i), request.headers) == QLatin1String("content-length") && ++lengths > 1)
            return std::nullopt; // which one framed the body is ambiguous
    const auto length = parseContentLength(request.headers.value(QStringLiteral("content-length")));
    if (lengths == 1 && !length)
        return std::nullopt; // such as "2, 2": the body's framing is unreadable
    request.contentLength = length.value_or(0);
    return request;
}

std::optional<HttpRequest> HttpRequest::parse(const QByteArray& bytes)
{
    auto request = parseHead(bytes);
    if (!request || request->contentLength < 0 || request->contentLength > kMaxContentLength)
        return std::nullopt;
    const qsizetype bodyStart = headerTerminator(bytes) + 4;
    if (bytes.size() - bodyStart < request->contentLength)
        return std::nullopt;
    // mid() stops at the declared length, so extra bytes received are dropped.
    request->body = bytes.mid(bodyStart, request->contentLength);
    return request;
}

} // namespace kovi::servers
