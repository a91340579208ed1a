#pragma once
// One icon file per web site in the "favicons" folder of the library folder,
// filled from the browser extension's captures or fetched (the site's own
// icon for X, then the icons the page declares in its links and its web app
// manifest, then /favicon.ico at the site's root). A site whose
// icon could not be fetched is tried again only after a back-off that grows
// with each failure.
#include "BoundedDownload.h"
#include "platform/Clock.h"

#include <QByteArray>
#include <QFuture>
#include <QMutex>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <optional>

namespace kovi::web {

class FaviconCache {
public:
    // storageRoot: the library folder; the cache lives in its "favicons" folder.
    FaviconCache(QString storageRoot, const FetchEnvironment& env, Clock& clock);
    // Waits for the fetches still running.
    ~FaviconCache();
    FaviconCache(const FaviconCache&) = delete;
    FaviconCache& operator=(const FaviconCache&) = delete;

    void setStorageRoot(const QString& storageRoot);
    QString folder() const;

    // The site key of a page address: its lower-cased host, for http and https
    // addresses whose host is made of letters, digits and ".-:[]" only.
    static std::optional<QString> faviconHostKey(const QString& pageAddress);
    // The X site's own icon address for its keys, else nothing.
    static std::optional<QUrl> xFaviconURL(const QString& key);

    // Stores an icon sent by the browser extension when it is a valid image.
    void storeFavicon(const QByteArray& bytes, const QString& pageAddress);
    // The cached icon file of the page's site, when there is one. Never fetches.
    std::optional<QUrl> cachedFaviconURL(const QString& pageAddress) const;
    // Makes sure the icon file exists, or that a failure is recorded. Blocking.
    void fetchFaviconNow(const QString& pageAddress, const CancelCheck& cancelled = {});
    // fetchFaviconNow on the cache's own workers; callers then read
    // cachedFaviconURL.
    QFuture<void> fetchFavicon(const QString& pageAddress);
    // The import pipeline's prefetch after it saved a clip with a source address.
    QFuture<void> prefetchFaviconTask(const QString& pageAddress) { return fetchFavicon(pageAddress); }

    // How long after the given number of consecutive failures a site is tried again.
    static qint64 retryDelaySeconds(int failures);

private:
    std::optional<QString> pathFor(const QString& key, const QString& suffix = {}) const;
    bool writeIcon(const QString& key, const QByteArray& bytes) const;
    void removeOldMarkers(const QString& key) const;
    bool waitingAfterFailure(const QString& key) const;
    void recordFailure(const QString& key) const;

    mutable QMutex m_mutex;
    QString m_root;
    const FetchEnvironment& m_env;
    Clock& m_clock;
    QThreadPool m_workers;
};

} // namespace kovi::web
