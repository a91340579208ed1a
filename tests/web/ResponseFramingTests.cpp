// Where a relayed answer ends: heads with their framing and rewritten
// connection headers, and bodies counted by length or by chunks.
#include "web/ResponseFraming.h"

#include <gtest/gtest.h>

using kovi::web::ResponseFraming;
using Kind = ResponseFraming::Kind;

// Pins down what a relay needs from the framing code: parseHead turns a raw head into a kind, a
// length and a rewritten head, and a separate object given that kind and length by start() follows
// the body. consume() returns how many of the offered bytes belong to the body, while skip()
// counts bytes the caller forwards without showing them. Both advance the same count, so they may
// be mixed, with opaqueBytes() saying how much may be skipped next. done() and failed() tell the
// caller when to stop.
TEST(ResponseFraming, HeadsTable)
{
    // Malformed rows leave length and connection unread, since the loop moves on once the missing
    // result is confirmed. In the 304 and HEAD rows a Content-Length of 99 still gives length 0,
    // because no body follows those answers.
    const struct {
        const char* head;
        bool requestWasHead;
        std::optional<Kind> kind; // nothing: malformed
        qint64 length;
        const char* connection;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\nConnection: close\r\n\r\n", false, Kind::length, 12, "keep-alive"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", false, Kind::chunked, 0, "keep-alive"},
        {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n", false, Kind::untilClose, 0, "close"},
        {"HTTP/1.1 204 No Content\r\n\r\n", false, Kind::none, 0, "keep-alive"},
        {"HTTP/1.1 304 Not Modified\r\nContent-Length: 99\r\n\r\n", false, Kind::none, 0, "keep-alive"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n", true, Kind::none, 0, "keep-alive"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", false, std::nullopt, 0, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, std::nullopt, 0, ""},
        {"ICY 200 OK\r\n\r\n", false, std::nullopt, 0, ""},
        {"HTTP/1.1 2x0 OK\r\n\r\n", false, std::nullopt, 0, ""},
    };
    for (const auto& c : cases) {
        // The last argument says the client wants to keep its connection. The HTTP/1.0 row still
        // expects "close", as closing is the one way to mark the end of a body with neither length
        // nor chunks.
        const auto head = ResponseFraming::parseHead(c.head, c.requestWasHead, true);
        ASSERT_EQ(head.has_value(), c.kind.has_value()) << c.head;
        if (!head)
            continue;
        EXPECT_EQ(head->kind, *c.kind) << c.head;
        EXPECT_EQ(head->length, c.length) << c.head;
        EXPECT_TRUE(head->rewritten.endsWith(QByteArray("Connection: ") + c.connection + "\r\n\r\n")) << c.head;
        // The first letter is left out so that either capitalisation counts. One match means the
        // server's own header was replaced, as in the first row, where "close" becomes
        // "keep-alive", and not kept beside the new one.
        EXPECT_EQ(head->rewritten.count("onnection:"), 1) << head->rewritten.constData();
    }
    // An interim head has the real answer still to come, so it passes through unchanged and gains
    // no Connection header.
    const auto interim = ResponseFraming::parseHead("HTTP/1.1 100 Continue\r\n\r\n", false, true);
    ASSERT_TRUE(interim);
    EXPECT_TRUE(interim->interim);
    EXPECT_EQ(interim->rewritten, "HTTP/1.1 100 Continue\r\n\r\n");
    // A client that closes gets told so, whatever the framing.
    EXPECT_TRUE(ResponseFraming::parseHead("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n", false, false)
                    ->rewritten.endsWith("Connection: close\r\n\r\n"));
}

TEST(ResponseFraming, BodiesEndWhereTheirFramingSays)
{
    // The body is 49 of these 53 bytes: an extension after the first size, a hex size with a
    // leading zero (0A is 10) and a trailer after the zero chunk all belong to it.
    const QByteArray chunked = "5;ext=1\r\nhello\r\n0A\r\n0123456789\r\n0\r\nTrailer: x\r\n\r\nNEXT";
    // Fed whole and byte by byte, the body ends just before "NEXT".
    for (const qsizetype step : {chunked.size(), qsizetype(1), qsizetype(3)}) {
        ResponseFraming f;
        f.start(Kind::chunked, 0);
        qsizetype taken = 0;
        // The offset moves by the full step whatever consume() returns, so the total is right only
        // if each call before the last takes all it is offered. With step 3 the call at offset 48
        // takes one byte, giving 49.
        for (qsizetype i = 0; i < chunked.size() && !f.done(); i += step)
            taken += f.consume(chunked.constData() + i, std::min(step, chunked.size() - i));
        EXPECT_TRUE(f.done()) << step;
        EXPECT_EQ(taken, chunked.size() - 4) << step;
    }

    ResponseFraming length;
    length.start(Kind::length, 6);
    EXPECT_EQ(length.consume("abcd", 4), 4);
    EXPECT_FALSE(length.done());
    // Four of the six bytes are already counted, so "ef" is taken and "gh" is left for whatever
    // follows.
    EXPECT_EQ(length.consume("efgh", 4), 2);
    EXPECT_TRUE(length.done());

    ResponseFraming untilClose;
    untilClose.start(Kind::untilClose, 0);
    EXPECT_EQ(untilClose.consume("abcd", 4), 4);
    EXPECT_FALSE(untilClose.done());

    ResponseFraming broken;
    broken.start(Kind::chunked, 0);
    broken.consume("zz\r\n", 4);
    EXPECT_TRUE(broken.failed());
    ResponseFraming huge;
    huge.start(Kind::chunked, 0);
    // Sixteen hex digits, here 2 to the power 60, would still fit a qint64, so the size is refused
    // before the number itself overflows.
    huge.consume("1000000000000000\r\n", 18);
    EXPECT_TRUE(huge.failed());
}

TEST(ResponseFraming, BytesPassedUnseenKeepTheCount)
{
    // As the proxy feeds it: whatever may pass unseen is skipped in pieces of
    // at most four bytes, the framing between is consumed a byte at a time.
    const QByteArray chunked = "5;ext=1\r\nhello\r\n0A\r\n0123456789\r\n0\r\nTrailer: x\r\n\r\nNEXT";
    ResponseFraming f;
    f.start(Kind::chunked, 0);
    qsizetype at = 0;
    QByteArray unseen;
    while (at < chunked.size() && !f.done() && !f.failed()) {
        // After the nine bytes of the first size line, opaqueBytes() is 5 and "hello" goes in
        // pieces of 4 and 1. The line end after it is framing again and takes the other branch;
        // the ten-byte chunk goes as 4, 4 and 2.
        if (const qint64 opaque = f.opaqueBytes(); opaque > 0) {
            const qsizetype n = qsizetype(std::min<qint64>(opaque, 4));
            unseen += chunked.mid(at, n);
            f.skip(n);
            at += n;
        } else {
            at += f.consume(chunked.constData() + at, 1);
        }
    }
    EXPECT_TRUE(f.done());
    EXPECT_EQ(at, chunked.size() - 4);
    EXPECT_EQ(unseen, "hello0123456789"); // chunk data only, never the framing
    EXPECT_EQ(f.opaqueBytes(), 0);

    ResponseFraming length;
    length.start(Kind::length, 6);
    EXPECT_EQ(length.opaqueBytes(), 6);
    // Skipping four of six leaves two, so consume() takes only "ef", just as if the first four had
    // been shown to it.
    length.skip(4);
    EXPECT_EQ(length.consume("efgh", 4), 2);
    EXPECT_TRUE(length.done());
    EXPECT_EQ(length.opaqueBytes(), 0);

    ResponseFraming untilClose;
    untilClose.start(Kind::untilClose, 0);
    untilClose.skip(1 << 20);
    EXPECT_FALSE(untilClose.done());
    // With no known end the allowance stays huge even after a mebibyte is skipped. The cast comes
    // before the shift because 1 << 40 does not fit an int.
    EXPECT_GT(untilClose.opaqueBytes(), qint64(1) << 40);
}

