#pragma once
// Ranks the library's clips for a free-text query, for the command line's
// clip search and the AI-client server's search tool. Same hybrid formula as
// the library window, over a narrower document: title, recognised text, tag
// titles and collection titles. Documents are cached per clip and rebuilt
// when their texts change; document frequencies come from the search index.
// Runs on the GUI thread with the main context; the query is embedded on a
// worker and the answer comes through a callback.
#include "HybridRanking.h"
#include "platform/Result.h"

#include <QObject>
#include <QThreadPool>
#include <functional>

namespace kovi::analysis {
class ClipModel;
}

namespace kovi::search {

class LibrarySearch : public QObject {
    Q_OBJECT
public:
    struct Row {
        os::ObjectID clip;
        double score = 0;
    };

    LibrarySearch(SearchIndex& index, analysis::ClipModel* clipModel, QObject* parent = nullptr);
    ~LibrarySearch() override;

    // Clips of the collection (and of its sub-collections when asked), or of
    // the whole library; at most limit rows, best first. Nothing for a blank
    // query or a limit below 1. A library that cannot be read is an error.
    void searchClips(const QString& query, int limit, const std::optional<os::ObjectID>& collection,
                     bool includeSubcollections, os::Context& context, std::function<void(Result<QList<Row>>)> done);

private:
    struct CachedDoc {
        size_t signature = 0;
        ScoredDoc doc;
    };
    QList<Row> rank(const QString& query, int limit, const QList<store::Clip*>& clips,
                    const std::optional<std::vector<float>>& vector);
    const ScoredDoc& documentOf(store::Clip& clip);

    SearchIndex& m_index;
    analysis::ClipModel* m_clipModel;
    QHash<os::ObjectID, CachedDoc> m_docs;
    QThreadPool m_worker;
};

} // namespace kovi::search
