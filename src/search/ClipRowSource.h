#pragma once
// The saved texts, facts and vectors of every clip that search documents are
// built from, read with plain queries on a connection of the reader's own:
// one pass over the tags, one over the collections, one over each
// relationship and one over the clips, without an object per clip. Used on
// one thread; sees what is saved, in one read transaction.
#include "ClipMatcher.h"
#include "TextTokens.h"
#include "platform/Result.h"
#include "platform/objectstore/ObjectID.h"
#include "platform/objectstore/RowReader.h"

#include <QHash>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace kovi::os {
class PersistentStore;
}

namespace kovi::search {

struct ClipRow {
    os::ObjectID id;
    ClipTextParts text;           // tag titles in the clip's order
    QStringList collectionTitles; // of titled collections, in the clip's order
    ClipFacts facts;
    std::optional<QString> embedding;
};

class ClipRowSource {
public:
    explicit ClipRowSource(const os::PersistentStore& store);
    ~ClipRowSource();

    // Calls onBatch with batches of at most batchSize rows, in row order,
    // until every clip is read or stop is set. total (when given) gets the
    // number of clips before the first batch.
    Status read(int batchSize, const std::function<void(std::vector<ClipRow>&&)>& onBatch,
                const std::atomic<bool>& stop, const std::function<void(qint64 total)>& total = {});

private:
    struct TagRow {
        std::optional<QString> title;
        qint64 createdAt = std::numeric_limits<qint64>::min();
        qint64 row = 0;
    };
    Status readTags();
    Status readCollections();
    Status readPairs();
    Status readClips(int batchSize, const std::function<void(std::vector<ClipRow>&&)>& onBatch,
                     const std::atomic<bool>& stop);
    ClipRow rowOf(const os::RowReader::Row& row) const;

    const os::PersistentStore& m_store;
    std::unique_ptr<os::RowReader> m_reader;
    QHash<qint64, TagRow> m_tags;
    QHash<qint64, QString> m_collectionTitles;
    QHash<qint64, std::vector<const TagRow*>> m_tagsOf;
    QHash<qint64, QStringList> m_collectionsOf;
};

} // namespace kovi::search
