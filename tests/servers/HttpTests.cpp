// Request parsing and the reply writer.
#include "servers/HttpReply.h"
#include "servers/HttpRequest.h"

#include <gtest/gtest.h>

using namespace kovi::servers;

TEST(HttpRequestParse, RequestLinesAndCompleteness)
{
    // Method, path and body are compared only where parses is true; the other rows leave them
    // empty.
    struct Case {
        const char* bytes;
        bool parses;
        const char* method;
        const char* path;
        const char* body;
    };
    // The version may be missing, runs of spaces count as one, and the query stays in the path.
    // "+5" is read as 5 and cuts the body to "hello". 134217729 is one byte over 128 MiB, and a
    // body of 5 bytes for a length of 6 isn't complete yet; both give no request.
    const Case cases[] = {
        {"GET /ping HTTP/1.1\r\n\r\n", true, "GET", "/ping", ""},
        {"GET /ping\r\n\r\n", true, "GET", "/ping", ""},
        {"GET  /ping   HTTP/1.1\r\n\r\n", true, "GET", "/ping", ""},
        {"GET\r\n\r\n", false, "", "", ""},
        {"GET /ping HTTP/1.1\r\n", false, "", "", ""},
        {"GET /a?b=1 HTTP/1.1\r\n\r\n", true, "GET", "/a?b=1", ""},
        {"POST /x HTTP/1.1\r\nContent-Length: +5\r\n\r\nhelloEXTRA", true, "POST", "/x", "hello"},
        // A length that is not one number frames nothing: never read as 0.
        {"POST /x HTTP/1.1\r\nContent-Length: 5x\r\n\r\nhello", false, "", "", ""},
        {"POST /x HTTP/1.1\r\nContent-Length: 2, 2\r\n\r\n{}", false, "", "", ""},
        {"POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n", false, "", "", ""},
        {"POST /x HTTP/1.1\r\nContent-Length: 134217729\r\n\r\n", false, "", "", ""},
        {"POST /x HTTP/1.1\r\nContent-Length: 6\r\n\r\nhello", false, "", "", ""},
        {"GET /\xff HTTP/1.1\r\n\r\n", false, "", "", ""},
        // Framing that could be read two ways is never read.
        {"GET /ping HTTP/1.1\nHost: a\r\n\r\n", false, "", "", ""},
        {"GET /ping HTTP/1.1\r\nHost: a\n\r\n\r\n", false, "", "", ""},
        {"POST /x HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 0\r\n\r\nhello", false, "", "", ""},
        {"POST /x HTTP/1.1\r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\nhello", false, "", "", ""},
    };
    for (const Case& c : cases) {
        const auto request = HttpRequest::parse(QByteArray(c.bytes));
        // ASSERT ends the test here, so a request that is wrongly missing or present isn't
        // examined further.
        ASSERT_EQ(request.has_value(), c.parses) << c.bytes;
        if (!request)
            continue;
        EXPECT_EQ(request->method, QString::fromUtf8(c.method)) << c.bytes;
        EXPECT_EQ(request->path, QString::fromUtf8(c.path)) << c.bytes;
        EXPECT_EQ(request->body, QByteArray(c.body)) << c.bytes;
    }
}

TEST(HttpRequestParse, HeaderLines)
{
    // Names are matched without case and the last "Origin" wins, whereas a repeated Content-Length
    // above refuses the request. A value starts after the first colon that ends a name, so "t:1"
    // keeps its own colon.
    const auto r = HttpRequest::parse("GET / HTTP/1.1\r\nOrigin: a\r\norigin: b\r\nX-VEXEL-Token:  t:1 \r\n"
                                      "Empty:\r\nSpace: \r\n::Weird: v\r\nNoColon\r\n\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->header("origin"), "b");
    EXPECT_EQ(r->header("x-vexel-token"), "t:1");
    // Nothing at all after the colon drops the header, while a single space keeps it with an empty
    // value.
    EXPECT_FALSE(r->hasHeader("empty"));
    EXPECT_TRUE(r->hasHeader("space"));
    EXPECT_EQ(r->header("space"), "");
    // The colons in front of the name are skipped.
    EXPECT_EQ(r->header("weird"), "v");
    EXPECT_FALSE(r->hasHeader("nocolon"));
}

TEST(HttpReplyWrite, ExactBytes)
{
    // The whole text is compared, so the order of the headers counts. The cross-origin headers are
    // there by default, and an empty reply still states a length of 0.
    EXPECT_EQ(HttpReply::noContent().serialized(),
              QByteArray("HTTP/1.1 204 No Content\r\n"
                         "Access-Control-Allow-Origin: *\r\n"
                         "Access-Control-Allow-Methods: POST, GET, OPTIONS\r\n"
                         "Access-Control-Allow-Headers: Content-Type, X-Vexel-Token\r\n"
                         "Content-Type: application/json\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    // The last argument leaves out the cross-origin headers. The body is 34 bytes long, as
    // Content-Length says.
    EXPECT_EQ(HttpReply::message(status::forbidden, false, "forbidden", false).serialized(),
              QByteArray("HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nContent-Length: 34\r\n"
                         "Connection: close\r\n\r\n{\"ok\":false,\"message\":\"forbidden\"}"));
    // "ok" has to come before "message"; a JSON object with sorted keys would turn them round.
    EXPECT_EQ(*HttpReply::message(status::headersTooLarge, false, "headers too large").body,
              QByteArray("{\"ok\":false,\"message\":\"headers too large\"}"));
}
