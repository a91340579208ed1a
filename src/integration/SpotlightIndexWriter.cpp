#include "SpotlightIndexWriter.h"

#include "platform/Log.h"

#include <QPromise>

namespace kovi::integration {

namespace {
constexpr const char* kArea = "spotlight";

void logFailure(const char* what, const Status& status)
{
    if (!status)
        KOVI_LOG_ERROR(kArea) << what << ::kovi::log::redact(status.error().description());
}
} // namespace

SpotlightIndexWriter::SpotlightIndexWriter(QString databasePath) : m_path(std::move(databasePath))
{
    // One thread, kept: tasks run first come, first served, and the index
    // connection stays with the thread that opened it.
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
}

SpotlightIndexWriter::~SpotlightIndexWriter() { m_worker.waitForDone(); }

QFuture<void> SpotlightIndexWriter::enqueue(std::function<void(SpotlightIndexDatabase&)> work)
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
                logFailure("Spotlight index could not be opened:", s);
                return bool(s);
            }())
            work(*db);
        promise->finish();
    });
    return future;
}

QFuture<void> SpotlightIndexWriter::index(QList<SearchableItem> items)
{
    if (!indexingEnabled() || items.isEmpty())
        return QtFuture::makeReadyFuture();
    return enqueue([enabled = m_enabled, items = std::move(items)](SpotlightIndexDatabase& db) {
        if (!enabled->load())
            return; // switched off while waiting: the items are dropped
        logFailure("Spotlight index failed:", db.write(items));
    });
}

QFuture<void> SpotlightIndexWriter::remove(QStringList identifiers)
{
    if (identifiers.isEmpty())
        return QtFuture::makeReadyFuture();
    return enqueue([identifiers = std::move(identifiers)](SpotlightIndexDatabase& db) {
        logFailure("Spotlight delete failed:", db.remove(identifiers));
    });
}

QFuture<void> SpotlightIndexWriter::flushed()
{
    return enqueue([](SpotlightIndexDatabase&) {});
}

QFuture<void> SpotlightIndexWriter::clearDomain()
{
    return enqueue([](SpotlightIndexDatabase& db) {
        logFailure("Spotlight clear failed:", db.clearDomain(kSpotlightDomain));
    });
}

} // namespace kovi::integration
