#include "ModelDownload.h"

#include <cerrno>
#include <curl/curl.h>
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
    qint64 written = 0;
    qint64 lastReported = 0;
    bool oversize = false;
    bool badStatus = false;
    int writeErrno = 0;
    const FileProgress* onProgress = nullptr;
    const std::atomic<bool>* cancelled = nullptr;
};

bool announcedTooLarge(Transfer& t)
{
    curl_off_t announced = -1;
    return curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK
           && announced > t.expectedSize;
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
    if (status >= 200 && status <= 299 && dltotal > t->expectedSize) {
        t->oversize = true;
        return 1;
    }
    return 0;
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
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return modelError(ModelError::NoConnection);
    default:
        return modelError(ModelError::TransferFailed, QString::fromUtf8(curl_easy_strerror(code)));
    }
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
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Kovi");

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    t.curl = nullptr;
    if (code == CURLE_FILESIZE_EXCEEDED)
        t.oversize = true;
    if (code != CURLE_OK || t.oversize || t.badStatus)
        return transferError(code, t);
    if (status < 200 || status > 299)
        return modelError(ModelError::BadServerResponse);
    return Status::success();
}

} // namespace

Status downloadModelFile(const QUrl& url, const ModelFileEntry& entry, const ModelFileRef& destination,
                         const DownloadOptions& options, const FileProgress& onProgress,
                         const std::atomic<bool>& cancelled)
{
    if (url.scheme() != QLatin1String("https"))
        return modelError(ModelError::UnsafePath);
    UniqueFd fd;
    auto temp = ModelFolder::createTemporary(destination, fd);
    if (!temp.ok())
        return temp.error();

    Transfer t;
    t.fd = fd.get();
    t.expectedSize = entry.size;
    t.onProgress = &onProgress;
    t.cancelled = &cancelled;
    Status status = transfer(url, t, options);
    if (status && t.written != entry.size)
        status = modelError(ModelError::UnexpectedSize);
    if (status && ::fsync(fd.get()) != 0)
        status = modelError(ModelError::FileSystem, QString::fromLocal8Bit(std::strerror(errno)));
    if (status)
        status = ModelFolder::verifyFile(entry, temp.value(), &cancelled);
    if (!status) {
        ModelFolder::remove(temp.value());
        // A digest mismatch names the file, not its temporary twin.
        return status;
    }
    return ModelFolder::renameInto(temp.value(), destination);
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
