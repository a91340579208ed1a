#pragma once
// The library as search sees it, kept in memory: for every clip its search
// document (lemma tokens of title, recognised text, summary, note, source host
// and tag titles, plus its collection titles), the document frequencies of
// the library, and its CLIP vector in one contiguous matrix.
//
// start() builds everything on the index's own worker threads, or reads it
// back from the cache file of the storage root and re-reads only the clips
// the store's change log names since; afterwards every save announced by
// the store (or logged by it) re-reads only the clips it touched (and the
// clips of retitled tags and collections). The cache file is rewritten in
// the background after the first build and after many changes. Readers take a shared lock
// through read(); the GUI thread never waits for a build.
#include "BonusTexts.h"
#include "ClipMatcher.h"
#include "EmbeddingMatrix.h"
#include "KeywordScoring.h"
#include "PostingLists.h"
#include "SearchChangeLog.h"
#include "SearchIndexCache.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QWaitCondition>
#include <atomic>
#include <optional>
#include <shared_mutex>

namespace kovi::os {
class PersistentStore;
}

namespace kovi::search {

class SearchIndex : public QObject {
    Q_OBJECT
public:
    struct Entry {
        os::ObjectID id;
        bool live = false;
        ScoredDoc doc;  // own tokens and collection titles together
        ClipFacts facts; // what stored queries filter and match on
        // The clip's search text alone (document frequencies, smart-collection
        // matching): doc.tokens itself unless its collection titles add tokens.
        const TokenBag& own() const { return ownApart ? *ownApart : doc.tokens; }
        // Sets both bags from the clip's own tokens and its collection titles'.
        void setTokens(TokenBag&& own, const TokenBag& collections);
        // Most clips are in no collection: one bag serves both, not two copies.
        std::optional<TokenBag> ownApart;
    };
    // What scoring reads of every matched document, kept apart from the
    // entries so that a pass over many documents stays in a small array.
    struct DocShape {
        uint32_t length = 0;   // tokens with repeats
        uint32_t distinct = 0; // distinct tokens
        bool live = false;
    };
    struct Data {
        TokenVocabulary vocabulary;
        QHash<os::ObjectID, uint32_t> slotOf;
        std::vector<uint32_t> slotByRow; // the same for saved clips, by row id (kNoSlot where none)
        const os::EntityDescription* rowEntity = nullptr; // the entity whose row ids slotByRow maps
        std::vector<Entry> entries;
        std::vector<DocShape> shapes; // by slot
        std::vector<uint32_t> freeSlots;
        DFStats stats;
        PostingLists postings; // of doc.tokens, by slot
        BonusTexts bonusTexts; // of doc.titleLower and doc.collectionTitlesLower, by slot
        EmbeddingMatrix vectors;

        static constexpr uint32_t kNoSlot = UINT32_MAX;
        // The slot of a clip, or kNoSlot. A saved clip is found by its row id
        // alone, without reading its entry: ranking asks for every clip.
        uint32_t slot(const os::ObjectID& id) const
        {
            const qint64 row = id.rowId();
            if (row > 0 && id.entity() == rowEntity)
                return size_t(row) < slotByRow.size() ? slotByRow[size_t(row)] : kNoSlot;
            auto it = slotOf.constFind(id);
            return it == slotOf.constEnd() ? kNoSlot : *it;
        }
        const Entry* entry(const os::ObjectID& id) const
        {
            const uint32_t s = slot(id);
            return s == kNoSlot ? nullptr : &entries[s];
        }
    };

    SearchIndex(os::PersistentStore& store, const LanguageAnalyzer& analyzer, QObject* parent = nullptr);
    ~SearchIndex() override;

    const LanguageAnalyzer& analyzer() const { return m_analyzer; }
    os::PersistentStore& store() const { return m_store; }
    // The index's token ids; interning is safe from any thread without read().
    TokenVocabulary& vocabulary() { return m_data.vocabulary; }

    // Builds the index in the background and then follows the store's saves.
    void start();
    bool isReady() const { return m_ready.load(); }
    // The clips whose search documents (collection titles included) hold a
    // word, folded, as a word or a form; nothing before the index is ready.
    std::optional<QSet<os::ObjectID>> clipsHoldingWord(const QString& word) const;
    // Whether the first build came from the cache file (tests, benchmarks).
    bool restoredFromCache() const { return m_restoredFromCache; }
    // Raised after every applied batch of changes.
    quint64 version() const { return m_version.load(); }

    // Runs fn with the index data under the shared lock.
    template <typename Fn>
    auto read(Fn&& fn) const
    {
        std::shared_lock lock(m_lock);
        return fn(static_cast<const Data&>(m_data));
    }

    // Stops following the store and ends a build early (at shutdown, before
    // the index's users are destroyed); the index then stays as it is.
    void stop();
    bool isStopping() const { return m_stopping.load(); }

    // Blocks until queued work is done (tests, benchmarks, shutdown, and
    // workers that must see every save made before they were asked). Never
    // on the GUI thread while the index builds.
    void waitForIdle();
    // Blocks until every save announced before the call is applied (a build
    // first when one is under way), without waiting for a cache write. Never
    // on the GUI thread.
    void waitForSaves();

signals:
    // After the first build and after each applied batch of changes.
    void updated(quint64 version);

private:
    struct Pending {
        QSet<os::ObjectID> clips;
        QSet<os::ObjectID> owners; // tags and collections whose clips must be re-read
        bool full = false;
    };
    struct Built;

    void onSaved(const os::ChangeSet& changes);
    void schedule();
    void drain();
    void apply(os::Context& context, const Pending& pending);
    void applyFull();
    std::vector<Built> rowsOfClips(os::Context& context, const QList<store::Clip*>& clips);
    void buildDocuments(std::vector<Built>& built);
    void buildOne(Built& b);
    void put(std::vector<Built>&& built);
    // vector: dimension floats at any alignment, or null for none.
    static void place(Data& d, Entry&& entry, const void* vector, int dimension);
    // Everything but the posting lists, the document frequencies and the
    // vector for the entry in a slot: counts, look-ups, title texts and its shape.
    static void settle(Data& d, uint32_t slot);
    void remove(const os::ObjectID& id);
    static void setRowSlot(Data& d, const os::ObjectID& id, uint32_t slot);
    void finishBatch();

    // The cache file kept between runs, and the store's change log that
    // says what it misses.
    QString cachePath() const;
    SearchIndexCacheHeader cacheHeader() const;
    quint64 analysisStamp() const; // thread-safe
    bool restoreFromCache(os::Context& context);
    void replaceData(Data&& fresh);
    void addLoggedChanges(Pending& pending);
    void writeCache();
    void maybeWriteCache();

    os::PersistentStore& m_store;
    const LanguageAnalyzer& m_analyzer;
    mutable std::shared_mutex m_lock;
    Data m_data;
    QMutex m_pendingLock;
    Pending m_pending;
    bool m_drainQueued = false;
    quint64 m_requested = 0; // batches of saves asked for, under m_pendingLock
    quint64 m_applied = 0;   // of them, the batches applied
    QWaitCondition m_appliedChanged;
    QThreadPool m_worker;   // one thread: batches apply in order
    QThreadPool m_builders; // tokenising in parallel during a batch
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<quint64> m_version{0};
    QMetaObject::Connection m_savedConnection;
    // Used on the index worker only.
    std::unique_ptr<SearchChangeLog> m_log; // none: the store cannot log, nothing is cached
    qint64 m_logPosition = 0;               // the data reflects every change logged up to here
    int m_changedSinceWrite = 0;
    QElapsedTimer m_sinceWrite;
    bool m_restoredFromCache = false;
};

} // namespace kovi::search
