#pragma once
// Ranks the library's clips for a free-text query, for the command line's
// clip search, the bus intents and the AI-client server's search tool. Same
// hybrid formula over the same documents as the library window (the search
// index's: title, recognised text, summary, note, source host, tag and
// collection titles), so both find the same clips. Ranks on a worker of its
// own through the index (after the saves made before the call are applied);
// the GUI thread only hands the query over and receives the answer through a
// callback.
#include "HybridRanking.h"
#include "platform/Result.h"

#include <QObject>
#include <QThreadPool>
#include <functional>

namespace kovi {
class Clock;
}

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

    // Lone years and month names are read against clock's time (the
    // system's without one).
    LibrarySearch(SearchIndex& index, analysis::ClipModel* clipModel, QObject* parent = nullptr,
                  const Clock* clock = nullptr);
    ~LibrarySearch() override;
    const SearchIndex& index() const { return m_index; }

    // Clips of the collection (and of its sub-collections when asked), or of
    // the whole library; at most limit rows, best first, equal scores in the
    // order the clips were saved. Nothing for a blank query or a limit below
    // 1. A library that cannot be read is an error. done runs on the thread
    // of this object.
    void searchClips(const QString& query, int limit, const std::optional<os::ObjectID>& collection,
                     bool includeSubcollections, std::function<void(Result<QList<Row>>)> done);

    // The same, answered on the calling thread (never the GUI thread).
    Result<QList<Row>> searchClipsNow(const QString& query, int limit, const std::optional<os::ObjectID>& collection,
                                      bool includeSubcollections);

private:
    Result<std::vector<uint8_t>> scopeBySlot(const os::ObjectID& collection, bool includeSubcollections);
    QList<Row> rank(const QString& query, int limit, const std::vector<uint8_t>* scope,
                    const std::optional<std::vector<float>>& vector);

    SearchIndex& m_index;
    const Clock* m_clock = nullptr;
    analysis::ClipModel* m_clipModel;
    QThreadPool m_worker;
};

} // namespace kovi::search
