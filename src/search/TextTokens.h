#pragma once
// The one tokenisation rule of search, smart-collection matching, document
// frequencies and tag suggestions: each word's lower-cased dictionary form
// (else the lower-cased word), kept when at least two characters long.
#include "analysis/TextAnalysis.h"
#include "platform/LanguageAnalyzer.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace kovi::store {
class Clip;
}

namespace kovi::search {

QStringList lemmaTokens(const LanguageAnalyzer& analyzer, const QString& text);

// Whether a query has a letter or a digit: one of punctuation alone ("-",
// "…", "#") finds nothing, by words or by meaning.
bool searchableQuery(const QString& query);

// The distinct lower-cased nouns and names of at least three characters.
QStringList nounKeywords(const LanguageAnalyzer& analyzer, const QString& text);

// The distinct lower-cased dictionary forms of the words that are mostly
// nouns ("eggs" gives "egg"; names and words used mostly otherwise give
// nothing).
QStringList tagNouns(const LanguageAnalyzer& analyzer, const QString& text);

// The analysis's lemma tokens and nouns: the rules above over an analyzer
// that outlives it.
class LanguageTextAnalysis final : public analysis::TextAnalysis {
public:
    explicit LanguageTextAnalysis(const LanguageAnalyzer& analyzer) : m_analyzer(analyzer) {}
    QStringList lemmaTokens(const QString& text) const override { return search::lemmaTokens(m_analyzer, text); }
    QStringList nounKeywords(const QString& text) const override { return search::nounKeywords(m_analyzer, text); }
    QStringList tagNouns(const QString& text) const override { return search::tagNouns(m_analyzer, text); }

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
