#pragma once
// Every web download of the link previews: the address is checked, the request
// goes through the pinned-host proxy, redirects are followed by our own loop
// that checks every hop, and the body is refused as soon as it grows past its
// cap (or announces a larger length). Blocking; run it on a worker thread.
#include "CurlHandlePool.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace kovi::web {

class HostResolver;
class PinnedHostProxy;

// What a download needs from the outside world. overSystem() makes the
// application's; tests build their own.
struct FetchEnvironment {
    const HostResolver* resolver = nullptr;
    PinnedHostProxy* proxy = nullptr;
    // Whether bytes are an acceptable image under the network limits.
    std::function<bool(const QByteArray&)> acceptImage;
    // The two outside services with paths of their own (tests point them at
    // the loopback server).
    QString xOEmbedEndpoint = QStringLiteral("https://publish.twitter.com/oembed");
    QString instagramOrigin = QStringLiteral("https://www.instagram.com");
    // Handles whose connections to the proxy are reused by later downloads.
    std::shared_ptr<CurlHandlePool> handles = std::make_shared<CurlHandlePool>();

    // The system resolver, the given proxy and the libvips image check. The
    // proxy's owner keeps it until every download through it has ended.
    static FetchEnvironment overSystem(PinnedHostProxy& proxy);
};

// Error codes of the domain "kovi.web.fetch".
enum class FetchError {
    UnsupportedURL = 1,       // address refused
    CannotConnectToHost,      // the proxy has no port
    DataLengthExceedsMaximum, // over the cap, announced over the cap, or empty
    Cancelled,
    TimedOut,
    TooManyRedirects,
    NetworkFailure,           // anything else the transfer reports
};
inline constexpr const char* kFetchErrorDomain = "kovi.web.fetch";
constexpr const char* errorDomain(FetchError) { return kFetchErrorDomain; }
Error fetchError(FetchError code, const QString& detail = {});
std::optional<FetchError> fetchErrorCode(const Error& error);

struct FetchRequest {
    QUrl url;
    QByteArray userAgent; // no User-Agent header when empty
    int timeoutMs = 12'000; // for the whole request, redirects included
};

// Polled while a transfer runs; true ends it with Cancelled.
using CancelCheck = std::function<bool()>;

// The greatest number of redirects followed for one request.
inline constexpr int kMaxRedirects = 16;

// The whole response body, whatever the HTTP status. A redirect to a refused
// address is not followed: the redirect response's own body is the result.
Result<QByteArray> fetchBounded(const FetchRequest& request, qint64 maxBytes,
                                const FetchEnvironment& env, const CancelCheck& cancelled = {});

struct DownloadedImage {
    QByteArray data;
    QString ext;
};

// The lower-cased path extension of the address, or "jpg" when it has none.
QString imageExtension(const QUrl& url);

// Fetches one image (15 s, 25 MiB) and checks it with the network limits;
// nothing on any failure.
std::optional<DownloadedImage> downloadImage(const QUrl& url, const FetchEnvironment& env,
                                             const CancelCheck& cancelled = {});

} // namespace kovi::web
