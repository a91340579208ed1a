#pragma once
// The library's image embeddings for Same Look: (object URI, embedding)
// pairs read on the index's own worker with a context of its own, decoded
// once into an EmbeddingTable and kept until the store saves again. Searches
// run on the same worker; results come back on the GUI thread.
#include "EmbeddingTable.h"

#include <QObject>
#include <QThreadPool>
#include <functional>
#include <memory>

namespace kovi::os { class PersistentStore; }

namespace kovi::detail {

class SameLookIndex : public QObject {
    Q_OBJECT
public:
    explicit SameLookIndex(os::PersistentStore& store, QObject* parent = nullptr);
    ~SameLookIndex() override;

    // The URIs of up to `limit` clips nearest to the clip of `uri` (itself left
    // out); empty when that clip has no embedding. `done` runs on this
    // object's thread, unless the index is destroyed first.
    void find(const QString& uri, int limit, std::function<void(QStringList)> done);

    // Blocks until queued work is done (tests, benchmarks).
    void waitForIdle();

private:
    std::shared_ptr<const EmbeddingTable> loadTable() const;

    os::PersistentStore& m_store;
    QThreadPool m_pool;
    std::shared_ptr<const EmbeddingTable> m_table; // GUI thread only
    quint64 m_generation = 0;                     // bumped by every save
};

} // namespace kovi::detail
