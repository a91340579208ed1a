#include "SearchIndex.h"

#include "ClipRowSource.h"
#include "TextTokens.h"
#include "platform/BackgroundPriority.h"
#include "platform/Log.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipModel.h"
#include "store/ClipPrefetch.h"

#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <QFileInfo>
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
    TokenBag collections; // of the collection titles
    std::optional<std::vector<float>> vector;
};

void SearchIndex::Entry::setTokens(TokenBag&& own, const TokenBag& collections)
{
    if (collections.isEmpty()) {
        doc.tokens = std::move(own);
        ownApart.reset();
        return;
    }
    doc.tokens = TokenBag::merged(own, collections);
    ownApart = std::move(own);
}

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
    QMutexLocker lock(&m_pendingLock);
    m_applied = m_requested; // nothing more is applied: nobody waits for it
    m_appliedChanged.wakeAll();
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
        ++m_requested;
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
        ++m_requested;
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
    quint64 taken;
    {
        QMutexLocker lock(&m_pendingLock);
        pending = std::move(m_pending);
        m_pending = {};
        m_drainQueued = false;
        taken = m_requested;
    }
    // Waiters for these saves go on once they are applied (not after a cache write).
    auto markApplied = [this, taken] {
        QMutexLocker lock(&m_pendingLock);
        m_applied = std::max(m_applied, taken);
        m_appliedChanged.wakeAll();
    };
    if (m_stopping) {
        markApplied();
        return;
    }
    std::unique_ptr<os::Context> context = m_store.newContext();
    if (pending.full) {
        auto log = std::make_unique<SearchChangeLog>(m_store);
        if (Status s = log->open(); s)
            m_log = std::move(log);
        else
            KOVI_LOG_ERROR("search").noquote() << QStringLiteral("search changes are not logged: %1")
                                                       .arg(log::redact(s.error().description()));
        if (!restoreFromCache(*context)) {
            // Changes logged from here on are read again by the next batch.
            const auto position = m_log ? m_log->last() : Result<qint64>(qint64(0));
            m_logPosition = position.ok() ? position.value() : 0;
            applyFull();
            m_changedSinceWrite = 1;
        }
        finishBatch();
        markApplied();
        if (m_changedSinceWrite > 0)
            writeCache();
        return;
    }
    addLoggedChanges(pending);
    apply(*context, pending);
    m_changedSinceWrite += int(pending.clips.size() + pending.owners.size());
    finishBatch();
    markApplied();
    maybeWriteCache();
}

void SearchIndex::addLoggedChanges(Pending& pending)
{
    if (!m_log)
        return;
    const auto changes = m_log->since(m_logPosition);
    if (!changes.ok())
        return;
    const os::EntityDescription* clip = m_store.model().entity(QLatin1String(store::Clip::entityName));
    for (qint64 row : changes.value().clips)
        pending.clips.insert(os::ObjectID(clip, m_store.identifier(), row));
    m_logPosition = changes.value().last;
}

QString SearchIndex::cachePath() const
{
    const QFileInfo store(m_store.path());
    return m_store.path().isEmpty() || !store.isAbsolute() ? QString() : SearchIndexCache::pathIn(store.absolutePath());
}

std::optional<QSet<os::ObjectID>> SearchIndex::clipsHoldingWord(const QString& word) const
{
    if (!isReady())
        return std::nullopt;
    const QString token = foldedForSearch(word);
    return read([&](const Data& d) {
        QSet<os::ObjectID> out;
        if (const auto id = d.vocabulary.find(token))
            for (const PostingLists::Posting& p : d.postings.holders(*id))
                if (p.slot < d.entries.size() && d.shapes[p.slot].live)
                    out.insert(d.entries[p.slot].id);
        return out;
    });
}

quint64 SearchIndex::analysisStamp() const
{
    return SearchIndexCache::analysisStamp(searchTokens(m_analyzer, SearchIndexCache::probeText()));
}

SearchIndexCacheHeader SearchIndex::cacheHeader() const
{
    return {m_store.identifier(), analysisStamp(), m_logPosition};
}

namespace {

// A bag with its ids mapped into another vocabulary, ascending again.
TokenBag remapped(const TokenBag& bag, const std::vector<TokenId>& map)
{
    std::vector<std::pair<TokenId, uint32_t>> pairs(bag.ids.size());
    for (size_t i = 0; i < bag.ids.size(); ++i)
        pairs[i] = {map[bag.ids[i]], bag.counts[i]};
    std::sort(pairs.begin(), pairs.end());
    TokenBag out;
    out.length = bag.length;
    for (const auto& [id, count] : pairs) {
        out.ids.push_back(id);
        out.counts.push_back(count);
    }
    return out;
}

// The counts b adds to a (b holds every id of a at least as often).
TokenBag excess(const TokenBag& b, const TokenBag& a)
{
    TokenBag out;
    for (size_t i = 0; i < b.ids.size(); ++i) {
        const uint32_t extra = b.counts[i] - a.countOf(b.ids[i]);
        if (extra > 0) {
            out.ids.push_back(b.ids[i]);
            out.counts.push_back(extra);
            out.length += extra;
        }
    }
    return out;
}

} // namespace

bool SearchIndex::restoreFromCache(os::Context& context)
{
    const QString path = cachePath();
    if (!m_log || path.isEmpty())
        return false;
    const auto logged = m_log->last();
    if (!logged.ok())
        return false;
    // The analyzer loads its dictionary while the file is read.
    QFuture<quint64> stamp = QtConcurrent::run(&m_builders, [this] { return analysisStamp(); });
    std::optional<SearchIndexCacheContents> cache = SearchIndexCache::read(path, m_store.identifier());
    // A cache from ahead of the log belongs to another history of the file
    // (a restored copy); one of another analysis holds other tokens.
    if (!cache || cache->header.logPosition > logged.value() || cache->header.analysisStamp != stamp.result()) {
        if (QFileInfo::exists(path))
            KOVI_LOG_INFO("search") << "search index cache is damaged or stale; rebuilding";
        return false;
    }
    std::vector<TokenId> map(cache->vocabulary.size());
    bool identity = true;
    for (size_t i = 0; i < cache->vocabulary.size(); ++i) {
        map[i] = m_data.vocabulary.intern(cache->vocabulary[i]);
        identity = identity && map[i] == TokenId(i);
    }
    const os::EntityDescription* clipEntity = m_store.model().entity(QLatin1String(store::Clip::entityName));
    Data fresh;
    const size_t room = cache->clips.size() + cache->clips.size() / 8 + 64;
    fresh.entries.reserve(room);
    fresh.shapes.reserve(room);
    fresh.slotOf.reserve(qsizetype(room));
    // Each clip's entry is made on the builders, in blocks of clips; then
    // the entries are placed in order here (clip i takes slot i) while the
    // builders copy the vectors (~200 MB at 100,000 clips, memory faulted
    // in afresh). The first vector fixes the dimension; one of another
    // length is none.
    std::vector<CachedClip>& cached = cache->clips;
    int dimension = 0;
    size_t vectorRows = 0;
    for (size_t i = 0; i < cached.size(); ++i)
        if (cached[i].vector) {
            dimension = dimension > 0 ? dimension : int(cached[i].dimension);
            vectorRows = i + 1;
        }
    // Two blocks: more threads allocating at once mostly wait for one another
    // in the kernel (each one's heap growth locks the address space).
    const size_t half = cached.size() / 2 + 1;
    auto blocksOf = [half](size_t count) {
        std::vector<size_t> starts;
        for (size_t from = 0; from < count; from += half)
            starts.push_back(from);
        return starts;
    };
    fresh.entries.resize(cached.size());
    const QString storeId = m_store.identifier();
    // By block: the tokens that clips have from their collection titles
    // alone, which document frequencies leave out.
    std::vector<std::vector<TokenId>> collectionOnly(cached.size() / half + 1);
    QtConcurrent::blockingMap(&m_builders, blocksOf(cached.size()), [&](size_t from) {
        std::vector<TokenId>& only = collectionOnly[from / half];
        for (size_t i = from; i < std::min(from + half, cached.size()) && !m_stopping; ++i) {
            CachedClip& c = cached[i];
            if (!identity) {
                c.own = remapped(c.own, map);
                c.collections = remapped(c.collections, map);
            }
            for (TokenId id : c.collections.ids)
                if (c.own.countOf(id) == 0)
                    only.push_back(id);
            Entry& e = fresh.entries[i];
            e.id = os::ObjectID(clipEntity, storeId, c.row);
            e.setTokens(std::move(c.own), c.collections);
            e.facts = std::move(c.facts);
        }
    });
    if (m_stopping)
        return false;
    EmbeddingMatrix vectors;
    vectors.resetRows(vectorRows, dimension, room);
    const std::vector<size_t> vectorBlocks = blocksOf(vectorRows); // outlives the map, which iterates over it
    QFuture<void> vectorsCopied = QtConcurrent::map(&m_builders, vectorBlocks, [&](size_t from) {
        vectors.prefaultRows(from, std::min(from + half, vectorRows));
        for (size_t i = from; i < std::min(from + half, vectorRows); ++i)
            vectors.fillRow(uint32_t(i), int(cached[i].dimension) == dimension ? cached[i].vector : nullptr);
    });
    bool twice = false;
    for (uint32_t slot = 0; slot < fresh.entries.size() && !m_stopping && !twice; ++slot) {
        twice = fresh.slotOf.contains(fresh.entries[slot].id);
        ++fresh.stats.docCount;
        settle(fresh, slot);
    }
    vectorsCopied.waitForFinished();
    if (m_stopping || twice)
        return false; // stopping, or a clip twice: not a file this index wrote
    fresh.vectors = std::move(vectors);
    // The posting lists come whole from the file (clips took slots 0, 1, … in file order).
    // A token's list holds every clip whose document has it: its document
    // frequency, less the clips that have it from their collection titles alone.
    fresh.stats.df.assign(m_data.vocabulary.size(), 0);
    for (size_t id = 0; id < cache->postings.size(); ++id)
        if (!cache->postings[id].empty()) {
            fresh.stats.df[map[id]] = uint32_t(cache->postings[id].size());
            fresh.postings.append(map[id], std::move(cache->postings[id]));
        }
    for (const std::vector<TokenId>& ids : collectionOnly)
        for (TokenId id : ids)
            if (id < fresh.stats.df.size() && fresh.stats.df[id] > 0)
                --fresh.stats.df[id];
    m_logPosition = cache->header.logPosition;
    // What is left of the file's contents is freed on a builder, off the way to ready.
    (void)QtConcurrent::run(&m_builders, [spent = std::make_shared<SearchIndexCacheContents>(std::move(*cache))]() mutable {
        spent.reset();
    });
    cache.reset();
    replaceData(std::move(fresh));
    // What changed since the file was written is read again from the store.
    Pending changed;
    addLoggedChanges(changed);
    apply(context, changed);
    // The log covers every write since the file was written; a count that
    // still differs means it did not (the file was copied in, say).
    const auto clips = m_log->clipCount();
    const qint64 live = read([](const Data& d) { return qint64(d.stats.docCount); });
    if (!clips.ok() || clips.value() != live) {
        KOVI_LOG_INFO("search") << "search index cache does not match the library; rebuilding";
        replaceData(Data{});
        return false;
    }
    m_changedSinceWrite = int(changed.clips.size());
    m_restoredFromCache = true;
    return true;
}

void SearchIndex::replaceData(Data&& fresh)
{
    // The vocabulary stays: ids handed out are never taken back.
    {
        std::unique_lock lock(m_lock);
        std::swap(m_data.slotOf, fresh.slotOf);
        std::swap(m_data.slotByRow, fresh.slotByRow);
        std::swap(m_data.rowEntity, fresh.rowEntity);
        std::swap(m_data.entries, fresh.entries);
        std::swap(m_data.shapes, fresh.shapes);
        std::swap(m_data.freeSlots, fresh.freeSlots);
        std::swap(m_data.stats, fresh.stats);
        std::swap(m_data.postings, fresh.postings);
        std::swap(m_data.bonusTexts, fresh.bonusTexts);
        std::swap(m_data.vectors, fresh.vectors);
    }
    // The old contents are freed here, outside the lock.
}

void SearchIndex::maybeWriteCache()
{
    // Changes not yet in the file cost a re-read at the next launch; the
    // file is rewritten once they would cost more than writing it.
    // Writing blocks this worker (a second or two at 100,000 clips), so not often.
    constexpr int kChangesWorthAWrite = 1000;
    constexpr qint64 kMinimumIntervalMs = 300'000;
    if (m_changedSinceWrite >= kChangesWorthAWrite && (!m_sinceWrite.isValid() || m_sinceWrite.elapsed() >= kMinimumIntervalMs))
        writeCache();
}

void SearchIndex::writeCache()
{
    const QString path = cachePath();
    if (!m_log || path.isEmpty() || m_stopping)
        return;
    // Only this worker changes the data: it is read here without the lock.
    std::vector<QString> vocabulary;
    vocabulary.reserve(m_data.vocabulary.size());
    m_data.vocabulary.forEach([&](TokenId, const QString& text) { vocabulary.push_back(text); });
    // The hosts and titles clips share, each once.
    std::vector<QString> texts;
    {
        QSet<QString> seen;
        const auto note = [&](const QString& text) {
            if (!seen.contains(text)) {
                seen.insert(text);
                texts.push_back(text);
            }
        };
        for (const Entry& e : m_data.entries) {
            if (!e.live)
                continue;
            if (e.facts.sourceHost)
                note(*e.facts.sourceHost);
            for (const QString& t : e.facts.tagTitles)
                note(t);
            for (const QString& t : e.facts.collectionTitlesLower)
                note(t);
        }
    }
    SearchIndexCache::Writer writer(path);
    if (!writer.begin(cacheHeader(), vocabulary, texts, m_data.stats.docCount))
        return;
    const int dimension = m_data.vectors.dimension();
    // Slots as the reader will number them: live clips in file order.
    std::vector<uint32_t> fileSlot(m_data.entries.size(), Data::kNoSlot);
    for (uint32_t slot = 0, next = 0; slot < m_data.entries.size(); ++slot)
        if (m_data.entries[slot].live)
            fileSlot[slot] = next++;
    for (uint32_t slot = 0; slot < m_data.entries.size(); ++slot) {
        const Entry& e = m_data.entries[slot];
        if (!e.live)
            continue;
        if (m_stopping)
            return; // the writer removes its temporary file
        const float* vector = m_data.vectors.hasVector(slot) ? m_data.vectors.rowData() + size_t(slot) * size_t(dimension) : nullptr;
        writer.add(e.id.rowId(), e.own(), e.ownApart ? excess(e.doc.tokens, *e.ownApart) : TokenBag{}, e.facts, vector,
                   dimension);
    }
    std::vector<PostingLists::Posting> postings;
    for (TokenId id = 0; id < vocabulary.size(); ++id) {
        postings.clear();
        for (const PostingLists::Posting& p : m_data.postings.holders(id))
            if (fileSlot[p.slot] != Data::kNoSlot)
                postings.push_back({fileSlot[p.slot], p.count});
        writer.addPostings(postings);
    }
    if (Status s = writer.commit(); !s) {
        KOVI_LOG_ERROR("search").noquote() << log::redact(s.error().description());
        return;
    }
    m_changedSinceWrite = 0;
    m_sinceWrite.start();
    // Entries the file covers are not needed any more; left in place they only cost a re-read.
    if (Status s = m_log->forget(m_logPosition); !s)
        KOVI_LOG_WARN("search").noquote() << log::redact(s.error().description());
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
    b.own = TokenBag::from(searchTokens(m_analyzer, clipSearchText(b.row.text)), m_data.vocabulary);
    if (!b.row.collectionTitles.isEmpty())
        b.collections = TokenBag::from(searchTokens(m_analyzer, b.row.collectionTitles.join(QLatin1Char(' '))), m_data.vocabulary);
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
        Entry e;
        e.id = b.row.id;
        e.setTokens(std::move(b.own), b.collections);
        e.facts = std::move(b.row.facts);
        place(m_data, std::move(e), b.vector ? b.vector->data() : nullptr, b.vector ? int(b.vector->size()) : 0);
    }
}

void SearchIndex::place(Data& d, Entry&& entry, const void* vector, int dimension)
{
    uint32_t slot;
    auto it = d.slotOf.constFind(entry.id);
    if (it != d.slotOf.constEnd()) {
        slot = *it;
        d.stats.add(d.entries[slot].own(), -1);
        d.postings.remove(slot, d.entries[slot].doc.tokens);
    } else if (!d.freeSlots.empty()) {
        slot = d.freeSlots.back();
        d.freeSlots.pop_back();
        ++d.stats.docCount;
    } else {
        slot = uint32_t(d.entries.size());
        d.entries.emplace_back();
        ++d.stats.docCount;
    }
    d.entries[slot] = std::move(entry);
    settle(d, slot);
    d.stats.add(d.entries[slot].own(), +1);
    d.postings.add(slot, d.entries[slot].doc.tokens);
    if (vector)
        d.vectors.set(slot, vector, dimension);
    else
        d.vectors.clear(slot);
}

void SearchIndex::settle(Data& d, uint32_t slot)
{
    Entry& e = d.entries[slot];
    e.live = true;
    e.doc.titleLower = e.facts.titleLower;
    e.doc.collectionTitlesLower = e.facts.collectionTitlesLower;
    d.bonusTexts.set(slot, e.doc.titleLower, e.doc.collectionTitlesLower);
    d.slotOf.insert(e.id, slot);
    setRowSlot(d, e.id, slot);
    if (d.shapes.size() <= slot)
        d.shapes.resize(size_t(slot) + 1);
    d.shapes[slot] = {e.doc.tokens.length, uint32_t(e.doc.tokens.ids.size()), true};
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
    m_data.stats.add(e.own(), -1);
    m_data.postings.remove(slot, e.doc.tokens);
    m_data.bonusTexts.clear(slot);
    --m_data.stats.docCount;
    setRowSlot(m_data, e.id, Data::kNoSlot);
    m_data.shapes[slot] = {};
    e = Entry{};
    m_data.vectors.clear(slot);
    m_data.freeSlots.push_back(slot);
}

void SearchIndex::setRowSlot(Data& d, const os::ObjectID& id, uint32_t slot)
{
    const qint64 row = id.rowId();
    if (row <= 0)
        return;
    if (!d.rowEntity)
        d.rowEntity = id.entity();
    if (id.entity() != d.rowEntity)
        return; // found through slotOf
    if (size_t(row) >= d.slotByRow.size()) {
        if (slot == Data::kNoSlot)
            return;
        d.slotByRow.resize(std::max(size_t(row) + 1, d.slotByRow.size() * 3 / 2), Data::kNoSlot);
    }
    d.slotByRow[size_t(row)] = slot;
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

void SearchIndex::waitForSaves()
{
    QMutexLocker lock(&m_pendingLock);
    const quint64 target = m_requested;
    while (m_applied < target && !m_stopping)
        m_appliedChanged.wait(&m_pendingLock);
}

void SearchIndex::waitForIdle()
{
    m_worker.waitForDone();
}

} // namespace kovi::search
