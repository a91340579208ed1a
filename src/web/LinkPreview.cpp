/*
 * Turns a link into a title, an image and perhaps a description by trying sources in turn: an X
 * post's oEmbed reply, an Instagram post's page and embed page, the link's own metadata, and at
 * last a drawn card. A step that does not apply or finds nothing returns nullopt or empty fields,
 * and fetchNow moves on to the next. Image, icon and manifest addresses found inside downloads are
 * tested again before they are used. The environment is held by reference, so it must outlive a
 * running fetch.
 */
#include "LinkPreview.h"

#include "AddressRules.h"
#include "GeneratedCard.h"
#include "ImageCheck.h"
#include "NoteHosts.h"
#include "UserAgents.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QtConcurrent>

namespace kovi::web::LinkPreview {

namespace {

// The limit applies to each request, so a link that needs several requests in a row can take
// several times as long.
constexpr int kPageTimeoutMs = 12'000;
constexpr qint64 kPageMaxBytes = 5'242'880;
constexpr qint64 kManifestMaxBytes = 262'144;
constexpr int kImageTimeoutMs = 15'000;


QString withoutWww(const QString& host)
{
    // Compares lower case only, so the caller lowers the host first.
    return host.startsWith(QLatin1String("www.")) ? host.mid(4) : host;
}

bool allowed(const QUrl& url, const FetchEnvironment& env)
{
    // The cheap tests come first, because isPublicHost is handed the resolver and a lookup may
    // block.
    return isFetchableURL(url) && !url.host().isEmpty() && isPublicHost(url.host(), *env.resolver);
}

Result cardResult(const QString& title, const QString& host, std::optional<QString> description = std::nullopt)
{
    return Result{generatedCard(title, host), QStringLiteral("png"), title, false, std::move(description)};
}

// The preview image: no User-Agent set, 15 s, 25 MiB, then the image check.
std::optional<DownloadedImage> previewImage(const QUrl& url, const FetchEnvironment& env, const CancelCheck& cancelled)
{
    if (!allowed(url, env))
        return std::nullopt;
    auto body = fetchBounded(FetchRequest{url, {}, kImageTimeoutMs}, kNetworkImageMaxBytes, env, cancelled);
    // An environment without an image test accepts no image; the caller then falls back just as it
    // does after a failed download.
    if (!body.ok() || !env.acceptImage || !env.acceptImage(body.value()))
        return std::nullopt;
    // The extension comes from the address alone, not from the bytes.
    return DownloadedImage{std::move(body).value(), imageExtension(url)};
}

std::optional<QByteArray> fetchPage(const QUrl& url, const QByteArray& userAgent, const FetchEnvironment& env,
                                    const CancelCheck& cancelled)
{
    auto body = fetchBounded(FetchRequest{url, userAgent, kPageTimeoutMs}, kPageMaxBytes, env, cancelled);
    if (!body.ok())
        return std::nullopt;
    return std::move(body).value();
}

QString trimmedOr(const std::optional<QString>& title, const QString& fallback)
{
    if (!title)
        return fallback;
    const QString t = title->trimmed();
    return t.isEmpty() ? fallback : t;
}

} // namespace

QString hostText(const QUrl& link)
{
    const QString host = link.host();
    return host.isEmpty() ? link.toString() : host;
}

bool isXHost(const QString& host) { return isXSiteHost(host); }

std::optional<QUrl> xOEmbedURL(const QUrl& link, const QString& endpoint)
{
    if (!isXHost(link.host()))
        return std::nullopt;
    // The path is compared decoded, so a percent-escaped slash matches too.
    if (!link.path(QUrl::FullyDecoded).contains(QLatin1String("/status/")))
        return std::nullopt;
    QUrl url(endpoint);
    // The link as one query value: everything but unreserved characters, "/" and ":" encoded.
    const QByteArray value = QUrl::toPercentEncoding(link.toString(QUrl::FullyEncoded), "/:");
    // A link ending in "/status/1?s=2" is sent as "/status/1%3Fs%3D2". Left bare, its own "&" and
    // "=" would be read as parameters of the endpoint.
    url.setQuery(QString::fromLatin1("url=" + value + "&omit_script=true"), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> instagramEmbedURL(const QUrl& link, const QString& origin)
{
    const QString host = withoutWww(link.host().toLower());
    // The dot in front of the domain lets subdomains in but keeps out a longer name that merely
    // ends in the same letters.
    if (host != QLatin1String(kInstagramDomain) && !host.endsWith(QLatin1Char('.') + QLatin1String(kInstagramDomain)))
        return std::nullopt;
    const QString path = link.path(QUrl::FullyEncoded);
    // "/reel" has no closing slash, so it covers both "/reel/" and "/reels/".
    if (!path.contains(QLatin1String("/p/")) && !path.contains(QLatin1String("/reel")) && !path.contains(QLatin1String("/tv/")))
        return std::nullopt;
    // Both "/p/abc" and "/p/abc/" become "/p/abc/embed/". Only the path is carried over, so the
    // link's query is dropped.
    const QString embedPath = path + (path.endsWith(QLatin1Char('/')) ? QStringLiteral("embed/") : QStringLiteral("/embed/"));
    QUrl url = QUrl::fromEncoded(origin.toUtf8() + embedPath.toUtf8(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

PageMetadata fetchPageMetadata(const QUrl& link, const QByteArray& userAgent, const FetchEnvironment& env,
                               const CancelCheck& cancelled)
{
    auto body = fetchPage(link, userAgent, env, cancelled);
    // A failed download looks the same as a page that declares nothing, and fetchNow treats the
    // two alike.
    if (!body)
        return {};
    return parseMetadata(*body);
}

std::optional<XPost> fetchXPost(const QUrl& link, const FetchEnvironment& env, const CancelCheck& cancelled)
{
    const auto oembed = xOEmbedURL(link, env.xOEmbedEndpoint);
    if (!oembed)
        return std::nullopt;
    auto body = fetchPage(*oembed, {}, env, cancelled);
    if (!body)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    const QJsonValue author = object.value(QLatin1String("author_name"));
    const QJsonValue html = object.value(QLatin1String("html"));
    std::optional<QString> text;
    if (html.isString())
        text = firstParagraphText(html.toString());
    // Either field is enough for a post: an author without text still gives a title, and text
    // without an author gets a general one. With neither, fetchNow goes on to read the link as an
    // ordinary page.
    if (author.isString())
        return XPost{author.toString() + QStringLiteral(" on X"), text};
    if (text)
        return XPost{QStringLiteral("Post on X"), text};
    return std::nullopt;
}

std::optional<Result> fetchInstagramPreview(const QUrl& link, const FetchEnvironment& env, const CancelCheck& cancelled)
{
    const auto embed = instagramEmbedURL(link, env.instagramOrigin);
    if (!embed)
        return std::nullopt;
    const QString instagramHost = link.host();
    const PageMetadata page = fetchPageMetadata(link, crawlerUserAgent(), env, cancelled);

    std::optional<QString> postTitle = page.title;
    if (postTitle) {
        const QString phrase = QStringLiteral(" on Instagram");
        // Cuts whatever follows the phrase: in "Ann on Instagram: Sunset" it starts at 3 and is 13
        // long, so the first 16 characters, "Ann on Instagram", remain.
        const qsizetype at = postTitle->indexOf(phrase);
        if (at >= 0)
            postTitle = postTitle->left(at + phrase.size());
    }

    std::optional<DownloadedImage> image;
    if (allowed(*embed, env)) {
        if (auto body = fetchPage(*embed, browserUserAgent(), env, cancelled)) {
            if (auto src = embeddedMediaImage(decodeBody(*body))) {
                // The src is raw HTML, so entities such as "&amp;" between query parameters must
                // be decoded before the address is parsed.
                const QUrl imageURL(decodeHTMLEntities(*src), QUrl::StrictMode);
                if (imageURL.isValid() && !imageURL.isRelative())
                    image = previewImage(imageURL, env, cancelled);
            }
        }
    }
    // The page's declared image is tried only when the embed page gave no image that passed the
    // check.
    if (!image && page.image) {
        if (auto imageURL = resolveURL(*page.image, link))
            image = previewImage(*imageURL, env, cancelled);
    }

    // With nothing found, the general steps of fetchNow still get their chance; returning a card
    // here would end the search.
    if (!postTitle && !page.description && !image)
        return std::nullopt;
    const QString title = trimmedOr(postTitle, instagramHost);
    if (image)
        return Result{std::move(image->data), image->ext, title, true, page.description};
    return cardResult(title, instagramHost, page.description);
}

Result fetchNow(const QUrl& link, const FetchEnvironment& env, const CancelCheck& cancelled)
{
    const QString host = hostText(link);
    if (!isFetchableURL(link) || link.host().isEmpty() || !isPublicHost(link.host(), *env.resolver))
        return cardResult(host, host);

    if (auto post = fetchXPost(link, env, cancelled))
        return cardResult(trimmedOr(post->title, host), host, post->description);

    if (auto instagram = fetchInstagramPreview(link, env, cancelled))
        return std::move(*instagram);

    // The second request is made when title and image are both missing, even if a description was
    // found. Its result replaces the first one whole, description included.
    PageMetadata m = fetchPageMetadata(link, ownUserAgent(), env, cancelled);
    if (!m.title && !m.image)
        m = fetchPageMetadata(link, crawlerUserAgent(), env, cancelled);

    const QString title = trimmedOr(m.title, host);
    if (m.image) {
        // An image address that does not resolve, download or pass the check costs only the image;
        // the card below keeps the title and description.
        if (auto imageURL = resolveURL(*m.image, link)) {
            if (auto image = previewImage(*imageURL, env, cancelled))
                return Result{std::move(image->data), image->ext, title, true, m.description};
        }
    }
    return cardResult(title, host, m.description);
}

PageIcons pageIcons(const QUrl& pageURL, const FetchEnvironment& env, const CancelCheck& cancelled)
{
    PageIcons out;
    if (!allowed(pageURL, env))
        return out;
    auto body = fetchPage(pageURL, ownUserAgent(), env, cancelled);
    if (!body)
        return out;
    const DeclaredIcons declared = declaredIcons(decodeBody(*body));
    for (const auto* list : {&declared.icons, &declared.touchIcons}) {
        for (const QString& href : *list) {
            const auto url = resolveURL(href, pageURL);
            // Duplicates are dropped before the host test, so a repeated address does not cost
            // another lookup.
            if (url && std::find(out.links.begin(), out.links.end(), *url) == out.links.end() && allowed(*url, env))
                out.links.push_back(*url);
        }
    }
    if (declared.manifest) {
        if (const auto url = resolveURL(*declared.manifest, pageURL); url && allowed(*url, env))
            out.manifest = url;
    }
    return out;
}

std::vector<QUrl> manifestIcons(const QUrl& manifestURL, const FetchEnvironment& env, const CancelCheck& cancelled)
{
    std::vector<QUrl> out;
    if (!allowed(manifestURL, env))
        return out;
    auto body = fetchBounded(FetchRequest{manifestURL, ownUserAgent(), kPageTimeoutMs}, kManifestMaxBytes, env, cancelled);
    if (!body.ok())
        return out;
    // A manifest's icon sources are relative to the manifest, not to the page.
    for (const QString& src : manifestIconSources(body.value())) {
        const auto url = resolveURL(src, manifestURL);
        // The best-first order of manifestIconSources is kept, and a repeated address stays at its
        // first, better place.
        if (url && std::find(out.begin(), out.end(), *url) == out.end() && allowed(*url, env))
            out.push_back(*url);
    }
    return out;
}

QFuture<Result> fetch(const QUrl& link, QThreadPool& pool, const FetchEnvironment& env)
{
    return QtConcurrent::run(&pool, [link, &env](QPromise<Result>& promise) {
        // The check polls the promise, so cancelling the future is seen by a transfer already
        // running on the worker.
        const CancelCheck cancelled = [&promise] { return promise.isCanceled(); };
        promise.addResult(fetchNow(link, env, cancelled));
    });
}

void fetch(const QUrl& link, QThreadPool& pool, QObject* context, std::function<void(const Result&)> done,
           const FetchEnvironment& env)
{
    // The caller gets no future back, so a fetch started this way cannot be cancelled through one.
    fetch(link, pool, env).then(context, [done = std::move(done)](const Result& result) { done(result); });
}

} // namespace kovi::web::LinkPreview
