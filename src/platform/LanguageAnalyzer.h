#pragma once
// Word analysis of natural-language text: the words of a text (ICU word
// breaks; white space and punctuation left out), each with its dictionary
// form when one is known and its lexical class. Multi-word names are joined
// into one word; every word of a name begins with a capital letter, so a
// word after white space that does not never joins the words before it.
// Implementations are immutable after construction and may be used from
// several threads at once.
#include <QString>
#include <QStringList>
#include <vector>

namespace kovi {

struct AnalyzedWord {
    enum class Class { Other, Noun, Name };
    QString text;  // as written (a joined name keeps its single spaces)
    QString lemma; // the dictionary form, lower-cased; empty when none is known
    // The word's other dictionary forms, lower-cased, where it has several
    // ("leaves": lemma "leaf", forms "leave"; "running": "run").
    QStringList forms;
    Class lexicalClass = Class::Other;
    // A noun whose dictionary form is used as a noun more than as a verb,
    // adjective or adverb ("egg", not "run" or "own").
    bool mostlyNoun = false;
    // A closed-class word (article, pronoun, preposition, auxiliary…) of the
    // text's language.
    bool functionWord = false;
};

class LanguageAnalyzer {
public:
    virtual ~LanguageAnalyzer() = default;
    virtual std::vector<AnalyzedWord> words(const QString& text) const = 0;
    // Whether a lower-case word is a word of the dictionary, as written or
    // inflected. Without a dictionary, none is.
    virtual bool isDictionaryWord(const QString& lower) const
    {
        (void)lower;
        return false;
    }
    // Whether two lower-case dictionary words name one thing ("info" and
    // "information" share a sense).
    virtual bool shareASense(const QString& a, const QString& b) const
    {
        (void)a;
        (void)b;
        return false;
    }
};

} // namespace kovi
