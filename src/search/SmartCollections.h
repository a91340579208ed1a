#pragma once
// Keeps smart collections filled. A smart collection is a ClipCollection with
// a stored query; the engine only ever adds members, and never adds a clip
// the person took out of the collection (its excludedClips).
//
// - autoAdd: a clip whose analysis ended (or that a command saved) joins each
//   smart collection whose query it satisfies at the auto-add strength.
// - refill: after a collection's query is saved, every matching clip that is
//   neither a member nor excluded joins it; refillAll after a tag merge.
// - candidates: the clips a query shows and would add, for the match count of
//   the smart-collection sheet. It reads the saved library and never saves.
//
// Everything public runs on the GUI thread with the main context and answers
// through a callback on the GUI thread; query embeddings and the library-wide
// scans run on the engine's own workers.
#include "ClipMatcher.h"
#include "SearchIndex.h"
#include "platform/Result.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <functional>

namespace kovi::os {
class PersistentStore;
class Context;
}
namespace kovi::analysis {
class ClipModel;
}
namespace kovi::store {
struct StoreHooks;
}

namespace kovi::search {

class SmartCollections : public QObject {
    Q_OBJECT
public:
    struct Candidates {
        QList<os::ObjectID> display;
        QList<os::ObjectID> autoAdd;
    };
    using Loaded = QList<std::pair<store::ClipCollection*, StoredSearchQuery>>;

    // clipModel and index may be null: no similarities, tokens computed per clip.
    SmartCollections(os::PersistentStore& store, const LanguageAnalyzer& analyzer, analysis::ClipModel* clipModel,
                     SearchIndex* index, QObject* parent = nullptr);
    ~SmartCollections() override;

    // Points the store's smart-collection hooks at this engine.
    void install(store::StoreHooks& hooks);

    // The smart collections whose query decodes, in fetch order.
    Loaded loadSmartCollections(os::Context& context);

    void candidates(const StoredSearchQuery& query, const QSet<os::ObjectID>& excluding, bool includeDisplay,
                    std::function<void(Candidates)> done);
    void autoAdd(const os::ObjectID& clipID, os::Context& context, std::function<void()> done = {});
    void refill(const os::ObjectID& collectionID, os::Context& context, std::function<void(Status)> done = {});
    void refillAll(os::Context& context, std::function<void()> done = {});

    // The CLIP vector of a query text (trimmed), cached by text.
    void queryEmbedding(const QString& text, std::function<void(std::optional<std::vector<float>>)> done);

private:
    std::optional<StoredSearchQuery> cachedSmartQuery(store::ClipCollection& collection);
    void embedTexts(const QStringList& texts, std::function<void()> done);
    std::optional<std::vector<float>> cachedEmbedding(const QString& text) const;
    Candidates computeCandidates(const StoredSearchQuery& query, const std::optional<std::vector<float>>& embedding,
                                 const QSet<os::ObjectID>& excluding, bool includeDisplay);
    Candidates candidatesFromIndex(const SearchIndex::Data& data, const StoredSearchQuery& query,
                                   const std::optional<std::vector<float>>& embedding,
                                   const QSet<os::ObjectID>& excluding, bool includeDisplay);
    Candidates candidatesFromClips(const StoredSearchQuery& query, const std::optional<std::vector<float>>& embedding,
                                   const QSet<os::ObjectID>& excluding, bool includeDisplay);
    void finishAutoAdd(const os::ObjectID& clipID, os::Context& context, const QList<os::ObjectID>& collections);
    void refillNext(QList<os::ObjectID> remaining, os::Context& context, std::function<void()> done);
    // Runs fn on the GUI thread unless this engine is gone by then.
    void post(std::function<void()> fn);

    os::PersistentStore& m_store;
    const LanguageAnalyzer& m_analyzer;
    analysis::ClipModel* m_clipModel;
    SearchIndex* m_index;
    TagLemmaCache m_tagLemmas;
    QHash<QString, StoredSearchQuery> m_queryCache;
    QHash<QString, std::vector<float>> m_embeddingCache;
    QThreadPool m_workers;
};

} // namespace kovi::search
