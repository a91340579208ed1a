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

// The keywords a text lends as tags, distinct, in text order: the
// lower-cased dictionary forms of its words that are mostly nouns ("eggs"
// gives "egg"; German nouns as written), and its names of several words
// ("new york"). Never a function word of the text's language, a number, a
// hex or version string, an address, host name, path or code identifier, a
// word of a line of code, a log level or anything under three letters (see
// analysis::isUsableTagWord); single unknown words ("Zorblax") are not names
// enough.
QStringList tagNouns(const LanguageAnalyzer& analyzer, const QString& text);

// The analysis's lemma tokens and nouns: the rules above over an analyzer
// that outlives it.
class LanguageTextAnalysis final : public analysis::TextAnalysis {
public:
    explicit LanguageTextAnalysis(const LanguageAnalyzer& analyzer) : m_analyzer(analyzer) {}
    QStringList lemmaTokens(const QString& text) const override { return search::lemmaTokens(m_analyzer, text); }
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
