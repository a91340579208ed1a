// The scheme-and-host rules every address check is made of: each variant
// takes what it names and nothing more.
#include "platform/WebAddress.h"

#include <QString>
#include <QUrl>
#include <gtest/gtest.h>

namespace kovi::platform {
namespace {

// Feeds a table of URLs to the three address checks and compares each answer with its column. A
// row is parsed once and the same QUrl goes to all three, so it shows where they part: plain http
// to an ordinary host passes the first alone, while http to a loopback host also passes the third.
TEST(WebAddress, EachVariantTakesItsSchemesAndHosts)
{
    struct Case {
        const char* url;
        bool httpOrHttps;
        bool https;
        bool httpsOrLoopback;
    };
    const Case cases[] = {
        {"https://example.com/a", true, true, true},
        {"HTTPS://Example.COM/", true, true, true},
        {"https://localhost/", true, true, true},
        {"http://example.com/", true, false, false},
        {"http://10.0.0.1/", true, false, false},
        {"http://localhost:8080/dav/", true, false, true},
        {"http://LOCALHOST/", true, false, true},
        {"http://127.0.0.1/", true, false, true},
        {"http://127.3.2.1/", true, false, true},
        {"http://[::1]:9000/", true, false, true},
        {"http://localhost.example/", true, false, false},
        {"http://127.0.0.1.example.com/", true, false, false},
        {"https:///path", false, false, false},
        {"http:///path", false, false, false},
        {"ftp://example.com/", false, false, false},
        {"file:///tmp/x", false, false, false},
        {"javascript:alert(1)", false, false, false},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        const QUrl url(QString::fromUtf8(c.url), QUrl::StrictMode);
        EXPECT_EQ(isHttpOrHttpsAddress(url), c.httpOrHttps) << c.url;
        EXPECT_EQ(isHttpsAddress(url), c.https) << c.url;
        EXPECT_EQ(isHttpsOrLoopbackAddress(url), c.httpsOrLoopback) << c.url;
    }
}

} // namespace
} // namespace kovi::platform
