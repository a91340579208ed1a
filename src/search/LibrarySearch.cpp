/*
 * Answers a free-text query with the library's best clips, from the search index and, when a model
 * is at hand, the query's embedding. searchClips hands the work to a single worker thread, which
 * runs searchClipsNow and posts the answer back to this object's thread. searchClipsNow waits for
 * pending saves, turns a collection into marks by index slot, encodes the query and calls rank.
 * rank splits off date words, scores the slots, drops those outside the scope or the dates, and
 * sorts the rest.
 */
#include "LibrarySearch.h"

#include "IndexedScoring.h"
#include "SearchTextParser.h"
#include "TextTokens.h"
#include "analysis/clip/ClipModel.h"
#include "platform/Clock.h"
#include "platform/objectstore/PersistentStore.h"

#include <QPointer>

namespace kovi::search {

LibrarySearch::LibrarySearch(SearchIndex& index, analysis::ClipModel* clipModel, QObject* parent, const Clock* clock)
    : QObject(parent), m_index(index), m_clock(clock), m_clipModel(clipModel)
{
    // One thread, so searches run one after another in the order they were asked.
    m_worker.setMaxThreadCount(1);
}

LibrarySearch::~LibrarySearch()
{
    // Queued searches use this object and the index through it, so both must last until the worker
    // is done.
    m_worker.waitForDone();
}

void LibrarySearch::searchClips(const QString& query, int limit, const std::optional<os::ObjectID>& collection,
                                bool includeSubcollections, std::function<void(Result<QList<Row>>)> done)
{
    // Answered at once: here done runs before searchClips returns.
    if (query.trimmed().isEmpty() || limit < 1) {
        done(QList<Row>{});
        return;
    }
    // The arguments are captured by value because the caller's references may be gone when the
    // worker starts.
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
    // The limit is checked here too for direct callers: rank turns it into a size_t, where a
    // negative one would become huge.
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
    // The model gets the whole query, date words included, while the keyword score may use only
    // the other words.
    const std::optional<std::vector<float>> vector = model ? model->encodeText(q) : std::nullopt;
    return rank(q, limit, collection ? &scope : nullptr, vector);
}

Result<std::vector<uint8_t>> LibrarySearch::scopeBySlot(const os::ObjectID& collection, bool includeSubcollections)
{
    auto context = m_index.store().openContext();
    if (!context.ok())
        return context.error();
    auto* c = dynamic_cast<store::ClipCollection*>(context.value()->existingObject(collection));
    // An id that is no collection in the store gives an empty set, so the search finds nothing
    // rather than failing.
    const QSet<store::Clip*> clips = !c ? QSet<store::Clip*>{} : includeSubcollections ? c->allClips() : c->clipSet();
    return m_index.read([&](const SearchIndex::Data& data) {
        std::vector<uint8_t> scope(data.entries.size(), 0);
        // A clip the index does not hold has no slot and is left out.
        for (store::Clip* clip : clips)
            if (const uint32_t slot = data.slot(clip->objectID()); slot != SearchIndex::Data::kNoSlot)
                scope[slot] = 1;
        return scope;
    });
}

namespace {

struct DateWord {
    QString word;
    DateInterval interval;
};

// The lone years, month names and days of a query ("2024", "march",
// "yesterday"), read as `kovi search` reads them: a clip made then or
// holding the word. rest gets the other words.
std::vector<DateWord> dateWords(const QString& query, const QDateTime& now, QString& rest)
{
    std::vector<DateWord> dates;
    QStringList others;
    const Calendar calendar = Calendar::current();
    // "March  lighthouse" gives the date word "march" and the rest "lighthouse": date words are
    // lower-cased for the vocabulary lookup, the others keep their case.
    for (const QString& word : query.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString lower = word.toLower();
        if (const auto interval = bareDateWord(lower, now, calendar))
            dates.push_back({lower, *interval});
        else if (const auto day = relativeDateSuggestion(lower, now, calendar))
            dates.push_back({lower, day->second});
        else
            others << word;
    }
    rest = others.join(QLatin1Char(' '));
    return dates;
}

// Below any score a clip's words earn: a clip found by its date alone.
constexpr double kDateOnlyScore = 1e-6;

} // namespace

QList<LibrarySearch::Row> LibrarySearch::rank(const QString& query, int limit, const std::vector<uint8_t>* scope,
                                              const std::optional<std::vector<float>>& vector)
{
    QString rest;
    const std::vector<DateWord> dates = dateWords(query, m_clock ? m_clock->now() : QDateTime::currentDateTime(), rest);
    // With dates and other words, the other words rank the clips of those dates.
    const QString ranked = dates.empty() || rest.isEmpty() ? query : rest;
    const std::vector<QueryWord> tokens = queryWords(m_index.analyzer(), ranked);
    return m_index.read([&](const SearchIndex::Data& data) {
        const PreparedQuery prepared(tokens, ranked, data.vocabulary);
        std::vector<double> keyword = keywordScoresBySlot(data, prepared);
        // Starts at 1 for each slot, and every date clears the slots that fail it, so a clip must
        // meet all dates. For "2024 march", a clip made in March 2023 stays only if it holds the
        // word "2024". Without dates the list is empty and filters nothing.
        std::vector<uint8_t> ofTheDates(dates.empty() ? 0 : data.entries.size(), 1);
        for (const DateWord& date : dates) {
            std::vector<uint8_t> holds(data.entries.size(), 0);
            // A word no document has brought into the vocabulary has no id; then only the creation
            // date counts.
            if (const auto id = data.vocabulary.find(date.word))
                for (const PostingLists::Posting& p : data.postings.holders(*id))
                    if (p.slot < holds.size())
                        holds[p.slot] = 1;
            for (uint32_t slot = 0; slot < keyword.size(); ++slot) {
                const auto& created = data.entries[slot].facts.createdAt;
                if (holds[slot] || (created && date.interval.contains(*created))) {
                    // Only a query of dates alone lifts a zero score. For "march lighthouse", a
                    // March clip without a match for "lighthouse" keeps 0 and gets no keyword
                    // credit for its date.
                    if (rest.isEmpty() && keyword[slot] <= 0)
                        keyword[slot] = kDateOnlyScore;
                } else {
                    ofTheDates[slot] = 0;
                }
            }
        }
        const std::vector<float> similarities = similaritiesBySlot(data, vector);
        // Kept slots with their row ids: equal scores keep the order of saving.
        struct Kept {
            double score;
            qint64 row;
            uint32_t slot;
        };
        std::vector<Kept> kept;
        for (uint32_t slot = 0; slot < data.entries.size(); ++slot) {
            if (!data.shapes[slot].live || (scope && !(*scope)[slot]) || (!ofTheDates.empty() && !ofTheDates[slot]))
                continue;
            // Left unset for a clip without a vector, which is not the same as a similarity of 0.
            std::optional<float> similarity;
            if (slot < similarities.size() && data.vectors.hasVector(slot))
                similarity = similarities[slot];
            // No score means the clip is no match and is dropped.
            if (const auto score = hybridScore(keyword[slot], similarity))
                kept.push_back({*score, data.entries[slot].id.rowId(), slot});
        }
        const size_t n = std::min(kept.size(), size_t(limit));
        // Only the first n places are sorted: with 5000 clips kept and a limit of 20, the other
        // 4980 stay unordered.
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
