#include "ModelDownload.h"

#include <cerrno>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kovi::analysis {

namespace {

void initCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    CURL* curl = nullptr;
    int fd = -1;
    qint64 expectedSize = 0;
    qint64 offset = 0;        // bytes already in the file, asked for as a range after them
    QByteArray validator;     // the If-Range value sent with the range; empty: no range asked
    qint64 written = 0;
    qint64 lastReported = 0;
    bool started = false;     // the answer's head was judged and the file set for its body
    bool oversize = false;
    bool badStatus = false;
    bool rangeRefused = false; // a 206 whose range, length or validator does not fit
    bool cutShort = false;     // the connection went or stalled, or the download was cancelled
    int writeErrno = 0;
    // The final answer's headers (a redirect's are dropped at the next status line).
    QByteArray etag;
    QByteArray lastModified;
    QByteArray contentRange;
    QByteArray answerValidator; // what the next range request may send as If-Range
    const FileProgress* onProgress = nullptr;
    const std::atomic<bool>* cancelled = nullptr;
};

// A header value safe to send back in a request header: printable ASCII only.
bool isSafeHeaderValue(const QByteArray& value)
{
    if (value.isEmpty() || value.size() > 256)
        return false;
    for (const char c : value) {
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

// The value the answer can be resumed with: a strong entity tag, else its
// modification date; empty when it has neither.
QByteArray resumeValidator(const Transfer& t)
{
    if (isSafeHeaderValue(t.etag) && !t.etag.startsWith("W/"))
        return t.etag;
    return isSafeHeaderValue(t.lastModified) ? t.lastModified : QByteArray();
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        t->etag.clear();
        t->lastModified.clear();
        t->contentRange.clear();
        return size * count;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) {
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "etag")
            t->etag = value;
        else if (name == "last-modified")
            t->lastModified = value;
        else if (name == "content-range")
            t->contentRange = value;
    }
    return size * count;
}

// "bytes <first>-<last>/<total>" starting at the file's end and running to
// the pinned size.
bool rangeContinuesTheFile(const Transfer& t)
{
    const QByteArray expected = "bytes " + QByteArray::number(t.offset) + '-'
        + QByteArray::number(t.expectedSize - 1) + '/' + QByteArray::number(t.expectedSize);
    return t.contentRange == expected;
}

// Judges the final answer's head before its first body byte: a 206 must
// continue the file with the same validator; any other success starts the
// file again from its first byte.
bool startBody(Transfer& t, long status)
{
    t.started = true;
    if (status == 206) {
        if (t.offset == 0 || t.validator.isEmpty() || !rangeContinuesTheFile(t) || resumeValidator(t) != t.validator) {
            t.rangeRefused = true;
            return false;
        }
        t.answerValidator = t.validator;
        return true;
    }
    t.answerValidator = resumeValidator(t);
    if (t.offset > 0) {
        if (::ftruncate(t.fd, 0) != 0 || ::lseek(t.fd, 0, SEEK_SET) != 0) {
            t.writeErrno = errno;
            return false;
        }
        t.offset = 0;
        t.written = 0;
        t.lastReported = 0;
    }
    return true;
}

// The answer's body is longer than what the file still lacks.
bool announcedTooLarge(Transfer& t)
{
    curl_off_t announced = -1;
    return curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK
           && announced > t.expectedSize - t.offset;
}

void reportProgress(Transfer& t)
{
    if (t.written - t.lastReported >= kProgressStepBytes || t.written == t.expectedSize) {
        t.lastReported = t.written;
        if (t.onProgress && *t.onProgress)
            (*t.onProgress)(t.written);
    }
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        t->badStatus = true;
        return 0;
    }
    if (!t->started && !startBody(*t, status))
        return 0;
    if (announcedTooLarge(*t) || t->written + qint64(n) > t->expectedSize) {
        t->oversize = true;
        return 0;
    }
    for (size_t done = 0; done < n;) {
        const ssize_t w = ::write(t->fd, data + done, n - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            t->writeErrno = errno;
            return 0;
        }
        done += size_t(w);
    }
    t->written += qint64(n);
    reportProgress(*t);
    return n;
}

int onTransferInfo(void* user, curl_off_t dltotal, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    if (t->cancelled->load(std::memory_order_relaxed))
        return 1;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    // Only the final answer's length counts; a redirect's body is never kept.
    const qint64 lacking = t->expectedSize - (status == 206 ? t->offset : 0);
    if (status >= 200 && status <= 299 && dltotal > lacking) {
        t->oversize = true;
        return 1;
    }
    return 0;
}

// The answers that mean the connection could not be made or broke off.
bool connectionLost(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return true;
    default:
        return false;
    }
}

Error transferError(CURLcode code, const Transfer& t)
{
    if (t.cancelled->load())
        return modelError(ModelError::Cancelled);
    if (t.oversize)
        return modelError(ModelError::UnexpectedSize);
    if (t.badStatus || code == CURLE_HTTP_RETURNED_ERROR)
        return modelError(ModelError::BadServerResponse);
    if (t.writeErrno)
        return modelError(ModelError::FileSystem, QString::fromLocal8Bit(std::strerror(t.writeErrno)));
    if (connectionLost(code))
        return modelError(ModelError::NoConnection);
    return modelError(ModelError::TransferFailed, QString::fromUtf8(curl_easy_strerror(code)));
}

// One GET into the open temporary file.
Status transfer(const QUrl& url, Transfer& t, const DownloadOptions& options)
{
    initCurl();
    CURL* curl = curl_easy_init();
    if (!curl)
        return modelError(ModelError::TransferFailed, QStringLiteral("The transfer could not be started."));
    t.curl = curl;
    const QByteArray target = url.toEncoded();
    const QByteArray caFile = options.caFile.toLocal8Bit();
    curl_easy_setopt(curl, CURLOPT_URL, target.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, long(options.maxRedirects));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, ""); // the environment's proxy settings do not apply either way
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(std::max(1, options.stallTimeoutMs / 1000)));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(t.expectedSize));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Kovi");
    // The rest of the file, only while it is still the same file.
    struct curl_slist* headers = nullptr;
    const QByteArray range = QByteArray::number(t.offset) + '-';
    if (t.offset > 0 && !t.validator.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_RANGE, range.constData());
        headers = curl_slist_append(headers, ("If-Range: " + t.validator).constData());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    t.curl = nullptr;
    if (code == CURLE_FILESIZE_EXCEEDED)
        t.oversize = true;
    // A file cut short this way is kept, to go on from where it stopped.
    t.cutShort = connectionLost(code) || code == CURLE_OPERATION_TIMEDOUT || t.cancelled->load();
    if (code != CURLE_OK || t.oversize || t.badStatus || t.rangeRefused)
        return transferError(code, t);
    if (status < 200 || status > 299)
        return modelError(ModelError::BadServerResponse);
    return Status::success();
}

} // namespace

namespace {

// Where a download that was cut keeps what arrived, and the validator of the
// answer it came from, beside the destination.
std::string partialName(const ModelFileRef& destination)
{
    return ".partial-" + destination.name;
}

std::string validatorName(const ModelFileRef& destination)
{
    return partialName(destination) + ".validator";
}

// Opens the partial file of the destination (creating an empty one), never
// through a link; its size is the offset to go on from.
Result<ModelFileRef> openPartial(const ModelFileRef& destination, UniqueFd& fdOut, qint64& size)
{
    const std::string name = partialName(destination);
    const int fd = ::openat(destination.dir->get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return modelError(ModelError::FileSystem, QString::fromLocal8Bit(std::strerror(errno)));
    fdOut = UniqueFd(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return modelError(ModelError::UnsafePath, destination.displayPath);
    size = qint64(st.st_size);
    if (::lseek(fd, 0, SEEK_END) < 0)
        return modelError(ModelError::FileSystem, QString::fromLocal8Bit(std::strerror(errno)));
    return ModelFileRef{destination.dir, name, destination.displayPath + QStringLiteral(" (download)")};
}

QByteArray readValidator(const ModelFileRef& destination)
{
    const int fd = ::openat(destination.dir->get(), validatorName(destination).c_str(),
                            O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[300];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    const QByteArray value = n > 0 ? QByteArray(buffer, qsizetype(n)) : QByteArray();
    return isSafeHeaderValue(value) ? value : QByteArray();
}

// Records the validator the partial file's bytes came with; none removes it.
void writeValidator(const ModelFileRef& destination, const QByteArray& value)
{
    const std::string name = validatorName(destination);
    ::unlinkat(destination.dir->get(), name.c_str(), 0);
    if (value.isEmpty())
        return;
    const int fd = ::openat(destination.dir->get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            0600);
    if (fd < 0)
        return;
    const bool whole = ::write(fd, value.constData(), size_t(value.size())) == ssize_t(value.size());
    ::close(fd);
    if (!whole)
        ::unlinkat(destination.dir->get(), name.c_str(), 0);
}

void removePartial(const ModelFileRef& destination)
{
    ::unlinkat(destination.dir->get(), partialName(destination).c_str(), 0);
    ::unlinkat(destination.dir->get(), validatorName(destination).c_str(), 0);
}

} // namespace

Status downloadModelFile(const QUrl& url, const ModelFileEntry& entry, const ModelFileRef& destination,
                         const DownloadOptions& options, const FileProgress& onProgress,
                         const std::atomic<bool>& cancelled)
{
    if (url.scheme() != QLatin1String("https"))
        return modelError(ModelError::UnsafePath);
    UniqueFd fd;
    qint64 present = 0;
    auto partial = openPartial(destination, fd, present);
    if (!partial.ok())
        return partial.error();

    Transfer t;
    t.fd = fd.get();
    t.expectedSize = entry.size;
    t.onProgress = &onProgress;
    t.cancelled = &cancelled;
    t.validator = present > 0 && present < entry.size ? readValidator(destination) : QByteArray();
    if (t.validator.isEmpty() && present > 0 && present < entry.size) {
        // Bytes that cannot be matched to an answer are fetched again.
        if (::ftruncate(fd.get(), 0) != 0 || ::lseek(fd.get(), 0, SEEK_SET) != 0)
            return modelError(ModelError::FileSystem, QString::fromLocal8Bit(std::strerror(errno)));
        present = 0;
    }
    t.offset = present;
    t.written = present;
    t.answerValidator = t.validator; // what the present bytes came with, until an answer says otherwise
    Status status = Status::success();
    if (present < entry.size) {
        status = transfer(url, t, options);
        if (t.rangeRefused) {
            // The server sent another range or another file: start again.
            Transfer again;
            again.fd = fd.get();
            again.expectedSize = entry.size;
            again.onProgress = &onProgress;
            again.cancelled = &cancelled;
            if (::ftruncate(fd.get(), 0) != 0 || ::lseek(fd.get(), 0, SEEK_SET) != 0)
                return modelError(ModelError::FileSystem, QString::fromLocal8Bit(std::strerror(errno)));
            t = std::move(again);
            status = transfer(url, t, options);
        }
        if (t.started)
            writeValidator(destination, t.answerValidator);
    }
    if (!status) {
        // A cut transfer is gone on from next time when its answer can be resumed.
        if (!t.cutShort || t.oversize || t.badStatus || t.writeErrno || t.answerValidator.isEmpty())
            removePartial(destination);
        return status;
    }
    if (t.written != entry.size)
        status = modelError(ModelError::UnexpectedSize);
    if (status && ::fsync(fd.get()) != 0)
        status = modelError(ModelError::FileSystem, QString::fromLocal8Bit(std::strerror(errno)));
    // Size and digest over the whole file, however many answers it came from.
    if (status)
        status = ModelFolder::verifyFile(entry, partial.value(), &cancelled);
    if (!status) {
        removePartial(destination);
        // A digest mismatch names the file, not its partial twin.
        return status;
    }
    writeValidator(destination, {});
    return ModelFolder::renameInto(partial.value(), destination);
}

namespace {

struct InstallCounter {
    qint64 received = 0;
    qint64 total = 0;
    const InstallProgress* onProgress = nullptr;

    void report(qint64 extra = 0) const
    {
        if (*onProgress)
            (*onProgress)(received + extra, total);
    }
};

Status installOne(const ModelManifest& manifest, const QString& modelsDir, const DownloadOptions& options,
                  InstallCounter& counter, const std::atomic<bool>& cancelled)
{
    auto folder = ModelFolder::open(modelsDir, manifest.id);
    if (!folder.ok())
        return folder.error();
    folder.value().removeMarker();
    for (const auto& entry : manifest.files) {
        if (cancelled.load())
            return modelError(ModelError::Cancelled);
        auto dest = folder.value().destination(entry);
        if (!dest.ok())
            return dest.error();
        ModelFolder::removeTemporaries(dest.value());
        // A present file of the right size is kept when its digest matches
        // (a wrong one has been deleted by the check and is fetched again).
        if (ModelFolder::existingSize(dest.value()) == entry.size
            && ModelFolder::verifyFile(entry, dest.value(), &cancelled)) {
            counter.received += entry.size;
            counter.report();
            continue;
        }
        if (cancelled.load())
            return modelError(ModelError::Cancelled);
        auto url = downloadURL(manifest, entry, options.hosts);
        if (!url.ok())
            return url.error();
        const FileProgress progress = [&counter](qint64 written) { counter.report(written); };
        if (auto done = downloadModelFile(url.value(), entry, dest.value(), options, progress, cancelled); !done)
            return done;
        counter.received += entry.size;
        counter.report();
    }
    return folder.value().writeMarker(manifest.revision);
}

} // namespace

Status installModels(const std::vector<ModelManifest>& manifests, const QString& modelsDir,
                     const DownloadOptions& options, const InstallProgress& onProgress,
                     const std::atomic<bool>& cancelled)
{
    InstallCounter counter;
    counter.onProgress = &onProgress;
    for (const auto& manifest : manifests) {
        if (auto valid = validateManifest(manifest); !valid)
            return valid;
        counter.total += manifest.totalSize();
    }
    counter.report();
    for (const auto& manifest : manifests) {
        if (auto done = installOne(manifest, modelsDir, options, counter, cancelled); !done)
            return done;
    }
    return Status::success();
}

} // namespace kovi::analysis
