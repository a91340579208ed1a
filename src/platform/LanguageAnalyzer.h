#pragma once
// Word analysis of natural-language text: the words of a text (ICU word
// breaks; white space and punctuation left out), each with its dictionary
// form when one is known and its lexical class. Multi-word names are joined
// into one word; every word of a name begins with a capital letter but for a
// connecting word between two of them ("Old Man of Storr"), so any other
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
    // The word has a verb reading too ("sweat", "book"): before an article
    // it is the verb.
    bool verbToo = false;
    // A word of a name that was not joined (a run of capitalised words with
    // a word no dictionary knows, where a sentence begins): a part of a name
    // is no word of its own.
    bool partOfName = false;
};

class LanguageAnalyzer {
public:
    virtual ~LanguageAnalyzer() = default;
    virtual std::vector<AnalyzedWord> words(const QString& text) const = 0;
    // How often a noun's senses occur in the dictionary's sense-tagged texts:
    // high for the words every text has ("time", "thing"), 0 for rare ones;
    // -1 when unknown. The noun is a lower-case dictionary form; a phrase
    // has single spaces between its words.
    virtual int nounUsage(const QString& noun) const { (void)noun; return -1; }
    // Whether the dictionary lists a lower-case phrase ("bird feeder",
    // "olive oil") as a noun.
    virtual bool knowsNounPhrase(const QString& phrase) const { (void)phrase; return false; }
    // Whether a lower-case word is a word of the dictionary, as written or
    // inflected. Without a dictionary, none is.
    virtual bool isDictionaryWord(const QString& lower) const
    {
        (void)lower;
        return false;
    }
    // Whether the dictionary lists two lower-case words as one compound,
    // hyphenated or written apart ("check-in", "set up", "well-known"), so
    // that the two written apart are that word joined too ("checkin",
    // "setup", "wellknown").
    virtual bool isCompound(const QString& first, const QString& second) const
    {
        return isDictionaryWord(first + QLatin1Char('-') + second) || isDictionaryWord(first + QLatin1Char('_') + second);
    }
    // Whether a lower-case noun names a unit of measure (of length, weight,
    // volume, time, money, data: "mile", "ounce", "euro", "gigabyte") in
    // its commonest sense, or, where the text counts it ("two cups of
    // flour", "three weeks"), in any sense, periods of time among them.
    // Without a dictionary, none does.
    virtual bool namesUnit(const QString& noun, bool counted) const
    {
        (void)noun;
        (void)counted;
        return false;
    }
    // Whether the dictionary lists a lower-case phrase of several words as
    // an adverb or adjective: an idiom ("by heart", "in front"), whose
    // nouns name nothing.
    virtual bool knowsIdiom(const QString& phrase) const
    {
        (void)phrase;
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
