/*
 * Finds the clips that fit a collection's stored query and adds them to it, either one new clip
 * against the smart collections or one collection against the library. Texts are embedded and
 * clips are scored on worker threads, while the caches and the caller's context are used on this
 * object's own thread, so a search hops between the two through post(). Collections and clips
 * cross each wait as object ids and are looked up and checked again afterwards, since they may
 * have changed or gone. Scoring reads the search index when it is ready, and otherwise the clips
 * themselves.
 */
#include "SmartCollections.h"

#include "SearchIndex.h"
#include "EmbeddingMatrix.h"
#include "analysis/clip/ClipModel.h"
#include "platform/Log.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipPrefetch.h"
#include "store/StoreHooks.h"

#include <QtConcurrent/QtConcurrentRun>

namespace kovi::search {

namespace {

const char* const kLog = "smartcollections";

QString titleOr(const store::ClipCollection& c, const QString& fallback)
{
    return c.title().value_or(fallback);
}

} // namespace

SmartCollections::SmartCollections(os::PersistentStore& store, const LanguageAnalyzer& analyzer,
                                   analysis::ClipModel* clipModel, SearchIndex* index, QObject* parent)
    : QObject(parent), m_store(store), m_analyzer(analyzer), m_clipModel(clipModel), m_index(index), m_tagLemmas(analyzer)
{
    // With two threads, one search can wait for the index while the other thread goes on encoding
    // text.
    m_workers.setMaxThreadCount(2);
}

SmartCollections::~SmartCollections()
{
    // The workers hold a bare this, so they must end before the members go. What they posted but
    // the event loop has not yet run is dropped by Qt with the object, and those done callbacks
    // are never called.
    m_workers.waitForDone();
}

void SmartCollections::install(store::StoreHooks& hooks)
{
    // Callers may be on any thread with any context: the work always moves to
    // the GUI thread and the main context.
    QPointer<SmartCollections> self(this);
    // Called on this object's own thread, the work starts at once inside the hook; from another
    // thread it is queued and the hook returns first. Only the id is carried over, as the caller's
    // context may not live that long.
    hooks.smartAutoAdd = [self](const os::ObjectID& id, os::Context&) {
        if (self)
            QMetaObject::invokeMethod(self.data(), [self, id] {
                if (self)
                    self->autoAdd(id, self->m_store.mainContext());
            });
    };
    hooks.smartRefillAll = [self](os::Context&) {
        if (self)
            QMetaObject::invokeMethod(self.data(), [self] {
                if (self)
                    self->refillAll(self->m_store.mainContext());
            });
    };
}

// Always queued, even from this object's own thread, so fn runs from the event loop and never
// inside the call that posted it.
void SmartCollections::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

// The cache key is the stored text itself: an edited query is a new key, so nothing has to be
// invalidated. A text that cannot be decoded is not remembered, and is tried and logged again at
// each call.
std::optional<StoredSearchQuery> SmartCollections::cachedSmartQuery(store::ClipCollection& collection)
{
    const auto text = collection.smartQuery();
    if (!text)
        return std::nullopt;
    auto it = m_queryCache.constFind(*text);
    if (it != m_queryCache.constEnd())
        return *it;
    auto query = StoredSearchQuery::fromJson(*text);
    if (!query) {
        KOVI_LOG_ERROR(kLog).noquote()
            << QStringLiteral("undecodable smart query on '%1' — skipping").arg(titleOr(collection, QStringLiteral("?")));
        return std::nullopt;
    }
    m_queryCache.insert(*text, *query);
    return query;
}

// The pointers in the result belong to the context, so callers that wait must keep ids instead. A
// failed fetch gives an empty list, the same as a library without smart collections.
SmartCollections::Loaded SmartCollections::loadSmartCollections(os::Context& context)
{
    Loaded out;
    auto fetched = context.fetch<store::ClipCollection>(os::Predicate::notNil(QStringLiteral("smartQuery")));
    if (!fetched.ok())
        return out;
    for (store::ClipCollection* c : fetched.value())
        if (auto q = cachedSmartQuery(*c))
            out.append({c, *q});
    return out;
}

// Nothing for a blank text, one not embedded yet, or one whose encoding failed. Keys are trimmed
// here as in embedTexts, so " red car" and "red car" share an entry.
std::optional<std::vector<float>> SmartCollections::cachedEmbedding(const QString& text) const
{
    auto it = m_embeddingCache.constFind(text.trimmed());
    if (it == m_embeddingCache.constEnd())
        return std::nullopt;
    return *it;
}

// Makes sure the vectors are cached, as far as the model can give them, then calls done, which
// reads them from the cache. With nothing to encode or no model available, done runs before this
// returns; otherwise it runs later on this object's thread. Callers must cope with both orders and
// with a vector that is still absent.
void SmartCollections::embedTexts(const QStringList& texts, std::function<void()> done)
{
    QStringList missing;
    for (const QString& t : texts) {
        // Blank, cached and repeated texts drop out: "red car ", "red car" and "" leave one text
        // to encode.
        const QString trimmed = t.trimmed();
        if (!trimmed.isEmpty() && !m_embeddingCache.contains(trimmed) && !missing.contains(trimmed))
            missing << trimmed;
    }
    if (missing.isEmpty() || !m_clipModel || !m_clipModel->isAvailable()) {
        done();
        return;
    }
    analysis::ClipModel* model = m_clipModel;
    m_workers.start([this, model, missing, done = std::move(done)]() mutable {
        QList<std::pair<QString, std::optional<std::vector<float>>>> vectors;
        for (const QString& t : missing)
            vectors.append({t, model->encodeText(t)});
        // The cache has no lock of its own here, so the worker hands its vectors back and they are
        // inserted on this object's thread.
        post([this, vectors, done = std::move(done)] {
            // A text whose embedding failed is asked for again next time.
            for (const auto& [text, vector] : vectors)
                if (vector)
                    m_embeddingCache.insert(text, *vector);
            done();
        });
    });
}

void SmartCollections::queryEmbedding(const QString& text, std::function<void(std::optional<std::vector<float>>)> done)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        done(std::nullopt);
        return;
    }
    embedTexts({trimmed}, [this, trimmed, done = std::move(done)] { done(cachedEmbedding(trimmed)); });
}

// Runs on a worker, since it may block until the index has caught up. The embedding is passed in
// by value from the caller's thread, so the cache is not touched here.
SmartCollections::Candidates SmartCollections::computeCandidates(const StoredSearchQuery& query,
                                                                 const std::optional<std::vector<float>>& embedding,
                                                                 const QSet<os::ObjectID>& excluding, bool includeDisplay)
{
    // The index holds every saved clip's tokens, facts and vector: no clip is
    // read or tokenised again. The build and the saves made before this call
    // are applied first (this is the engine's worker).
    if (m_index) {
        m_index->waitForIdle();
        if (m_index->isStopping())
            return {}; // shutting down: nobody waits for the answer
    }
    if (m_index && m_index->isReady())
        return m_index->read([&](const SearchIndex::Data& data) {
            return candidatesFromIndex(data, query, embedding, excluding, includeDisplay);
        });
    return candidatesFromClips(query, embedding, excluding, includeDisplay);
}

SmartCollections::Candidates SmartCollections::candidatesFromIndex(const SearchIndex::Data& data,
                                                                   const StoredSearchQuery& query,
                                                                   const std::optional<std::vector<float>>& embedding,
                                                                   const QSet<os::ObjectID>& excluding,
                                                                   bool includeDisplay)
{
    // The query is prepared against the vocabulary of the index, the one the entries' tokens were
    // made with.
    const PreparedStoredQuery prepared(query, embedding, m_analyzer, data.vocabulary);
    const std::vector<float> rows = embedding ? data.vectors.scores(*embedding) : std::vector<float>{};
    std::vector<uint32_t> display, autoAdd;
    for (uint32_t slot = 0; slot < data.entries.size(); ++slot) {
        const SearchIndex::Entry& e = data.entries[slot];
        if (!e.live)
            continue;
        // A slot number indexes the entries and the score rows alike. Without a query embedding,
        // or for a clip without a vector, the similarity is 0 and the verdict rests on the other
        // signals.
        const float similarity = !rows.empty() && data.vectors.hasVector(slot) ? rows[slot] : 0.0f;
        const auto v = prepared.verdict(e.facts, e.own(), e.doc.tokens, m_tagLemmas, similarity);
        if (includeDisplay && v.display)
            display.push_back(slot);
        // Excluded clips are kept out of the additions only: a clip already in the collection can
        // still be in the display list.
        if (v.autoAdd && !excluding.contains(e.id))
            autoAdd.push_back(slot);
    }
    // In the order of the stored rows, as a fetch of the clips gives them.
    auto ids = [&](std::vector<uint32_t>& found) {
        std::sort(found.begin(), found.end(), [&](uint32_t a, uint32_t b) {
            return data.entries[a].id.rowId() < data.entries[b].id.rowId();
        });
        QList<os::ObjectID> out;
        out.reserve(qsizetype(found.size()));
        for (uint32_t slot : found)
            out << data.entries[slot].id;
        return out;
    };
    return {ids(display), ids(autoAdd)};
}

SmartCollections::Candidates SmartCollections::candidatesFromClips(const StoredSearchQuery& query,
                                                                   const std::optional<std::vector<float>>& embedding,
                                                                   const QSet<os::ObjectID>& excluding,
                                                                   bool includeDisplay)
{
    Candidates out;
    // A context of its own, because this runs on a worker thread. The clips go away with it at the
    // end, so the result holds ids.
    std::unique_ptr<os::Context> context = m_store.newContext();
    auto fetched = context->fetch<store::Clip>();
    if (!fetched.ok())
        return out;
    const QList<store::Clip*>& clips = fetched.value();
    // Filters and text signals read tags and collection titles of every clip.
    store::prefetchClipRelations(*context, clips, store::ClipRelation::Tags | store::ClipRelation::Collections);
    TokenVocabulary vocabulary;
    std::vector<MatchTokens> tokens;
    tokens.reserve(size_t(clips.size()));
    // Every clip's tokens are in the vocabulary before the query is prepared against it.
    for (store::Clip* clip : clips)
        tokens.push_back(clipMatchTokens(m_analyzer, *clip, vocabulary));
    const PreparedStoredQuery prepared(query, embedding, m_analyzer, vocabulary);
    for (qsizetype i = 0; i < clips.size(); ++i) {
        const os::ObjectID id = clips[i]->objectID();
        // The flag picks the question: false asks whether the clip is shown, true whether it is
        // added by itself.
        if (includeDisplay && prepared.matches(*clips[i], false, tokens[size_t(i)], m_tagLemmas))
            out.display << id;
        if (!excluding.contains(id) && prepared.matches(*clips[i], true, tokens[size_t(i)], m_tagLemmas))
            out.autoAdd << id;
    }
    return out;
}

// Goes worker, own thread, worker, own thread: encode the text, read the vector from the cache,
// score the clips, deliver. An empty query would say nothing about which clips to take, so it is
// answered at once with no clips.
void SmartCollections::candidates(const StoredSearchQuery& query, const QSet<os::ObjectID>& excluding,
                                  bool includeDisplay, std::function<void(Candidates)> done)
{
    if (isEmpty(query)) {
        done({});
        return;
    }
    embedTexts({query.text}, [this, query, excluding, includeDisplay, done = std::move(done)]() mutable {
        const auto embedding = cachedEmbedding(query.text);
        m_workers.start([this, query, embedding, excluding, includeDisplay, done = std::move(done)]() mutable {
            Candidates result = computeCandidates(query, embedding, excluding, includeDisplay);
            post([result = std::move(result), done = std::move(done)] { done(result); });
        });
    });
}

// Passes over collections that already hold the clip or that it was removed from, then embeds the
// remaining queries in one go. The context is held by reference across the wait, so it must
// outlive it; the hook passes the store's main context.
void SmartCollections::autoAdd(const os::ObjectID& clipID, os::Context& context, std::function<void()> done)
{
    auto* clip = dynamic_cast<store::Clip*>(context.existingObject(clipID));
    QList<os::ObjectID> collections;
    QStringList texts;
    if (clip) {
        for (const auto& [collection, query] : loadSmartCollections(context)) {
            if (isEmpty(query) || collection->excludes(clip) || collection->contains(clip))
                continue;
            collections << collection->objectID();
            texts << query.text;
        }
    }
    if (collections.isEmpty()) {
        if (done)
            done();
        return;
    }
    embedTexts(texts, [this, clipID, &context, collections, done = std::move(done)] {
        finishAutoAdd(clipID, context, collections);
        if (done)
            done();
    });
}

void SmartCollections::finishAutoAdd(const os::ObjectID& clipID, os::Context& context, const QList<os::ObjectID>& collections)
{
    // The clip may have been deleted while the queries were embedded.
    auto* clip = dynamic_cast<store::Clip*>(context.existingObject(clipID));
    if (!clip)
        return;
    TokenVocabulary vocabulary;
    const MatchTokens tokens = clipMatchTokens(m_analyzer, *clip, vocabulary);
    // Read once for all the collections.
    const ClipFacts facts = ClipFacts::of(*clip);
    const auto stored = clip->clipEmbedding();
    const auto vector = stored ? decodeEmbeddingVector(*stored) : std::nullopt;
    QList<store::ClipCollection*> joined;
    for (const os::ObjectID& id : collections) {
        auto* collection = dynamic_cast<store::ClipCollection*>(context.existingObject(id));
        // Checked again after the wait: the person may have removed the clip meanwhile.
        if (!collection || collection->excludes(clip) || collection->contains(clip))
            continue;
        // Read anew, as the query may have been edited during the wait. An edited text that was
        // not embedded has no cached vector, and is prepared without one.
        const auto query = cachedSmartQuery(*collection);
        if (!query || isEmpty(*query))
            continue;
        const PreparedStoredQuery prepared(*query, cachedEmbedding(query->text), m_analyzer, vocabulary);
        if (prepared.verdict(facts, tokens.own, tokens.broad, m_tagLemmas, prepared.similarityTo(vector)).autoAdd)
            joined << collection;
    }
    if (joined.isEmpty())
        return;
    QStringList titles;
    for (store::ClipCollection* c : joined) {
        // The verdicts are all in before the first link is made, and a single save covers every
        // collection that takes the clip.
        c->addClip(clip);
        if (auto t = c->title())
            titles << *t;
    }
    if (Status s = context.save(); !s) {
        KOVI_LOG_ERROR(kLog).noquote() << QStringLiteral("auto-add link failed: %1").arg(log::redact(s.error().description()));
        return;
    }
    KOVI_LOG_INFO(kLog).noquote() << QStringLiteral("auto-added clip into '%1'").arg(titles.join(QStringLiteral(", ")));
}

// Adds the clips that fit the stored query and never takes any out. A collection that is gone, has
// no query or has an empty one counts as success, so done gets an empty status.
void SmartCollections::refill(const os::ObjectID& collectionID, os::Context& context, std::function<void(Status)> done)
{
    auto finish = [done](Status s) {
        if (done)
            done(s);
    };
    auto* collection = dynamic_cast<store::ClipCollection*>(context.existingObject(collectionID));
    const auto query = collection ? collection->storedQuery() : std::nullopt;
    if (!query || isEmpty(*query)) {
        finish({});
        return;
    }
    // Both the members and the clips removed by hand are left out of the search, so a refill does
    // not bring back what the person took away.
    QSet<os::ObjectID> excluded;
    for (store::Clip* c : collection->clips())
        excluded.insert(c->objectID());
    for (store::Clip* c : collection->excludedClips())
        excluded.insert(c->objectID());
    candidates(*query, excluded, false, [&context, collectionID, finish](const Candidates& found) {
        auto* collection = dynamic_cast<store::ClipCollection*>(context.existingObject(collectionID));
        if (!collection) {
            finish({});
            return;
        }
        for (const os::ObjectID& id : found.autoAdd) {
            auto* clip = dynamic_cast<store::Clip*>(context.existingObject(id));
            // Checked again because clips may have been added or removed while the workers were
            // searching.
            if (clip && !collection->excludes(clip) && !collection->contains(clip))
                collection->addClip(clip);
        }
        // hasChanges() and save() concern the whole context, not just the links made here. With
        // nothing changed, the save is skipped and success reported.
        finish(context.hasChanges() ? context.save() : Status{});
    });
}

// Notes the ids first and refills the collections one after another, so each search starts after
// the save of the one before.
void SmartCollections::refillAll(os::Context& context, std::function<void()> done)
{
    QList<os::ObjectID> ids;
    for (const auto& [collection, query] : loadSmartCollections(context))
        ids << collection->objectID();
    refillNext(ids, context, std::move(done));
}

// Takes the first id and calls itself with the rest until none are left, then calls done once.
// With A, B and C where B has been deleted, A is refilled, B is skipped and C follows.
void SmartCollections::refillNext(QList<os::ObjectID> remaining, os::Context& context, std::function<void()> done)
{
    if (remaining.isEmpty()) {
        if (done)
            done();
        return;
    }
    const os::ObjectID next = remaining.takeFirst();
    if (!context.existingObject(next)) {
        refillNext(std::move(remaining), context, std::move(done));
        return;
    }
    refill(next, context, [this, remaining, &context, done = std::move(done)](Status s) mutable {
        // One collection's failure is logged and the chain goes on, so the others are still
        // refilled and done is still reached.
        if (!s)
            KOVI_LOG_ERROR(kLog).noquote()
                << QStringLiteral("refill after a tag merge failed: %1").arg(log::redact(s.error().description()));
        refillNext(std::move(remaining), context, std::move(done));
    });
}

} // namespace kovi::search
