#pragma once
// Where an HTTP/1.1 response ends, so that the pinned proxy can keep its
// client's connection for the next request: the response head is parsed
// (and its connection headers rewritten for the hop to the client), then the
// body's bytes are counted by Content-Length or by chunks. A body framed by
// neither ends when the server closes.
#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace kovi::web {

class ResponseFraming {
public:
    enum class Kind { none, length, chunked, untilClose };

    struct Head {
        int status = 0;
        Kind kind = Kind::none;
        qint64 length = 0;      // Kind::length
        bool interim = false;   // a 1xx answer; the real one follows
        QByteArray rewritten;   // the head to send on, blank line included
    };

    // A complete response head (through its blank line). requestWasHead: the
    // answer has no body whatever it announces. keepAlive: the client's
    // connection stays open after a framed body. Nothing when malformed.
    static std::optional<Head> parseHead(const QByteArray& head, bool requestWasHead, bool keepAlive);

    // Starts counting a body of this framing.
    void start(Kind kind, qint64 length);
    // How many of the bytes belong to the body (all of them until it ends).
    qsizetype consume(const char* data, qsizetype size);
    // How many of the next bytes belong to the body without having to be
    // looked at (the rest of a length, of a chunk's data, or of a body that
    // runs to the close); 0 while framing is to be read.
    qint64 opaqueBytes() const;
    // Counts n <= opaqueBytes() bytes as passed on unseen.
    void skip(qint64 n);
    bool done() const { return m_state == State::done; }
    // The chunk framing was broken: the connection cannot be reused.
    bool failed() const { return m_state == State::failed; }

private:
    enum class State { length, untilClose, chunkSize, chunkExtension, chunkData, chunkDataEnd, trailer, done, failed };
    qsizetype consumeChunked(const char* data, qsizetype size);

    State m_state = State::done;
    qint64 m_remaining = 0;
    int m_sizeDigits = 0;
    qint64 m_lineLength = 0;
};

} // namespace kovi::web
