/*
 * Checks keyword scores against sums worked by hand. A document is a bag of token ids with
 * lower-cased titles, and bag, query and document frequencies must share one vocabulary because
 * the ids tie them together. For a query with words, the score adds 0.45 × the overlap of distinct
 * words, 0.2 × a tf-idf sum, 0.25 × the share of query words found, 0.15 for a title holding the
 * query, 0.2 for a collection titled exactly so, and a bonus for each distinct exact word. The
 * helpers that feed it, such as lemma tokens and frequency counts, are checked last.
 */
#include "FakeLanguageAnalyzer.h"
#include "search/KeywordScoring.h"
#include "search/TextTokens.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::search;

namespace {

struct Case {
    const char* name;
    QString query;
    QStringList queryTokens;
    QStringList docTokens;
    QString title;
    QStringList collections;
    int docCount;
    QHash<QString, uint32_t> df;
    double expected;
};

// Builds the document and fills the statistics through the same vocabulary, which the caller must
// then use to prepare the query. Titles are lower-cased here because the scored document is
// expected to hold them so.
ScoredDoc makeDoc(const Case& c, TokenVocabulary& vocabulary, DFStats& stats)
{
    ScoredDoc doc;
    doc.tokens = TokenBag::from(c.docTokens, vocabulary);
    doc.titleLower = c.title.toLower();
    for (const QString& t : c.collections)
        doc.collectionTitlesLower << t.toLower();
    stats.docCount = c.docCount;
    for (auto it = c.df.cbegin(); it != c.df.cend(); ++it) {
        const TokenId id = vocabulary.intern(it.key());
        // A QHash gives its entries in no fixed order, so a smaller id may follow a larger one;
        // taking the maximum keeps the table from shrinking. New places start at 0, meaning a word
        // found in no document.
        stats.df.resize(std::max<size_t>(stats.df.size(), id + 1), 0);
        stats.df[id] = it.value();
    }
    return doc;
}

} // namespace

TEST(KeywordScore, WorkedCases)
{
    // In "all parts" the distinct words share 2 of 3. "red" is 2 of the 4 tokens with a frequency
    // of 3 in 9 documents, giving 0.5 × ln(10/4 + 1); "car" is 1 of 4 with no frequency, giving
    // 0.25 × ln(10/1 + 1). Both words are found (0.25), the title holds the query (0.15), and the
    // collection "cars" is not equal to it, so it adds nothing.
    const Case cases[] = {
        {"empty query matches every document", "", {}, {"red"}, "x", {}, 5, {}, 1.0},
        {"spaces only: title holding them", "  ", {}, {"red"}, "a  b", {}, 5, {}, 0.0},
        {"punctuation only: title holding it", "-", {}, {"red"}, "photo-5", {"-"}, 5, {}, 0.0},
        {"spaces only: other title", "  ", {}, {"red"}, "ab", {}, 5, {}, 0.0},
        {"all parts", "red car", {"red", "car"}, {"red", "red", "bike", "car"}, "Red car poster", {"cars"}, 9, {{"red", 3}},
         0.45 * 2.0 / 3.0 + 0.2 * (0.5 * std::log(10.0 / 4.0 + 1) + 0.25 * std::log(11.0)) + 0.25 + 0.15
             + 2 * PreparedQuery::kExactWordBonus},
        {"repeated query token counts twice; no documents gives plain tf", "cat cat", {"cat", "cat"}, {"cat", "dog"}, "", {}, 0, {},
         0.45 * 0.5 + 0.2 * (2 * 0.5) + 0.25 + PreparedQuery::kExactWordBonus},
        {"prefix both ways", "pho photography", {"pho", "photography"}, {"photo"}, "", {}, 3, {}, 0.25},
        {"a word of two letters begins nothing", "ph", {"ph"}, {"photo"}, "", {}, 3, {}, 0.0},
        {"nor does a function word", "with", {"with"}, {"without"}, "", {}, 3, {}, 0.0},
        {"nor is it found inside a longer one", "photography", {"photography"}, {"pho"}, "", {}, 3, {}, 0.0},
        {"a function word is no word cut short", "without", {"without"}, {"with"}, "", {}, 3, {}, 0.0},
        {"a host is found by a label it names", "reddit", {"reddit"}, {"old.reddit.com"}, "", {}, 3, {},
         0.45 + 0.2 * std::log(5.0) + 0.25 + PreparedQuery::kExactWordBonus},
        {"never by its domain", "com", {"com"}, {"old.reddit.com"}, "", {}, 3, {}, 0.0},
        {"a typed host finds its subdomains", "reddit.com", {"reddit.com"}, {"old.reddit.com"}, "", {}, 3, {}, 0.25},
        {"not a site sharing its suffix", "reddit.com", {"reddit.com"}, {"notreddit.com"}, "", {}, 3, {}, 0.0},
        {"nor the word its name begins with", "reddit.com", {"reddit.com"}, {"reddit"}, "", {}, 3, {}, 0.0},
        {"a query of function words: the title holding them", "the", {}, {"the", "weather"}, "the office", {}, 3, {},
         0.15},
        {"not a title holding them inside a word", "the", {}, {"the"}, "weather", {}, 3, {}, 0.0},
        {"a host is found whole, not by the start of it", "red", {"red"}, {"reddit.com"}, "", {}, 3, {}, 0.0},
        {"document without tokens scores the bonuses", "sunset", {"sunset"}, {}, "Sunset over sea", {"Sunset"}, 3, {}, 0.35},
        {"collection title must equal the query", "sun", {"sun"}, {}, "", {"Sunset"}, 3, {}, 0.0},
    };
    for (const Case& c : cases) {
        // A fresh vocabulary and fresh statistics for each case, so that no id or count carries
        // over from the one before.
        TokenVocabulary vocabulary;
        DFStats stats;
        const ScoredDoc doc = makeDoc(c, vocabulary, stats);
        const PreparedQuery query(c.query, c.queryTokens, vocabulary);
        EXPECT_NEAR(query.keywordScore(doc, stats), c.expected, 1e-12) << c.name;
    }
}

// An exact word outranks any clip found only by prefix either way, however
// short that clip's text or good its title; more exact words rank higher.
TEST(KeywordScore, ExactWordsRankAbovePrefixMatches)
{
    TokenVocabulary vocabulary;
    DFStats stats;
    stats.docCount = 40;
    auto doc = [&](const QStringList& tokens, const QString& title) {
        ScoredDoc d;
        d.tokens = TokenBag::from(tokens, vocabulary);
        d.titleLower = title;
        return d;
    };
    // Thirty fillers push the term frequency of the one exact word down to 1 in 31, but count as a
    // single distinct word in the overlap.
    QStringList longText(30, QStringLiteral("filler"));
    const ScoredDoc exactInLongText = doc(longText + QStringList{"lighthouse"}, "notes");
    const ScoredDoc reversePrefix = doc({"light"}, "lighthouse light");
    const ScoredDoc prefix = doc({"lighthouses", "keeper"}, "lighthouse keeper");
    const PreparedQuery lighthouse("lighthouse", {"lighthouse"}, vocabulary);
    // Even before its bonus the exact match has 0.45 × 1/2 + 0.2 × ln(42)/31 + 0.25, about 0.50. A
    // clip found by prefix alone reaches at most 0.25 + 0.15 = 0.40, title included.
    EXPECT_GT(lighthouse.keywordScore(exactInLongText, stats), lighthouse.keywordScore(reversePrefix, stats));
    EXPECT_GT(lighthouse.keywordScore(exactInLongText, stats), lighthouse.keywordScore(prefix, stats));
    EXPECT_GT(lighthouse.keywordScore(reversePrefix, stats), 0.0) << "the reverse-prefix rule still finds it";

    const PreparedQuery twoWords("lighthouse keeper", {"lighthouse", "keeper"}, vocabulary);
    // Each document holds one exact word, so the bonus is equal and the rest decides: the shorter
    // text has both words found and the whole query in its title, the longer one half its words
    // and no title.
    EXPECT_GT(twoWords.keywordScore(prefix, stats), twoWords.keywordScore(exactInLongText, stats));
}

TEST(KeywordScore, PrefixFractionAndJaccard)
{
    TokenVocabulary vocabulary;
    const TokenBag doc = TokenBag::from({"sunset", "beach", "sunset"}, vocabulary);
    // "sun" begins "sunset", "beaches" begins with "beach", "sea" matches
    // nothing, and "su" is too short to find a word it begins.
    EXPECT_DOUBLE_EQ(PreparedQuery("x", {"sun", "sea", "beaches"}, vocabulary).prefixMatchFraction(doc), 2.0 / 3.0);
    // A repeated query word counts above and below the line alike, 2 of 2.
    EXPECT_DOUBLE_EQ(PreparedQuery("x", {"sun", "sun"}, vocabulary).prefixMatchFraction(doc), 1.0);
    EXPECT_DOUBLE_EQ(PreparedQuery("x", {"su"}, vocabulary).prefixMatchFraction(doc), 0.0);
    // No query words, or a document without tokens, gives 0 and not a division by zero.
    EXPECT_DOUBLE_EQ(PreparedQuery("x", {}, vocabulary).prefixMatchFraction(doc), 0.0);
    EXPECT_DOUBLE_EQ(PreparedQuery("x", {"sun"}, vocabulary).prefixMatchFraction(TokenBag{}), 0.0);
    // One shared word out of three distinct ones.
    EXPECT_DOUBLE_EQ(jaccardSimilarity({"a", "b"}, {"b", "c"}), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(jaccardSimilarity({}, {"b"}), 0.0);
}

TEST(KeywordScore, LemmaTokensAndFrequencies)
{
    test::FakeLanguageAnalyzer analyzer;
    analyzer.lemmas = {{"cats", "cat"}, {"ran", "run"}};
    analyzer.nouns = {"cats", "cat", "mat"};
    analyzer.names = {"Jo"};
    // The single letter "A" is dropped, "Cats" and "ran" turn into their lemmas, and words without
    // a lemma stay as written but in lower case.
    EXPECT_EQ(lemmaTokens(analyzer, "A Cats ran to Oz"), (QStringList{"cat", "run", "to", "oz"}));
    QStringList nouns = tagNouns(analyzer, "cat on the mat, the cat and Jo");
    nouns.sort();
    // "cat" occurs twice and is listed once; "Jo" is a name, not a noun, and is left out.
    EXPECT_EQ(nouns, (QStringList{"cat", "mat"}));
    EXPECT_TRUE(tagNouns(analyzer, "").isEmpty());

    TokenVocabulary vocabulary;
    // The empty text still counts as a document, making 3. "cat" is in two of them: once through
    // its lemma, and once for "cat cat", since a document counts a word once however often it
    // holds it.
    const DFStats stats = documentFrequencies(analyzer, {"a cats", "", "cat cat"}, vocabulary);
    EXPECT_EQ(stats.docCount, 3);
    EXPECT_EQ(stats.dfOf(*vocabulary.find("cat")), 2u);
    EXPECT_FALSE(vocabulary.find("a"));
}
