/*
 * Checks fetchBounded and downloadImage against a local HTTP server that stands in for public
 * hosts. Names resolve to chosen addresses, and routes lead connections for those addresses to the
 * server's port, so the address rules apply while the traffic stays local. Each fixture test
 * starts with a new environment, registers its answers before fetching, and then looks at the
 * result and often at the server's request log. The log shows what the result alone cannot:
 * whether a refused address was contacted.
 */
#include "WebTestEnv.h"
#include "web/UserAgents.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace kovi::web;
using namespace kovi::test;

namespace {

class BoundedDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        t.serve("site.test", "93.184.216.34");
        t.serve("other.test", "93.184.216.35");
        // Private names also reach the server when dialled, so a fetch that
        // wrongly followed them would show up in the request log.
        t.resolver.add("intranet.test", {QHostAddress("192.168.1.10")});
        t.resolver.route(QHostAddress("192.168.1.10"), 80, t.server.port());
    }

    kovi::Result<QByteArray> get(const QString& url, qint64 cap = 1000, int timeoutMs = 5000)
    {
        // The second field of the request is sent as the User-Agent header, which the first test
        // checks.
        return fetchBounded(FetchRequest{QUrl(url), "test-agent", timeoutMs}, cap, t.env);
    }

    // Gives nothing for a successful fetch. A comparison with an expected FetchError then fails,
    // so a test need not check first that the fetch went wrong.
    static std::optional<FetchError> code(const kovi::Result<QByteArray>& r)
    {
        return r.ok() ? std::nullopt : fetchErrorCode(r.error());
    }

    WebTestEnv t;
};

TEST_F(BoundedDownloadTest, BodyUpToTheCapIsDelivered)
{
    // 1000 bytes equal the default cap of get() and pass; 1001 are the first length refused, and
    // the caller gets an error, not a shortened body.
    t.server.on("/exact", html(QByteArray(1000, 'x')));
    t.server.on("/over", html(QByteArray(1001, 'x')));
    auto exact = get("http://site.test/exact");
    ASSERT_TRUE(exact.ok()) << exact.error().description().toStdString();
    EXPECT_EQ(exact.value().size(), 1000);
    EXPECT_EQ(code(get("http://site.test/over")), FetchError::DataLengthExceedsMaximum);
    EXPECT_EQ(t.server.requests().at(0).header("User-Agent"), "test-agent");
}

TEST_F(BoundedDownloadTest, AnnouncedLengthOverTheCapFailsWithoutWaitingForTheBody)
{
    // The server announces more than the cap, sends a little and keeps the
    // connection open: the download must end on the announcement, not on the time-out.
    HttpAnswer answer = html("partial");
    answer.announcedLength = 1001;
    answer.holdOpen = true;
    t.server.on("/announced", answer);
    const auto start = std::chrono::steady_clock::now();
    // The time-out is 10 seconds and the bound below is 5, so finishing within the bound rules out
    // that the time-out ended the fetch.
    EXPECT_EQ(code(get("http://site.test/announced", 1000, 10'000)), FetchError::DataLengthExceedsMaximum);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(BoundedDownloadTest, StatusIsNotExaminedButEmptyBodiesFail)
{
    t.server.on("/missing", html("Not Found page", 404));
    t.server.on("/empty", html(""));
    auto missing = get("http://site.test/missing");
    // A 404 with a body counts as a success, so a caller that cares about the status cannot learn
    // it from ok().
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing.value(), "Not Found page");
    // An empty body shares its error code with one that is too long; the code alone does not tell
    // them apart.
    EXPECT_EQ(code(get("http://site.test/empty")), FetchError::DataLengthExceedsMaximum);
}

TEST_F(BoundedDownloadTest, TimeOutEndsAStalledRequest)
{
    HttpAnswer slow = html("late");
    slow.stallMs = 10'000;
    t.server.on("/slow", slow);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(code(get("http://site.test/slow", 1000, 300)), FetchError::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(BoundedDownloadTest, RefusedAddressesAreNeverRequested)
{
    // Scheme, credentials, a name with a private address, loopback literals, an unknown name and
    // localhost all end in the same error, and the zero count below shows that it comes before any
    // request.
    const char* refused[] = {"ftp://site.test/", "http://user:pw@site.test/", "http://intranet.test/",
                             "http://127.0.0.1/", "http://[::1]/", "http://unknown.test/", "http://localhost/"};
    for (const char* url : refused)
        EXPECT_EQ(code(get(url)), FetchError::UnsupportedURL) << url;
    EXPECT_EQ(t.server.requestCount(), 0);
}

TEST_F(BoundedDownloadTest, RedirectsArePublicAtEveryHop)
{
    auto redirect = [](const QByteArray& to, const QByteArray& body = "moved") {
        return HttpAnswer{302, {{"Location", to}}, body};
    };
    t.server.on("/a", redirect("http://other.test/b"));
    // This hop was served by other.test, so "/c" must resolve there and not on site.test where the
    // chain began. Together /a, /b and /c make the three requests counted below.
    t.server.on("/b", redirect("/c")); // relative, against the hop's own address
    t.server.on("/c", html("arrived"));
    auto followed = get("http://site.test/a");
    ASSERT_TRUE(followed.ok());
    EXPECT_EQ(followed.value(), "arrived");
    EXPECT_EQ(t.server.requestCount(), 3);

    // A refused hop is not followed at the first or a later hop; the redirect
    // response itself is the answer.
    const QByteArray private_targets[] = {"http://intranet.test/secret", "http://192.168.1.10/secret",
                                          "http://127.0.0.1:" + QByteArray::number(t.server.port()) + "/secret",
                                          "http://[::ffff:10.0.0.1]/secret", "ftp://site.test/secret"};
    t.server.on("/secret", html("secret"));
    for (const QByteArray& target : private_targets) {
        // Cleared for each target so that a failure below is reported for the target that caused
        // it.
        t.server.clearRequests();
        t.server.on("/first", redirect(target, "first hop"));
        // Goes through a permitted hop to /third first, so the refused target is met at the second
        // redirect and not the first.
        t.server.on("/second", redirect("http://other.test/third"));
        t.server.on("/third", redirect(target, "third hop"));
        auto first = get("http://site.test/first");
        ASSERT_TRUE(first.ok()) << target.constData();
        EXPECT_EQ(first.value(), "first hop");
        auto third = get("http://site.test/second");
        ASSERT_TRUE(third.ok()) << target.constData();
        EXPECT_EQ(third.value(), "third hop");
        for (const auto& r : t.server.requests())
            EXPECT_NE(r.target, "/secret") << target.constData();
    }

    // A refused redirect with an empty body fails like any empty body.
    t.server.on("/bare", redirect("http://intranet.test/secret", ""));
    EXPECT_EQ(code(get("http://site.test/bare")), FetchError::DataLengthExceedsMaximum);
}

TEST_F(BoundedDownloadTest, RedirectLoopsEnd)
{
    t.server.on("/loop", HttpAnswer{301, {{"Location", "/loop"}}, "again"});
    EXPECT_EQ(code(get("http://site.test/loop")), FetchError::TooManyRedirects);
    // The first request plus kMaxRedirects followed ones; the redirect after those is the one that
    // gives the error.
    EXPECT_EQ(t.server.requestCount(), kMaxRedirects + 1);
}

TEST_F(BoundedDownloadTest, CancellationEndsTheTransfer)
{
    HttpAnswer slow = html("late");
    slow.stallMs = 10'000;
    t.server.on("/slow", slow);
    std::atomic<int> polls{0};
    const auto start = std::chrono::steady_clock::now();
    auto r = fetchBounded(FetchRequest{QUrl("http://site.test/slow"), {}, 10'000}, 1000, t.env,
                          [&] { return ++polls > 3; });
    EXPECT_EQ(code(r), FetchError::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Cancelled before anything starts: nothing is sent.
    t.server.clearRequests();
    auto early = fetchBounded(FetchRequest{QUrl("http://site.test/slow"), {}, 10'000}, 1000, t.env, [] { return true; });
    EXPECT_EQ(code(early), FetchError::Cancelled);
    EXPECT_EQ(t.server.requestCount(), 0);
}

TEST_F(BoundedDownloadTest, DownloadImageChecksTheBytesAndTakesTheExtensionFromTheAddress)
{
    // The same bytes under three paths separate the two decisions: the content decides whether it
    // is an image, and the path alone gives the extension. No extension becomes "jpg", "PNG"
    // becomes "png", and "php" is kept although the bytes are a PNG.
    t.server.on("/noext", HttpAnswer{200, {}, pngBytes()});
    t.server.on("/A.PNG", HttpAnswer{200, {}, pngBytes()});
    t.server.on("/image.php", HttpAnswer{200, {}, pngBytes()});
    // A .png path does not help when the bytes are not an image. /wide.png, made by the same
    // helper as the accepted images, is refused because of its 20'000 by 1 size.
    t.server.on("/page.png", html("<html>not an image</html>"));
    t.server.on("/wide.png", HttpAnswer{200, {}, pngBytes(20'000, 1)});

    auto noext = downloadImage(QUrl("http://site.test/noext"), t.env);
    ASSERT_TRUE(noext.has_value());
    EXPECT_EQ(noext->ext, "jpg");
    EXPECT_EQ(noext->data, pngBytes());
    EXPECT_EQ(downloadImage(QUrl("http://site.test/A.PNG"), t.env)->ext, "png");
    EXPECT_EQ(downloadImage(QUrl("http://site.test/image.php"), t.env)->ext, "php");
    EXPECT_FALSE(downloadImage(QUrl("http://site.test/page.png"), t.env));
    EXPECT_FALSE(downloadImage(QUrl("http://site.test/wide.png"), t.env));
    EXPECT_EQ(t.server.requests().at(0).header("User-Agent"), ownUserAgent());
}

TEST(BoundedDownloadProxy, UnreachableUpstreamIsAnError)
{
    // The proxy answers 502 when the pinned address cannot be reached; the
    // caller sees an error, never a connection made some other way.
    WebTestEnv t;
    t.serve("site.test", "93.184.216.34");
    // Registered so that a connection reaching the server in any way would succeed and be counted;
    // the failed result and the zero count then show that there was none.
    t.server.on("/", html("direct"));
    t.resolver.route(QHostAddress("93.184.216.34"), 80, 1); // the only route leads nowhere
    auto r = fetchBounded(FetchRequest{QUrl("http://site.test/"), {}, 3000}, 1000, t.env);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(t.server.requestCount(), 0);
}

} // namespace
