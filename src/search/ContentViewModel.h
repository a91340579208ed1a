#pragma once
// The library window's search state and the ranking of the window's clips.
//
// The window binds its search field to searchText and searchTokens, hands
// over the clips it fetched (newest first) with setFetchedClips(), and shows
// rankedClips() after each rankedClipsChanged(). While the text trimmed is
// empty the ranking is the fetched order. Otherwise, 250 ms after the last
// change the trimmed text becomes appliedQuery, and a worker of this model
// embeds it (when a CLIP model is available), scores every fetched clip and
// sends the ranking back; an answer for an older query or older clips is
// dropped. Changes to the library re-rank through the search index. The
// first character typed into an empty field has the CLIP model load its
// encoders, so that they are ready when the query is. A query that needs its
// vector is answered by keywords first and re-ranked with meaning once the
// vector is in, so that encoders still loading or busy never hold up the
// first answer.
//
// The window applies its kind menu, the token filter (TokenFilter) and the
// sidebar's selection to rankedClips() itself.
#include "SearchIndex.h"
#include "TokenFilter.h"
#include "SearchRequest.h"
#include "SearchToken.h"

#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

namespace kovi {
class Clock;
}
namespace kovi::analysis {
class ClipModel;
}

namespace kovi::search {

class ContentViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString appliedQuery READ appliedQuery NOTIFY appliedQueryChanged)
    Q_PROPERTY(int dfVersion READ dfVersion NOTIFY dfVersionChanged)
    Q_PROPERTY(bool ranking READ isRanking NOTIFY rankingChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
public:
    static constexpr int kDebounceMs = 250;

    // clipModel may be null (keywords only).
    ContentViewModel(SearchIndex& index, analysis::ClipModel* clipModel, Clock& clock, QObject* parent = nullptr);
    // Without a library (a window with no store): the field's state only; a
    // query ranks no clip.
    explicit ContentViewModel(Clock& clock, QObject* parent = nullptr);
    // The clips holding a word, from the index (see TokenFilter::make).
    TokenFilter::WordHolders wordHolders() const;
    ~ContentViewModel() override;

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    QList<SearchToken> searchTokens() const { return m_searchTokens; }
    void setSearchTokens(const QList<SearchToken>& tokens);
    void appendSearchToken(const SearchToken& token) { setSearchTokens(m_searchTokens + QList<SearchToken>{token}); }
    void removeSearchTokenAt(qsizetype index);
    QString appliedQuery() const { return m_appliedQuery; }
    // How applied text reads (readSearchRequest): its words become the query,
    // the tokens it names (a date, a kind) filter beside the chosen tokens,
    // so that typing "yesterday" shows yesterday's clips. Without a reader
    // the trimmed text is the query.
    using TextReader = std::function<SearchRequest(const QString& text)>;
    void setTextReader(TextReader reader) { m_reader = std::move(reader); }
    // The tokens the applied text names.
    QList<SearchToken> textTokens() const { return m_textTokens; }
    // Why the applied text finds nothing when it names something unknown
    // (SearchRequest::problem): no clip is shown then. Empty otherwise.
    QString problem() const { return m_problem; }
    // Applies the text now instead of after the debounce.
    void applySearchText();
    // Whether typed text waits for the debounce.
    bool isApplicationPending() const { return m_debounceTimer != 0; }

    void setFetchedClips(const QList<os::ObjectID>& clips);
    QList<os::ObjectID> rankedClips() const { return m_ranked; }
    // CLIP similarity of a clip with a vector to appliedQuery, as the last ranking used it.
    std::optional<float> semanticScore(const os::ObjectID& clip) const;
    int semVersion() const { return m_semVersion; }
    int dfVersion() const { return m_dfVersion; }
    bool isRanking() const { return m_pendingGeneration != 0; }

    // After a smart collection is saved from the search: text, tokens and query cleared.
    Q_INVOKABLE void resetSearch();

signals:
    void searchTextChanged();
    void searchTokensChanged();
    void textTokensChanged();
    void appliedQueryChanged();
    void dfVersionChanged();
    void rankingChanged();
    void rankedClipsChanged();
    void problemChanged();

private:
    struct Result {
        quint64 generation = 0;
        QString query;
        std::optional<std::vector<float>> queryVector;
        std::vector<float> similarities; // by index slot
        QList<os::ObjectID> ranked;
        bool interim = false; // keywords only, the query's vector still to come
    };
    Result rank(quint64 generation, const QString& query, const std::optional<std::vector<float>>& vector,
                const QList<os::ObjectID>& fetched) const;

    void setAppliedQuery(const QString& query);
    void setProblem(const QString& problem);
    void cancelDebounce();
    void preload();
    void clearQuery(bool withTextTokens = true);
    void requestRanking(bool semanticChanged);
    bool encodeQuery(const QString& query);
    void onEncoded(const QString& query, std::optional<std::vector<float>> vector);
    void onRanked(Result result);
    void setRanked(const QList<os::ObjectID>& ranked);
    bool answerFromCache();

    SearchIndex* m_index = nullptr;
    analysis::ClipModel* m_clipModel = nullptr;
    Clock& m_clock;
    QString m_searchText;
    QList<SearchToken> m_searchTokens;
    QList<SearchToken> m_textTokens;
    QString m_problem;
    TextReader m_reader;
    QString m_appliedQuery;
    QList<os::ObjectID> m_fetched;
    QList<os::ObjectID> m_ranked;
    std::vector<float> m_similarities; // by index slot, of the last ranking
    int m_semVersion = 0;
    int m_dfVersion = 0;
    // The last ranking and what it was computed from.
    struct RankCache {
        QString query;
        qsizetype count = 0;
        int semVersion = 0;
        int dfVersion = 0;
        QList<os::ObjectID> ids;
    };
    std::optional<RankCache> m_rankCache;
    // The vector of the query in force, so that re-ranking does not embed again.
    QString m_vectorQuery;
    std::optional<std::vector<float>> m_queryVector;
    QString m_encodingQuery; // being encoded
    std::atomic<quint64> m_encodeTicket{0};
    quint64 m_generation = 0;
    quint64 m_pendingGeneration = 0;
    quint64 m_debounceTimer = 0;
    QThreadPool m_worker;  // ranks
    QThreadPool m_encoder; // encodes queries, apart from the rankings
    QThreadPool m_loader;  // loads the encoders, apart from both
};

} // namespace kovi::search
