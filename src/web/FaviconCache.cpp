/*
 * Keeps one icon file per host key, with a failure marker beside it. A page address is first
 * turned into a key, and pathFor joins key and suffix into a file path under the current root.
 * fetchFaviconNow stops early at an existing icon or at a marker whose delay is still running.
 * Otherwise it tries candidate addresses in order until one passes the image check, and records a
 * failure when none does, unless it was cancelled. The mutex guards the root, which may change
 * while workers read it.
 */
#include "FaviconCache.h"
#include "NoteHosts.h"

#include "LinkPreview.h"
#include "platform/SafePath.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QtConcurrent>

namespace kovi::web {

namespace {

constexpr const char* kXIconAddress = "https://abs.twimg.com/favicons/twitter.3.ico";
constexpr const char* kFailedMarker = ".failed3";
constexpr qint64 kFirstRetrySeconds = 24 * 3600;
constexpr qint64 kLongestRetrySeconds = 30 * 24 * 3600;

} // namespace

// env and clock are held by reference and must outlive the cache.
FaviconCache::FaviconCache(QString storageRoot, const FetchEnvironment& env, Clock& clock)
    : m_root(std::move(storageRoot)), m_env(env), m_clock(clock)
{
    // At most four fetches run at once and later ones queue.
    m_workers.setMaxThreadCount(4);
}

// The tasks use this object, so the wait must end before any member is destroyed. It does not
// cancel them.
FaviconCache::~FaviconCache() { m_workers.waitForDone(); }

void FaviconCache::setStorageRoot(const QString& storageRoot)
{
    QMutexLocker lock(&m_mutex);
    m_root = storageRoot;
}

QString FaviconCache::folder() const
{
    QMutexLocker lock(&m_mutex);
    // An empty root gives an empty folder, which turns the cache off: nothing is found, stored or
    // fetched.
    return m_root.isEmpty() ? QString() : QDir(m_root).filePath(QStringLiteral("favicons"));
}

std::optional<QString> FaviconCache::faviconHostKey(const QString& pageAddress)
{
    if (pageAddress.isEmpty())
        return std::nullopt;
    const QUrl url(pageAddress, QUrl::StrictMode);
    if (!isWebAddress(url))
        return std::nullopt;
    QString host = url.host().toLower();
    // QUrl::host() returns an IPv6 literal without its brackets.
    if (url.host().contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']'); // an IPv6 literal keeps its brackets
    if (host.isEmpty())
        return std::nullopt;
    for (QChar ch : host) {
        const char16_t c = ch.unicode();
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u':'
                        || c == u'[' || c == u']';
        if (!ok)
            return std::nullopt;
    }
    if (host.startsWith(QLatin1Char('.')) || host.contains(QLatin1String("..")))
        return std::nullopt;
    // Any host that is not a valid file name ("." alone, for instance) has no key.
    if (!isSafeFileName(host) || !isSafeFileName(host + QLatin1String(kFailedMarker)))
        return std::nullopt;
    return host;
}

std::optional<QUrl> FaviconCache::xFaviconURL(const QString& key)
{
    if (isXSiteHost(key))
        return QUrl(QString::fromLatin1(kXIconAddress));
    return std::nullopt;
}

qint64 FaviconCache::retryDelaySeconds(int failures)
{
    // Doubles from one day: 1, 2, 4, 8 and 16 days for one to five failures. The sixth reaches 32
    // and is cut to 30. The loop stops once the limit is passed, so a huge count cannot overflow.
    qint64 delay = kFirstRetrySeconds;
    for (int i = 1; i < failures && delay < kLongestRetrySeconds; ++i)
        delay *= 2;
    return std::min(delay, kLongestRetrySeconds);
}

std::optional<QString> FaviconCache::pathFor(const QString& key, const QString& suffix) const
{
    const QString dir = folder();
    if (dir.isEmpty())
        return std::nullopt;
    // Creates the folder as a side effect. cachedFaviconURL joins its path itself, so a mere
    // look-up creates nothing.
    QDir().mkpath(dir);
    return joinSafe(dir, key + suffix);
}

bool FaviconCache::writeIcon(const QString& key, const QByteArray& bytes) const
{
    const auto path = pathFor(key);
    if (!path)
        return false;
    // Written under a temporary name and renamed, so a reader never sees half a file.
    QSaveFile file(*path);
    // Returning without commit() drops the temporary file and leaves an existing icon as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

void FaviconCache::removeOldMarkers(const QString& key) const
{
    // Neither of these names is read by waitingAfterFailure, which knows only kFailedMarker.
    for (const char* suffix : {".failed", ".failed2"})
        if (auto path = pathFor(key, QString::fromLatin1(suffix)))
            QFile::remove(*path);
}

// The marker holds "<failures> <seconds since the epoch of the last failure>".
bool FaviconCache::waitingAfterFailure(const QString& key) const
{
    const auto path = pathFor(key, QString::fromLatin1(kFailedMarker));
    if (!path)
        return false;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> fields = file.read(64).trimmed().split(' ');
    bool countOk = false, timeOk = false;
    int failures = fields.value(0).toInt(&countOk);
    qint64 last = fields.value(1).toLongLong(&timeOk);
    // A marker that cannot be parsed counts as one failure at the time the file was last changed,
    // so it still delays the next try instead of being ignored.
    if (!countOk || !timeOk || failures < 1) {
        failures = 1;
        last = QFileInfo(file).lastModified().toSecsSinceEpoch();
    }
    // For a marker of "3 1700000000" the delay is four days, 345600 seconds, so the site waits
    // until 1700345600.
    return m_clock.now().toSecsSinceEpoch() < last + retryDelaySeconds(failures);
}

void FaviconCache::recordFailure(const QString& key) const
{
    const auto path = pathFor(key, QString::fromLatin1(kFailedMarker));
    if (!path)
        return;
    int failures = 0;
    {
        // The inner block closes the old marker before commit() replaces it. A missing or
        // unreadable count reads as 0, so this failure becomes the first.
        QFile old(*path);
        if (old.open(QIODevice::ReadOnly))
            failures = old.read(64).trimmed().split(' ').value(0).toInt();
    }
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QByteArray::number(std::max(failures, 0) + 1) + ' '
               + QByteArray::number(m_clock.now().toSecsSinceEpoch()) + '\n');
    file.commit();
}

void FaviconCache::storeFavicon(const QByteArray& bytes, const QString& pageAddress)
{
    const auto key = faviconHostKey(pageAddress);
    if (!key || bytes.isEmpty())
        return;
    if (!m_env.acceptImage || !m_env.acceptImage(bytes))
        return;
    writeIcon(*key, bytes);
    removeOldMarkers(*key);
}

std::optional<QUrl> FaviconCache::cachedFaviconURL(const QString& pageAddress) const
{
    const auto key = faviconHostKey(pageAddress);
    if (!key)
        return std::nullopt;
    const QString dir = folder();
    if (dir.isEmpty())
        return std::nullopt;
    const auto path = joinSafe(dir, *key);
    if (!path || !QFileInfo(*path).isFile())
        return std::nullopt;
    return QUrl::fromLocalFile(*path);
}

void FaviconCache::fetchFaviconNow(const QString& pageAddress, const CancelCheck& cancelled)
{
    const auto key = faviconHostKey(pageAddress);
    if (!key)
        return;
    removeOldMarkers(*key);
    // Comes before the marker test, so a site with an icon is never held back or fetched again.
    if (const auto path = pathFor(*key); !path || QFileInfo(*path).isFile())
        return;
    if (waitingAfterFailure(*key))
        return;

    auto tryAddress = [&](const QUrl& url) {
        if (!url.isValid())
            return false;
        auto image = downloadImage(url, m_env, cancelled);
        if (!image)
            return false;
        writeIcon(*key, image->data);
        // The count goes with the marker, so a later failure starts again at one day.
        if (auto marker = pathFor(*key, QString::fromLatin1(kFailedMarker)))
            QFile::remove(*marker);
        return true;
    };

    // A failed try here is not final: an X page then goes through the same candidates as any other
    // site.
    if (auto x = xFaviconURL(*key); x && tryAddress(*x))
        return;
    // The icons the page declares, then its manifest's, then the site root's
    // /favicon.ico, over the page's own scheme; every address through the
    // same public-address rules.
    const QUrl page(pageAddress, QUrl::StrictMode);
    if (!page.isValid())
        return recordFailure(*key);
    const LinkPreview::PageIcons declared = LinkPreview::pageIcons(page, m_env, cancelled);
    for (const QUrl& icon : declared.links)
        if (tryAddress(icon))
            return;
    if (declared.manifest)
        for (const QUrl& icon : LinkPreview::manifestIcons(*declared.manifest, m_env, cancelled))
            if (tryAddress(icon))
                return;
    QUrl root = page.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    root.setPath(QStringLiteral("/favicon.ico"));
    if (tryAddress(root))
        return;
    // downloadImage returns nothing for a cancelled download as for a failed one, so the two are
    // told apart here, before a marker is written.
    if (cancelled && cancelled())
        return; // a cancelled fetch is not a failure of the site
    recordFailure(*key);
}

QFuture<void> FaviconCache::fetchFavicon(const QString& pageAddress)
{
    // Cancelling the returned future is seen through isCanceled(), which the running transfer
    // polls. Capturing this is sound because the destructor waits for the workers.
    return QtConcurrent::run(&m_workers, [this, pageAddress](QPromise<void>& promise) {
        fetchFaviconNow(pageAddress, [&promise] { return promise.isCanceled(); });
    });
}

} // namespace kovi::web
