#include "ContentViewModel.h"

#include "HybridRanking.h"
#include "TextTokens.h"
#include "analysis/clip/ClipModel.h"
#include "platform/Clock.h"

#include <QSet>

namespace kovi::search {

ContentViewModel::ContentViewModel(SearchIndex& index, analysis::ClipModel* clipModel, Clock& clock, QObject* parent)
    : QObject(parent), m_index(&index), m_clipModel(clipModel), m_clock(clock)
{
    m_worker.setMaxThreadCount(1);
    m_loader.setMaxThreadCount(1);
    connect(m_index, &SearchIndex::updated, this, [this] {
        ++m_dfVersion;
        emit dfVersionChanged();
        m_rankCache.reset();
        if (!m_appliedQuery.isEmpty())
            requestRanking(false);
    });
}

ContentViewModel::ContentViewModel(Clock& clock, QObject* parent) : QObject(parent), m_clock(clock)
{
}

ContentViewModel::~ContentViewModel()
{
    cancelDebounce();
    m_worker.waitForDone();
    m_loader.waitForDone();
}

void ContentViewModel::cancelDebounce()
{
    if (m_debounceTimer) {
        m_clock.cancel(m_debounceTimer);
        m_debounceTimer = 0;
    }
}

void ContentViewModel::preload()
{
    if (!m_clipModel)
        return;
    analysis::ClipModel* clipModel = m_clipModel;
    m_loader.start([clipModel] { clipModel->preload(); });
}

void ContentViewModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    const bool startsTyping = m_searchText.isEmpty();
    m_searchText = text;
    emit searchTextChanged();
    cancelDebounce();
    if (startsTyping)
        preload();
    if (text.trimmed().isEmpty()) {
        clearQuery();
        return;
    }
    m_debounceTimer = m_clock.singleShot(kDebounceMs, this, [this] {
        m_debounceTimer = 0;
        applySearchText();
    });
}

void ContentViewModel::setSearchTokens(const QList<SearchToken>& tokens)
{
    if (tokens == m_searchTokens)
        return;
    m_searchTokens = tokens;
    emit searchTokensChanged();
}

void ContentViewModel::removeSearchTokenAt(qsizetype index)
{
    if (index < 0 || index >= m_searchTokens.size())
        return;
    QList<SearchToken> tokens = m_searchTokens;
    tokens.removeAt(index);
    setSearchTokens(tokens);
}

void ContentViewModel::applySearchText()
{
    cancelDebounce();
    const QString query = m_searchText.trimmed();
    if (query.isEmpty()) {
        clearQuery();
        return;
    }
    setAppliedQuery(query);
    requestRanking(true);
}

void ContentViewModel::setAppliedQuery(const QString& query)
{
    if (query == m_appliedQuery)
        return;
    m_appliedQuery = query;
    emit appliedQueryChanged();
}

void ContentViewModel::clearQuery()
{
    setAppliedQuery(QString());
    m_similarities.clear();
    ++m_semVersion;
    m_rankCache.reset();
    ++m_generation; // drops a ranking still under way
    if (m_pendingGeneration) {
        m_pendingGeneration = 0;
        emit rankingChanged();
    }
    setRanked(m_fetched);
}

void ContentViewModel::resetSearch()
{
    setSearchTokens({});
    cancelDebounce();
    if (!m_searchText.isEmpty()) {
        m_searchText.clear();
        emit searchTextChanged();
    }
    clearQuery();
}

void ContentViewModel::setFetchedClips(const QList<os::ObjectID>& clips)
{
    m_fetched = clips;
    if (m_appliedQuery.isEmpty()) {
        setRanked(m_fetched);
        return;
    }
    if (!answerFromCache())
        requestRanking(false);
}

bool ContentViewModel::answerFromCache()
{
    if (!m_rankCache || m_rankCache->query != m_appliedQuery || m_rankCache->count != m_fetched.size()
        || m_rankCache->semVersion != m_semVersion || m_rankCache->dfVersion != m_dfVersion)
        return false;
    const QSet<os::ObjectID> fetched(m_fetched.cbegin(), m_fetched.cend());
    QList<os::ObjectID> ranked;
    for (const os::ObjectID& id : std::as_const(m_rankCache->ids))
        if (fetched.contains(id))
            ranked << id;
    setRanked(ranked);
    return true;
}

void ContentViewModel::requestRanking(bool semanticChanged)
{
    Q_UNUSED(semanticChanged);
    const quint64 generation = ++m_generation;
    if (!m_index) {
        setRanked({});
        return;
    }
    const bool wasRanking = m_pendingGeneration != 0;
    m_pendingGeneration = generation;
    if (!wasRanking)
        emit rankingChanged();

    const QString query = m_appliedQuery;
    // A query without a vector is embedded again: the encoders may have arrived since.
    const bool haveVector = m_vectorQuery == query && m_queryVector.has_value();
    analysis::ClipModel* clipModel = haveVector ? nullptr : m_clipModel;
    m_worker.start([this, generation, query, clipModel, known = haveVector ? m_queryVector : std::nullopt,
                    fetched = m_fetched] {
        auto post = [this](Result r) {
            QMetaObject::invokeMethod(this, [this, r = std::move(r)]() mutable { onRanked(std::move(r)); },
                                      Qt::QueuedConnection);
        };
        std::optional<std::vector<float>> vector = known;
        if (clipModel && clipModel->isAvailable()) {
            // The keyword ranking goes on screen at once; the query's vector
            // (the encoders may be loading or busy) re-ranks it after.
            Result interim = rank(generation, query, std::nullopt, fetched);
            interim.interim = true;
            post(std::move(interim));
            vector = clipModel->encodeText(query);
        }
        post(rank(generation, query, vector, fetched));
    });
}

ContentViewModel::Result ContentViewModel::rank(quint64 generation, const QString& query,
                                                const std::optional<std::vector<float>>& vector,
                                                const QList<os::ObjectID>& fetched) const
{
    Result r;
    r.generation = generation;
    r.query = query;
    r.queryVector = vector;
    const QStringList tokens = lemmaTokens(m_index->analyzer(), query);
    m_index->read([&](const SearchIndex::Data& data) {
        r.similarities = similaritiesBySlot(data, r.queryVector);
        for (const RankedClip& row : rankClips(data, query, tokens, r.similarities, fetched))
            r.ranked << row.id;
    });
    return r;
}

void ContentViewModel::onRanked(Result result)
{
    if (result.generation != m_generation)
        return; // a newer query or newer clips are being ranked
    if (result.interim) {
        setRanked(result.ranked);
        return;
    }
    m_pendingGeneration = 0;
    emit rankingChanged();
    m_vectorQuery = result.query;
    m_queryVector = std::move(result.queryVector);
    if (result.similarities != m_similarities) {
        m_similarities = std::move(result.similarities);
        ++m_semVersion;
    }
    m_rankCache = RankCache{result.query, m_fetched.size(), m_semVersion, m_dfVersion, result.ranked};
    setRanked(result.ranked);
}

std::optional<float> ContentViewModel::semanticScore(const os::ObjectID& clip) const
{
    if (m_similarities.empty() || !m_index)
        return std::nullopt;
    return m_index->read([&](const SearchIndex::Data& data) { return similarityOf(data, m_similarities, clip); });
}

void ContentViewModel::setRanked(const QList<os::ObjectID>& ranked)
{
    m_ranked = ranked;
    emit rankedClipsChanged();
}

} // namespace kovi::search
