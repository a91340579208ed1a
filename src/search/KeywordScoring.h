#pragma once
// Keyword relevance of a clip for a query: Jaccard overlap of lemma tokens,
// tf·idf of the query tokens, the fraction of query tokens that match or
// prefix-match a document token, and bonuses for a title holding the query
// and a collection titled exactly as the query; a query of punctuation or
// blanks alone matches nothing (an empty one, everything). Each query token the clip
// holds exactly lifts it a tier, so that exact words rank above words found
// only by prefix either way ("lighthouse" finds "light", below a lighthouse).
//
// Documents keep their tokens as a bag of interned ids (the order of tokens
// never changes a score), so that scoring a library is integer work.
#include "TextTokens.h"
#include "TokenVocabulary.h"
#include "platform/LanguageAnalyzer.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

namespace kovi::search {

using kovi::LanguageAnalyzer;

// The tokens of one text: distinct ids ascending, their counts, and the
// number of tokens with repeats.
struct TokenBag {
    std::vector<TokenId> ids;
    std::vector<uint32_t> counts;
    uint32_t length = 0;

    static TokenBag from(const QStringList& tokens, TokenVocabulary& vocabulary);
    // The union of two bags, counts added.
    static TokenBag merged(const TokenBag& a, const TokenBag& b);
    bool isEmpty() const { return length == 0; }
    uint32_t countOf(TokenId id) const;
};

struct ScoredDoc {
    TokenBag tokens;
    QString titleLower;
    QStringList collectionTitlesLower;
};

// Document frequencies: for each token id, the number of documents holding it.
struct DFStats {
    int docCount = 0;
    std::vector<uint32_t> df;

    uint32_t dfOf(TokenId id) const { return id < df.size() ? df[id] : 0; }
    void add(const TokenBag& bag, int sign);
};

// DFStats of texts: empty texts count as documents but add no frequencies.
DFStats documentFrequencies(const LanguageAnalyzer& analyzer, const QStringList& texts, TokenVocabulary& vocabulary);

// A query prepared once for scoring many documents.
class PreparedQuery {
public:
    PreparedQuery(const QString& typed, const QStringList& tokens, const TokenVocabulary& vocabulary);
    // The same from words read with a dictionary: each finds its forms as
    // itself, and only the shorter words it is truly cut short to.
    PreparedQuery(const std::vector<QueryWord>& words, const QString& typed, const TokenVocabulary& vocabulary);

    const QString& typed() const { return m_typed; }
    const QString& lower() const { return m_lower; }
    bool hasTokens() const { return m_tokenCount > 0; }

    // The share of query tokens (repeats counted) equal to, a prefix of, or
    // beginning with a token of the bag.
    double prefixMatchFraction(const TokenBag& doc) const;
    bool anyPrefixMatch(const TokenBag& doc) const { return prefixMatchFraction(doc) > 0; }

    double keywordScore(const ScoredDoc& doc, const DFStats& stats) const;

    // The distinct query tokens, in query order, for scoring from posting lists.
    struct Term {
        std::optional<TokenId> id;
        uint32_t repeats = 0;
        std::vector<uint8_t> related;     // by vocabulary id: prefix-related to the term
        std::vector<TokenId> relatedIds;  // the same ids, ascending (the term's own id among them)
        std::vector<TokenId> exactIds;    // ascending: its own id, its forms' and the hosts it names a label of
    };
    const std::vector<Term>& terms() const { return m_terms; }
    // The idf factor of keywordScore's tf·idf for a query token.
    static double inverseFrequency(TokenId id, const DFStats& stats);
    // keywordScore from its parts: the number of distinct query tokens the
    // document holds, its tf·idf sum and its prefix-matched query tokens.
    double combinedScore(const ScoredDoc& doc, uint32_t intersection, double termSum, uint32_t prefixMatched) const;
    // The same from the document's distinct and repeated token counts,
    // whether its title holds the query or is the query, and whether a
    // collection is titled as the query.
    double combinedScore(uint32_t distinct, uint32_t length, bool titleHolds, bool titleIs, bool collectionTitled,
                         uint32_t intersection, double termSum, uint32_t prefixMatched) const;
    // Added for a title that is the query itself (letter case aside): more
    // than any other clip can score, so that it ranks first ("photo-5"
    // before "photo-57").
    static constexpr double kExactTitleBonus = 10;
    // Added for each distinct query token the clip holds exactly: more than
    // the rest of a score without it can reach (with meaning's 1.5 at most).
    static constexpr double kExactWordBonus = 3;

private:
    void prepare(const std::vector<QueryWord>& words, const TokenVocabulary& vocabulary);
    bool relatedTo(const Term& term, const TokenBag& doc) const;

    QString m_typed;
    QString m_lower;
    bool m_searchable = false; // a letter or digit: else no clip matches
    uint32_t m_tokenCount = 0;
    std::vector<Term> m_terms;
};

// 0 when either set is empty, else |A ∩ B| / |A ∪ B|.
double jaccardSimilarity(const QSet<QString>& a, const QSet<QString>& b);

} // namespace kovi::search
