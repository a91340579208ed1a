/*
 * Turns typed text into an applied query and puts the fetched clips in the order that query gives
 * them. Text passes a debounce and an optional reader, then requestRanking() hands copies to a
 * worker thread, and onRanked() takes the answer back through a queued call on the model's own
 * thread, where the state is changed. Two counters drop late work: m_generation marks the newest
 * ranking, m_encodeTicket the newest query to encode. Code that gives up a ranking has to raise
 * m_generation and clear m_pendingGeneration, or isRanking() stays true.
 */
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
    // With one thread each, a pool runs its jobs one at a time, in the order they were started.
    m_worker.setMaxThreadCount(1);
    m_encoder.setMaxThreadCount(1);
    m_loader.setMaxThreadCount(1);
    // The cached ranking was computed from the index before the update, so it is dropped before a
    // new one is requested. Without an applied query the list does not depend on the index.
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
    ++m_encodeTicket; // a query waiting to be encoded is not
    // The jobs use this object, so they must end before its members go. Answers they have already
    // queued are discarded by QObject's destructor.
    m_worker.waitForDone();
    m_encoder.waitForDone();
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
    // Taken before the assignment: going from an empty field to "c" starts typing, going from "c"
    // to "ca" does not.
    const bool startsTyping = m_searchText.isEmpty();
    m_searchText = text;
    emit searchTextChanged();
    cancelDebounce();
    if (startsTyping)
        preload();
    // Blank text skips the debounce, so an emptied field shows the fetched order at once.
    if (text.trimmed().isEmpty()) {
        clearQuery();
        return;
    }
    m_debounceTimer = m_clock.singleShot(kDebounceMs, this, [this] {
        // The timer has fired, so its id is forgotten first: isApplicationPending() turns false
        // and applySearchText() has nothing to cancel.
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
    QString query = m_searchText.trimmed();
    if (query.isEmpty()) {
        clearQuery();
        return;
    }
    QList<SearchToken> named;
    QString problem;
    if (m_reader) {
        SearchRequest request = m_reader(query);
        query = request.query;
        named = std::move(request.tokens);
        problem = std::move(request.problem);
    }
    if (named != m_textTokens) {
        m_textTokens = std::move(named);
        emit textTokensChanged();
    }
    setProblem(problem);
    if (!m_problem.isEmpty()) {
        // Nothing is found for a name that is not there: the text stays the
        // applied query, which matches no clip.
        setAppliedQuery(m_searchText.trimmed());
        m_rankCache.reset();
        ++m_generation;
        // onRanked() drops an outdated answer before it touches m_pendingGeneration, so the
        // abandoned ranking has to be ended here.
        if (m_pendingGeneration) {
            m_pendingGeneration = 0;
            emit rankingChanged();
        }
        setRanked({});
        return;
    }
    // The reader may turn the whole text into tokens and leave no words. Passing false keeps the
    // tokens set above, which clearQuery() would otherwise empty.
    if (query.isEmpty()) {
        clearQuery(false);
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

void ContentViewModel::setProblem(const QString& problem)
{
    if (problem == m_problem)
        return;
    m_problem = problem;
    emit problemChanged();
}

void ContentViewModel::clearQuery(bool withTextTokens)
{
    setProblem(QString());
    if (withTextTokens && !m_textTokens.isEmpty()) {
        m_textTokens.clear();
        emit textTokensChanged();
    }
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

// Empties the field without setSearchText(), so clearQuery() runs exactly once, even when the
// field was already empty.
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
    if (!m_problem.isEmpty()) {
        setRanked({});
        return;
    }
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
    // Walks the cached ids, not the fetched ones, to keep the ranking's order.
    for (const os::ObjectID& id : std::as_const(m_rankCache->ids))
        if (fetched.contains(id))
            ranked << id;
    setRanked(ranked);
    return true;
}

// The ranking never waits for the query's vector: a query that has none yet
// is encoded apart from the rankings, its keyword ranking goes on screen at
// once, and the ranking with meaning follows when the vector is in.
void ContentViewModel::requestRanking(bool semanticChanged)
{
    Q_UNUSED(semanticChanged);
    // Raised before the early returns, so that a ranking still under way cannot replace the empty
    // list they set.
    const quint64 generation = ++m_generation;
    if (!m_problem.isEmpty()) {
        setRanked({});
        return;
    }
    if (!m_index) {
        setRanked({});
        return;
    }
    // The signal marks only the step from idle to ranking: when generation 4 replaces a pending 3,
    // isRanking() was true already and nothing is emitted.
    const bool wasRanking = m_pendingGeneration != 0;
    m_pendingGeneration = generation;
    if (!wasRanking)
        emit rankingChanged();

    const QString query = m_appliedQuery;
    const bool encoded = m_vectorQuery == query;
    const bool awaitsVector = !encoded && encodeQuery(query);
    // The job gets copies, so the query and the fetched clips may change while it runs. A vector
    // kept for another query is not passed on.
    m_worker.start([this, generation, query, awaitsVector, vector = encoded ? m_queryVector : std::nullopt,
                    fetched = m_fetched] {
        Result r = rank(generation, query, vector, fetched);
        r.interim = awaitsVector;
        QMetaObject::invokeMethod(this, [this, r = std::move(r)]() mutable { onRanked(std::move(r)); },
                                  Qt::QueuedConnection);
    });
}

// Encodes the query on the encoder's own thread, at the GUI's priority;
// false when there are no encoders to ask (the encoders may arrive later: a
// ranking then asks again). Only the newest query is encoded: one typed over
// while it waited is skipped.
bool ContentViewModel::encodeQuery(const QString& query)
{
    if (!m_clipModel || !m_clipModel->isAvailable())
        return false;
    // The encoding under way will reach onEncoded() and request the ranking, so a second one would
    // be wasted.
    if (m_encodingQuery == query)
        return true;
    m_encodingQuery = query;
    const quint64 ticket = ++m_encodeTicket;
    analysis::ClipModel* clipModel = m_clipModel;
    m_encoder.start([this, clipModel, query, ticket] {
        // Checked when the job starts; an encoding already running is finished. If ticket 4 is
        // running while 5 and 6 are queued, 5 sees 6 and returns, and 6 is encoded.
        if (ticket != m_encodeTicket)
            return;
        auto vector = clipModel->encodeText(query);
        QMetaObject::invokeMethod(
            this, [this, query, vector = std::move(vector)]() mutable { onEncoded(query, std::move(vector)); },
            Qt::QueuedConnection);
    });
    return true;
}

void ContentViewModel::onEncoded(const QString& query, std::optional<std::vector<float>> vector)
{
    // A newer query may be in the encoder by now; its mark must stay, or it could be encoded
    // twice.
    if (m_encodingQuery == query)
        m_encodingQuery.clear();
    if (query != m_appliedQuery)
        return; // typed over meanwhile
    // Nothing from encoders that are there is kept as well: the query is
    // ranked by its keywords rather than encoded again and again.
    m_vectorQuery = query;
    m_queryVector = std::move(vector);
    requestRanking(true);
}

// Runs on the worker thread and returns everything by value, leaving the members alone.
// Similarities and ranking come from the same read call, so the slots of the one fit the data of
// the other.
ContentViewModel::Result ContentViewModel::rank(quint64 generation, const QString& query,
                                                const std::optional<std::vector<float>>& vector,
                                                const QList<os::ObjectID>& fetched) const
{
    Result r;
    r.generation = generation;
    r.query = query;
    r.queryVector = vector;
    const std::vector<QueryWord> tokens = queryWords(m_index->analyzer(), query);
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
    // An interim answer is shown but not cached, and m_pendingGeneration stays set, because
    // onEncoded() will request the full ranking.
    if (result.interim) {
        setRanked(result.ranked);
        return;
    }
    m_pendingGeneration = 0;
    emit rankingChanged();
    if (result.similarities != m_similarities) {
        m_similarities = std::move(result.similarities);
        ++m_semVersion;
    }
    // Built after m_semVersion has moved on, since answerFromCache() compares against the current
    // value; an earlier stamp would miss.
    m_rankCache = RankCache{result.query, m_fetched.size(), m_semVersion, m_dfVersion, result.ranked};
    setRanked(result.ranked);
}

TokenFilter::WordHolders ContentViewModel::wordHolders() const
{
    if (!m_index)
        return {};
    // The returned function captures the index and not this model, so it may outlive the model but
    // not the index.
    const SearchIndex* index = m_index;
    return [index](const QString& word) { return index->clipsHoldingWord(word); };
}

std::optional<float> ContentViewModel::semanticScore(const os::ObjectID& clip) const
{
    if (m_similarities.empty() || !m_index)
        return std::nullopt;
    return m_index->read([&](const SearchIndex::Data& data) { return similarityOf(data, m_similarities, clip); });
}

// Emits even when the list is unchanged, unlike the setters that compare first.
void ContentViewModel::setRanked(const QList<os::ObjectID>& ranked)
{
    m_ranked = ranked;
    emit rankedClipsChanged();
}

} // namespace kovi::search
