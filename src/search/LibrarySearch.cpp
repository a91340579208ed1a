#include "LibrarySearch.h"

#include "IndexedScoring.h"
#include "TextTokens.h"
#include "analysis/clip/ClipModel.h"
#include "platform/objectstore/PersistentStore.h"

#include <QPointer>

namespace kovi::search {

LibrarySearch::LibrarySearch(SearchIndex& index, analysis::ClipModel* clipModel, QObject* parent)
    : QObject(parent), m_index(index), m_clipModel(clipModel)
{
    m_worker.setMaxThreadCount(1);
}

LibrarySearch::~LibrarySearch()
{
    m_worker.waitForDone();
}

void LibrarySearch::searchClips(const QString& query, int limit, const std::optional<os::ObjectID>& collection,
                                bool includeSubcollections, std::function<void(Result<QList<Row>>)> done)
{
    if (query.trimmed().isEmpty() || limit < 1) {
        done(QList<Row>{});
        return;
    }
    m_worker.start([this, query, limit, collection, includeSubcollections, done = std::move(done)]() mutable {
        Result<QList<Row>> rows = searchClipsNow(query, limit, collection, includeSubcollections);
        QMetaObject::invokeMethod(this, [done = std::move(done), rows = std::move(rows)]() mutable { done(std::move(rows)); });
    });
}

Result<QList<LibrarySearch::Row>> LibrarySearch::searchClipsNow(const QString& query, int limit,
                                                               const std::optional<os::ObjectID>& collection,
                                                               bool includeSubcollections)
{
    const QString q = query.trimmed();
    if (!searchableQuery(q) || limit < 1)
        return QList<Row>{};
    // Every save made before the call is in the index before it ranks.
    m_index.waitForSaves();
    std::vector<uint8_t> scope;
    if (collection) {
        auto s = scopeBySlot(*collection, includeSubcollections);
        if (!s.ok())
            return s.error();
        scope = std::move(s.value());
    }
    analysis::ClipModel* model = m_clipModel && m_clipModel->isAvailable() ? m_clipModel : nullptr;
    const std::optional<std::vector<float>> vector = model ? model->encodeText(q) : std::nullopt;
    return rank(q, limit, collection ? &scope : nullptr, vector);
}

Result<std::vector<uint8_t>> LibrarySearch::scopeBySlot(const os::ObjectID& collection, bool includeSubcollections)
{
    auto context = m_index.store().openContext();
    if (!context.ok())
        return context.error();
    auto* c = dynamic_cast<store::ClipCollection*>(context.value()->existingObject(collection));
    const QSet<store::Clip*> clips = !c ? QSet<store::Clip*>{} : includeSubcollections ? c->allClips() : c->clipSet();
    return m_index.read([&](const SearchIndex::Data& data) {
        std::vector<uint8_t> scope(data.entries.size(), 0);
        for (store::Clip* clip : clips)
            if (const uint32_t slot = data.slot(clip->objectID()); slot != SearchIndex::Data::kNoSlot)
                scope[slot] = 1;
        return scope;
    });
}

QList<LibrarySearch::Row> LibrarySearch::rank(const QString& query, int limit, const std::vector<uint8_t>* scope,
                                              const std::optional<std::vector<float>>& vector)
{
    const std::vector<QueryWord> tokens = queryWords(m_index.analyzer(), query);
    return m_index.read([&](const SearchIndex::Data& data) {
        const PreparedQuery prepared(tokens, query, data.vocabulary);
        const std::vector<double> keyword = keywordScoresBySlot(data, prepared);
        const std::vector<float> similarities = similaritiesBySlot(data, vector);
        // Kept slots with their row ids: equal scores keep the order of saving.
        struct Kept {
            double score;
            qint64 row;
            uint32_t slot;
        };
        std::vector<Kept> kept;
        for (uint32_t slot = 0; slot < data.entries.size(); ++slot) {
            if (!data.shapes[slot].live || (scope && !(*scope)[slot]))
                continue;
            std::optional<float> similarity;
            if (slot < similarities.size() && data.vectors.hasVector(slot))
                similarity = similarities[slot];
            if (const auto score = hybridScore(keyword[slot], similarity))
                kept.push_back({*score, data.entries[slot].id.rowId(), slot});
        }
        const size_t n = std::min(kept.size(), size_t(limit));
        std::partial_sort(kept.begin(), kept.begin() + qsizetype(n), kept.end(), [](const Kept& a, const Kept& b) {
            return a.score != b.score ? a.score > b.score : a.row < b.row;
        });
        QList<Row> rows;
        rows.reserve(qsizetype(n));
        for (size_t i = 0; i < n; ++i)
            rows.append({data.entries[kept[i].slot].id, kept[i].score});
        return rows;
    });
}

} // namespace kovi::search
