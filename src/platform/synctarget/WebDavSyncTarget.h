#pragma once
// A sync target on a WebDAV server (Nextcloud, ownCloud, rclone, Apache, nginx…)
// through libcurl. A write is a PUT to a hidden temporary name followed by a
// MOVE over the final name, so readers never see part of a file; missing
// parent folders inside the target's folder (never that folder itself) are
// made with MKCOL, one at a time and once each (the
// folders known to exist are remembered); listings are PROPFIND with depth 1.
// A request the server answers with 423 (locked), 429 or a 5xx, or that the
// connection drops, is sent again after a growing pause, up to kAttempts.
// Only https is spoken, with the server's certificate verified; plain http is
// accepted for the loopback address alone. The password is never logged.
// A refusal says what it means to a person: the password for the user at the
// host (401), a full server (507, 413); other statuses are named as they are.
#include "SyncTarget.h"
#include "WebDavListing.h"

#include <QMutex>
#include <QSet>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace kovi::platform {

// The codes of the domain "WebDavSyncTarget" of its own. The domain also
// carries the server's HTTP status when it refuses a request, and errno when
// a local file fails.
enum class WebDavError {
    notHttps = 1,
    notPlainPath,
    cannotStart,
    answerTooLarge,
    cannotWriteDownload,
    transportFailed, // a dropped or refused connection
    listingUnreadable,
};
constexpr const char* errorDomain(WebDavError) { return "WebDavSyncTarget"; }
// The server refused the user name or password (HTTP 401 or 403).
bool isSignInRefused(const Error& error);
// The server has no room for a write (HTTP 507, or 413 for one too large).
bool isServerFull(const Error& error);
// The server has nothing at the address, or no WebDAV folder (HTTP 404 or 405).
bool isNothingAtAddress(const Error& error);

class WebDavSyncTarget final : public SyncTarget {
public:
    struct Credentials {
        QString user;
        QString password;
    };

    // Reads the password as it is kept now (the file or the secret service).
    using PasswordSource = std::function<Result<QString>()>;

    // An error when the address is not https (or loopback http).
    static Result<std::unique_ptr<WebDavSyncTarget>> create(const QUrl& address, Credentials credentials);
    ~WebDavSyncTarget() override;

    QString describe() const override;
    Result<QList<SyncEntry>> list(const QString& folder) override;
    Result<QStringList> listFolders(const QString& folder) override;
    Result<std::optional<SyncEntry>> stat(const QString& path) override;
    Result<std::optional<QString>> changeMark(const QString& path) override;
    Result<QByteArray> read(const QString& path) override;
    Status readToFile(const QString& path, const QString& localPath) override;
    Status write(const QString& path, const QByteArray& data) override;
    Status writeFromFile(const QString& path, const QString& localPath) override;
    Result<bool> create(const QString& path, const QByteArray& data) override;
    Status remove(const QString& path) override;
    Result<int> removeStaleTemporaries(const QString& folder, const QDateTime& olderThan) override;
    bool reloadPassword() override;

    // Where reloadPassword() looks; without one the password never changes.
    void setPasswordSource(PasswordSource source);

    struct Request;
    struct Response;

    static constexpr int kAttempts = 6;
    // The pause before the first repeat; it doubles for each further one.
    void setRetryPause(int milliseconds) { m_retryPauseMs = milliseconds; }

private:
    WebDavSyncTarget(QUrl base, Credentials credentials);

    using Listing = DavListing;
    Result<Listing> propfind(const QString& path, bool folder, int depth);
    // Sends the request, again after a pause while the answer is passing.
    Result<Response> perform(Request& request);
    Result<Response> performOnce(Request& request);
    // GET into memory, at most maxBody bytes.
    Result<Response> get(const QString& path, qint64 maxBody);
    // The server's refusal of a request, in a person's words where there are some.
    Error httpError(long code, const QString& what) const;
    Credentials credentials() const;
    Result<QByteArray> urlOf(const QString& path, bool folder) const;
    // Makes the folder holding path unless it is known to exist.
    Status makeParents(const QString& path);
    void forgetKnownFolders();
    Status makeFolder(const QByteArray& url, int depth);
    // PUT under a temporary name, then MOVE over path; upload runs the PUT.
    // Uploads under a temporary name and moves it into place; without replace
    // an existing file stays and the answer is false.
    Result<bool> putThenMove(const QString& path, const std::function<Result<Response>(const QByteArray& url)>& upload,
                             bool replace);
    Result<bool> putBytes(const QString& path, const QByteArray& data, bool replace);

    void* takeHandle();
    void giveBack(void* handle);

    const QUrl m_base; // ends with "/", without user information
    mutable QMutex m_credentialsMutex;
    Credentials m_credentials;
    PasswordSource m_passwordSource;
    int m_retryPauseMs = 100;
    QMutex m_foldersMutex; // held while a MKCOL runs: one at a time
    QSet<QByteArray> m_knownFolders;
    // Whether the server gives entity tags: unknown (-1) until a change mark asked.
    std::atomic<int> m_entityTags{-1};
    QMutex m_handlesMutex;
    std::vector<void*> m_handles; // idle curl handles, kept for their connections
};

} // namespace kovi::platform
