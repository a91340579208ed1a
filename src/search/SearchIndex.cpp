#include "SearchIndex.h"

#include "TextTokens.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipModel.h"
#include "store/ClipPrefetch.h"

#include <QtConcurrent/QtConcurrentMap>

namespace kovi::search {

namespace {

// Clips tokenised per step of a full build; the index lock is taken once per step.
constexpr int kBatchSize = 2000;

bool isEntity(const os::ObjectID& id, const char* name)
{
    return id.entityName() == QLatin1String(name);
}

} // namespace

// One clip's document, read on the index worker and then analysed, interned
// and decoded on the builder threads; only the index lock is left for put.
struct SearchIndex::Built {
    os::ObjectID id;
    QString ownText;
    QString collectionText;
    QString titleLower;
    QStringList collectionTitlesLower;
    std::optional<QString> embedding;
    TokenBag own;
    TokenBag tokens; // own and collection tokens together
    std::optional<std::vector<float>> vector;
};

SearchIndex::SearchIndex(os::PersistentStore& store, const LanguageAnalyzer& analyzer, QObject* parent)
    : QObject(parent), m_store(store), m_analyzer(analyzer)
{
    m_worker.setMaxThreadCount(1);
    // Tokenising shares the machine with the rest of the application: half the cores.
    m_builders.setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
}

SearchIndex::~SearchIndex()
{
    m_stopping = true;
    disconnect(m_savedConnection);
    m_worker.waitForDone();
    m_builders.waitForDone();
}

void SearchIndex::start()
{
    // The store announces saves on the saving thread; the handler only queues ids.
    m_savedConnection = connect(&m_store, &os::PersistentStore::didSave, this,
                                [this](const os::ChangeSet& changes, const os::Context*) { onSaved(changes); },
                                Qt::DirectConnection);
    {
        QMutexLocker lock(&m_pendingLock);
        m_pending.full = true;
    }
    schedule();
}

void SearchIndex::onSaved(const os::ChangeSet& changes)
{
    {
        QMutexLocker lock(&m_pendingLock);
        for (const auto* list : {&changes.inserted, &changes.updated, &changes.deleted}) {
            for (const os::ObjectID& id : *list) {
                if (isEntity(id, store::Clip::entityName))
                    m_pending.clips.insert(id);
                else if (list == &changes.updated
                         && (isEntity(id, store::Tag::entityName) || isEntity(id, store::ClipCollection::entityName)))
                    m_pending.owners.insert(id);
            }
        }
        if (m_pending.clips.isEmpty() && m_pending.owners.isEmpty())
            return;
    }
    schedule();
}

void SearchIndex::schedule()
{
    QMutexLocker lock(&m_pendingLock);
    if (m_drainQueued || m_stopping)
        return;
    m_drainQueued = true;
    m_worker.start([this] { drain(); });
}

void SearchIndex::drain()
{
    Pending pending;
    {
        QMutexLocker lock(&m_pendingLock);
        pending = std::move(m_pending);
        m_pending = {};
        m_drainQueued = false;
    }
    if (m_stopping)
        return;
    std::unique_ptr<os::Context> context = m_store.newContext();
    apply(*context, pending);
    finishBatch();
}

std::vector<SearchIndex::Built> SearchIndex::buildDocuments(os::Context& context, const QList<store::Clip*>& clips)
{
    // The tags and collections of the whole batch in a few queries, not a few per clip.
    store::prefetchClipRelations(context, clips, store::ClipRelation::Tags | store::ClipRelation::Collections);
    std::vector<Built> built;
    built.reserve(size_t(clips.size()));
    // Objects belong to this thread's context: read their texts here, tokenise in parallel.
    for (store::Clip* clip : clips) {
        Built b;
        b.id = clip->objectID();
        b.ownText = clipSearchText(*clip);
        b.titleLower = clip->title().value_or(QString()).toLower();
        QStringList titles;
        for (store::ClipCollection* c : clip->clipCollections()) {
            if (auto t = c->title()) {
                titles << *t;
                b.collectionTitlesLower << t->toLower();
            }
        }
        b.collectionText = titles.join(QLatin1Char(' '));
        b.embedding = clip->clipEmbedding();
        built.push_back(std::move(b));
    }
    // The vocabulary interns from any thread.
    QtConcurrent::blockingMap(&m_builders, built, [this](Built& b) {
        b.own = TokenBag::from(lemmaTokens(m_analyzer, b.ownText), m_data.vocabulary);
        const TokenBag collections = TokenBag::from(lemmaTokens(m_analyzer, b.collectionText), m_data.vocabulary);
        b.tokens = collections.isEmpty() ? b.own : TokenBag::merged(b.own, collections);
        if (b.embedding)
            b.vector = decodeEmbeddingVector(*b.embedding);
        b.embedding.reset();
    });
    return built;
}

void SearchIndex::apply(os::Context& context, const Pending& pending)
{
    QSet<os::ObjectID> ids = pending.clips;
    for (const os::ObjectID& owner : pending.owners) {
        os::Object* o = context.existingObject(owner);
        if (auto* tag = dynamic_cast<store::Tag*>(o))
            for (store::Clip* c : tag->clips())
                ids.insert(c->objectID());
        else if (auto* collection = dynamic_cast<store::ClipCollection*>(o))
            for (store::Clip* c : collection->clips())
                ids.insert(c->objectID());
    }

    auto put = [this](std::vector<Built>&& built) {
        std::unique_lock lock(m_lock);
        for (Built& b : built) {
            uint32_t slot;
            auto it = m_data.slotOf.constFind(b.id);
            if (it != m_data.slotOf.constEnd()) {
                slot = *it;
                m_data.stats.add(m_data.entries[slot].own, -1);
                m_data.postings.remove(slot, m_data.entries[slot].doc.tokens);
            } else if (!m_data.freeSlots.empty()) {
                slot = m_data.freeSlots.back();
                m_data.freeSlots.pop_back();
                ++m_data.stats.docCount;
            } else {
                slot = uint32_t(m_data.entries.size());
                m_data.entries.emplace_back();
                ++m_data.stats.docCount;
            }
            Entry& e = m_data.entries[slot];
            e.id = b.id;
            e.live = true;
            e.own = std::move(b.own);
            e.doc.tokens = std::move(b.tokens);
            e.doc.titleLower = std::move(b.titleLower);
            e.doc.collectionTitlesLower = std::move(b.collectionTitlesLower);
            m_data.stats.add(e.own, +1);
            m_data.postings.add(slot, e.doc.tokens);
            m_data.bonusTexts.set(slot, e.doc.titleLower, e.doc.collectionTitlesLower);
            m_data.slotOf.insert(b.id, slot);
            if (b.vector)
                m_data.vectors.set(slot, *b.vector);
            else
                m_data.vectors.clear(slot);
        }
    };
    auto remove = [this](const os::ObjectID& id) {
        std::unique_lock lock(m_lock);
        auto it = m_data.slotOf.find(id);
        if (it == m_data.slotOf.end())
            return;
        const uint32_t slot = *it;
        m_data.slotOf.erase(it);
        Entry& e = m_data.entries[slot];
        m_data.stats.add(e.own, -1);
        m_data.postings.remove(slot, e.doc.tokens);
        m_data.bonusTexts.clear(slot);
        --m_data.stats.docCount;
        e = Entry{};
        m_data.vectors.clear(slot);
        m_data.freeSlots.push_back(slot);
    };

    if (pending.full) {
        auto fetched = context.fetch<store::Clip>();
        const QList<store::Clip*> all = fetched.ok() ? fetched.value() : QList<store::Clip*>{};
        for (qsizetype from = 0; from < all.size() && !m_stopping; from += kBatchSize)
            put(buildDocuments(context, all.mid(from, kBatchSize)));
        return;
    }
    QList<store::Clip*> clips;
    for (const os::ObjectID& id : ids) {
        if (auto* clip = dynamic_cast<store::Clip*>(context.existingObject(id)))
            clips << clip;
        else
            remove(id);
    }
    put(buildDocuments(context, clips));
}

void SearchIndex::finishBatch()
{
    m_ready = true;
    const quint64 v = ++m_version;
    if (!m_stopping)
        emit updated(v);
}

void SearchIndex::waitForIdle()
{
    m_worker.waitForDone();
}

} // namespace kovi::search
