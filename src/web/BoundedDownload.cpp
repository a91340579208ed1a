/*
 * Downloads a body under a size cap and a deadline. fetchBounded checks the address, asks the
 * proxy for its port and credential, then runs performHop once per request. Each hop borrows a
 * handle from the environment's pool, and libcurl calls onBody and onProgress with that hop's
 * Transfer, where they collect bytes or note why they stopped. performHop turns those flags and
 * curl's code into an error or a Hop, whose redirect sends the loop round again after a new
 * address check. downloadImage adds the image check on top.
 */
#include "BoundedDownload.h"

#include "AddressRules.h"
#include "HostResolver.h"
#include "ImageCheck.h"
#include "PinnedHostProxy.h"
#include "UserAgents.h"

#include <QFileInfo>

#include <chrono>
#include <curl/curl.h>
#include <mutex>

namespace kovi::web {

// The members not listed keep their defaults, so each call makes a new handle pool; copies of the
// returned environment share that pool through its shared_ptr.
FetchEnvironment FetchEnvironment::overSystem(PinnedHostProxy& proxy)
{
    return FetchEnvironment{&HostResolver::system(), &proxy,
                            [](const QByteArray& bytes) { return isAcceptableNetworkImage(bytes); }};
}

Error fetchError(FetchError code, const QString& detail)
{
    // Indexed by the enum's value, so the order must match FetchError. The codes start at 1, which
    // is why slot 0 is empty; TimedOut is 5 and picks "The download timed out."
    static const char* const names[] = {"",
                                        "The address may not be fetched.",
                                        "Could not connect to the download proxy.",
                                        "The download was empty or larger than allowed.",
                                        "The download was cancelled.",
                                        "The download timed out.",
                                        "Too many redirects.",
                                        "The download failed."};
    QString message = QString::fromLatin1(names[int(code)]);
    if (!detail.isEmpty())
        message += QLatin1Char(' ') + detail;
    return Error{code, message};
}

std::optional<FetchError> fetchErrorCode(const Error& error)
{
    return error.codeIn(FetchError::UnsupportedURL, FetchError::NetworkFailure);
}

namespace {

void initCurl()
{
    // Downloads may start on several threads at once; call_once lets one do the global setup and
    // holds the others until it is done. fetchBounded calls this before any handle is made.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool addressAllowed(const QUrl& url, const FetchEnvironment& env)
{
    // The order matters: the text test comes first, so an address it refuses never causes a DNS
    // lookup.
    return isFetchableURL(url) && !url.host().isEmpty() && isPublicHost(url.host(), *env.resolver);
}

constexpr long kReceiveBufferBytes = 256 * 1024;

// What the callbacks and performHop share for one hop. Each hop gets a fresh one, so the body and
// flags of a followed redirect do not reach the next request.
struct Transfer {
    CURL* curl = nullptr;
    qint64 maxBytes = 0;
    QByteArray body;
    bool overCap = false;
    const CancelCheck* cancelled = nullptr;
    bool wasCancelled = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // A body of exactly maxBytes is accepted. With a cap of 100 and 90 bytes held, a chunk of 20
    // is refused whole, because libcurl takes any return value other than n as an error.
    if (t->body.size() + qint64(n) > t->maxBytes) {
        t->overCap = true;
        return 0; // ends the transfer before the excess is kept
    }
    if (t->body.isEmpty()) {
        // One allocation for a body of announced length (never beyond the cap).
        curl_off_t announced = -1;
        if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0)
            t->body.reserve(qsizetype(std::min<curl_off_t>(announced, t->maxBytes)));
    }
    t->body.append(data, qsizetype(n));
    return n;
}

int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    // dltotal is 0 while the length is unknown, so only a known total can trip the first test;
    // dlnow covers the rest.
    if (dltotal > t->maxBytes || dlnow > t->maxBytes) {
        t->overCap = true;
        return 1;
    }
    // libcurl also calls this while no data arrives, so a stalled transfer can still be cancelled.
    // The caller may have passed an empty function, hence the test before the call.
    if (t->cancelled && *t->cancelled && (*t->cancelled)()) {
        t->wasCancelled = true;
        return 1;
    }
    return 0;
}

struct Hop {
    long status = 0;
    QUrl redirect; // set for a 3xx answer with a Location
};

// One request through the proxy, without following redirects.
Result<Hop> performHop(const QUrl& url, const FetchRequest& request, quint16 proxyPort, const QByteArray& credential,
                       qint64 timeoutMs, CurlHandlePool& handles, Transfer& t)
{
    CURL* curl = handles.take();
    if (!curl)
        return fetchError(FetchError::NetworkFailure);
    // onBody needs the handle to ask for the announced length.
    t.curl = curl;
    const QByteArray target = url.toEncoded();
    const QByteArray proxy = "http://127.0.0.1:" + QByteArray::number(proxyPort);
    // libcurl copies string options, so these local byte arrays need not outlive the call.
    curl_easy_setopt(curl, CURLOPT_URL, target.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.constData());
    curl_easy_setopt(curl, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
    curl_easy_setopt(curl, CURLOPT_NOPROXY, ""); // never bypass the proxy, whatever the environment says
    curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, credential.constData());
    curl_easy_setopt(curl, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // Keeps libcurl from using signals for timeouts, which do not suit a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A timeout of 0 means no limit to libcurl, so the value is kept at 1 or more.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(std::max<qint64>(timeoutMs, 1)));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(t.maxBytes));
    // The proxy is on this machine and hands over what it has at once: a
    // larger buffer takes a page in a few reads instead of one per 16 KB.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, long(kReceiveBufferBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    // Without this, libcurl never calls onProgress, and cancelling would not work.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    if (!request.userAgent.isEmpty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.constData());

    const CURLcode code = curl_easy_perform(curl);
    Hop hop;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &hop.status);
    char* location = nullptr;
    // The URL string belongs to the handle, so it is copied into the QUrl before the handle goes
    // back.
    if (code == CURLE_OK && hop.status >= 300 && hop.status < 400
        && curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        hop.redirect = QUrl::fromEncoded(QByteArray(location));
    const QString detail = QString::fromUtf8(curl_easy_strerror(code));
    // Nothing may touch the handle after this, since another thread can take it at once. Its
    // pointers to t are cleared by the reset in take() before it is used again.
    handles.give(curl);

    // The flags come before curl's code: a transfer stopped by a callback ends with a general
    // write or abort error, which the switch would report as NetworkFailure.
    if (t.overCap || code == CURLE_FILESIZE_EXCEEDED)
        return fetchError(FetchError::DataLengthExceedsMaximum);
    if (t.wasCancelled)
        return fetchError(FetchError::Cancelled);
    switch (code) {
    case CURLE_OK:
        return hop;
    case CURLE_OPERATION_TIMEDOUT:
        return fetchError(FetchError::TimedOut);
    case CURLE_COULDNT_CONNECT:
        return fetchError(FetchError::CannotConnectToHost, detail);
    default:
        return fetchError(FetchError::NetworkFailure, detail);
    }
}

} // namespace

Result<QByteArray> fetchBounded(const FetchRequest& request, qint64 maxBytes, const FetchEnvironment& env,
                                const CancelCheck& cancelled)
{
    initCurl();
    QUrl url = request.url;
    if (!addressAllowed(url, env))
        return fetchError(FetchError::UnsupportedURL);
    if (cancelled && cancelled())
        return fetchError(FetchError::Cancelled);
    const std::optional<quint16> port = env.proxy->startedPort();
    if (!port)
        return fetchError(FetchError::CannotConnectToHost);
    const QByteArray credential = env.proxy->credential();

    // One deadline covers all hops, and each gets only what is left: with 15000 ms and a first hop
    // of 4000 ms, the second has at most 11000 ms. Address checks of redirects use up the same
    // time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(request.timeoutMs);
    for (int redirects = 0;; ++redirects) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return fetchError(FetchError::TimedOut);
        Transfer t;
        t.maxBytes = maxBytes;
        t.cancelled = &cancelled;
        auto hop = performHop(url, request, *port, credential, left, *env.handles, t);
        if (!hop.ok())
            return hop.error();
        const QUrl next = hop.value().redirect;
        // A redirect is followed only to an address that passes every check;
        // otherwise the redirect response itself is the answer.
        if (next.isValid() && addressAllowed(next, env)) {
            // redirects counts those already followed, so the 16th is still followed and the 17th
            // ends in the error.
            if (redirects + 1 > kMaxRedirects)
                return fetchError(FetchError::TooManyRedirects);
            if (cancelled && cancelled())
                return fetchError(FetchError::Cancelled);
            url = next;
            continue;
        }
        if (t.body.isEmpty())
            return fetchError(FetchError::DataLengthExceedsMaximum);
        return std::move(t.body);
    }
}

QString imageExtension(const QUrl& url)
{
    const QString path = url.path();
    // Only the last path segment counts: "/a.b/icon" gives "jpg" and "/x/Icon.PNG" gives "png". A
    // trailing dot also gives "jpg".
    const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == last.size() - 1)
        return QStringLiteral("jpg");
    return last.mid(dot + 1).toLower();
}

std::optional<DownloadedImage> downloadImage(const QUrl& url, const FetchEnvironment& env, const CancelCheck& cancelled)
{
    if (!addressAllowed(url, env))
        return std::nullopt;
    auto body = fetchBounded(FetchRequest{url, ownUserAgent(), 15'000}, kNetworkImageMaxBytes, env, cancelled);
    if (!body.ok())
        return std::nullopt;
    // An environment without an image check accepts no image.
    if (!env.acceptImage || !env.acceptImage(body.value()))
        return std::nullopt;
    return DownloadedImage{std::move(body).value(), imageExtension(url)};
}

} // namespace kovi::web
