#pragma once
// The capture server's request: one HTTP/1.1 request per connection, a body
// only when Content-Length announces one. Parsing is a pure function over
// the bytes received so far; "nothing" means no complete request yet.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace kovi::servers {

struct HttpRequest {
    QString method;                 // first field of the request line, as sent
    QString path;                   // second field, as sent (query string kept)
    QHash<QString, QString> headers; // names lower-cased, values trimmed; last one wins (Content-Length: only one)
    QByteArray body;                // exactly Content-Length bytes
    qint64 contentLength = 0;       // the declared length (0 when missing)
    quint16 peerPort = 0;           // the client's port of the connection (set by the transport)

    QString header(const QString& lowerName) const { return headers.value(lowerName); }
    bool hasHeader(const QString& lowerName) const { return headers.contains(lowerName); }

    // A complete request, or nothing while the header block, the declared
    // body or a valid Content-Length is missing.
    static std::optional<HttpRequest> parse(const QByteArray& bytes);
    // Only the header block (body left empty): nothing when there is no
    // terminator yet or the head does not parse (a request line without a
    // path, text that is not UTF-8, a line ended by a bare LF, two
    // Content-Length headers or one that is not a single number). The declared length is kept
    // as read, even when negative or too large (such a request never
    // completes). Used to judge a request before its body is read.
    static std::optional<HttpRequest> parseHead(const QByteArray& bytes);
};

inline constexpr qint64 kMaxContentLength = 134'217'728;

// Offset of the first CR LF CR LF, or -1.
qsizetype headerTerminator(const QByteArray& bytes);
// True when a LF not preceded by CR lies in the first `length` bytes: a head
// with one is never read (its lines could be split two ways).
bool hasBareLineFeed(const QByteArray& bytes, qsizetype length);

// Content-Length text read as a whole decimal integer with an optional sign;
// nothing when unreadable.
std::optional<qint64> parseContentLength(const QString& text);

} // namespace kovi::servers
