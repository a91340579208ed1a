#pragma once
// Reading web pages without a browser: the Open Graph and Twitter card meta
// tags, the title element, icon links and a few site-specific values, found
// by one forward scan over the text so that the cost stays linear in the size
// of the page whatever its markup looks like. Pure functions, any thread.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace kovi::web {

struct PageMetadata {
    std::optional<QString> title;       // trimmed, never empty
    std::optional<QString> image;       // as written in the page (entities decoded)
    std::optional<QString> description; // trimmed, never empty, at most 500 characters
    bool operator==(const PageMetadata&) const = default;
};

// The body as UTF-8; invalid sequences become U+FFFD.
QString decodeBody(const QByteArray& body);

// &quot; &lt; &gt;, numeric references, then &amp; (last, so "&amp;lt;" ends as "&lt;").
QString decodeHTMLEntities(const QString& text);

// The text cut to its first max user-perceived characters.
QString truncateGraphemes(const QString& text, int max);

namespace LinkPreview {

PageMetadata parseMetadata(const QByteArray& body);
PageMetadata parseMetadataText(const QString& text);

// The content of the first meta element whose property (or name) is key.
std::optional<QString> metaProperty(const QString& text, const QString& key);
std::optional<QString> metaName(const QString& text, const QString& key);

// The href of the first icon link (rel before href, else href before rel),
// entities not yet decoded.
std::optional<QString> iconHref(const QString& text);

// The icons a page declares, each list in the page's order and at most
// kMaxDeclaredIcons long (hrefs, entities decoded, quoted or not).
inline constexpr int kMaxDeclaredIcons = 8;
struct DeclaredIcons {
    std::vector<QString> icons;      // rel "icon" ("shortcut icon" too)
    std::vector<QString> touchIcons; // rel "apple-touch-icon" and "apple-touch-icon-precomposed"
    std::optional<QString> manifest; // the first rel "manifest"
    bool operator==(const DeclaredIcons&) const = default;
};
DeclaredIcons declaredIcons(const QString& text);

// The icon sources a web app manifest (JSON) lists, best for a site's small
// icon first: icons for any purpose before maskable ones (monochrome ones are
// left out), the smallest of at least 32 pixels, then the larger of the
// smaller ones. At most kMaxDeclaredIcons; nothing when the JSON is no manifest.
std::vector<QString> manifestIconSources(const QByteArray& json);

// The src of the first element of class "EmbeddedMediaImage" (an Instagram embed page).
std::optional<QString> embeddedMediaImage(const QString& text);

// The text of the first paragraph of a post's HTML: line breaks kept, tags removed.
std::optional<QString> firstParagraphText(const QString& html);

// string resolved against base; "//host/..." takes base's scheme.
std::optional<QUrl> resolveURL(const QString& string, const QUrl& base);

} // namespace LinkPreview
} // namespace kovi::web
