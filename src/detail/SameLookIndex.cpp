/*
 * Searches the clips' embeddings on a pool and keeps the decoded table between searches. find()
 * takes the cached table and the generation, the worker loads a table if there was none and
 * searches it, and a queued call brings the result back to this object's thread. The table pointer
 * and the generation have no lock, so find() belongs on that thread too.
 */
#include "SameLookIndex.h"

#include "platform/objectstore/PersistentStore.h"
#include "store/ClipModel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace kovi::detail {

SameLookIndex::SameLookIndex(os::PersistentStore& store, QObject* parent) : QObject(parent), m_store(store)
{
    // A single thread runs the searches one after the other.
    m_pool.setMaxThreadCount(1);
    connect(&m_store, &os::PersistentStore::didSave, this, [this] {
        // A table being loaded now may lack this save's changes; the new number keeps it from
        // being cached. Searches already running hold their own reference to the old table.
        ++m_generation;
        m_table.reset();
    });
}

SameLookIndex::~SameLookIndex() { m_pool.waitForDone(); }

void SameLookIndex::waitForIdle()
{
    m_pool.waitForDone();
    // Finished searches have only queued their results; this delivers them without a turn of the
    // event loop.
    QCoreApplication::sendPostedEvents(this);
}

std::shared_ptr<const EmbeddingTable> SameLookIndex::loadTable() const
{
    auto table = std::make_shared<EmbeddingTable>();
    auto context = m_store.openContext();
    if (!context.ok())
        return table;
    const auto clips = context.value()->fetch<store::Clip>(os::Predicate::notNil(QStringLiteral("embeddingData")));
    if (!clips.ok())
        return table;
    for (store::Clip* clip : clips.value())
        if (const auto text = clip->embeddingData())
            table->add(clip->objectID().uriString(), *text);
    return table;
}

void SameLookIndex::find(const QString& uri, int limit, std::function<void(QStringList)> done)
{
    std::shared_ptr<const EmbeddingTable> table = m_table;
    const quint64 generation = m_generation;
    QPointer<SameLookIndex> self(this);
    (void)QtConcurrent::run(&m_pool, [this, self, table, generation, uri, limit, done = std::move(done)]() mutable {
        const bool fresh = !table;
        if (fresh)
            table = loadTable();
        QStringList found;
        if (const auto target = table->vectorOf(uri))
            found = table->nearest(*target, uri, limit);
        // The destructor waits for this pool, so `this` outlives the worker.
        QMetaObject::invokeMethod(
            this,
            [self, table, fresh, generation, found = std::move(found), done = std::move(done)] {
                if (!self)
                    return;
                // A load begun at generation 4 that returns at 5 still answers its caller, but its
                // table is not kept and the next search loads afresh.
                if (fresh && generation == self->m_generation)
                    self->m_table = table;
                done(found);
            },
            Qt::QueuedConnection);
    });
}

} // namespace kovi::detail
