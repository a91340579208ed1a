#pragma once
// A sync target on a WebDAV server (Nextcloud, ownCloud, rclone, Apache…)
// through libcurl. A write is a PUT to a hidden temporary name followed by a
// MOVE over the final name, so readers never see part of a file; missing
// parent folders are made with MKCOL; listings are PROPFIND with depth 1.
// Only https is spoken, with the server's certificate verified; plain http is
// accepted for the loopback address alone. The password is never logged.
#include "SyncTarget.h"

#include <QMutex>
#include <QUrl>
#include <memory>
#include <vector>

namespace kovi::platform {

class WebDavSyncTarget final : public SyncTarget {
public:
    struct Credentials {
        QString user;
        QString password;
    };

    // An error when the address is not https (or loopback http).
    static Result<std::unique_ptr<WebDavSyncTarget>> create(const QUrl& address, Credentials credentials);
    ~WebDavSyncTarget() override;

    QString describe() const override;
    Result<QList<SyncEntry>> list(const QString& folder) override;
    Result<QStringList> listFolders(const QString& folder) override;
    Result<std::optional<SyncEntry>> stat(const QString& path) override;
    Result<QByteArray> read(const QString& path) override;
    Status readToFile(const QString& path, const QString& localPath) override;
    Status write(const QString& path, const QByteArray& data) override;
    Status writeFromFile(const QString& path, const QString& localPath) override;
    Status remove(const QString& path) override;
    Result<int> removeStaleTemporaries(const QString& folder, const QDateTime& olderThan) override;

    struct Request;
    struct Response;

private:
    WebDavSyncTarget(QUrl base, Credentials credentials);

    struct Listing {
        QList<SyncEntry> files;
        QStringList folders;
        QList<SyncEntry> temporaries; // our own cut-short writes
        bool exists = false;
        bool isFolder = false;
    };
    Result<Listing> propfind(const QString& path, bool folder, int depth);
    Result<Response> perform(Request& request);
    Result<QByteArray> urlOf(const QString& path, bool folder) const;
    Status makeParents(const QString& path);
    Status makeFolder(const QByteArray& url, int depth);
    // PUT under a temporary name, then MOVE over path; upload runs the PUT.
    Status putThenMove(const QString& path, const std::function<Result<Response>(const QByteArray& url)>& upload);

    void* takeHandle();
    void giveBack(void* handle);

    const QUrl m_base; // ends with "/", without user information
    const Credentials m_credentials;
    QMutex m_handlesMutex;
    std::vector<void*> m_handles; // idle curl handles, kept for their connections
};

} // namespace kovi::platform
