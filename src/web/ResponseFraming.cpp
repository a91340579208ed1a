/*
 * Finds where an HTTP/1 response ends. parseHead checks a whole head, picks the framing of its
 * body and builds the head to send on; its kind and length then go to start. From there consume
 * reads bytes and tells how many belong to the body, while opaqueBytes and skip let plain data
 * pass unread. Both ways move the same m_state and m_remaining, so they can take turns within one
 * body, until done or failed, which take no bytes before the next start.
 */
#include "ResponseFraming.h"

#include <QByteArrayView>

#include <limits>

namespace kovi::web {

namespace {

// The size is checked first, so that line[n] stays in range. The colon must follow the name
// directly: "connection" does not match "Connection-Id: 1".
bool hasName(QByteArrayView line, QByteArrayView name)
{
    const qsizetype n = name.size();
    return line.size() > n && line[n] == ':' && qstrnicmp(line.data(), name.data(), n) == 0;
}

// Expects a line matched by hasName, so that a colon is there.
QByteArrayView valueOf(QByteArrayView line) { return line.sliced(line.indexOf(':') + 1).trimmed(); }

bool endsWithNoCase(QByteArrayView text, QByteArrayView suffix)
{
    return text.size() >= suffix.size() && qstrnicmp(text.last(suffix.size()).data(), suffix.data(), suffix.size()) == 0;
}

int hexValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

} // namespace

std::optional<ResponseFraming::Head> ResponseFraming::parseHead(const QByteArray& head, bool requestWasHead,
                                                                bool keepAlive)
{
    if (!head.endsWith("\r\n\r\n"))
        return std::nullopt;
    // Lines end at '\n'; each is looked at in place.
    const QByteArrayView text = QByteArrayView(head).chopped(4);
    qsizetype lineEnd = text.indexOf('\n');
    const QByteArrayView statusLine = (lineEnd < 0 ? text : text.first(lineEnd)).trimmed();
    // The version, then the status up to the next space.
    const qsizetype space = statusLine.indexOf(' ');
    if (space < 0 || !statusLine.first(space).startsWith("HTTP/1."))
        return std::nullopt;
    // "HTTP/1.1 200 OK" has spaces at 8 and 12: the status is the 12 - 8 - 1 = 3 characters from
    // 9.
    const qsizetype statusEnd = statusLine.indexOf(' ', space + 1);
    const QByteArrayView statusText =
        statusLine.sliced(space + 1, (statusEnd < 0 ? statusLine.size() : statusEnd) - space - 1);
    bool ok = false;
    Head out;
    out.status = statusText.toInt(&ok);
    if (!ok || out.status < 100 || out.status > 999)
        return std::nullopt;

    std::optional<qint64> length;
    bool chunked = false;
    QByteArray rewritten;
    rewritten.reserve(head.size() + 32);
    rewritten.append(statusLine).append("\r\n");
    while (lineEnd >= 0) {
        const qsizetype lineStart = lineEnd + 1;
        lineEnd = text.indexOf('\n', lineStart);
        QByteArrayView line = text.sliced(lineStart, (lineEnd < 0 ? text.size() : lineEnd) - lineStart);
        if (line.endsWith('\r'))
            line.chop(1);
        if (hasName(line, "connection") || hasName(line, "keep-alive") || hasName(line, "proxy-connection"))
            continue;
        if (hasName(line, "transfer-encoding"))
            chunked = endsWithNoCase(valueOf(line), "chunked");
        // The same length twice is accepted; 5 and then 6 is not, as the body's end would be
        // uncertain.
        if (hasName(line, "content-length")) {
            const qint64 value = valueOf(line).toLongLong(&ok);
            if (!ok || value < 0 || (length && *length != value))
                return std::nullopt; // absent, negative or contradicting lengths
            length = value;
        }
        rewritten.append(line).append("\r\n");
    }

    out.interim = out.status < 200 && out.status != 101;
    // These come first because they have no body even when a length is announced; waiting for one
    // would swallow the next response. Below, chunked wins over a length.
    if (out.interim || requestWasHead || out.status == 204 || out.status == 304)
        out.kind = Kind::none;
    else if (out.status == 101)
        out.kind = Kind::untilClose;
    else if (chunked)
        out.kind = Kind::chunked;
    else if (length) {
        out.kind = Kind::length;
        out.length = *length;
    } else
        out.kind = Kind::untilClose;
    // Lines about the connection were dropped above, so this one stands alone. A body that runs to
    // the close gets close even with keepAlive: the client has no other sign of its end.
    if (!out.interim)
        rewritten += keepAlive && out.kind != Kind::untilClose ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    rewritten += "\r\n";
    out.rewritten = std::move(rewritten);
    return out;
}

void ResponseFraming::start(Kind kind, qint64 length)
{
    m_remaining = 0;
    m_sizeDigits = 0;
    m_lineLength = 0;
    switch (kind) {
    case Kind::none: m_state = State::done; break;
    case Kind::length:
        m_remaining = length;
        m_state = length > 0 ? State::length : State::done;
        break;
    case Kind::chunked: m_state = State::chunkSize; break;
    case Kind::untilClose: m_state = State::untilClose; break;
    }
}

qsizetype ResponseFraming::consume(const char* data, qsizetype size)
{
    switch (m_state) {
    case State::done:
    case State::failed:
        return 0;
    case State::untilClose:
        return size;
    case State::length: {
        const qsizetype taken = qsizetype(std::min<qint64>(m_remaining, size));
        m_remaining -= taken;
        if (m_remaining == 0)
            m_state = State::done;
        return taken;
    }
    default:
        return consumeChunked(data, size);
    }
}

qint64 ResponseFraming::opaqueBytes() const
{
    switch (m_state) {
    case State::untilClose: return std::numeric_limits<qint64>::max();
    case State::length:
    case State::chunkData: return m_remaining;
    default: return 0;
    }
}

void ResponseFraming::skip(qint64 n)
{
    Q_ASSERT(n >= 0 && n <= opaqueBytes());
    if (m_state != State::length && m_state != State::chunkData)
        return;
    m_remaining -= n;
    // After a chunk's data its line end is still to be read, so only a plain length is done here.
    if (m_remaining == 0)
        m_state = m_state == State::length ? State::done : State::chunkDataEnd;
}

// The state is kept in the members, so a chunk may be split between calls at any byte.
// "5\r\nhello\r\n0\r\n\r\n" goes through chunkSize, chunkData and chunkDataEnd back to chunkSize;
// the size 0 then leads to trailer, and the empty line to done.
qsizetype ResponseFraming::consumeChunked(const char* data, qsizetype size)
{
    qsizetype i = 0;
    while (i < size && m_state != State::done && m_state != State::failed) {
        const char ch = data[i];
        switch (m_state) {
        case State::chunkSize:
            if (const int digit = hexValue(ch); digit >= 0) {
                // Fifteen hex digits, leading zeros included, give at most 16^15 - 1, which fits
                // in qint64; more could overflow it. "1A" is 1 * 16 + 10 = 26.
                if (++m_sizeDigits > 15) {
                    m_state = State::failed;
                    return i;
                }
                m_remaining = m_remaining * 16 + digit;
            } else if (ch == ';' || ch == ' ' || ch == '\t') {
                m_state = State::chunkExtension;
            } else if (ch == '\n' && m_sizeDigits > 0) {
                m_state = m_remaining > 0 ? State::chunkData : State::trailer;
                m_lineLength = 0;
            } else if (ch != '\r') {
                m_state = State::failed;
                return i;
            }
            ++i;
            break;
        case State::chunkExtension:
            if (ch == '\n') {
                // The extension is skipped unread, but the size before it must have had a digit.
                m_state = m_sizeDigits == 0 ? State::failed : m_remaining > 0 ? State::chunkData : State::trailer;
                m_lineLength = 0;
            }
            ++i;
            break;
        case State::chunkData: {
            const qsizetype taken = qsizetype(std::min<qint64>(m_remaining, size - i));
            m_remaining -= taken;
            i += taken;
            if (m_remaining == 0)
                m_state = State::chunkDataEnd;
            break;
        }
        case State::chunkDataEnd:
            if (ch == '\n') {
                m_state = State::chunkSize;
                // Digits are counted per chunk: left standing, they would add up to the limit over
                // many chunks and let an empty size line pass.
                m_sizeDigits = 0;
                m_remaining = 0;
            } else if (ch != '\r') {
                m_state = State::failed;
                return i;
            }
            ++i;
            break;
        case State::trailer:
            if (ch == '\n') {
                // An empty line ends the trailer and the body; trailer fields before it count as
                // body bytes.
                if (m_lineLength == 0)
                    m_state = State::done;
                m_lineLength = 0;
            } else if (ch != '\r') {
                ++m_lineLength;
            }
            ++i;
            break;
        default:
            break;
        }
    }
    return i;
}

} // namespace kovi::web
