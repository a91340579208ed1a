/*
 * Feeds short HTML and JSON strings to the link preview functions and compares each result with an
 * exact expected value. No network is involved and the tests share no state, so they can run in
 * any order. Where inputs sit in a table, the loop uses EXPECT and prints the input, so one bad
 * row is named and the rows after it still run. The expected values also fix quirks that callers
 * see, such as which attribute order wins and which fields are decoded or trimmed.
 */
#include "web/PageMetadata.h"

#include <gtest/gtest.h>

using namespace kovi::web;
using namespace kovi::web::LinkPreview;

namespace {

// Goes through the byte entry point, so decoding the bytes to text is part of what is tested. The
// input ends at its first NUL.
PageMetadata parse(const char* html) { return parseMetadata(QByteArray(html)); }

// The order is og:title, then twitter:title, then the title element. A source that is present but
// blank ends the search: two spaces in og:title give no title even though a title element follows.
TEST(PageMetadata, TitleSourcesInOrder)
{
    struct Case {
        const char* html;
        // An empty optional means that no title was found, which is not the same as an empty
        // string.
        std::optional<QString> title;
    } cases[] = {
        {"<META PROPERTY='OG:TITLE' CONTENT='Hello'>", "Hello"},
        {R"(<meta content="A" property="og:title">)", "A"},
        {R"(<meta property="og:title" content="Don't stop">)", "Don't stop"},
        {R"(<meta property='og:title' content='Say "hi"'>)", "Say \"hi\""},
        {R"(<meta name="twitter:title" content="Tw"><title>T</title>)", "Tw"},
        {R"(<meta property="og:title" content="  "><title>Page</title>)", std::nullopt}, // blank first source wins
        {"<title>\n  My page\n</title>", "My page"},
        {"<title>Tom &amp; Jerry</title>", "Tom & Jerry"},
        {"<title>a < b</title>", std::nullopt},
        {"<title></title><title>Second</title>", "Second"},
        {R"(<!-- <meta property="og:title" content="In comment"> -->)", "In comment"},
        {R"(<script>x='<meta property="og:title" content="In script">'</script>)", "In script"},
        {R"(<meta property="og:title" content="">)", std::nullopt},
        {R"(<meta property="og:title" content=Unquoted>)", std::nullopt},
        {R"(<meta property="og:titles" content="Other key">)", std::nullopt},
        // A key-first element anywhere wins over a content-first one.
        {R"(<meta content="Second order" property="og:title"><meta property="og:title" content="First order">)",
         "First order"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse(c.html).title, c.title) << c.html;
}

TEST(PageMetadata, ImageAndDescription)
{
    // One input checks two different rules: the image keeps its trailing space, while the
    // description loses the spaces at both ends.
    const auto m = parse(R"(<meta property="og:image" content="https://x.test/i.png?a=1&amp;b=2 ">)"
                         R"(<meta name="twitter:description" content="  Tw desc  ">)");
    EXPECT_EQ(m.image, "https://x.test/i.png?a=1&b=2 "); // decoded, not trimmed
    EXPECT_EQ(m.description, "Tw desc");
    // The address comes back as written, still relative. Making it absolute is the work of
    // resolveURL.
    EXPECT_EQ(parse(R"(<meta name="twitter:image" content="/t.png">)").image, "/t.png");

    // These two lengths lie past and exactly on the limit: 600 characters are cut to 500, and 500
    // stay untouched.
    const QString long600(600, QLatin1Char('d'));
    const QString exact500(500, QLatin1Char('e'));
    EXPECT_EQ(parseMetadataText("<meta property=\"og:description\" content=\"" + long600 + "\">").description,
              long600.left(500));
    EXPECT_EQ(parseMetadataText("<meta property=\"og:description\" content=\"" + exact500 + "\">").description, exact500);
    // Characters, not UTF-16 units: an emoji with a modifier counts once.
    const QString emoji = QString::fromUtf8("\U0001F44D\U0001F3FD");
    // Each emoji here is two code points and four UTF-16 units. 501 of them make 2004 units, and
    // the cut must leave 500 whole ones, 2000 units. A cut at 500 units would leave only 125.
    QString many;
    for (int i = 0; i < 501; ++i)
        many += emoji;
    const auto cut = parseMetadataText("<meta property=\"og:description\" content=\"" + many + "\">").description;
    // Stops the test here, because reading the size of an empty optional below would be undefined.
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->size(), 500 * emoji.size());
}

TEST(PageMetadata, InvalidUtf8BecomesReplacementCharacter)
{
    // The byte E9 would start a three-byte UTF-8 sequence, but a space follows it. Only that one
    // byte is replaced and the space survives. The space also ends the hex escape in the source,
    // which would otherwise take in further hex digits.
    const auto m = parseMetadata(QByteArray("<title>Caf\xe9 au lait</title>"));
    EXPECT_EQ(m.title, QString::fromUtf8("Caf\xEF\xBF\xBD au lait"));
}

TEST(PageMetadata, MalformedMarkupStaysFinite)
{
    // Unclosed quotes, tags and comments neither crash nor hide later tags of
    // a later element.
    EXPECT_EQ(parse(R"(<meta property="og:title content="x><meta property="og:title" content="Good">)").title, "Good");
    // No tag here is ever closed, so there is no element to read. The scan still has to come to an
    // end and report nothing.
    EXPECT_EQ(parse("<meta <meta <meta").title, std::nullopt);
    EXPECT_EQ(parse("<title>never closed").title, std::nullopt);
    EXPECT_EQ(parse("").title, std::nullopt);
}

// Decoding is a single pass: an escaped ampersand followed by #65; becomes the text of a numeric
// entity, not the letter A. Numbers that are no valid character, such as the surrogate D800 or
// anything above 10FFFF, stay as written, and so do names in the wrong case and names outside the
// small known set.
TEST(HTMLEntities, DecodingTable)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"&#65;&#x42;&#X43;", "ABC"},
        {"&#1a;", "&#1a;"},
        {"&#xD800;", "&#xD800;"},
        {"&#x110000;", "&#x110000;"},
        {"&#99999999999;", "&#99999999999;"},
        {"&QUOT;", "&QUOT;"},
        {"&amp;#65;", "&#65;"},
        {"&amp;lt;", "&lt;"},
        {"&quot;a&quot; &lt;b&gt;", "\"a\" <b>"},
        {"&apos;&nbsp;&#39;", "&apos;&nbsp;'"},
        {"&#x;&#;&#65", "&#x;&#;&#65"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeHTMLEntities(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(FirstParagraph, PostText)
{
    // A line break element becomes a newline, and the other tags inside the paragraph vanish while
    // their text stays.
    EXPECT_EQ(firstParagraphText(R"(<blockquote><p lang="en">Hello<br>world <a href="x">link</a></p></blockquote>)"),
              "Hello\nworld link");
    EXPECT_EQ(firstParagraphText("<p><br></p>"), std::nullopt);
    // The expected text takes two rounds of decoding. The first turns the escaped b tags into real
    // ones, which are then removed, and leaves one escaped ampersand; the second turns that into a
    // plain one.
    EXPECT_EQ(firstParagraphText("<p>&lt;b&gt;bold&lt;/b&gt; &amp;amp; more</p>"), "bold & more");
    EXPECT_EQ(firstParagraphText("no paragraph"), std::nullopt);
    EXPECT_EQ(firstParagraphText("<p>never closed"), std::nullopt);
    EXPECT_EQ(firstParagraphText("<P>Upper</P>"), "Upper");
}

TEST(ResolveURL, AgainstTheRequestedPage)
{
    // The last path segment, page, is not a directory, so relative addresses start from /a/b/ and
    // one step up leads to /a/.
    const QUrl page("http://site.test/a/b/page");
    EXPECT_EQ(resolveURL("//cdn.test/i.png", page), QUrl("http://cdn.test/i.png"));
    EXPECT_EQ(resolveURL("../x.png", page), QUrl("http://site.test/a/x.png"));
    EXPECT_EQ(resolveURL("/img/a.png", page), QUrl("http://site.test/img/a.png"));
    EXPECT_EQ(resolveURL("a.png", page), QUrl("http://site.test/a/b/a.png"));
    EXPECT_EQ(resolveURL("https://other.test/x", page), QUrl("https://other.test/x"));
    // A space in the host makes the address invalid, and the caller gets an empty optional instead
    // of an invalid QUrl.
    EXPECT_EQ(resolveURL("http://exa mple.test/", page), std::nullopt);
}

TEST(IconLinks, BothOrdersAndPrecedence)
{
    EXPECT_EQ(iconHref(R"(<link rel="shortcut icon" href="/a.ico">)"), "/a.ico");
    EXPECT_EQ(iconHref(R"(<link href="/t.png" rel="apple-touch-icon">)"), "/t.png");
    // As with the titles, a link with rel before href wins over one with href first, even when it
    // comes later in the page.
    EXPECT_EQ(iconHref(R"(<link href="/first.png" rel="icon"><link rel="icon" href="/second.png">)"), "/second.png");
    // Unquoted attributes are not matched here, although declaredIcons accepts the same element in
    // the next test.
    EXPECT_EQ(iconHref(R"(<link rel=icon href=/u.ico>)"), std::nullopt);
    EXPECT_EQ(iconHref(R"(<link rel="stylesheet" href="/s.css">)"), std::nullopt);
}

TEST(IconLinks, EveryDeclaredIconInThePagesOrder)
{
    using Icons = DeclaredIcons;
    // The braces of each expected value hold the icons, the touch icons and the manifest address,
    // in that order. Of several manifests only the first is kept.
    const struct {
        const char* page;
        Icons icons;
    } cases[] = {
        {R"(<link rel=icon href=/u.ico>)", {{"/u.ico"}, {}, {}}},
        {R"(<LINK REL="Shortcut Icon" HREF="/a.ico"><link rel="icon" sizes="32x32" href="/b.png">)", {{"/a.ico", "/b.png"}, {}, {}}},
        {R"(<link href="/t.png" rel="apple-touch-icon"><link rel="apple-touch-icon-precomposed" href="/p.png">)",
         {{}, {"/t.png", "/p.png"}, {}}},
        {R"(<link rel="manifest" href="/site.webmanifest"><link rel="manifest" href="/other.json">)",
         {{}, {}, QString("/site.webmanifest")}},
        {R"(<link rel="icon" href="/i.png?a=1&amp;b=2">)", {{"/i.png?a=1&b=2"}, {}, {}}},
        // Not icons: a monochrome mask, a style sheet, a link without an address.
        {R"(<link rel="mask-icon" href="/m.svg"><link rel="stylesheet" href="/s.css"><link rel="icon" href="">)", {}},
        {R"(<p>no links</p>)", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(declaredIcons(QString::fromUtf8(c.page)), c.icons) << c.page;

    QString many;
    for (int i = 0; i < 40; ++i)
        many += QStringLiteral("<link rel=icon href=/%1.png>").arg(i);
    // Holds only while the cap is at most 40, the number of links built above. Raising it further
    // means building more links here.
    EXPECT_EQ(declaredIcons(many).icons.size(), size_t(kMaxDeclaredIcons));
}

TEST(IconLinks, AManifestsIconsBestForASiteIconFirst)
{
    // In the first row 48 leads, the larger 512 follows, and the sizes below come last in falling
    // order. Monochrome icons are left out, and one that also serves the purpose any goes before
    // one that is only maskable. Entries without a text src are skipped, and a manifest that is
    // not an object gives nothing.
    const struct {
        const char* json;
        std::vector<QString> sources;
    } cases[] = {
        {R"({"icons": [{"src": "512.png", "sizes": "512x512"}, {"src": "16.png", "sizes": "16x16"},
                        {"src": "48.png", "sizes": "48x48"}, {"src": "24.png", "sizes": "24x24"}]})",
         {"48.png", "512.png", "24.png", "16.png"}},
        {R"({"icons": [{"src": "mask.png", "sizes": "64x64", "purpose": "maskable"},
                        {"src": "mono.png", "sizes": "64x64", "purpose": "monochrome"},
                        {"src": "any.svg", "sizes": "any", "purpose": "any maskable"}]})",
         {"any.svg", "mask.png"}},
        {R"({"icons": [{"sizes": "64x64"}, {"src": 7}, "icon.png"]})", {}},
        {R"({"name": "no icons"})", {}},
        {R"(not json)", {}},
        {R"([{"src": "a.png"}])", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(manifestIconSources(QByteArray(c.json)), c.sources) << c.json;
}

TEST(EmbeddedMedia, InstagramEmbedImage)
{
    // The address is returned with its entity still escaped, unlike the image from parseMetadata.
    EXPECT_EQ(embeddedMediaImage(R"(<img class="EmbeddedMediaImage" alt="x" src="https://cdn.test/p.jpg?a=1&amp;b=2">)"),
              "https://cdn.test/p.jpg?a=1&amp;b=2");
    // An embed image without src must not borrow the src of the next img element.
    EXPECT_EQ(embeddedMediaImage(R"(<img class="EmbeddedMediaImage"><img src="/elsewhere.jpg">)"), std::nullopt);
}

} // namespace
