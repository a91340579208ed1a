#pragma once
// Whether one clip satisfies a smart collection's stored query, at two
// strengths: display (the clip belongs in the list when the collection is
// opened) and auto-add (certain enough to be filed automatically).
//
// Kinds (any), sources (any), tags (all), the half-open date range, then the
// text: display needs a broad match (own or collection tokens, the title
// holding the text, a collection titled as the text) or a similarity of 0.22;
// auto-add needs a tag that matches the text, or a token match with a
// similarity of 0.28.
#include "KeywordScoring.h"
#include "StoredQueryRules.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <optional>

namespace kovi::search {

inline constexpr float kDisplayFloor = 0.22f;
inline constexpr float kAutoAddFloor = 0.28f;

// Lemma tokens of tag titles, computed once per title; safe across threads.
class TagLemmaCache {
public:
    explicit TagLemmaCache(const LanguageAnalyzer& analyzer) : m_analyzer(analyzer) {}
    QStringList tokens(const QString& title);
    const LanguageAnalyzer& analyzer() const { return m_analyzer; }

private:
    const LanguageAnalyzer& m_analyzer;
    QMutex m_lock;
    QHash<QString, QStringList> m_cache;
};

// x and y differ by a plural ending ("s", "es", "y"→"ies"); the shorter word
// must have at least four characters.
bool isPluralVariant(const QString& x, const QString& y);
bool tagMatchesQuery(TagLemmaCache& tags, const QString& title, const QString& query, const QStringList& queryTokens);

// A clip's own tokens (its search text) and broad tokens (plus its
// collection titles), as bags of one vocabulary.
struct MatchTokens {
    TokenBag own;
    TokenBag broad;
};
MatchTokens clipMatchTokens(const LanguageAnalyzer& analyzer, const store::Clip& clip, TokenVocabulary& vocabulary);

// What the filters and text signals of a stored query read of one clip, so
// that a library-wide scan works from the search index's copy of them.
struct ClipFacts {
    uint8_t kinds = 0; // bit (1 << KindFilter) for each kind filter the clip matches
    std::optional<QString> sourceHost; // normalized
    QStringList tagTitles;             // as written, in the clip's order
    std::optional<QDateTime> createdAt;
    QString titleLower;
    QStringList collectionTitlesLower; // of titled collections

    static uint8_t kindMask(const std::optional<QString>& kind, const std::optional<QString>& fileName,
                            const std::optional<QString>& documentFileName);
    static ClipFacts of(const store::Clip& clip);
};

struct TextMatchSignals {
    bool tokenMatch = false;
    bool broadMatch = false;
    bool strongMatch = false;
    float similarity = 0;
};

// A stored query prepared for testing many clips. Prepare it after the match
// tokens of the clips to test are in the vocabulary. It remembers its answer
// per tag title: one thread at a time.
class PreparedStoredQuery {
public:
    PreparedStoredQuery(const StoredSearchQuery& query, std::optional<std::vector<float>> embedding,
                        const LanguageAnalyzer& analyzer, const TokenVocabulary& vocabulary);

    const StoredSearchQuery& query() const { return m_query; }
    const std::optional<std::vector<float>>& embedding() const { return m_embedding; }

    // similarity: the clip's similarity when the caller has it (from the
    // index's matrix); otherwise it is computed from the clip's stored vector.
    TextMatchSignals textMatchSignals(const store::Clip& clip, const MatchTokens& tokens, TagLemmaCache& tags,
                                      std::optional<float> similarity = std::nullopt) const;
    bool matches(const store::Clip& clip, bool autoAdd, const MatchTokens& tokens, TagLemmaCache& tags,
                 std::optional<float> similarity = std::nullopt) const;
    // The same from a clip's facts, its own and broad tokens and its
    // similarity to the query's vector (ignored when the query has none).
    TextMatchSignals textMatchSignals(const ClipFacts& clip, const TokenBag& own, const TokenBag& broad,
                                      TagLemmaCache& tags, float similarity) const;
    struct Verdict {
        bool display = false;
        bool autoAdd = false;
    };
    // Both strengths from one reading of the signals.
    Verdict verdict(const ClipFacts& clip, const TokenBag& own, const TokenBag& broad, TagLemmaCache& tags,
                    float similarity) const;
    // The similarity of a clip's decoded vector to the query's; 0 when either is missing.
    float similarityTo(const std::optional<std::vector<float>>& clipVector) const;

private:
    // broad: the clip's tokens with its collections' titles, where a date's word may be.
    bool passesFilters(const ClipFacts& clip, const TokenBag& broad) const;
    bool tagMatches(const QString& title, TagLemmaCache& tags) const;

    StoredSearchQuery m_query;
    std::optional<std::vector<float>> m_embedding;
    QList<store::KindFilter> m_kinds;
    QStringList m_sites;  // the sources, normalized as hosts are
    std::optional<DateInterval> m_range;
    // The tokens of the word the range was read from; none when there is no
    // such word or no clip holds it.
    std::vector<TokenId> m_dateWordTokens;
    QString m_text;       // trimmed
    QString m_textLower;  // lower-cased, trimmed
    QStringList m_tokens; // lemma tokens of the trimmed text
    PreparedQuery m_prepared;
    mutable QHash<QString, bool> m_tagMatches;
};

} // namespace kovi::search
