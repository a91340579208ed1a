#pragma once
// The tokens of search, smart-collection matching and tag suggestions. Tags
// read lemmaTokens: each word's lower-cased dictionary form (else the
// lower-cased word), kept when at least two characters long. Search
// documents and queries read the same words folded and with all their forms
// (searchTokens, queryWords: the rules of platform/SearchWords.h).
#include "analysis/TextAnalysis.h"
#include "platform/LanguageAnalyzer.h"
#include "platform/SearchWords.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kovi::store {
class Clip;
}

namespace kovi::search {

QStringList lemmaTokens(const LanguageAnalyzer& analyzer, const QString& text);

// The tokens of a search document: each word folded for search (see
// foldedForSearch: "Zürich" gives "zurich"), as its dictionary form and its
// other dictionary forms ("leaves" gives "leaf" and "leave", "ran" gives
// "run"), and each hyphenated word also joined ("e-mail" gives "e", "mail"
// and "email"). Computed once when a clip is indexed.
QStringList searchTokens(const LanguageAnalyzer& analyzer, const QString& text);

using kovi::QueryWord;
// Whether a query word finds a document token other than its own forms (see
// queryTokenFinds; a shorter word only when it is among the word's cuts).
bool queryWordFinds(const QueryWord& word, const QString& documentToken, bool documentDotted);

// The words of a typed query, without its function words (see queryTokens).
std::vector<QueryWord> queryWords(const LanguageAnalyzer& analyzer, const QString& query);

// The tokens a typed query searches for: the tokens of queryWords, that is
// folded lemmaTokens without the function
// words of the query's language ("the", "to", "und"), which find nothing and
// add nothing to a score. A query of function words alone has no tokens; its
// clips are those whose title holds the phrase (see holdsPhrase).
QStringList queryTokens(const LanguageAnalyzer& analyzer, const QString& query);

// A function word of any language the analyzer reads.
bool isFunctionWordOfAnyLanguage(const QString& lower);

// Whether a query token finds a document token other than itself, the one
// rule of every search path (scanned or by posting lists):
// - the document word begins with a query word of three letters or more
//   that is no English function word ("sun" finds "sunset", "to" never
//   "tomato"; see findsAsTypedBeginning);
// - a dotted token (a host, a file name, "v2.1") is found by a typed dotted
//   prefix or, for a host, by the host it is a subdomain of ("reddit.com"
//   finds "old.reddit.com"), and by a word that is one of its labels but the
//   last ("reddit", never "com") or begins one by four letters or more;
// - the document word is the query word cut short ("information" finds
//   "info"): four letters or more, no function word, and cut inside a word,
//   so that "tomato" finds neither "to" nor "tom", "meeting" not "me" and
//   "reddit.com" not "reddit".
bool queryTokenFinds(const QString& queryToken, const QString& documentToken);
// The same with whether each holds a dot, known already (a scan of a whole
// vocabulary asks once per token).
bool queryTokenFinds(const QString& queryToken, bool queryDotted, const QString& documentToken, bool documentDotted);
// Whether the match above is as good as the word itself: a host label the
// query names whole ("reddit" in "old.reddit.com").
bool queryTokenNamesLabel(const QString& queryToken, const QString& documentToken);

// Whether lower-cased text holds a lower-cased phrase as whole words: not
// inside a longer word or number ("the" is not in "weather").
bool holdsPhrase(QStringView text, QStringView phrase);
bool holdsPhraseAt(QStringView text, qsizetype at, qsizetype length);

// Whether a query has a letter or a digit: one of punctuation alone ("-",
// "…", "#") finds nothing, by words or by meaning.
bool searchableQuery(const QString& query);

// The keywords a text lends as tags, distinct, in text order: the
// lower-cased dictionary forms of its words that are mostly nouns ("eggs"
// gives "egg"; German nouns as written), and its names of several words
// ("new york"). Never a function word of the text's language, a number, a
// hex or version string, an address, host name, path or code identifier, a
// word of a line of code, a log level or anything under three letters (see
// analysis::isUsableTagWord); single unknown words ("Zorblax") are not names
// enough.
QStringList tagNouns(const LanguageAnalyzer& analyzer, const QString& text);
// The same keywords with their uses. A noun with a verb reading right before
// an article or a possessive, or right after an adverb, is that verb ("sweat
// the shallots", "slowly fold in"); words the
// dictionary lists as one noun together ("bird feeder", "olive oil") are
// that noun.
// With a title length, only the keywords of the text's first titleLength
// characters, its title: there also its nouns that are more often verbs,
// its words no dictionary knows, a name it begins with, and an activity
// named by a verb's -ing form.
QList<analysis::KeywordUse> keywordUses(const LanguageAnalyzer& analyzer, const QString& text, qsizetype titleLength = 0);

// The analysis's lemma tokens and nouns: the rules above over an analyzer
// that outlives it.
class LanguageTextAnalysis final : public analysis::TextAnalysis {
public:
    explicit LanguageTextAnalysis(const LanguageAnalyzer& analyzer) : m_analyzer(analyzer) {}
    QStringList lemmaTokens(const QString& text) const override { return search::lemmaTokens(m_analyzer, text); }
    QStringList tagNouns(const QString& text) const override { return search::tagNouns(m_analyzer, text); }
    QList<analysis::KeywordUse> keywordUses(const QString& text) const override
    {
        return search::keywordUses(m_analyzer, text);
    }
    QList<analysis::KeywordUse> titleKeywordUses(const QString& title, const QString& text) const override
    {
        if (title.isEmpty())
            return {};
        // The beginning of the text is enough to tell its language.
        constexpr qsizetype kLanguageContext = 2000;
        return search::keywordUses(m_analyzer, title + QStringLiteral("\n\n") + text.left(kLanguageContext),
                                   title.size());
    }

private:
    const LanguageAnalyzer& m_analyzer;
};

// Title, recognised text, summary, note, source host and tag titles joined by
// single spaces; an absent part still leaves its separating space.
QString clipSearchText(const store::Clip& clip);
struct ClipTextParts {
    std::optional<QString> title, ocrText, summary, note, sourceURL;
    QStringList tagTitles;
};
QString clipSearchText(const ClipTextParts& parts);

// The host of a source URL text as written, or empty.
QString sourceHostOf(const std::optional<QString>& sourceURL);

// Lower-cased, one leading "www." removed; nothing when that leaves nothing.
std::optional<QString> normalizedHost(const std::optional<QString>& host);
std::optional<QString> normalizedSourceHost(const store::Clip& clip);

} // namespace kovi::search
