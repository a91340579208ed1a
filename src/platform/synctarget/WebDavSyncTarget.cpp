/*
 * Carries out a sync target's operations as HTTP requests through libcurl. An operation fills a
 * Request; perform sends it by way of performOnce and repeats what may pass. An HTTP refusal comes
 * back as a Response, not as an error, so the operation itself must judge the status. Listings,
 * stat and most change marks share propfind, and writes share putThenMove, which uploads under a
 * temporary name and then moves the file into place. Curl handles, credentials and the set of
 * known folders are shared between threads, each behind its own mutex.
 */
#include "WebDavSyncTarget.h"

#include "SyncNames.h"
#include "WebDavListing.h"
#include "platform/SafePath.h"
#include "platform/WebAddress.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <cerrno>
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

namespace kovi::platform {

namespace {

const QString kDomain = QString::fromLatin1(errorDomain(WebDavError{}));
// Bounds on what one answer may hold in memory.
constexpr qint64 kMaxListing = 64ll << 20;
constexpr qint64 kMaxRead = SyncTarget::kMaxReadBytes;
// The most a change mark reads of a file on a server without entity tags.
constexpr qint64 kMaxMarkedBytes = 64 << 10;

// Asks for just the properties parseMultistatus reads. One read there in addition must be named
// here too, since a server need not send what was not asked for.
const QByteArray kPropfindBody = QByteArrayLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:getcontentlength/><d:getlastmodified/><d:getetag/></d:prop></d:propfind>");

size_t appendBody(char* data, size_t size, size_t count, void* user);
size_t writeToFd(char* data, size_t size, size_t count, void* user);
size_t readBody(char* data, size_t size, size_t count, void* user);
size_t readFd(char* data, size_t size, size_t count, void* user);
int seekBody(void* user, curl_off_t offset, int origin);

} // namespace

// One request, described so that perform can send it more than once. It owns neither the body nor
// the descriptors: the caller keeps them valid until perform returns and closes the descriptors
// itself. A descriptor of -1 is unused, and body wins if both upload sources are set.
struct WebDavSyncTarget::Request {
    QByteArray method;
    QByteArray url;
    QList<QByteArray> headers;
    // Upload: either bytes or a file descriptor.
    const QByteArray* body = nullptr;
    // How much of body readBody has handed out; perform sets it back to 0 before each attempt.
    qint64 bodyOffset = 0;
    int uploadFd = -1;
    // Announced to the server as the length of the upload, so it must match what uploadFd yields.
    qint64 uploadSize = 0;
    // Download: into memory (bounded) or into a file descriptor.
    int downloadFd = -1;
    // Bounds only what appendBody gathers in memory; a download into a descriptor has no limit
    // here.
    qint64 maxBody = kMaxListing;
};

// The two flags record why a callback stopped the transfer. Curl reports the same write error for
// both, so performOnce could not tell them apart otherwise.
struct WebDavSyncTarget::Response {
    long status = 0;
    QByteArray body;
    bool overflow = false;
    bool writeFailed = false;
};

namespace {

// Lives on performOnce's stack and is handed to the write callbacks, so it is valid only while
// curl_easy_perform runs.
struct Sink {
    WebDavSyncTarget::Response* response;
    WebDavSyncTarget::Request* request;
};

size_t appendBody(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    // The test comes before the append, so memory never goes past maxBody. With a limit of 65536
    // and 60000 bytes held, a chunk of 5536 still fits and one of 5537 ends the transfer, because
    // curl stops when fewer bytes are taken than it offered.
    if (sink->response->body.size() + qint64(n) > sink->request->maxBody) {
        sink->response->overflow = true;
        return 0;
    }
    sink->response->body.append(data, qsizetype(n));
    return n;
}

size_t writeToFd(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    size_t left = size * count;
    const char* p = data;
    // One write may take only part of the chunk, so the loop goes on with the rest. Curl must be
    // told the full count, or it treats the transfer as failed.
    while (left > 0) {
        const ssize_t w = ::write(sink->request->downloadFd, p, left);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            sink->response->writeFailed = true;
            return 0;
        }
        p += w;
        left -= size_t(w);
    }
    return size * count;
}

size_t readBody(char* data, size_t size, size_t count, void* user)
{
    auto* request = static_cast<WebDavSyncTarget::Request*>(user);
    // Once the body is used up this gives 0, which tells curl that the upload is complete.
    const qint64 left = request->body->size() - request->bodyOffset;
    const qint64 n = std::min<qint64>(left, qint64(size * count));
    memcpy(data, request->body->constData() + request->bodyOffset, size_t(n));
    request->bodyOffset += n;
    return size_t(n);
}

size_t readFd(char* data, size_t size, size_t count, void* user)
{
    auto* request = static_cast<WebDavSyncTarget::Request*>(user);
    for (;;) {
        const ssize_t n = ::read(request->uploadFd, data, size * count);
        if (n < 0 && errno == EINTR)
            continue;
        // A read error must abort: returning 0 would look like the end of the file and pass a
        // cut-off upload as finished.
        return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
    }
}

// Rewinds an upload (curl does when a request must be sent again).
int seekBody(void* user, curl_off_t offset, int origin)
{
    auto* request = static_cast<WebDavSyncTarget::Request*>(user);
    if (origin != SEEK_SET)
        return CURL_SEEKFUNC_CANTSEEK;
    if (request->body) {
        // Held to the body's size, so that readBody never works out a negative rest.
        request->bodyOffset = std::min<qint64>(offset, request->body->size());
        return CURL_SEEKFUNC_OK;
    }
    return ::lseek(request->uploadFd, off_t(offset), SEEK_SET) < 0 ? CURL_SEEKFUNC_FAIL : CURL_SEEKFUNC_OK;
}

} // namespace

// The HTTP status itself becomes the error's code. isSignInRefused, isNothingAtAddress and
// isServerFull compare that number, so it must not be mapped to anything else.
Error WebDavSyncTarget::httpError(long code, const QString& what) const
{
    const QString failed = QStringLiteral("%1 failed (HTTP %2)").arg(what).arg(code);
    QString text;
    if (code == 401) {
        const QString user = credentials().user;
        text = user.isEmpty() ? QStringLiteral("The server at %1 asks for a user name and password.").arg(m_base.host())
                              : QStringLiteral("The server refused the password for %1 at %2.").arg(user, m_base.host());
    } else if (code == 403) {
        text = QStringLiteral("The server at %1 refused access: %2.").arg(m_base.host(), failed);
    } else if (code == 507 || code == 413) {
        text = QStringLiteral("The sync server is full: %1.").arg(failed);
    } else {
        text = failed;
    }
    return Error{kDomain, int(code), text};
}

// Returns a copy, so that a request works with one matching pair of user and password while
// another thread may be replacing the password.
WebDavSyncTarget::Credentials WebDavSyncTarget::credentials() const
{
    QMutexLocker lock(&m_credentialsMutex);
    return m_credentials;
}

void WebDavSyncTarget::setPasswordSource(PasswordSource source)
{
    QMutexLocker lock(&m_credentialsMutex);
    m_passwordSource = std::move(source);
}

bool WebDavSyncTarget::reloadPassword()
{
    PasswordSource source;
    {
        QMutexLocker lock(&m_credentialsMutex);
        // The source is copied out and called without the lock, because it may read a file or wait
        // for the secret service, and requests need the same lock to get their credentials.
        source = m_passwordSource;
    }
    if (!source)
        return false;
    auto password = source();
    // When the password cannot be read again, the one in use stays.
    if (!password)
        return false;
    QMutexLocker lock(&m_credentialsMutex);
    if (password.value() == m_credentials.password)
        return false;
    m_credentials.password = password.value();
    return true;
}

Result<std::unique_ptr<WebDavSyncTarget>> WebDavSyncTarget::create(const QUrl& address, Credentials credentials)
{
    // The check comes before anything else because performOnce sends the password with the first
    // request, merely encoded, so the connection has to protect it.
    if (!isHttpsOrLoopbackAddress(address))
        return Error{WebDavError::notHttps, QStringLiteral("A WebDAV sync target must be an https address.")};
    QUrl base = address.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (!base.path().endsWith(QLatin1Char('/')))
        base.setPath(base.path() + QLatin1Char('/'));
    // The user name in the address is only a fallback for credentials that name none.
    if (credentials.user.isEmpty())
        credentials.user = address.userName();
    return std::unique_ptr<WebDavSyncTarget>(new WebDavSyncTarget(base, std::move(credentials)));
}

WebDavSyncTarget::WebDavSyncTarget(QUrl base, Credentials credentials) : m_base(std::move(base)), m_credentials(std::move(credentials)) {}

// Frees only the handles lying in the pool, so no request may still be running when the target is
// destroyed.
WebDavSyncTarget::~WebDavSyncTarget()
{
    for (void* h : m_handles)
        curl_easy_cleanup(static_cast<CURL*>(h));
}

QString WebDavSyncTarget::describe() const { return m_base.toString(); }

// A handle belongs to one request from here until giveBack, as curl allows no sharing between
// threads. The pool grows to as many handles as were in use at once.
void* WebDavSyncTarget::takeHandle()
{
    {
        QMutexLocker lock(&m_handlesMutex);
        if (!m_handles.empty()) {
            void* h = m_handles.back();
            m_handles.pop_back();
            // The reset drops all options, among them pointers into the finished request, but
            // keeps open connections, so the next request can reuse one.
            curl_easy_reset(static_cast<CURL*>(h));
            return h;
        }
    }
    return curl_easy_init();
}

void WebDavSyncTarget::giveBack(void* handle)
{
    QMutexLocker lock(&m_handlesMutex);
    m_handles.push_back(handle);
}

// An empty path means the base itself. Components are encoded one by one so that the slashes
// between them stay: "a b/c#1" becomes "a%20b/c%231" after the base. With folder set a final slash
// is added, which makeFolder relies on.
Result<QByteArray> WebDavSyncTarget::urlOf(const QString& path, bool folder) const
{
    if (!path.isEmpty() && !isPlainSyncPath(path))
        return Error{WebDavError::notPlainPath, QStringLiteral("Not a plain target path: ") + path};
    QByteArray url = m_base.toEncoded();
    const QStringList parts = path.isEmpty() ? QStringList() : path.split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i) {
        url += QUrl::toPercentEncoding(parts[i]);
        if (i + 1 < parts.size() || folder)
            url += '/';
    }
    return url;
}

namespace {

// Answers that a later try may not get: a lock another client holds, a busy
// or failing server, and for MOVE and DELETE a conflict with a concurrent change.
bool isPassing(const QByteArray& method, long status)
{
    if (status == 423 || status == 429 || status == 500 || status == 502 || status == 503 || status == 504)
        return true;
    // For PUT and MKCOL a 409 means a missing parent folder. putThenMove and makeFolder mend that
    // themselves, and waiting would not help.
    return status == 409 && (method == "MOVE" || method == "DELETE");
}

} // namespace

// Sends the request up to kAttempts times. Each attempt starts from the beginning: an earlier one
// may have used up part of the upload or left part of an answer in the download file, which is why
// that file is emptied first.
Result<WebDavSyncTarget::Response> WebDavSyncTarget::perform(Request& request)
{
    for (int attempt = 1;; ++attempt) {
        request.bodyOffset = 0;
        if (request.uploadFd >= 0 && ::lseek(request.uploadFd, 0, SEEK_SET) < 0)
            return Error{kDomain, errno, QStringLiteral("Cannot read the file to upload.")};
        if (request.downloadFd >= 0 && (::ftruncate(request.downloadFd, 0) != 0 || ::lseek(request.downloadFd, 0, SEEK_SET) < 0))
            return Error{kDomain, errno, QStringLiteral("Cannot write the downloaded file.")};
        auto response = performOnce(request);
        // Among the errors only transportFailed is tried again; an answer that is too large or a
        // local file that cannot be written ends the loop at once.
        const bool passing = response ? isPassing(request.method, response.value().status)
                                      : response.error().is(WebDavError::transportFailed);
        // After the last attempt the answer goes back as it is, so callers can still see a 503
        // here.
        if (!passing || attempt >= kAttempts)
            return response;
        // 100, 200, 400, … ms by default, with a little jitter so that
        // clients held up together do not come back together.
        const qint64 pause = qint64(m_retryPauseMs) << (attempt - 1);
        // With m_retryPauseMs at 100 the second pause is 200 ms plus 0 to 50 ms. The + 1 is needed
        // because bounded leaves out its upper limit, and it keeps the limit positive for a pause
        // of 0.
        QThread::msleep(ulong(pause + QRandomGenerator::global()->bounded(qint64(m_retryPauseMs) / 2 + 1)));
    }
}

// Makes one attempt. An error means that there is no usable answer; any HTTP status, 404 and 500
// included, is a Response.
Result<WebDavSyncTarget::Response> WebDavSyncTarget::performOnce(Request& request)
{
    CURL* curl = static_cast<CURL*>(takeHandle());
    if (!curl)
        return Error{WebDavError::cannotStart, QStringLiteral("Cannot start a network request.")};
    Response response;
    Sink sink{&response, &request};
    curl_easy_setopt(curl, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
    // A redirect is not followed, so the sign-in goes to no other address; the 3xx status reaches
    // the caller, which treats it as a failure.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    // A transfer slower than 1 byte a second for 60 seconds is given up. There is no limit on the
    // total time, so a large file on a slow line can still finish.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.constData());
    const Credentials signIn = credentials();
    const QByteArray user = signIn.user.toUtf8(), password = signIn.password.toUtf8();
    if (!user.isEmpty()) {
        // Sent with the first request (https or loopback only), so no request is made twice.
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    curl_slist* headers = nullptr;
    for (const QByteArray& h : std::as_const(request.headers))
        headers = curl_slist_append(headers, h.constData());
    // An empty value removes the header curl may add to larger uploads, which would make it wait
    // for the server's go-ahead before sending the body.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (request.method == "HEAD")
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (request.body || request.uploadFd >= 0) {
        // Upload mode makes curl fetch the body through the read callback, but it also implies
        // PUT. The custom method keeps a PROPFIND with a body a PROPFIND.
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.constData());
        if (request.body) {
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBody);
            curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(request.body->size()));
        } else {
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, readFd);
            curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(request.uploadSize));
        }
        curl_easy_setopt(curl, CURLOPT_READDATA, &request);
        // Lets curl rewind the body within this one attempt, for instance when a reused connection
        // turns out to be closed; perform does its own rewinding between attempts.
        curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, seekBody);
        curl_easy_setopt(curl, CURLOPT_SEEKDATA, &request);
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, request.downloadFd >= 0 ? writeToFd : appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    // Curl does not copy the header list, so it can be freed only now that the transfer is over.
    curl_slist_free_all(headers);
    // Done before the returns below, so that the handle goes back after a failure as well.
    giveBack(curl);
    // The flags are looked at before rc, because a callback that stops the transfer makes rc fail
    // too. Taken for transportFailed, the request would be repeated for nothing.
    if (response.overflow)
        return Error{WebDavError::answerTooLarge, QStringLiteral("The WebDAV server's answer is too large.")};
    if (response.writeFailed)
        return Error{WebDavError::cannotWriteDownload, QStringLiteral("Cannot write the downloaded file.")};
    if (rc != CURLE_OK)
        return Error{WebDavError::transportFailed, QStringLiteral("WebDAV request failed: ") + QString::fromUtf8(curl_easy_strerror(rc))};
    return response;
}

Result<WebDavSyncTarget::Listing> WebDavSyncTarget::propfind(const QString& path, bool folder, int depth)
{
    auto url = urlOf(path, folder);
    if (!url)
        return url.error();
    Request request;
    request.method = "PROPFIND";
    request.url = url.value();
    request.headers = {"Depth: " + QByteArray::number(depth), "Content-Type: application/xml; charset=utf-8"};
    request.body = &kPropfindBody;
    auto response = perform(request);
    if (!response)
        return response.error();
    const long status = response.value().status;
    // A missing path is a listing with exists unset, not an error. That is how list and
    // listFolders come out empty and stat finds nothing.
    if (status == 404)
        return Listing{};
    if (status != 207)
        return httpError(status, QStringLiteral("Listing ") + path);
    // Takes the path from the encoded URL and decodes it once, just as parseMultistatus does with
    // each href. Otherwise the folder's own entry might not be recognised and would be listed as
    // its own child.
    const QString own = QUrl::fromPercentEncoding(QUrl::fromEncoded(url.value()).path(QUrl::FullyEncoded).toUtf8());
    auto read = readDavListing(response.value().body, own, depth);
    if (!read)
        return Error{WebDavError::listingUnreadable, QStringLiteral("The WebDAV server's listing is not readable.")};
    return read.value();
}

Result<QList<SyncEntry>> WebDavSyncTarget::list(const QString& folder)
{
    auto listing = propfind(folder, true, 1);
    if (!listing)
        return listing.error();
    return listing.value().files;
}

Result<int> WebDavSyncTarget::removeStaleTemporaries(const QString& folder, const QDateTime& olderThan)
{
    auto listing = propfind(folder, true, 1);
    if (!listing)
        return listing.error();
    int removed = 0;
    // A temporary without a valid date is kept, as its age is unknown. A removal that fails is not
    // counted and does not stop the others; one that finds the file already gone counts.
    for (const SyncEntry& e : std::as_const(listing.value().temporaries))
        if (e.modified.isValid() && e.modified < olderThan && remove(folder.isEmpty() ? e.name : folder + QLatin1Char('/') + e.name))
            ++removed;
    return removed;
}

Result<QStringList> WebDavSyncTarget::listFolders(const QString& folder)
{
    auto listing = propfind(folder, true, 1);
    if (!listing)
        return listing.error();
    return listing.value().folders;
}

Result<std::optional<SyncEntry>> WebDavSyncTarget::stat(const QString& path)
{
    auto listing = propfind(path, false, 0);
    if (!listing)
        return listing.error();
    // A folder at this path counts as no file, and so does an answer without an entry for the
    // path.
    if (!listing.value().exists || listing.value().isFolder || listing.value().files.isEmpty())
        return std::optional<SyncEntry>();
    return std::optional<SyncEntry>(listing.value().files.first());
}

Result<std::optional<QString>> WebDavSyncTarget::changeMark(const QString& path)
{
    // A server known to give no entity tags (nginx) dates files to the
    // second, so two writes of one size within a second look the same: a
    // small file is read whole instead, in one request all the same.
    if (m_entityTags == 0) {
        // The limit ends the transfer of a larger file early with answerTooLarge, the one error
        // that goes on to the date and size below.
        auto response = get(path, kMaxMarkedBytes);
        if (response && response.value().status == 404)
            return std::optional<QString>(QStringLiteral("none"));
        if (response && response.value().status == 200) {
            const QByteArray& body = response.value().body;
            return std::optional<QString>(QStringLiteral("%1 %2").arg(body.size()).arg(QString::fromLatin1(
                QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex())));
        }
        if (response)
            return httpError(response.value().status, QStringLiteral("Reading ") + path);
        if (!response.error().is(WebDavError::answerTooLarge))
            return response.error();
        // Too large to read for a mark: its date and size, as below.
    }
    auto listing = propfind(path, false, 0);
    if (!listing)
        return listing.error();
    if (!listing.value().exists || listing.value().isFolder || listing.value().files.isEmpty())
        return std::optional<QString>(QStringLiteral("none"));
    const SyncEntry& file = listing.value().files.first();
    const bool tagged = !listing.value().etag.isEmpty();
    // The first small file without a tag switches the target to marks made from content. The
    // exchange stores 0 and tells what was there before: if it was 0 already, reading has been
    // tried and the date and size are used, so the call does not go on calling itself.
    if (!tagged && file.size <= kMaxMarkedBytes && m_entityTags.exchange(0) != 0)
        return changeMark(path); // the mark every later call gives
    m_entityTags = tagged ? 1 : 0;
    // The server's entity tag; without one, the date (to the second) and size.
    return std::optional<QString>(tagged ? listing.value().etag
                                         : QStringLiteral("%1 %2").arg(file.modified.toString(Qt::ISODate)).arg(file.size));
}

// Hands back any status for the caller to judge; the body of a refusal counts towards maxBody as
// well.
Result<WebDavSyncTarget::Response> WebDavSyncTarget::get(const QString& path, qint64 maxBody)
{
    auto url = urlOf(path, false);
    if (!url)
        return url.error();
    Request request;
    request.method = "GET";
    request.url = url.value();
    request.maxBody = maxBody;
    return perform(request);
}

Result<QByteArray> WebDavSyncTarget::read(const QString& path)
{
    auto response = get(path, kMaxRead);
    if (!response)
        return response.error();
    if (response.value().status != 200)
        return httpError(response.value().status, QStringLiteral("Reading ") + path);
    return response.value().body;
}

Status WebDavSyncTarget::readToFile(const QString& path, const QString& localPath)
{
    auto url = urlOf(path, false);
    if (!url)
        return url.error();
    const QFileInfo info(localPath);
    // The temporary file lies in the same folder as localPath, hence on the same file system,
    // where rename replaces the old file in one step.
    const QString temporary = info.absolutePath() + QLatin1Char('/') + temporarySyncName(info.fileName());
    const QByteArray tmp = QFile::encodeName(temporary);
    // O_EXCL refuses a name that exists already, so no other file is overwritten, and 0600 keeps
    // the contents to the owner while they arrive.
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return Error{kDomain, errno, QStringLiteral("Cannot write ") + localPath};
    Request request;
    request.method = "GET";
    request.url = url.value();
    request.downloadFd = fd;
    auto response = perform(request);
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    Status result;
    // The body of a refusal went into the temporary file too, so the status has to be judged
    // before the rename. On failure localPath is left as it was.
    if (!response)
        result = response.error();
    else if (response.value().status != 200)
        result = httpError(response.value().status, QStringLiteral("Reading ") + path);
    else if (!synced || ::rename(tmp.constData(), QFile::encodeName(localPath).constData()) != 0)
        result = Error{kDomain, errno, QStringLiteral("Cannot write ") + localPath};
    if (!result)
        ::unlink(tmp.constData());
    return result;
}

// Makes the folder at url, which must end in a slash, and any missing folders above it. A 409
// leads to the parent first and then to a second try; depth grows with each call and ends the
// recursion if the server keeps answering 409.
Status WebDavSyncTarget::makeFolder(const QByteArray& url, int depth)
{
    Request request;
    request.method = "MKCOL";
    request.url = url;
    auto response = perform(request);
    if (!response)
        return response.error();
    const long status = response.value().status;
    // 409: its parent is missing too. The target's own folder is never made:
    // when it is gone, the target is gone.
    if (status == 409 && depth < 32) {
        QByteArray parent = url.chopped(1);
        parent.truncate(parent.lastIndexOf('/') + 1);
        // A parent no longer than the base is the base itself or lies above it, and neither is
        // made here.
        if (parent.size() <= m_base.toEncoded().size())
            return httpError(status, QStringLiteral("Making a folder"));
        if (Status s = makeFolder(parent, depth + 1); !s)
            return s;
        return makeFolder(url, depth + 1);
    }
    // 405: it exists already.
    if (status != 201 && status != 405 && status != 200 && status != 204)
        return httpError(status, QStringLiteral("Making a folder"));
    return {};
}

Status WebDavSyncTarget::makeParents(const QString& path)
{
    // "a/b/c.txt" gives "a/b", and "c.txt" gives an empty parent.
    const QString parent = path.section(QLatin1Char('/'), 0, -2);
    if (parent.isEmpty())
        return {}; // the target's own folder, never made here
    auto url = urlOf(parent, true);
    if (!url)
        return url.error();
    // Serialised: servers lock a folder being made and answer 423 to a
    // second MKCOL of it; the second caller finds it made instead.
    QMutexLocker lock(&m_foldersMutex);
    // Folders made or found before cost no further request. The set can be out of date, which
    // putThenMove notices by a 409 or 404 on the upload.
    if (m_knownFolders.contains(url.value()))
        return {};
    if (Status s = makeFolder(url.value(), 0); !s)
        return s;
    // The folder and every folder above it exist now.
    const qsizetype baseSize = m_base.toEncoded().size();
    for (QByteArray known = url.value(); known.size() >= baseSize;) {
        m_knownFolders.insert(known);
        known.chop(1);
        known.truncate(known.lastIndexOf('/') + 1);
    }
    return {};
}

// Clears the whole set, because folders above or beside the missing one may have gone with it.
void WebDavSyncTarget::forgetKnownFolders()
{
    QMutexLocker lock(&m_foldersMutex);
    m_knownFolders.clear();
}

// Uploads beside the final name and then moves, so that a reader sees the old file or the whole
// new one. The result is false only when replace is off and the name was taken. upload may be
// called twice and must send the complete data each time.
Result<bool> WebDavSyncTarget::putThenMove(const QString& path,
                                           const std::function<Result<Response>(const QByteArray&)>& upload, bool replace)
{
    const QString parent = path.contains(QLatin1Char('/')) ? path.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/') : QString();
    // Keeping the temporary in the final folder, under a name isOwnTemporarySyncName knows, lets
    // removeStaleTemporaries find it there if this write is cut short.
    const QString temporaryPath = parent + temporarySyncName(path.section(QLatin1Char('/'), -1));
    auto temporaryUrl = urlOf(temporaryPath, false);
    auto finalUrl = urlOf(path, false);
    if (!temporaryUrl)
        return temporaryUrl.error();
    if (!finalUrl)
        return finalUrl.error();
    // A refused MKCOL does not stop the upload: the folder may exist all the same.
    const Status made = makeParents(path);
    auto put = upload(temporaryUrl.value());
    auto parentMissing = [](const Result<Response>& r) { return r && (r.value().status == 409 || r.value().status == 404); };
    if (parentMissing(put)) {
        // Removed behind our back (by another machine or by hand): made again.
        forgetKnownFolders();
        const Status again = makeParents(path);
        put = upload(temporaryUrl.value());
        // If the folder is still missing, the failure to make it says more than the upload's own
        // status, so that error is returned, the newer one first.
        if (parentMissing(put) && !again)
            return again.error();
        if (parentMissing(put) && !made)
            return made.error();
    }
    if (!put)
        return put.error();
    if (put.value().status < 200 || put.value().status >= 300)
        return httpError(put.value().status, QStringLiteral("Writing ") + path);
    Request move;
    move.method = "MOVE";
    move.url = temporaryUrl.value();
    // Without replace the server refuses the move with 412 when the name is
    // taken (RFC 4918 "Overwrite: F"), in one step no other writer can split.
    move.headers = {"Destination: " + finalUrl.value(), replace ? "Overwrite: T" : "Overwrite: F"};
    auto moved = perform(move);
    if (!moved || moved.value().status < 200 || moved.value().status >= 300) {
        // The upload is of no use without its move. The result of this removal is ignored, as the
        // caller needs to know why the move failed; a leftover is then a case for
        // removeStaleTemporaries.
        Request cleanup;
        cleanup.method = "DELETE";
        cleanup.url = temporaryUrl.value();
        (void)perform(cleanup);
        if (!moved)
            return moved.error();
        // A 412 here is the expected answer for a name already taken, not a failure.
        if (!replace && moved.value().status == 412)
            return false;
        return httpError(moved.value().status, QStringLiteral("Writing ") + path);
    }
    return true;
}

Result<bool> WebDavSyncTarget::putBytes(const QString& path, const QByteArray& data, bool replace)
{
    // The captured references stay valid, because putThenMove calls the function only before it
    // returns.
    return putThenMove(
        path,
        [this, &data](const QByteArray& url) {
            Request request;
            request.method = "PUT";
            request.url = url;
            request.body = &data;
            return perform(request);
        },
        replace);
}

Status WebDavSyncTarget::write(const QString& path, const QByteArray& data)
{
    auto written = putBytes(path, data, true);
    // With replace on, putThenMove gives true or an error, so the bool needs no look.
    return written ? Status{} : Status(written.error());
}

// Leaves the check for an existing file to the server's MOVE, where the base class would ask first
// and write afterwards.
Result<bool> WebDavSyncTarget::create(const QString& path, const QByteArray& data)
{
    return putBytes(path, data, false);
}

Status WebDavSyncTarget::writeFromFile(const QString& path, const QString& localPath)
{
    auto written = putThenMove(path, [this, &localPath](const QByteArray& url) -> Result<Response> {
        // Opened inside the function, so a second upload after the folder was made again gets a
        // fresh descriptor and size; perform's own retries rewind this one.
        const int fd = ::open(QFile::encodeName(localPath).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return Error{kDomain, errno, QStringLiteral("Cannot read ") + localPath};
        Request request;
        request.method = "PUT";
        request.url = url;
        request.uploadFd = fd;
        request.uploadSize = QFileInfo(localPath).size();
        auto response = perform(request);
        ::close(fd);
        return response;
    }, true);
    return written ? Status{} : Status(written.error());
}

Status WebDavSyncTarget::remove(const QString& path)
{
    auto url = urlOf(path, false);
    if (!url)
        return url.error();
    Request request;
    request.method = "DELETE";
    request.url = url.value();
    auto response = perform(request);
    if (!response)
        return response.error();
    const long status = response.value().status;
    // A 404 means the file is gone, which is what was asked for. It also covers a repeated DELETE
    // whose first try worked but whose answer was lost.
    if (status == 404 || (status >= 200 && status < 300))
        return {};
    return httpError(status, QStringLiteral("Removing ") + path);
}

} // namespace kovi::platform
