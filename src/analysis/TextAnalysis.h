#pragma once
// The language analysis the taggers need: lemma tokens of a text and its
// nouns. The search subsystem provides it over the dictionary analyser
// (word breaks, dictionary lemmas and nouns); the application hands it to
// the analysis. Implementations are thread-safe.
#include <QString>
#include <QStringList>

namespace kovi::analysis {

class TextAnalysis {
public:
    virtual ~TextAnalysis() = default;
    // Lower-cased lemmas of the text's words, in text order, repeats kept.
    virtual QStringList lemmaTokens(const QString& text) const = 0;
    // Distinct dictionary forms of the words that are mostly nouns and of
    // names (never a closed-class word, number, address or identifier), in
    // text order: the words a text may lend as tags, a note's and an image's
    // alike.
    virtual QStringList tagNouns(const QString& text) const = 0;
};

// Splits at every character that is neither a letter nor a digit, dropping
// empty pieces.
QStringList splitIntoWords(const QString& text);

} // namespace kovi::analysis
