#include "SearchIndex.h"

#include "ClipRowSource.h"
#include "TextTokens.h"
#include "platform/BackgroundPriority.h"
#include "platform/Log.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipModel.h"
#include "store/ClipPrefetch.h"

#include <QtConcurrent/QtConcurrentMap>
#include <QFuture>

namespace kovi::search {

namespace {

// Clips tokenised per step of a full build; the index lock is taken once per step.
constexpr int kBatchSize = 2000;

bool isEntity(const os::ObjectID& id, const char* name)
{
    return id.entityName() == QLatin1String(name);
}

} // namespace

// One clip's saved values, read on the index worker; then analysed, interned
// and decoded on the builder threads, leaving only put for the index lock.
struct SearchIndex::Built {
    ClipRow row;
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
    stop();
    m_worker.waitForDone();
    m_builders.waitForDone();
}

void SearchIndex::stop()
{
    m_stopping = true;
    disconnect(m_savedConnection);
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
    m_worker.start([this] {
        platform::runThisThreadInBackground();
        drain();
    });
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

std::vector<SearchIndex::Built> SearchIndex::rowsOfClips(os::Context& context, const QList<store::Clip*>& clips)
{
    // The tags and collections of the whole batch in a few queries, not a few per clip.
    store::prefetchClipRelations(context, clips, store::ClipRelation::Tags | store::ClipRelation::Collections);
    std::vector<Built> built;
    built.reserve(size_t(clips.size()));
    // Objects belong to this thread's context: read their values here, tokenise in parallel.
    for (store::Clip* clip : clips) {
        Built b;
        b.row.id = clip->objectID();
        b.row.text = ClipTextParts{clip->title(), clip->ocrText(), clip->summary(), clip->note(), clip->sourceURL(),
                                   clip->tagTitles()};
        for (store::ClipCollection* c : clip->clipCollections())
            if (auto t = c->title())
                b.row.collectionTitles << *t;
        b.row.facts = ClipFacts::of(*clip);
        b.row.embedding = clip->clipEmbedding();
        built.push_back(std::move(b));
    }
    return built;
}

void SearchIndex::buildDocuments(std::vector<Built>& built)
{
    QtConcurrent::blockingMap(&m_builders, built, [this](Built& b) { buildOne(b); });
}

void SearchIndex::buildOne(Built& b)
{
    platform::runThisThreadInBackground();
    // The vocabulary interns from any thread.
    b.own = TokenBag::from(lemmaTokens(m_analyzer, clipSearchText(b.row.text)), m_data.vocabulary);
    const TokenBag collections = b.row.collectionTitles.isEmpty()
        ? TokenBag{}
        : TokenBag::from(lemmaTokens(m_analyzer, b.row.collectionTitles.join(QLatin1Char(' '))), m_data.vocabulary);
    b.tokens = collections.isEmpty() ? b.own : TokenBag::merged(b.own, collections);
    if (b.row.embedding)
        b.vector = decodeEmbeddingVector(*b.row.embedding);
    // The entry keeps the tokens, facts and vector; the texts are not needed any more.
    b.row.embedding.reset();
    b.row.text = {};
    b.row.collectionTitles.clear();
}

void SearchIndex::put(std::vector<Built>&& built)
{
    std::unique_lock lock(m_lock);
    for (Built& b : built) {
        uint32_t slot;
        auto it = m_data.slotOf.constFind(b.row.id);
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
        e.id = b.row.id;
        e.live = true;
        e.own = std::move(b.own);
        e.doc.tokens = std::move(b.tokens);
        e.facts = std::move(b.row.facts);
        e.doc.titleLower = e.facts.titleLower;
        e.doc.collectionTitlesLower = e.facts.collectionTitlesLower;
        m_data.stats.add(e.own, +1);
        m_data.postings.add(slot, e.doc.tokens);
        m_data.bonusTexts.set(slot, e.doc.titleLower, e.doc.collectionTitlesLower);
        m_data.slotOf.insert(e.id, slot);
        setRowSlot(e.id, slot);
        if (m_data.shapes.size() <= slot)
            m_data.shapes.resize(size_t(slot) + 1);
        m_data.shapes[slot] = {e.doc.tokens.length, uint32_t(e.doc.tokens.ids.size()), true};
        if (b.vector)
            m_data.vectors.set(slot, *b.vector);
        else
            m_data.vectors.clear(slot);
    }
}

void SearchIndex::remove(const os::ObjectID& id)
{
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
    setRowSlot(e.id, Data::kNoSlot);
    m_data.shapes[slot] = {};
    e = Entry{};
    m_data.vectors.clear(slot);
    m_data.freeSlots.push_back(slot);
}

void SearchIndex::setRowSlot(const os::ObjectID& id, uint32_t slot)
{
    const qint64 row = id.rowId();
    if (row <= 0)
        return;
    if (!m_data.rowEntity)
        m_data.rowEntity = id.entity();
    if (id.entity() != m_data.rowEntity)
        return; // found through slotOf
    if (size_t(row) >= m_data.slotByRow.size()) {
        if (slot == Data::kNoSlot)
            return;
        m_data.slotByRow.resize(std::max(size_t(row) + 1, m_data.slotByRow.size() * 3 / 2), Data::kNoSlot);
    }
    m_data.slotByRow[size_t(row)] = slot;
}

void SearchIndex::applyFull()
{
    // Plain reads of the saved rows: an object per clip would cost far more
    // than tokenising it. Batches are tokenised while the next is read.
    ClipRowSource source(m_store);
    QFuture<void> building;
    std::vector<Built> inFlight;
    auto finishInFlight = [&] {
        building.waitForFinished();
        if (!inFlight.empty())
            put(std::move(inFlight));
        inFlight = {};
    };
    const Status s = source.read(
        kBatchSize,
        [&](std::vector<ClipRow>&& rows) {
            std::vector<Built> next(rows.size());
            for (size_t i = 0; i < rows.size(); ++i)
                next[i].row = std::move(rows[i]);
            finishInFlight();
            inFlight = std::move(next);
            building = QtConcurrent::map(&m_builders, inFlight, [this](Built& b) { buildOne(b); });
        },
        m_stopping,
        [this](qint64 total) {
            // Room for the clips saved after the build too: the first new
            // clip would otherwise move every entry and the whole vector
            // matrix while searches wait on the index lock. Room never
            // written to costs address space only.
            const size_t room = size_t(total) + size_t(total) / 8 + 64;
            std::unique_lock lock(m_lock);
            m_data.entries.reserve(room);
            m_data.shapes.reserve(room);
            m_data.slotOf.reserve(qsizetype(room));
            m_data.vectors.reserveRows(room);
        });
    finishInFlight();
    if (!s)
        KOVI_LOG_ERROR("search").noquote() << QStringLiteral("search index could not read the library: %1")
                                                   .arg(log::redact(s.error().description()));
}

void SearchIndex::apply(os::Context& context, const Pending& pending)
{
    if (pending.full) {
        applyFull();
        return;
    }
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
    QList<store::Clip*> clips;
    for (const os::ObjectID& id : ids) {
        if (auto* clip = dynamic_cast<store::Clip*>(context.existingObject(id)))
            clips << clip;
        else
            remove(id);
    }
    std::vector<Built> built = rowsOfClips(context, clips);
    buildDocuments(built);
    put(std::move(built));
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
