/*
 * Tests how a link turns into a preview: an image with title and description taken from the page,
 * or a generated PNG card when no usable image is found. Routes on a loopback server script the
 * pages, and the request log shows which addresses were asked and with which User-Agent. X and
 * Instagram posts take paths of their own first and fall back to the ordinary page path. Icon
 * discovery returns links and a manifest address, which is fed to a second call. The card tests
 * need no server: they decode the drawn PNG and examine its pixels.
 */
#include "WebTestEnv.h"
#include "web/GeneratedCard.h"
#include "web/LinkPreview.h"
#include "web/UserAgents.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>
#include <QFontMetricsF>
#include <QThread>

#include <chrono>
#include <thread>
#include <gtest/gtest.h>

using namespace kovi::web;
using namespace kovi::test;

namespace {

class LinkPreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        t.serve("site.test", "93.184.216.34");
        t.serve("cdn.test", "93.184.216.40");
    }
    LinkPreview::Result fetch(const char* url) { return LinkPreview::fetchNow(QUrl(url), t.env); }

    // QThreadPool's destructor waits for running tasks, and reverse destruction order makes that
    // happen while t still exists.
    WebTestEnv t;
    QThreadPool pool; // goes first: its fetches use t's environment
};

TEST_F(LinkPreviewTest, PageImageBecomesThePreview)
{
    // The title loses its outer spaces, and the image address, which has no scheme, takes http
    // from the page.
    t.server.on("/post", html(R"(<meta property="og:title" content=" Title ">)"
                              R"(<meta property="og:description" content="Desc">)"
                              R"(<meta property="og:image" content="//cdn.test/img/Photo.PNG">)"));
    t.server.on("/img/Photo.PNG", HttpAnswer{200, {}, pngBytes()});
    const auto r = fetch("http://site.test/post");
    EXPECT_TRUE(r.usedOGImage);
    EXPECT_EQ(r.imageData, pngBytes());
    EXPECT_EQ(r.ext, "png");
    EXPECT_EQ(r.title, "Title");
    EXPECT_EQ(r.description, "Desc");
    const auto requests = t.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("User-Agent"), "Mozilla/5.0 (X11; Linux x86_64) brimvale");
    EXPECT_FALSE(requests[1].hasHeader("User-Agent")); // the preview image sets none
}

TEST_F(LinkPreviewTest, PageWithTitleOnlyGetsACardAfterOneRequest)
{
    // A title is enough to stop here; a first answer without one, as in the next test, leads to a
    // second request.
    t.server.on("/t", html("<title>Just a title</title>"));
    const auto r = fetch("http://site.test/t");
    EXPECT_FALSE(r.usedOGImage);
    EXPECT_EQ(r.ext, "png");
    EXPECT_EQ(r.title, "Just a title");
    EXPECT_TRUE(r.imageData.startsWith("\x89PNG"));
    EXPECT_EQ(t.server.requestCount(), 1);
}

TEST_F(LinkPreviewTest, CrawlerRetryReplacesTheFirstAnswer)
{
    // The ordinary request gets a description but no title, so a second one follows with the
    // crawler's User-Agent. Its answer, which has just a title, replaces the first one whole
    // instead of being merged with it.
    t.server.on("/d", [](const HttpRequestRecord& req) {
        if (req.header("User-Agent") == crawlerUserAgent())
            return html(R"(<meta property="og:title" content="For crawlers">)");
        return html(R"(<meta property="og:description" content="First description">)");
    });
    const auto r = fetch("http://site.test/d");
    EXPECT_EQ(t.server.requestCount(), 2);
    EXPECT_EQ(r.title, "For crawlers");
    EXPECT_EQ(r.description, std::nullopt); // only the second answer counts
}

TEST_F(LinkPreviewTest, FailuresEndInTheCard)
{
    t.server.on("/bad-image", html(R"(<title>T</title><meta property="og:image" content="/not-image.png">)"));
    t.server.on("/not-image.png", html("<html></html>"));
    t.server.on("/private-image", html(R"(<title>P</title><meta property="og:image" content="http://10.0.0.1/x.png">)"));
    // An error status does not discard the page: the title of the 404 body still ends up in the
    // result.
    t.server.on("/missing", html("<title>Not Found</title>", 404));
    // One byte more than 5 MiB (5 × 1,048,576 = 5,242,880). The result is expected to carry
    // nothing from the page, with the host as title.
    t.server.on("/huge", html(QByteArray(5'242'881, ' ')));

    auto bad = fetch("http://site.test/bad-image");
    EXPECT_FALSE(bad.usedOGImage);
    EXPECT_EQ(bad.title, "T");
    EXPECT_EQ(fetch("http://site.test/private-image").title, "P");
    EXPECT_EQ(fetch("http://site.test/missing").title, "Not Found");
    auto huge = fetch("http://site.test/huge");
    EXPECT_EQ(huge.title, "site.test");
    EXPECT_FALSE(huge.usedOGImage);

    // Drops the requests made above, so that the count of zero at the end covers the addresses
    // below alone.
    t.server.clearRequests();
    // An ftp address, credentials in the address, a private address and a name that was not given
    // to the resolver: each must end in a card without a request reaching the server.
    for (const char* url : {"ftp://site.test/", "http://user:pw@site.test/", "http://192.168.0.5/", "http://unknown.test/"}) {
        const auto r = fetch(url);
        EXPECT_FALSE(r.usedOGImage) << url;
        EXPECT_EQ(r.ext, "png") << url;
        EXPECT_FALSE(r.description.has_value()) << url;
        EXPECT_FALSE(r.imageData.isEmpty()) << url;
    }
    EXPECT_EQ(fetch("http://192.168.0.5/").title, "192.168.0.5");
    EXPECT_EQ(fetch("mailto:someone").title, "mailto:someone");
    EXPECT_EQ(t.server.requestCount(), 0);
}

TEST_F(LinkPreviewTest, AsyncFetchDeliversOnTheCallersThread)
{
    t.server.on("/a", html("<title>Async</title>"));
    auto future = LinkPreview::fetch(QUrl("http://site.test/a"), pool, t.env);
    future.waitForFinished();
    ASSERT_EQ(future.resultCount(), 1);
    EXPECT_EQ(future.result().title, "Async");

    // The callback form answers on the context's (here the test's) thread.
    QObject context;
    QEventLoop loop;
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit); // a bound, not a pause
    // Stays empty if the timer ends the loop first, so the assertion below tells a timeout from a
    // delivery.
    std::optional<LinkPreview::Result> delivered;
    QThread* deliveredOn = nullptr;
    LinkPreview::fetch(
        QUrl("http://site.test/a"), pool, &context,
        [&](const LinkPreview::Result& r) {
            delivered = r;
            deliveredOn = QThread::currentThread();
            loop.quit();
        },
        t.env);
    // The callback is due on this thread, which has to run its event loop for that; a blocking
    // wait, as with the future above, would not let it arrive.
    loop.exec();
    ASSERT_TRUE(delivered.has_value());
    EXPECT_EQ(delivered->title, "Async");
    EXPECT_EQ(deliveredOn, QThread::currentThread());
}

TEST_F(LinkPreviewTest, CancellingTheFutureEndsTheTransfer)
{
    HttpAnswer slow = html("<title>late</title>");
    // The stall is longer than the 5 s bound below, so finishing in time can come from the cancel
    // but not from the answer.
    slow.stallMs = 10'000;
    t.server.on("/slow", slow);
    const auto start = std::chrono::steady_clock::now();
    auto future = LinkPreview::fetch(QUrl("http://site.test/slow"), pool, t.env);
    // Cancels after the server has recorded the request, so a transfer in progress is ended rather
    // than a queued task dropped. Both limits count from start: if no request comes within 5 s,
    // the time check fails too.
    while (t.server.requestCount() == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        std::this_thread::yield();
    future.cancel();
    future.waitForFinished();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(future.isCanceled());
}

TEST_F(LinkPreviewTest, PageIconLink)
{
    // The HTML entity in the attribute must be decoded to a plain ampersand, or the second query
    // parameter would get the wrong name.
    t.server.on("/page", html(R"(<link rel="icon" href="/icons/a.png?x=1&amp;y=2">)"));
    t.server.on("/private-icon", html(R"(<link rel="icon" href="http://10.1.1.1/a.png">)"));
    const auto first = [&](const char* page) {
        const auto icons = LinkPreview::pageIcons(QUrl(page), t.env);
        return icons.links.empty() ? std::nullopt : std::optional<QUrl>(icons.links.front());
    };
    EXPECT_EQ(first("http://site.test/page"), QUrl("http://site.test/icons/a.png?x=1&y=2"));
    EXPECT_EQ(first("http://site.test/private-icon"), std::nullopt);
    EXPECT_EQ(t.server.requests().at(0).header("User-Agent"), ownUserAgent());
}

// Every icon a page declares comes back, links before touch icons, each
// resolved against the page; the manifest's against the manifest. Private
// addresses are left out of both.
TEST_F(LinkPreviewTest, PageIconsAndTheManifestsIcons)
{
    t.server.on("/page", html(R"(<link rel=icon href=/a.png><link rel="apple-touch-icon" href="t.png">
        <link rel="icon" href="http://10.1.1.1/private.png"><link rel="manifest" href="/app/site.webmanifest">)"));
    // The base is the manifest's address, so icon-192.png becomes /app/icon-192.png; resolved
    // against the page it would be /icon-192.png.
    t.server.on("/app/site.webmanifest", HttpAnswer{200, {{"Content-Type", "application/manifest+json"}},
        R"({"icons": [{"src": "icon-192.png", "sizes": "192x192"}, {"src": "http://192.168.1.2/x.png", "sizes": "48x48"}]})"});
    t.server.on("/private-manifest", html(R"(<link rel="manifest" href="http://127.0.0.1/m.json">)"));
    const auto icons = LinkPreview::pageIcons(QUrl("http://site.test/page"), t.env);
    EXPECT_EQ(icons.links, (std::vector<QUrl>{QUrl("http://site.test/a.png"), QUrl("http://site.test/t.png")}));
    // This has to be an ASSERT, because the next check dereferences the manifest address.
    ASSERT_EQ(icons.manifest, QUrl("http://site.test/app/site.webmanifest"));
    EXPECT_EQ(LinkPreview::manifestIcons(*icons.manifest, t.env),
              std::vector<QUrl>{QUrl("http://site.test/app/icon-192.png")});
    EXPECT_EQ(LinkPreview::pageIcons(QUrl("http://site.test/private-manifest"), t.env).manifest, std::nullopt);
    EXPECT_TRUE(LinkPreview::pageIcons(QUrl("http://10.1.1.1/page"), t.env).links.empty());
}

// X posts are described by the oEmbed reply and always get a card.
TEST_F(LinkPreviewTest, XPostsUseOEmbed)
{
    t.serve("x.com", "93.184.216.50");
    t.serve("www.x.com", "93.184.216.50");
    t.serve("oembed.test", "93.184.216.51");
    t.env.xOEmbedEndpoint = "http://oembed.test/oembed";
    // The route holds the whole target, query included, and the server matches it as one string. A
    // change in parameter order or escaping would therefore miss the route and get a 404.
    auto oembed = [&](const char* post, const QByteArray& json, const QByteArray& host = "x.com") {
        t.server.on("/oembed?url=http://" + host + "/jane/status/" + post + "&omit_script=true", HttpAnswer{200, {}, json});
    };
    // The br becomes a line break, and the signature after the paragraph is left out of the
    // description.
    oembed("1", R"({"author_name":"Jane","html":"<blockquote><p lang=\"en\">Hello<br>world</p>&mdash; Jane</blockquote>"})",
           "www.x.com");
    oembed("2", R"({"html":"<p>Only text</p>"})");
    oembed("3", R"({"author_name":42,"html":"<div>no paragraph</div>"})");
    oembed("4", R"(["not an object"])");
    t.server.on("/jane/status/3", html("<title>Page of post 3</title>"));
    t.server.on("/jane/status/4", html("<title>Page of post 4</title>"));

    const auto jane = fetch("http://www.x.com/jane/status/1");
    EXPECT_EQ(jane.title, "Jane on X");
    EXPECT_EQ(jane.description, "Hello\nworld");
    EXPECT_FALSE(jane.usedOGImage);
    EXPECT_EQ(jane.ext, "png");
    // A single request means that the oEmbed reply was enough and the post page was not read.
    EXPECT_EQ(t.server.requestCount(), 1);
    EXPECT_EQ(fetch("http://x.com/jane/status/2").title, "Post on X");
    // Neither author nor paragraph, or no JSON object: the ordinary page path.
    EXPECT_EQ(fetch("http://x.com/jane/status/3").title, "Page of post 3");
    EXPECT_EQ(fetch("http://x.com/jane/status/4").title, "Page of post 4");
}

// Instagram posts: the embed page's image first, then the post page's image.
TEST_F(LinkPreviewTest, InstagramPostsUseTheEmbedImage)
{
    t.serve("instagram.com", "93.184.216.60");
    t.serve("embed.test", "93.184.216.61");
    t.env.instagramOrigin = "http://embed.test";
    // Title, description and image are offered to the crawler's User-Agent alone, so the result
    // shows which one asked for the post page.
    t.server.on("/p/ABC", [](const HttpRequestRecord& r) {
        return html(r.header("User-Agent") == crawlerUserAgent()
                        ? R"(<meta property="og:title" content="jane on Instagram: &quot;sunset&quot;">)"
                          R"(<meta property="og:description" content="Caption">)"
                          R"(<meta property="og:image" content="/page.png">)"
                        : "<title>ordinary</title>");
    });
    t.server.on("/p/ABC/embed/", html(R"(<img class="EmbeddedMediaImage" src="http://cdn.test/e.jpg?a=1&amp;b=2">)"));
    t.server.on("/e.jpg?a=1&b=2", HttpAnswer{200, {}, pngBytes(8, 8, Qt::blue)});
    t.server.on("/page.png", HttpAnswer{200, {}, pngBytes(8, 8, Qt::green)});

    const auto r = fetch("http://instagram.com/p/ABC");
    EXPECT_TRUE(r.usedOGImage);
    EXPECT_EQ(r.imageData, pngBytes(8, 8, Qt::blue));
    // The extension follows the path of the address, without the query: the body is PNG data, yet
    // e.jpg gives jpg.
    EXPECT_EQ(r.ext, "jpg");
    // The title ends before the colon, which leaves out the quoted caption.
    EXPECT_EQ(r.title, "jane on Instagram");
    EXPECT_EQ(r.description, "Caption");
    const auto requests = t.server.requests();
    // Post page, embed page and embed image. The image of the post page is not asked for, because
    // the one from the embed page worked.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("User-Agent"), crawlerUserAgent());
    EXPECT_EQ(requests[1].header("User-Agent"), browserUserAgent());

    // A relative embed image is not used; the post page's own image is.
    t.server.on("/p/ABC/embed/", html(R"(<img class="EmbeddedMediaImage" src="/relative.jpg">)"));
    EXPECT_EQ(fetch("http://instagram.com/p/ABC").imageData, pngBytes(8, 8, Qt::green));

    // Nothing from either page: the ordinary path asks for the post page again.
    t.server.on("/p/EMPTY", html("<html></html>"));
    t.server.clearRequests();
    const auto empty = fetch("http://instagram.com/p/EMPTY");
    EXPECT_EQ(empty.title, "instagram.com");
    int postRequests = 0;
    for (const auto& req : t.server.requests())
        postRequests += req.target == "/p/EMPTY";
    EXPECT_EQ(postRequests, 3); // Instagram path, then the page and its crawler retry
}

TEST(LinkPreviewSites, XAndInstagramAddresses)
{
    EXPECT_TRUE(LinkPreview::xOEmbedURL(QUrl("https://www.x.com/jane/status/123")).has_value());
    EXPECT_TRUE(LinkPreview::xOEmbedURL(QUrl("https://mobile.twitter.com/jane/status/123")).has_value());
    EXPECT_FALSE(LinkPreview::xOEmbedURL(QUrl("https://x.com/jane")).has_value());
    // notx.com ends in the same letters as x.com, so a plain suffix match on the host would accept
    // it. The match has to begin at a dot or at the start of the name.
    EXPECT_FALSE(LinkPreview::xOEmbedURL(QUrl("https://notx.com/jane/status/1")).has_value());
    const QUrl oembed = *LinkPreview::xOEmbedURL(QUrl("https://x.com/jane/status/123?s=20&t=x"));
    EXPECT_EQ(oembed.scheme(), "https");
    EXPECT_EQ(oembed.path(), "/oembed");
    // The post's own ?, = and & are escaped to %3F, %3D and %26; otherwise t=x would read as a
    // parameter of the endpoint. FullyEncoded keeps the escapes visible for the comparison.
    EXPECT_EQ(oembed.query(QUrl::FullyEncoded), "url=https://x.com/jane/status/123%3Fs%3D20%26t%3Dx&omit_script=true");

    // With or without a closing slash, the address comes out the same and on the www host.
    EXPECT_EQ(LinkPreview::instagramEmbedURL(QUrl("https://instagram.com/p/ABC")),
              QUrl("https://www.instagram.com/p/ABC/embed/"));
    EXPECT_EQ(LinkPreview::instagramEmbedURL(QUrl("https://www.instagram.com/p/ABC/")),
              QUrl("https://www.instagram.com/p/ABC/embed/"));
    EXPECT_TRUE(LinkPreview::instagramEmbedURL(QUrl("https://instagram.com/reels/XYZ")).has_value());
    EXPECT_FALSE(LinkPreview::instagramEmbedURL(QUrl("https://instagram.com/jane")).has_value());
    EXPECT_FALSE(LinkPreview::instagramEmbedURL(QUrl("https://fakeinstagram.com/p/ABC")).has_value());
}

// The generated card: size, background colour from the host alone, the
// title cut to one line, and text drawn where it belongs.
class GeneratedCardTest : public ::testing::Test {
protected:
    static QImage decode(const QByteArray& png) { return QImage::fromData(png, "PNG"); }
    // Counts the pixels of drawn text. With a value of 0.26 no background channel exceeds 66 (0.26
    // × 255), so its grey stays well under 150. The area must lie inside the image. QRect's
    // bottom() and right() are inclusive, hence the <= in both loops: 280 rows from 140 end at
    // 419.
    static int lightPixels(const QImage& image, QRect area)
    {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(image.pixel(x, y)) > 150)
                    ++count;
        return count;
    }
};

TEST_F(GeneratedCardTest, SizeAndColour)
{
    const QImage a = decode(LinkPreview::generatedCard("One title", "example.com"));
    const QImage b = decode(LinkPreview::generatedCard("Another, much longer title", "example.com"));
    // Has to hold before pixel() is called, since a failed decode gives a null image.
    ASSERT_EQ(a.size(), QSize(1200, 630));
    EXPECT_EQ(a.pixel(5, 5), b.pixel(5, 5));
    const QColor expected = LinkPreview::cardBackground("example.com");
    EXPECT_EQ(QColor(a.pixel(5, 5)).rgb(), expected.rgb());
    EXPECT_NEAR(expected.hsvSaturationF(), 0.35, 0.01);
    EXPECT_NEAR(expected.valueF(), 0.26, 0.01);
    // Hue 0 gives RGB (66, 43, 43).
    const QColor red = QColor::fromHsvF(0, 0.35f, 0.26f);
    EXPECT_EQ(red.red(), 66);
    EXPECT_EQ(red.green(), 43);
}

TEST_F(GeneratedCardTest, TitleAndHostPlacement)
{
    // Title rows 140 to 419 and host rows 440 to 509 do not overlap, so text in one box cannot
    // count for the other.
    const QRect titleArea(80, 140, 1040, 280);
    const QRect hostArea(80, 440, 1040, 70);
    const QImage empty = decode(LinkPreview::generatedCard("", "example.com"));
    EXPECT_EQ(lightPixels(empty, titleArea), 0);
    EXPECT_GT(lightPixels(empty, hostArea), 0);
    const QImage titled = decode(LinkPreview::generatedCard("Hello world", "example.com"));
    EXPECT_GT(lightPixels(titled, titleArea), 0);
    EXPECT_EQ(lightPixels(titled, QRect(0, 0, 1200, 130)), 0); // nothing above the title box
}

TEST_F(GeneratedCardTest, LongTitleIsOneLineEndingInEllipsis)
{
    const QString longTitle(400, QLatin1Char('W'));
    const QString line = LinkPreview::cardTitleLine(longTitle);
    EXPECT_TRUE(line.endsWith(QChar(0x2026)));
    // 1040 is the width of the title box in TitleAndHostPlacement; the measured line includes the
    // ellipsis.
    EXPECT_LE(QFontMetricsF(LinkPreview::cardTitleFont()).horizontalAdvance(line), 1040);
    EXPECT_EQ(LinkPreview::cardTitleLine("Short"), "Short");
    EXPECT_EQ(LinkPreview::cardTitleLine("Two\nlines"), "Two lines");
}

} // namespace
