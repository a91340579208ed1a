/*
 * Tests how favicons are keyed, fetched, stored and retried, with a loopback HTTP server playing
 * the sites and a clock moved by hand. A page address is reduced to a host key, and that key names
 * the icon file or failure marker in the favicons directory of the storage root. A typical test
 * scripts answers, runs a blocking fetch, then compares the cached bytes, the marker files and the
 * request log. The log is cleared where a later count must stand alone.
 */
#include "WebTestEnv.h"
#include "support/TempRoot.h"
#include "web/FaviconCache.h"

#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace kovi::web;
using namespace kovi::test;

namespace {

TEST(FaviconHostKey, Table)
{
    struct Case {
        const char* address;
        std::optional<QString> key;
    } cases[] = {
        {"HTTPS://WWW.Example.COM:8443/a/b?q=1#f", "www.example.com"},
        {"http://example.com", "example.com"},
        {"ftp://example.com/", std::nullopt},
        {"example.com/page", std::nullopt},
        {"", std::nullopt},
        {"http://my_site.com/", std::nullopt},
        {"http://caf\xC3\xA9.com/", std::nullopt},
        {"http://.example.com/", std::nullopt},
        {"http://a..b.com/", std::nullopt},
        {"http:///nohost", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FaviconCache::faviconHostKey(QString::fromUtf8(c.address)), c.key) << c.address;
}

TEST(FaviconHostKey, XSiteIcon)
{
    EXPECT_TRUE(FaviconCache::xFaviconURL("x.com").has_value());
    EXPECT_TRUE(FaviconCache::xFaviconURL("www.twitter.com").has_value());
    EXPECT_EQ(FaviconCache::xFaviconURL("x.com")->path(), "/favicons/twitter.3.ico");
    EXPECT_FALSE(FaviconCache::xFaviconURL("example.com").has_value());
}

class FaviconCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        t.serve("site.test", "93.184.216.34");
        t.serve("bare.test", "93.184.216.36");
    }
    // Built from the fixture's own root, so it still points at the first storage root after
    // setStorageRoot has moved the cache elsewhere.
    QString file(const QString& name) const { return QDir(root.path()).filePath("favicons/" + name); }

    // Construction follows declaration order, so root, t and clock must stay above cache, whose
    // initialiser uses them.
    TempRoot root;
    WebTestEnv t;
    kovi::ManualClock clock;
    FaviconCache cache{root.path(), t.env, clock};
};

TEST_F(FaviconCacheTest, StoreKeepsOnlyValidImages)
{
    cache.storeFavicon(QByteArray(), "https://site.test/");
    cache.storeFavicon("not an image", "https://site.test/");
    EXPECT_FALSE(cache.cachedFaviconURL("https://site.test/"));
    EXPECT_FALSE(QDir(root.path() + "/favicons").exists() && QFile::exists(file("site.test")));

    QFile::remove(file("site.test.failed"));
    cache.storeFavicon(pngBytes(), "https://site.test/any/page");
    // Stored under https and /any/page, looked up with http, capitals, a port and another path:
    // both addresses reduce to the key site.test, so the same file is found.
    const auto url = cache.cachedFaviconURL("http://SITE.test:8080/other");
    ASSERT_TRUE(url.has_value());
    QFile stored(url->toLocalFile());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), pngBytes());
}

TEST_F(FaviconCacheTest, FetchUsesThePageIconLinkAndRemovesOldMarkers)
{
    // https://site.test/favicon.ico is tried first and fails (nothing serves
    // https here), then the page's own icon link serves.
    t.server.on("/page", html(R"(<link rel="icon" href="/my-icon.png">)"));
    t.server.on("/my-icon.png", HttpAnswer{200, {}, pngBytes()});
    // QFile::open does not create directories. Without this the marker would not exist, and its
    // absence at the end would prove nothing.
    QDir().mkpath(root.path() + "/favicons");
    QFile(file("site.test.failed")).open(QIODevice::WriteOnly);
    cache.fetchFaviconNow("http://site.test/page");
    EXPECT_TRUE(cache.cachedFaviconURL("http://site.test/"));
    EXPECT_FALSE(QFile::exists(file("site.test.failed")));

    // Cached: no further requests.
    t.server.clearRequests();
    cache.fetchFaviconNow("http://site.test/page");
    EXPECT_EQ(t.server.requestCount(), 0);
}

TEST_F(FaviconCacheTest, IconFilesAreSaved)
{
    // Most sites serve an icon file at /favicon.ico; the page links it here
    // (the test server speaks plain HTTP).
    const QByteArray icon = icoBytes();
    t.server.on("/page", html(R"(<link rel="icon" href="/favicon.ico">)"));
    t.server.on("/favicon.ico", HttpAnswer{200, {{"Content-Type", "image/x-icon"}}, icon});
    cache.fetchFaviconNow("http://site.test/page");
    const auto url = cache.cachedFaviconURL("http://site.test/");
    ASSERT_TRUE(url.has_value());
    QFile stored(url->toLocalFile());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), icon);

    const ImageCheck check = checkNetworkImage(icon);
    EXPECT_TRUE(check.ok);
    EXPECT_EQ(check.format, "ico");
    EXPECT_GE(check.frames, 2);
}

TEST_F(FaviconCacheTest, FailedSiteIsRetriedAfterBackOff)
{
    t.server.on("/", html("<title>no icon here</title>"));
    cache.fetchFaviconNow("http://bare.test/");
    EXPECT_FALSE(cache.cachedFaviconURL("http://bare.test/"));
    EXPECT_TRUE(QFile::exists(file("bare.test.failed3")));
    EXPECT_EQ(t.server.requestCount(), 2) << "the page and the site's /favicon.ico";

    // Within the back-off nothing is fetched.
    t.server.clearRequests();
    // Delays are in seconds, the clock moves in milliseconds. With D for retryDelaySeconds(1),
    // this stops D - 60 s after the failure and the next advance reaches D + 60 s, so the two
    // fetches fall on either side of the limit. D must exceed 60 for these steps to work.
    clock.advance((FaviconCache::retryDelaySeconds(1) - 60) * 1000);
    cache.fetchFaviconNow("http://bare.test/");
    EXPECT_EQ(t.server.requestCount(), 0);

    // After it, the site is tried again; a second failure doubles the wait.
    clock.advance(120 * 1000);
    cache.fetchFaviconNow("http://bare.test/");
    EXPECT_EQ(t.server.requestCount(), 2);
    t.server.clearRequests();
    // D + 60 s would have been enough after the first failure but is short of the 2D due after the
    // second.
    clock.advance((FaviconCache::retryDelaySeconds(1) + 60) * 1000);
    cache.fetchFaviconNow("http://bare.test/");
    EXPECT_EQ(t.server.requestCount(), 0);
    EXPECT_EQ(FaviconCache::retryDelaySeconds(2), 2 * FaviconCache::retryDelaySeconds(1));

    // The icon appears once the page offers one.
    t.server.on("/", html(R"(<link rel="icon" href="/i.png">)"));
    t.server.on("/i.png", HttpAnswer{200, {}, pngBytes()});
    // Added to the D + 60 s already passed, this makes 3D + 60 s since the second failure, beyond
    // its wait of 2D.
    clock.advance(FaviconCache::retryDelaySeconds(2) * 1000);
    cache.fetchFaviconNow("http://bare.test/");
    EXPECT_TRUE(cache.cachedFaviconURL("http://bare.test/"));
    EXPECT_FALSE(QFile::exists(file("bare.test.failed3")));
}

// The icon a site declares is found over plain http too: its icon links in
// the page's order (one that fails gives way to the next), its touch icons,
// its web app manifest's icons, and then the /favicon.ico at its root. An
// address on a private network is never asked, wherever it is declared.
TEST_F(FaviconCacheTest, TheSitesDeclaredIconsAreFollowedOverHttp)
{
    // Different colours and sizes give different bytes, so the stored file shows which icon was
    // chosen.
    const QByteArray red = pngBytes(16, 16, Qt::red), green = pngBytes(32, 32, Qt::green), blue = pngBytes(64, 64, Qt::blue);
    const struct {
        const char* what;
        QMap<QByteArray, HttpAnswer> site;
        QByteArray stored; // empty: none, a failure recorded
        // The exact order of targets on the case's server. The touch icon stands first in its
        // page, yet /gone.png is asked before /touch.png because icon links take precedence;
        // icon.png in /m/app.json resolves to /m/icon.png; a mask-icon link causes no request.
        QList<QByteArray> asked;
    } cases[] = {
        {"an unquoted icon link",
         {{"/", html("<link rel=icon href=/i.png>")}, {"/i.png", {200, {}, red}}},
         red, {"/", "/i.png"}},
        {"a broken icon, then the touch icon",
         {{"/", html(R"(<link rel="apple-touch-icon" href="/touch.png"><link rel="icon" href="/gone.png">)")},
          {"/touch.png", {200, {}, green}}},
         green, {"/", "/gone.png", "/touch.png"}},
        {"an icon link that is no image, then the manifest's",
         {{"/", html(R"(<link rel="icon" href="/page.html"><link rel="manifest" href="/m/app.json">)")},
          {"/page.html", html("<p>not an icon</p>")},
          {"/m/app.json", {200, {}, R"({"icons": [{"src": "icon.png", "sizes": "64x64"}]})"}},
          {"/m/icon.png", {200, {}, blue}}},
         blue, {"/", "/page.html", "/m/app.json", "/m/icon.png"}},
        {"nothing declared: the site root",
         {{"/", html("<title>plain</title>")}, {"/favicon.ico", {200, {}, icoBytes()}}},
         icoBytes(), {"/", "/favicon.ico"}},
        {"private addresses declared",
         {{"/", html(R"(<link rel="icon" href="http://10.0.0.1/i.png"><link rel="manifest" href="http://192.168.1.1/m.json">)")},
          {"/favicon.ico", {200, {}, red}}},
         red, {"/", "/favicon.ico"}},
        {"nothing anywhere",
         {{"/", html(R"(<link rel="mask-icon" href="/mask.svg">)")}},
         {}, {"/", "/favicon.ico"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Results are kept by host, so a new name per case stops an earlier icon or failure from
        // answering for it. The first case is s1.test at 93.184.217.1.
        const QString host = QStringLiteral("s%1.test").arg(++n);
        LoopbackHttpServer server;
        for (auto it = c.site.cbegin(); it != c.site.cend(); ++it)
            server.on(it.key(), it.value());
        const QHostAddress address(QStringLiteral("93.184.217.%1").arg(n));
        t.resolver.add(host, {address});
        // Connections to port 80 of the public address go to the port the loopback server was
        // given, so the URLs need none.
        t.resolver.route(address, 80, server.port());
        cache.fetchFaviconNow(QStringLiteral("http://%1/").arg(host));
        const auto url = cache.cachedFaviconURL(QStringLiteral("http://%1/").arg(host));
        ASSERT_EQ(url.has_value(), !c.stored.isEmpty()) << c.what;
        if (url) {
            QFile stored(url->toLocalFile());
            ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
            EXPECT_EQ(stored.readAll(), c.stored) << c.what;
        } else {
            EXPECT_TRUE(QFile::exists(file(host + ".failed3"))) << c.what;
        }
        QList<QByteArray> asked;
        for (const auto& r : server.requests())
            asked << r.target;
        EXPECT_EQ(asked, c.asked) << c.what;
    }
}

TEST_F(FaviconCacheTest, ExtensionIconReplacesAFailure)
{
    t.server.on("/", html("<title>no icon</title>"));
    cache.fetchFaviconNow("http://bare.test/");
    ASSERT_TRUE(QFile::exists(file("bare.test.failed3")));
    // The clock has not moved since the failure, so a supplied image is accepted without waiting
    // for the back-off to end.
    cache.storeFavicon(pngBytes(), "http://bare.test/x");
    EXPECT_TRUE(cache.cachedFaviconURL("http://bare.test/"));
}

TEST_F(FaviconCacheTest, AddressesWithoutKeyDoNothing)
{
    // Neither address yields a host key, so there is no name to store under: no request and no
    // failure marker may result.
    cache.fetchFaviconNow("http://my_site.test/");
    cache.fetchFaviconNow("file:///etc/passwd");
    EXPECT_EQ(t.server.requestCount(), 0);
    EXPECT_FALSE(QDir(root.path() + "/favicons").exists() && !QDir(root.path() + "/favicons").isEmpty());
}

TEST_F(FaviconCacheTest, AsyncFetchAndStorageRootChange)
{
    t.server.on("/", html(R"(<link rel="icon" href="/i.png">)"));
    t.server.on("/i.png", HttpAnswer{200, {}, pngBytes()});
    TempRoot other;
    cache.setStorageRoot(other.path());
    // The wait must end before the files are checked, and before other, a local of this body, is
    // destroyed while the cache lives on.
    cache.fetchFavicon("http://bare.test/").waitForFinished();
    EXPECT_TRUE(QFile::exists(QDir(other.path()).filePath("favicons/bare.test")));
    EXPECT_FALSE(QFile::exists(file("bare.test")));
}

} // namespace
