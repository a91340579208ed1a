#pragma once
// The language analysis the taggers need: lemma tokens of a text and its
// nouns. The search subsystem provides it over the dictionary analyser
// (word breaks, dictionary lemmas and nouns); the application hands it to
// the analysis. Implementations are thread-safe.
#include <QString>
#include <QStringList>

namespace kovi::analysis {

// One keyword of a text: how often the text uses it, where first, and how
// common it is in general language.
struct KeywordUse {
    QString keyword;
    int count = 1;
    int first = 0;  // the index of its first word among the text's words
    int usage = -1; // the dictionary's count of its noun senses; -1 unknown
    bool name = false;
    // A plural the dictionary lists with senses of its own ("things"): its
    // singular, which says what the plural says.
    QString singular;
    // First used in the text's opening sentence.
    bool opening = false;
};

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
    // The same keywords, in text order, with their uses. By default each
    // counted once, of unknown usage.
    virtual QList<KeywordUse> keywordUses(const QString& text) const;
    // The keywords of a title: a title names things, so its nouns count
    // even where the word is more often a verb ("talk", "invoice"), and so
    // do its words no dictionary knows ("focaccia", "Skye"). The title is
    // read in the language of the text it heads ("Car" is no French word
    // over an English note). By default those of keywordUses.
    virtual QList<KeywordUse> titleKeywordUses(const QString& title, const QString& text) const
    {
        (void)text;
        return keywordUses(title);
    }
};

// Splits at every character that is neither a letter nor a digit, dropping
// empty pieces.
QStringList splitIntoWords(const QString& text);

} // namespace kovi::analysis
