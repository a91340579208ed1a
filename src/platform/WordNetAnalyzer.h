#pragma once
// The language analyzer over ICU word breaks and the WordNet dictionary files
// (Debian's wordnet-base): the index of each part of speech, its exception
// lists and the standard detachment rules give dictionary forms; the noun
// index gives nouns; a run of capitalised words (with "of", "de" and the like
// between them) joins into one name when WordNet knows the phrase (new_york)
// or a word of it is no dictionary word, unless it begins a sentence (see
// nameRun). cntlist.rev gives how common each noun is (nounUsage).
// A word is mostly a noun when WordNet's sense-tagged texts use its noun
// reading more than its verb, adjective or adverb readings (see isMostlyNoun).
#include "LanguageAnalyzer.h"

#include <QByteArrayView>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class BreakIterator;
U_NAMESPACE_END

namespace kovi {

class WordNetAnalyzer final : public LanguageAnalyzer {
public:
    static constexpr const char* defaultDictionaryFolder = "/usr/share/wordnet";

    // The dictionary files of folder are read on first use (on whichever
    // thread asks first). Missing files leave that part empty (words then get
    // no dictionary form); loaded() tells.
    explicit WordNetAnalyzer(const QString& folder = QString::fromLatin1(defaultDictionaryFolder));
    ~WordNetAnalyzer() override;

    bool loaded() const;
    std::vector<AnalyzedWord> words(const QString& text) const override;
    // The summed counts of the noun's senses in cntlist.rev.
    int nounUsage(const QString& noun) const override;
    bool knowsNounPhrase(const QString& phrase) const override;
    bool isDictionaryWord(const QString& lower) const override;
    bool shareASense(const QString& a, const QString& b) const override;
    // The dictionary's entries of two words joined by a hyphen or an
    // underscore (its way of writing a compound apart): "check-in",
    // "set_up", "ice_cream". Asked of every two words of a text that is
    // indexed, so a hash of the pair is looked up first.
    bool isCompound(const QString& first, const QString& second) const override;
    // By the hypernyms in data.noun: a sense is a unit when it descends from
    // unit_of_measurement, time_unit or containerful, and, counted, also
    // from time_period.
    bool namesUnit(const QString& noun, bool counted) const override;
    // A phrase index.adv or index.adj lists ("by heart", "in front").
    bool knowsIdiom(const QString& phrase) const override;
    // Every dictionary form of one lower-case word, its lemma first; empty
    // when it has none. An irregular comparative is a word of its own, no
    // form of its base ("better" has no form "good", "bigger" has "big").
    QStringList baseFormsOf(const QString& lower) const;

    // The dictionary form of one lower-case word, or empty.
    QString lemmaOf(const QString& lower) const;
    bool isNoun(const QString& lower) const;
    // Whether a lower-case word is used mostly as a noun: the senses of its
    // noun reading that WordNet's sense-tagged texts use (the index files'
    // tagsense_cnt) outnumber those of each verb, adjective and adverb
    // reading (the rule in full in the source). Never a closed-class word.
    bool isMostlyNoun(const QString& lower) const;
    enum class Language { English, German, French, Spanish, Italian };
    // A closed-class word of a language: article, pronoun, preposition,
    // conjunction, auxiliary, quantifier, number word (and, for the languages
    // without a dictionary here, the commonest adverbs).
    static bool isFunctionWord(const QString& lower, Language language = Language::English);
    // A closed-class word of any of the languages above.
    static bool isFunctionWordOfAnyLanguage(const QString& lower);
    // The English words of the day a text is told on ("today", "tonight",
    // "tomorrow", "yesterday"): function words, so never a tag, yet what
    // a person may search a note or a sign by.
    static bool isDayWord(const QString& lower);
    // The language of a text: the one whose function words it uses most,
    // German also by its letters (ä, ö, ü, ß); English on a tie.
    Language languageOf(const QString& text) const;

private:
    enum Pos { Noun, Verb, Adj, Adv, PosCount };
    // How many senses a dictionary form has in one part of speech, and how
    // many of them occur in the sense-tagged texts.
    struct Senses {
        quint16 senses = 0;
        quint16 tagged = 0;
        quint16 usage = 0; // the summed counts of its senses in cntlist.rev, at most 65535
    };
    // The dictionary forms of one part of speech, sorted, their text back to
    // back in one buffer: the noun index alone has some 120,000 forms, which
    // a hash of strings held in three times the memory, for as long as the
    // process runs.
    class WordIndex {
    public:
        // While loading: a later entry of a word replaces an earlier one.
        // Whether it was kept (no dictionary form is too long to be).
        bool add(QStringView word, Senses senses);
        // Sorts what was added and lets go of the spare room.
        void finish();
        // After finish: adds to a word's usage count.
        void addUsage(QStringView word, quint32 count);
        bool isEmpty() const { return m_entries.empty(); }
        bool contains(QStringView word) const { return find(word) != nullptr; }
        // The word's senses; none when it is not in the index.
        Senses value(QStringView word) const;
        // The offsets of the word's synsets, ascending; empty when it is not in the index.
        std::vector<quint32> synsets(QStringView word) const;
        // The same in the order of the index: the commonest sense first.
        std::vector<quint32> sensesInOrder(QStringView word) const;
        // While loading: the synset offsets of the entry added last.
        void addSynset(quint32 offset) { m_synsets.push_back(offset); ++m_entries.back().synsetCount; }
        // After finish: fn(word, its synset offsets as listed, their count) for every word in order.
        template <typename Fn>
        void forEachWord(Fn&& fn) const
        {
            for (const Entry& e : m_entries)
                fn(textOf(e), m_synsets.data() + e.firstSynset, e.synsetCount);
        }
        // The synset offsets of a word as listed, and their count (0 when it is not in the index).
        std::pair<const quint32*, quint32> listedSynsets(QStringView word) const;

    private:
        struct Entry {
            quint32 offset = 0;
            quint16 length = 0;
            Senses senses;
            quint32 firstSynset = 0;
            quint32 synsetCount = 0;
        };
        QStringView textOf(const Entry& e) const { return QStringView(m_text).sliced(e.offset, e.length); }
        const Entry* find(QStringView word) const;

        QString m_text;
        std::vector<Entry> m_entries;
        std::vector<quint32> m_synsets;
    };
    struct RawWord {
        QString text;
        QString lower;
        qsizetype begin = 0;
        qsizetype end = 0;
        bool capitalised = false;
        bool allCaps = false;       // two or more letters, none lower-case
        bool sentenceStart = false; // first of the text, of a line or after . ! ?
    };

    void load() const;
    void loadIndex(Pos pos, const QString& path) const;
    void findListedPlurals() const;
    void loadExceptions(Pos pos, const QString& path) const;
    // Remembers a two-part compound of an index ("check-in", "set_up").
    void addCompound(QStringView word) const;
    static quint64 pairHash(QStringView first, QStringView second);
    static constexpr quint32 kCompoundBits = 1u << 20;
    static quint32 compoundBit(quint64 hash) { return quint32(hash >> 40) & (kCompoundBits - 1); }
    bool known(const QString& lower) const;
    // The forms the suffix rules make of a word that the index lists, noun rules first.
    QStringList ruleBases(const QString& lower) const;
    // The noun dictionary form of a word, or empty.
    QString nounLemma(const QString& lower) const;
    // The dictionary forms of a word in one part of speech.
    QStringList readings(Pos pos, const QString& lower) const;
    std::vector<RawWord> rawWords(const QString& text) const;
    static Language languageOf(const std::vector<RawWord>& raw);
    // A run of capitalised words from one index: how many of its words form
    // one name (1 when none), and how many words it spans in all.
    struct NameRun {
        size_t joined = 1;
        size_t span = 1;
    };
    NameRun nameRun(const QString& text, const std::vector<RawWord>& raw, size_t from) const;
    void loadUsage(const QString& path) const;
    AnalyzedWord analyzed(const RawWord& w, Language language) const;
    struct WordInfo {
        QString lemma; // empty when the word is its own lemma or has none (see selfLemma)
        bool selfLemma = false;
        bool noun = false;
        bool mostlyNoun = false;
        bool verb = false;
        QStringList forms; // other dictionary forms than the lemma
        bool hasLemma() const { return selfLemma || !lemma.isEmpty(); }
    };
    // Lemma and noun test of a lower-cased word, remembered: text repeats its words.
    WordInfo infoOf(const QString& lower) const;

    // data.noun, mapped on first use, and the synsets a unit descends from.
    void mapNounData() const;
    bool isUnitSense(quint32 offset, const std::vector<quint32>& roots) const;

    std::unique_ptr<icu::BreakIterator> acquireBreaker() const;
    void releaseBreaker(std::unique_ptr<icu::BreakIterator> b) const;

    QString m_folder;
    mutable std::once_flag m_loadOnce;
    mutable WordIndex m_index[PosCount];
    mutable QHash<QString, QStringList> m_exceptions[PosCount];
    mutable QHash<QString, QString> m_listedPlurals; // "eggs" -> "egg"
    // The pairHash of each compound's two words ("check" and "in" for
    // check-in), sorted, and a bit for each, which most pairs of a text miss.
    mutable std::vector<quint64> m_compounds;
    mutable std::vector<quint64> m_compoundBits;
    mutable bool m_usageLoaded = false;
    mutable std::once_flag m_nounDataOnce;
    mutable QFile m_nounData;
    mutable QByteArrayView m_nounDataMap; // empty when data.noun is missing
    mutable std::vector<quint32> m_unitRoots;
    mutable std::vector<quint32> m_countedRoots; // and periods of time
    mutable bool m_loaded = false;
    mutable std::unique_ptr<icu::BreakIterator> m_prototype;
    mutable std::mutex m_poolLock;
    mutable std::vector<std::unique_ptr<icu::BreakIterator>> m_pool;
    static constexpr int kShards = 32;
    struct Shard {
        std::mutex lock;
        QHash<QString, WordInfo> words;
    };
    mutable Shard m_shards[kShards];
};

} // namespace kovi
