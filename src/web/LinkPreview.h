#pragma once
// Link previews: a web address becomes a title, an optional description and
// a preview image (the page's own image, or a generated card). fetch never
// fails: whatever goes wrong, the result carries the generated card, so a
// link can always be saved. Every request leaves through fetchBounded, and
// through it the pinned-host proxy.
#include "AddressRules.h"
#include "BoundedDownload.h"
#include "HostResolver.h"
#include "PageMetadata.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

class QThreadPool;

namespace kovi::web::LinkPreview {

struct Result {
    QByteArray imageData;   // downloaded image bytes, or the card's PNG (empty if drawing failed)
    QString ext;            // "png" for a card; the image address's extension, else "jpg"
    QString title;          // never empty for a link with a host
    bool usedOGImage = false; // true exactly when imageData is a downloaded image
    std::optional<QString> description;
};

// Runs on the caller's pool; the future can be cancelled, which ends the
// running transfer. The pool's owner waits for it before the environment goes.
QFuture<Result> fetch(const QUrl& link, QThreadPool& pool, const FetchEnvironment& env);
// Calls done on context's thread with the result (not when context is gone).
void fetch(const QUrl& link, QThreadPool& pool, QObject* context, std::function<void(const Result&)> done,
           const FetchEnvironment& env);

// The blocking core of fetch, for code already on a worker thread.
Result fetchNow(const QUrl& link, const FetchEnvironment& env, const CancelCheck& cancelled = {});

// The steps of fetchNow.
struct XPost {
    QString title;
    std::optional<QString> description;
};
std::optional<XPost> fetchXPost(const QUrl& link, const FetchEnvironment& env, const CancelCheck& cancelled = {});
std::optional<Result> fetchInstagramPreview(const QUrl& link, const FetchEnvironment& env,
                                            const CancelCheck& cancelled = {});
PageMetadata fetchPageMetadata(const QUrl& link, const QByteArray& userAgent, const FetchEnvironment& env,
                               const CancelCheck& cancelled = {});

// The icons a page declares, as absolute addresses that may be fetched (a
// public host, over http or https): its icon links, then its touch icons,
// and its web app manifest. Blocking.
struct PageIcons {
    std::vector<QUrl> links;
    std::optional<QUrl> manifest;
};
PageIcons pageIcons(const QUrl& pageURL, const FetchEnvironment& env, const CancelCheck& cancelled = {});
// The icons a web app manifest lists, best first, that may be fetched. Blocking.
std::vector<QUrl> manifestIcons(const QUrl& manifestURL, const FetchEnvironment& env, const CancelCheck& cancelled = {});

// The host text of a link: its host, or the whole address when it has none.
QString hostText(const QUrl& link);

// Whether the link is a post on X, and its oEmbed address.
bool isXHost(const QString& host);
std::optional<QUrl> xOEmbedURL(const QUrl& link, const QString& endpoint = FetchEnvironment().xOEmbedEndpoint);

// The embed address of an Instagram post link, or nothing for other links.
std::optional<QUrl> instagramEmbedURL(const QUrl& link, const QString& origin = FetchEnvironment().instagramOrigin);

// The address rules and downloads, under the names callers know them by.
using kovi::web::downloadImage;
using kovi::web::fetchBounded;
using kovi::web::isFetchableURL;
inline bool isPublicHost(const QString& host, const FetchEnvironment& env)
{
    return kovi::web::isPublicHost(host, *env.resolver);
}

} // namespace kovi::web::LinkPreview
