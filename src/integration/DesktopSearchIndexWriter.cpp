#include "DesktopSearchIndexWriter.h"

#include "DesktopSearchThumbnailFiles.h"
#include "platform/Log.h"

#include <QPromise>

namespace kovi::integration {

namespace {
constexpr const char* kArea = "desktop-search";

void logFailure(const char* what, const Status& status)
{
    if (!status)
        KOVI_LOG_ERROR(kArea) << what << ::kovi::log::redact(status.error().description());
}

// The thumbnail files follow the items just written: replaced, or removed
// for items that no longer have a picture.
void writeThumbnailFiles(const DesktopSearchThumbnailFiles& files, const QList<SearchableItem>& items)
{
    for (const SearchableItem& item : items) {
        if (!item.thumbnailJPEG)
            files.remove(item.identifier);
        else if (!files.store(item.identifier, *item.thumbnailJPEG))
            KOVI_LOG_WARN(kArea) << "Desktop search thumbnail file could not be written";
    }
}
} // namespace

DesktopSearchIndexWriter::DesktopSearchIndexWriter(QString databasePath) : m_path(std::move(databasePath))
{
    // One thread, kept: tasks run first come, first served, and the index
    // connection stays with the thread that opened it.
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
}

DesktopSearchIndexWriter::~DesktopSearchIndexWriter() { m_worker.waitForDone(); }

QFuture<void> DesktopSearchIndexWriter::enqueue(std::function<void(DesktopSearchIndexDatabase&)> work)
{
    // A promise, not a concurrent-run future: waiting on it never runs the
    // operation on the waiting thread, so the order and the one connection
    // thread hold.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    m_worker.start([promise, db = m_db, path = m_path, work = std::move(work)] {
        if (db->isOpen() || [&] {
                const Status s = db->open(path);
                logFailure("Desktop search index could not be opened:", s);
                return bool(s);
            }())
            work(*db);
        promise->finish();
    });
    return future;
}

QFuture<void> DesktopSearchIndexWriter::index(QList<SearchableItem> items)
{
    if (!indexingEnabled() || items.isEmpty())
        return QtFuture::makeReadyFuture();
    return enqueue([enabled = m_enabled, files = DesktopSearchThumbnailFiles(m_path),
                    items = std::move(items)](DesktopSearchIndexDatabase& db) {
        if (!enabled->load())
            return; // switched off while waiting: the items are dropped
        const Status written = db.write(items);
        logFailure("Desktop search index failed:", written);
        if (written)
            writeThumbnailFiles(files, items);
    });
}

QFuture<void> DesktopSearchIndexWriter::remove(QStringList identifiers)
{
    if (identifiers.isEmpty())
        return QtFuture::makeReadyFuture();
    return enqueue([files = DesktopSearchThumbnailFiles(m_path), identifiers = std::move(identifiers)](
                       DesktopSearchIndexDatabase& db) {
        logFailure("Desktop search delete failed:", db.remove(identifiers));
        for (const QString& id : identifiers)
            files.remove(id);
    });
}

QFuture<void> DesktopSearchIndexWriter::flushed()
{
    return enqueue([](DesktopSearchIndexDatabase&) {});
}

QFuture<void> DesktopSearchIndexWriter::clearDomain()
{
    return enqueue([files = DesktopSearchThumbnailFiles(m_path)](DesktopSearchIndexDatabase& db) {
        logFailure("Desktop search clear failed:", db.clearDomain(kDesktopSearchDomain));
        files.removeAll(); // every item lives in the one domain
    });
}

} // namespace kovi::integration
