#include "WordNetAnalyzer.h"

#include "SearchWords.h"

#include <QByteArrayView>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kovi {

namespace {

struct Rule {
    const char* suffix;
    const char* ending;
};

// WordNet's detachment rules (morphy), per part of speech.
const std::vector<Rule> kNounRules = {{"s", ""}, {"ses", "s"}, {"xes", "x"}, {"zes", "z"},
                                      {"ches", "ch"}, {"shes", "sh"}, {"men", "man"}, {"ies", "y"}};
const std::vector<Rule> kVerbRules = {{"s", ""}, {"ies", "y"}, {"es", "e"}, {"es", ""},
                                      {"ed", "e"}, {"ed", ""}, {"ing", "e"}, {"ing", ""}};
const std::vector<Rule> kAdjRules = {{"er", ""}, {"est", ""}, {"er", "e"}, {"est", "e"}};

} // namespace

namespace {

QSet<QString> wordSet(std::initializer_list<const char*> words)
{
    QSet<QString> s;
    s.reserve(qsizetype(words.size()));
    for (const char* w : words)
        s.insert(QString::fromUtf8(w));
    return s;
}

// The days a text is told relative to: English function words, searched all the same.
const QSet<QString>& dayWords()
{
    static const QSet<QString> words = wordSet({"today", "tonight", "tomorrow", "yesterday"});
    return words;
}

// English closed-class words (articles, pronouns, prepositions, conjunctions,
// auxiliaries, quantifiers and the like): never nouns, never part of a name,
// never a tag, whatever senses WordNet lists for them ("while", "mine", "will").
const QSet<QString>& englishFunctionWords()
{
    static const QSet<QString> words = dayWords() + wordSet(
        {"a", "an", "the", "and", "or", "but", "nor", "yet", "so", "of", "in", "on", "at", "to", "for", "from",
         "by", "with", "without", "within", "about", "above", "across", "after", "against", "along", "among",
         "around", "as", "before", "behind", "below", "beneath", "beside", "besides", "between", "beyond",
         "despite", "during", "except", "inside", "into", "like", "near", "onto", "outside", "over", "past",
         "per", "since", "through", "throughout", "till", "toward", "towards", "under", "underneath", "unlike",
         "until", "unto", "up", "upon", "via", "down", "out", "off", "is", "are", "was", "were", "be", "been",
         "being", "am", "do", "does", "did", "done", "doing", "have", "has", "had", "having", "will", "would",
         "shall", "should", "can", "could", "may", "might", "must", "ought", "i", "me", "my", "mine", "myself",
         "we", "us", "our", "ours", "ourselves", "you", "your", "yours", "yourself", "yourselves", "he", "him",
         "his", "himself", "she", "her", "hers", "herself", "it", "its", "itself", "they", "them", "their",
         "theirs", "themselves", "one", "ones", "oneself", "this", "that", "these", "those", "there", "here",
         "what", "which", "who", "whom", "whose", "whatever", "whichever", "whoever", "when", "whenever",
         "where", "wherever", "why", "how", "however", "whether", "while", "whilst", "although", "though",
         "because", "unless", "whereas", "once", "if", "then", "than", "else", "not", "no", "yes", "too",
         "very", "just", "also", "only", "even", "all", "any", "some", "each", "every", "both", "either",
         "neither", "none", "few", "many", "much", "more", "most", "less", "least", "several", "such", "own",
         "other", "another", "same", "lot", "lots", "something", "anything", "nothing", "everything", "someone",
         "anyone", "everyone", "somebody", "anybody", "nobody", "everybody", "two", "three", "four", "five",
         "six", "seven", "eight", "nine", "ten", "eleven", "twelve", "twenty", "thirty", "forty", "fifty",
         "hundred", "thousand", "million", "billion", "i'm", "it's", "don't", "doesn't", "didn't", "isn't",
         "aren't", "wasn't", "won't", "can't", "we're", "you're", "they're", "i've", "we've", "let's",
         // the time a text is told relative to (its days: dayWords)
         "now", "ago"});
    return words;
}

const QSet<QString>& germanFunctionWords()
{
    static const QSet<QString> words = wordSet(
        {"der", "die", "das", "den", "dem", "des", "ein", "eine", "einer", "eines", "einem", "einen", "kein",
         "keine", "keiner", "keines", "keinem", "keinen", "und", "oder", "aber", "doch", "denn", "sondern",
         "dass", "daß", "weil", "wenn", "als", "ob", "obwohl", "damit", "während", "bevor", "nachdem", "bis",
         "seit", "sowie", "wie", "wo", "was", "wer", "wen", "wem", "wessen", "warum", "wann", "welche",
         "welcher", "welches", "welchem", "welchen", "ich", "du", "er", "sie", "es", "wir", "ihr", "mich",
         "dich", "sich", "uns", "euch", "mir", "dir", "ihm", "ihn", "ihnen", "mein", "meine", "meiner",
         "meinem", "meinen", "meines", "dein", "deine", "deinem", "deinen", "sein", "seine", "seiner",
         "seinem", "seinen", "seines", "ihre", "ihrer", "ihrem", "ihren", "ihres", "unser", "unsere",
         "unserem", "unseren", "euer", "eure", "dieser", "diese", "dieses", "diesem", "diesen", "jener",
         "jene", "jenes", "man", "jeder", "jede", "jedes", "jedem", "jeden", "alle", "allen", "aller", "alles",
         "viel", "viele", "vielen", "wenig", "wenige", "einige", "manche", "mehr", "in", "im", "ins", "an", "am",
         "ans", "auf", "aus", "bei", "beim", "mit", "nach", "von", "vom", "vor", "zu", "zum", "zur", "über",
         "unter", "um", "durch", "für", "gegen", "ohne", "hinter", "neben", "zwischen", "trotz", "wegen",
         "innerhalb", "außerhalb", "ist", "sind", "war", "waren", "bin", "bist", "seid", "gewesen", "wird",
         "werden", "wurde", "wurden", "worden", "wirst", "werde", "hat", "haben", "hatte", "hatten", "habe",
         "hast", "habt", "gehabt", "kann", "können", "konnte", "muss", "müssen", "musste", "soll", "sollen",
         "sollte", "will", "wollen", "wollte", "darf", "dürfen", "mag", "möchte", "nicht", "nichts", "auch",
         "noch", "schon", "sehr", "nur", "so", "da", "dann", "hier", "dort", "jetzt", "heute", "immer", "nie",
         "ja", "nein", "zu", "etwas", "ganz", "gern", "gerne", "oft", "wieder", "eins", "zwei", "drei", "vier",
         "fünf", "sechs", "sieben", "acht", "neun", "zehn", "hundert", "tausend"});
    return words;
}

const QSet<QString>& frenchFunctionWords()
{
    static const QSet<QString> words = wordSet(
        {"le", "la", "les", "l'", "un", "une", "des", "du", "de", "d'", "au", "aux", "et", "ou", "mais", "donc",
         "car", "ni", "que", "qu'", "qui", "quoi", "dont", "où", "si", "comme", "quand", "lorsque", "parce",
         "je", "j'", "tu", "il", "elle", "on", "nous", "vous", "ils", "elles", "me", "m'", "te", "t'", "se", "s'",
         "lui", "leur", "leurs", "eux", "moi", "toi", "soi", "mon", "ma", "mes", "ton", "ta", "tes", "son", "sa",
         "ses", "notre", "nos", "votre", "vos", "ce", "cet", "cette", "ces", "cela", "ça", "ceci", "celui",
         "celle", "ceux", "celles", "à", "dans", "en", "sur", "sous", "avec", "sans", "pour", "par", "chez",
         "vers", "entre", "avant", "après", "depuis", "pendant", "contre", "est", "sont", "suis", "es",
         "sommes", "êtes", "était", "étaient", "été", "être", "sera", "seront", "ai", "as", "a", "avons",
         "avez", "ont", "avait", "avaient", "eu", "avoir", "aura", "faut", "fallait", "peut", "peux", "peuvent",
         "doit", "doivent", "veut", "veux", "ne", "pas", "plus", "moins", "très",
         "aussi", "bien", "tout", "tous", "toute", "toutes", "peu", "beaucoup", "y", "c'", "n'", "deux",
         "trois", "quatre", "cinq", "cent", "mille"});
    return words;
}

const QSet<QString>& spanishFunctionWords()
{
    static const QSet<QString> words = wordSet(
        {"el", "la", "los", "las", "lo", "un", "una", "unos", "unas", "y", "e", "o", "u", "pero", "sino", "que",
         "quien", "quienes", "cual", "cuales", "cuando", "donde", "como", "porque", "si", "aunque", "pues",
         "yo", "tú", "él", "ella", "ello", "nosotros", "nosotras", "vosotros", "ellos", "ellas", "usted",
         "ustedes", "me", "te", "se", "nos", "os", "le", "les", "mi", "mis", "tu", "tus", "su", "sus",
         "nuestro", "nuestra", "nuestros", "vuestro", "este", "esta", "estos", "estas", "ese", "esa", "esos",
         "esas", "aquel", "aquella", "esto", "eso", "a", "al", "de", "del", "en", "con", "sin", "por", "para",
         "sobre", "entre", "hasta", "desde", "hacia", "contra", "durante", "según", "es", "son", "soy", "eres",
         "somos", "era", "eran", "fue", "fueron", "ser", "sido", "está", "están", "estoy", "estaba", "estar",
         "ha", "han", "he", "has", "hemos", "había", "haber", "hay", "no", "sí", "muy", "más", "menos",
         "también", "ya", "todo", "toda", "todos", "todas", "mucho", "muchos", "poco", "dos", "tres",
         "cuatro", "cinco", "cien", "mil"});
    return words;
}

const QSet<QString>& italianFunctionWords()
{
    static const QSet<QString> words = wordSet(
        {"il", "lo", "la", "i", "gli", "le", "l'", "un", "uno", "una", "un'", "e", "ed", "o", "ma", "però",
         "che", "chi", "cui", "quale", "quando", "dove", "come", "perché", "se", "anche", "io", "tu", "lui",
         "lei", "noi", "voi", "loro", "mi", "ti", "si", "ci", "vi", "ne", "mio", "mia", "miei", "mie", "tuo",
         "tua", "suo", "sua", "suoi", "sue", "nostro", "nostra", "vostro", "questo", "questa", "questi",
         "queste", "quello", "quella", "quelli", "di", "del", "dello", "della", "dei", "degli", "delle", "a",
         "al", "allo", "alla", "ai", "agli", "alle", "da", "dal", "dalla", "dai", "in", "nel", "nello", "nella",
         "nei", "negli", "nelle", "su", "sul", "sulla", "con", "per", "tra", "fra", "senza", "è", "sono",
         "sei", "siamo", "siete", "era", "erano", "stato", "stata", "essere", "ho", "hai", "ha", "abbiamo",
         "avete", "hanno", "aveva", "avere", "non", "più", "meno", "molto", "poco", "tutto", "tutti", "tutta",
         "già", "ancora", "sempre", "mai", "due", "tre", "quattro", "cinque", "cento", "mille"});
    return words;
}

const QSet<QString>& functionWordsOf(WordNetAnalyzer::Language language)
{
    switch (language) {
    case WordNetAnalyzer::Language::German:
        return germanFunctionWords();
    case WordNetAnalyzer::Language::French:
        return frenchFunctionWords();
    case WordNetAnalyzer::Language::Spanish:
        return spanishFunctionWords();
    case WordNetAnalyzer::Language::Italian:
        return italianFunctionWords();
    case WordNetAnalyzer::Language::English:
        break;
    }
    return englishFunctionWords();
}

} // namespace

bool WordNetAnalyzer::isFunctionWordOfAnyLanguage(const QString& lower)
{
    for (Language language : {Language::English, Language::German, Language::French, Language::Spanish, Language::Italian})
        if (isFunctionWord(lower, language))
            return true;
    return false;
}

bool WordNetAnalyzer::isFunctionWord(const QString& lower, Language language)
{
    return functionWordsOf(language).contains(lower);
}

bool WordNetAnalyzer::isDayWord(const QString& lower)
{
    return dayWords().contains(lower);
}

WordNetAnalyzer::WordNetAnalyzer(const QString& folder) : m_folder(folder) {}

WordNetAnalyzer::~WordNetAnalyzer() = default;

void WordNetAnalyzer::load() const
{
    // Made on first use, like the dictionary: ICU's rules take a while to
    // load, and the analyzer is often made on the GUI thread.
    std::call_once(m_loadOnce, [this] {
        UErrorCode status = U_ZERO_ERROR;
        m_prototype.reset(icu::BreakIterator::createWordInstance(icu::Locale::getEnglish(), status));
        if (U_FAILURE(status))
            m_prototype.reset();
        const char* names[PosCount] = {"noun", "verb", "adj", "adv"};
        for (int p = 0; p < PosCount; ++p) {
            loadIndex(Pos(p), m_folder + QStringLiteral("/index.") + QLatin1String(names[p]));
            loadExceptions(Pos(p), m_folder + QLatin1Char('/') + QLatin1String(names[p]) + QStringLiteral(".exc"));
        }
        std::sort(m_compounds.begin(), m_compounds.end());
        m_compounds.erase(std::unique(m_compounds.begin(), m_compounds.end()), m_compounds.end());
        m_compounds.shrink_to_fit();
        findListedPlurals();
        loadUsage(m_folder + QStringLiteral("/cntlist.rev"));
        m_loaded = !m_index[Noun].isEmpty();
    });
}

// The index lists some plurals as words of their own ("eggs"). One whose
// every sense is a sense of its singular is only that word's plural, and
// its dictionary form is the singular; one with a sense of its own stays
// ("glasses", the spectacles).
void WordNetAnalyzer::findListedPlurals() const
{
    QString base; // one buffer for every candidate
    m_index[Noun].forEachWord([&](QStringView word, const quint32* synsets, quint32 count) {
        if (count == 0)
            return;
        for (const Rule& r : kNounRules) {
            const QLatin1String suffix(r.suffix);
            if (!word.endsWith(suffix) || word.size() <= suffix.size())
                continue;
            base.resize(0);
            base.append(word.first(word.size() - suffix.size()));
            base.append(QLatin1String(r.ending));
            const auto [ofBase, baseCount] = m_index[Noun].listedSynsets(base);
            if (baseCount == 0)
                continue;
            const auto shared = [&, ofBase = ofBase, baseCount = baseCount](quint32 offset) {
                return std::find(ofBase, ofBase + baseCount, offset) != ofBase + baseCount;
            };
            if (std::all_of(synsets, synsets + count, shared)) {
                m_listedPlurals.insert(word.toString(), base);
                break;
            }
        }
    });
}

bool WordNetAnalyzer::loaded() const
{
    load();
    return m_loaded;
}

namespace {

// The value of a field of decimal digits (0 for anything else).
quint32 digits(QByteArrayView field)
{
    quint32 value = 0;
    for (char c : field) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + quint32(c - '0');
    }
    return value;
}

// Calls fn with every line of a file (without its line break), read at once.
// The number of lines is given first, for reserving.
template <typename Reserve, typename Fn>
void forEachLine(const QString& path, Reserve&& reserve, Fn&& fn)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray all = f.readAll();
    reserve(all.count('\n') + 1);
    const char* p = all.constData();
    const char* const end = p + all.size();
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!eol)
            eol = end;
        fn(QByteArrayView(p, eol - p));
        p = eol + 1;
    }
}

} // namespace

bool WordNetAnalyzer::WordIndex::add(QStringView word, Senses senses)
{
    if (word.size() > std::numeric_limits<quint16>::max() || m_text.size() + word.size() > std::numeric_limits<quint32>::max())
        return false; // no dictionary form is that long
    m_entries.push_back({quint32(m_text.size()), quint16(word.size()), senses, quint32(m_synsets.size()), 0});
    m_text.append(word);
    return true;
}

void WordNetAnalyzer::WordIndex::finish()
{
    const auto before = [this](const Entry& a, const Entry& b) { return textOf(a).compare(textOf(b)) < 0; };
    // The index files come sorted: checking costs one comparison an entry, sorting some seventeen.
    if (!std::is_sorted(m_entries.begin(), m_entries.end(), before))
        std::stable_sort(m_entries.begin(), m_entries.end(), before);
    // Of the entries of one word, the last added stays.
    auto kept = m_entries.begin();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (kept != m_entries.begin() && textOf(*(kept - 1)) == textOf(*it))
            *(kept - 1) = *it;
        else
            *kept++ = *it;
    }
    m_entries.erase(kept, m_entries.end());
    m_entries.shrink_to_fit();
    m_synsets.shrink_to_fit();
    m_text.squeeze();
}

std::vector<quint32> WordNetAnalyzer::WordIndex::synsets(QStringView word) const
{
    std::vector<quint32> out = sensesInOrder(word);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<quint32> WordNetAnalyzer::WordIndex::sensesInOrder(QStringView word) const
{
    const Entry* e = find(word);
    if (!e)
        return {};
    return std::vector<quint32>(m_synsets.begin() + e->firstSynset, m_synsets.begin() + e->firstSynset + e->synsetCount);
}

std::pair<const quint32*, quint32> WordNetAnalyzer::WordIndex::listedSynsets(QStringView word) const
{
    const Entry* e = find(word);
    return e ? std::pair(m_synsets.data() + e->firstSynset, e->synsetCount) : std::pair<const quint32*, quint32>(nullptr, 0);
}

const WordNetAnalyzer::WordIndex::Entry* WordNetAnalyzer::WordIndex::find(QStringView word) const
{
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), word,
                                     [this](const Entry& e, QStringView w) { return textOf(e).compare(w) < 0; });
    return it != m_entries.end() && textOf(*it) == word ? &*it : nullptr;
}

void WordNetAnalyzer::WordIndex::addUsage(QStringView word, quint32 count)
{
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), word,
                                     [this](const Entry& e, QStringView w) { return textOf(e).compare(w) < 0; });
    if (it != m_entries.end() && textOf(*it) == word)
        it->senses.usage = quint16(std::min<quint32>(quint32(it->senses.usage) + std::min<quint32>(count, 0xffff), 0xffff));
}

WordNetAnalyzer::Senses WordNetAnalyzer::WordIndex::value(QStringView word) const
{
    const Entry* e = find(word);
    return e ? e->senses : Senses{};
}

// An index line: lemma pos synset_cnt p_cnt [ptr_symbol...] sense_cnt
// tagsense_cnt synset_offset...
void WordNetAnalyzer::loadIndex(Pos pos, const QString& path) const
{
    WordIndex& index = m_index[pos];
    std::vector<QByteArrayView> fields; // of the line at hand
    QString word; // of the line at hand, in one buffer for every line
    forEachLine(path, [](qsizetype) {}, [&](QByteArrayView line) {
        if (line.isEmpty() || line.front() == ' ')
            return; // the licence header
        fields.clear();
        for (qsizetype from = 0; from < line.size();) {
            qsizetype space = line.indexOf(' ', from);
            if (space < 0)
                space = line.size();
            if (space > from)
                fields.push_back(line.sliced(from, space - from));
            from = space + 1;
        }
        auto number = [&](size_t i) {
            return i < fields.size() ? quint16(std::min<quint32>(digits(fields[i]), 0xffff)) : quint16(0);
        };
        Senses senses;
        senses.senses = number(2);
        const size_t firstOffset = 4 + size_t(number(3)) + 2;
        senses.tagged = number(firstOffset - 1);
        const QByteArrayView field = fields.empty() ? QByteArrayView() : fields.front();
        word.resize(0);
        if (std::all_of(field.begin(), field.end(), [](char c) { return uchar(c) < 0x80; }))
            word.append(QLatin1String(field.data(), field.size()));
        else
            word = QString::fromUtf8(field);
        addCompound(word);
        if (index.add(word, senses))
            for (size_t i = firstOffset; i < fields.size(); ++i)
                index.addSynset(digits(fields[i]));
    });
    index.finish();
}

quint64 WordNetAnalyzer::pairHash(QStringView first, QStringView second)
{
    // FNV-1a: cheap over the few letters of two words.
    quint64 h = 14695981039346656037ull;
    const auto add = [&h](char16_t c) { h = (h ^ c) * 1099511628211ull; };
    for (QChar c : first)
        add(c.unicode());
    add(u'_');
    for (QChar c : second)
        add(c.unicode());
    return h;
}

void WordNetAnalyzer::addCompound(QStringView word) const
{
    qsizetype at = -1;
    for (qsizetype i = 0; i < word.size(); ++i)
        if (word.at(i) == QLatin1Char('_') || word.at(i) == QLatin1Char('-')) {
            if (at >= 0)
                return; // of three words or more
            at = i;
        }
    if (at <= 0 || at + 1 >= word.size())
        return;
    const quint64 h = pairHash(word.first(at), word.sliced(at + 1));
    if (m_compoundBits.empty())
        m_compoundBits.resize(kCompoundBits / 64);
    const quint32 bit = compoundBit(h);
    m_compoundBits[bit / 64] |= quint64(1) << (bit % 64);
    m_compounds.push_back(h);
}

bool WordNetAnalyzer::isCompound(const QString& first, const QString& second) const
{
    load();
    if (first.isEmpty() || second.isEmpty() || m_compoundBits.empty())
        return false;
    const quint64 h = pairHash(first, second);
    const quint32 bit = compoundBit(h);
    if (!((m_compoundBits[bit / 64] >> (bit % 64)) & 1) || !std::binary_search(m_compounds.begin(), m_compounds.end(), h))
        return false;
    // The hash only tells where to look: the entry itself decides.
    return known(first + QLatin1Char('_') + second) || known(first + QLatin1Char('-') + second);
}

void WordNetAnalyzer::loadExceptions(Pos pos, const QString& path) const
{
    QHash<QString, QStringList>& exceptions = m_exceptions[pos];
    forEachLine(path, [&](qsizetype lines) { exceptions.reserve(lines); }, [&](QByteArrayView line) {
        const QList<QByteArray> fields = line.trimmed().toByteArray().split(' ');
        if (fields.size() < 2 || exceptions.contains(QString::fromUtf8(fields[0])))
            return;
        QStringList forms;
        for (qsizetype i = 1; i < fields.size(); ++i)
            if (!fields[i].isEmpty())
                forms << QString::fromUtf8(fields[i]).replace('_', ' ');
        if (!forms.isEmpty())
            exceptions.insert(QString::fromUtf8(fields[0]), forms);
    });
}

// A line of cntlist.rev: sense_key sense_number tag_cnt, the sense key
// lemma%ss_type:... with ss_type 1 for nouns.
void WordNetAnalyzer::loadUsage(const QString& path) const
{
    forEachLine(path, [](qsizetype) {}, [&](QByteArrayView line) {
        const qsizetype percent = line.indexOf('%');
        if (percent <= 0 || line.size() < percent + 2 || line.at(percent + 1) != '1')
            return;
        const qsizetype lastSpace = line.lastIndexOf(' ');
        if (lastSpace <= percent)
            return;
        m_index[Noun].addUsage(QString::fromUtf8(line.first(percent)).toLower(),
                               digits(line.sliced(lastSpace + 1).trimmed()));
        m_usageLoaded = true;
    });
}

int WordNetAnalyzer::nounUsage(const QString& noun) const
{
    load();
    if (!m_loaded || !m_usageLoaded)
        return -1;
    return m_index[Noun].value(QString(noun).replace(QLatin1Char(' '), QLatin1Char('_'))).usage;
}

bool WordNetAnalyzer::knowsNounPhrase(const QString& phrase) const
{
    load();
    return phrase.contains(QLatin1Char(' ')) && m_index[Noun].contains(QString(phrase).replace(QLatin1Char(' '), QLatin1Char('_')));
}

bool WordNetAnalyzer::knowsIdiom(const QString& phrase) const
{
    load();
    if (!phrase.contains(QLatin1Char(' ')))
        return false;
    const QString key = QString(phrase).replace(QLatin1Char(' '), QLatin1Char('_'));
    return m_index[Adv].contains(key) || m_index[Adj].contains(key);
}

// The synsets every unit descends from, found by name so that no offset of
// one WordNet release is built in: units of measurement (length, mass,
// volume, money, data), units of time, and what a container holds ("cup",
// "tablespoon"); counted, any period of time is one too ("three weeks").
void WordNetAnalyzer::mapNounData() const
{
    std::call_once(m_nounDataOnce, [this] {
        load();
        m_nounData.setFileName(m_folder + QStringLiteral("/data.noun"));
        if (!m_nounData.open(QIODevice::ReadOnly) || m_nounData.size() <= 0)
            return;
        if (const uchar* map = m_nounData.map(0, m_nounData.size()))
            m_nounDataMap = QByteArrayView(map, m_nounData.size());
        for (const char* root : {"unit_of_measurement", "time_unit", "containerful"})
            for (quint32 offset : m_index[Noun].sensesInOrder(QString::fromLatin1(root)))
                m_unitRoots.push_back(offset);
        m_countedRoots = m_unitRoots;
        for (quint32 offset : m_index[Noun].sensesInOrder(QStringLiteral("time_period")))
            m_countedRoots.push_back(offset);
    });
}

namespace {

// The hypernyms of the synset whose data.noun line begins at offset, or
// nothing when no such line is there: the line's own offset must be its
// first field. A line is "offset lex_filenum ss_type w_cnt word lex_id...
// p_cnt pointer..." with w_cnt in hex and each pointer "symbol offset pos
// source/target".
std::vector<quint32> hypernymsAt(QByteArrayView data, quint32 offset)
{
    std::vector<quint32> out;
    if (offset >= quint32(data.size()))
        return out;
    // No synset's pointers come after its first few kilobytes.
    const QByteArrayView rest = data.sliced(offset, std::min<qsizetype>(data.size() - offset, 64 * 1024));
    // The fields end at the gloss, and never past the line's end.
    qsizetype length = rest.indexOf('\n');
    if (length < 0)
        length = rest.size();
    if (const qsizetype gloss = rest.first(length).indexOf('|'); gloss >= 0)
        length = gloss;
    const QByteArrayView line = rest.first(length);
    std::vector<QByteArrayView> f;
    for (qsizetype from = 0; from < line.size();) {
        qsizetype space = line.indexOf(' ', from);
        if (space < 0)
            space = line.size();
        if (space > from)
            f.push_back(line.sliced(from, space - from));
        from = space + 1;
    }
    if (f.size() < 4 || digits(f[0]) != offset || f[0].size() != 8)
        return out;
    bool ok = false;
    const size_t words = size_t(f[3].toUInt(&ok, 16));
    if (!ok)
        return out;
    const size_t pointerCount = 4 + 2 * words;
    if (pointerCount >= f.size())
        return out;
    const size_t pointers = digits(f[pointerCount]);
    for (size_t p = 0, at = pointerCount + 1; p < pointers && at + 2 < f.size(); ++p, at += 4)
        if ((f[at] == QByteArrayView("@") || f[at] == QByteArrayView("@i")) && f[at + 2] == QByteArrayView("n"))
            out.push_back(digits(f[at + 1]));
    return out;
}

} // namespace

bool WordNetAnalyzer::isUnitSense(quint32 offset, const std::vector<quint32>& roots) const
{
    // Up the hypernyms, a bounded walk: the hierarchy is some twenty deep.
    std::vector<quint32> todo{offset};
    std::vector<quint32> seen;
    while (!todo.empty() && seen.size() < 64) {
        const quint32 at = todo.back();
        todo.pop_back();
        if (std::find(roots.begin(), roots.end(), at) != roots.end())
            return true;
        if (std::find(seen.begin(), seen.end(), at) != seen.end())
            continue;
        seen.push_back(at);
        for (quint32 up : hypernymsAt(m_nounDataMap, at))
            todo.push_back(up);
    }
    return false;
}

bool WordNetAnalyzer::namesUnit(const QString& noun, bool counted) const
{
    mapNounData();
    if (m_nounDataMap.isEmpty() || m_unitRoots.empty())
        return false;
    const std::vector<quint32> senses = m_index[Noun].sensesInOrder(QString(noun).replace(QLatin1Char(' '), QLatin1Char('_')));
    if (senses.empty())
        return false;
    if (!counted)
        return isUnitSense(senses.front(), m_unitRoots);
    return std::any_of(senses.begin(), senses.end(), [this](quint32 s) { return isUnitSense(s, m_countedRoots); });
}

bool WordNetAnalyzer::known(const QString& lower) const
{
    for (const auto& index : m_index)
        if (index.contains(lower))
            return true;
    return false;
}

QString WordNetAnalyzer::lemmaOf(const QString& lower) const
{
    load();
    if (lower.isEmpty() || !m_loaded)
        return {};
    if (const auto plural = m_listedPlurals.constFind(lower); plural != m_listedPlurals.constEnd())
        return *plural;
    if (known(lower))
        return lower;
    for (const auto& exceptions : m_exceptions) {
        auto it = exceptions.constFind(lower);
        if (it != exceptions.constEnd())
            return it->front();
    }
    const QStringList bases = ruleBases(lower);
    return bases.isEmpty() ? QString() : bases.front();
}

QStringList WordNetAnalyzer::ruleBases(const QString& lower) const
{
    QStringList out;
    const std::pair<Pos, const std::vector<Rule>*> rules[] = {{Noun, &kNounRules}, {Verb, &kVerbRules}, {Adj, &kAdjRules}};
    for (const auto& [pos, list] : rules)
        for (const Rule& r : *list) {
            const QLatin1String suffix(r.suffix);
            if (!lower.endsWith(suffix) || lower.size() <= suffix.size())
                continue;
            const QString base = lower.left(lower.size() - suffix.size()) + QLatin1String(r.ending);
            if (m_index[pos].contains(base))
                out << base;
        }
    return out;
}

namespace {

// A comparative or superlative spelled from its base ("bigger", "happier",
// "deeper"), not another word standing for it ("better" and "best" of good
// and well, "worse" of bad): the base but its last two letters begins it.
bool comparedFrom(const QString& compared, const QString& base)
{
    return compared.startsWith(QStringView(base).first(std::max<qsizetype>(1, base.size() - 2)));
}

} // namespace

QStringList WordNetAnalyzer::baseFormsOf(const QString& lower) const
{
    load();
    QStringList out;
    const QString lemma = lemmaOf(lower);
    if (lemma.isEmpty())
        return out;
    out << lemma;
    const auto add = [&](const QString& form) {
        if (!form.isEmpty() && !out.contains(form))
            out << form;
    };
    if (const auto plural = m_listedPlurals.constFind(lower); plural != m_listedPlurals.constEnd())
        add(*plural);
    for (int p = 0; p < PosCount; ++p) {
        if (m_index[p].contains(lower))
            add(lower);
        if (const auto it = m_exceptions[p].constFind(lower); it != m_exceptions[p].constEnd())
            for (const QString& form : *it)
                if ((p != Adj && p != Adv) || comparedFrom(lower, form))
                    add(form);
    }
    for (const QString& base : ruleBases(lower))
        add(base);
    return out;
}

bool WordNetAnalyzer::isDictionaryWord(const QString& lower) const
{
    load();
    return m_loaded && !lemmaOf(lower).isEmpty();
}

bool WordNetAnalyzer::shareASense(const QString& a, const QString& b) const
{
    load();
    for (const auto& index : m_index) {
        const std::vector<quint32> x = index.synsets(a);
        if (x.empty())
            continue;
        const std::vector<quint32> y = index.synsets(b);
        for (size_t i = 0, j = 0; i < x.size() && j < y.size();) {
            if (x[i] == y[j])
                return true;
            if (x[i] < y[j])
                ++i;
            else
                ++j;
        }
    }
    return false;
}

bool WordNetAnalyzer::isNoun(const QString& lower) const
{
    load();
    if (isFunctionWord(lower))
        return false;
    if (m_index[Noun].contains(lower) || m_exceptions[Noun].contains(lower))
        return true;
    for (const Rule& r : kNounRules) {
        const QLatin1String suffix(r.suffix);
        if (lower.endsWith(suffix) && lower.size() > suffix.size()
            && m_index[Noun].contains(lower.left(lower.size() - suffix.size()) + QLatin1String(r.ending)))
            return true;
    }
    return false;
}

QString WordNetAnalyzer::nounLemma(const QString& lower) const
{
    if (const auto plural = m_listedPlurals.constFind(lower); plural != m_listedPlurals.constEnd())
        return *plural;
    if (m_index[Noun].contains(lower))
        return lower;
    if (const auto it = m_exceptions[Noun].constFind(lower); it != m_exceptions[Noun].constEnd())
        return it->front();
    for (const Rule& r : kNounRules) {
        const QLatin1String suffix(r.suffix);
        if (!lower.endsWith(suffix) || lower.size() <= suffix.size())
            continue;
        const QString base = lower.left(lower.size() - suffix.size()) + QLatin1String(r.ending);
        if (m_index[Noun].contains(base))
            return base;
    }
    return {};
}

QStringList WordNetAnalyzer::readings(Pos pos, const QString& lower) const
{
    QStringList out;
    const WordIndex& index = m_index[pos];
    if (index.contains(lower))
        out << lower;
    if (const auto it = m_exceptions[pos].constFind(lower); it != m_exceptions[pos].constEnd())
        for (const QString& form : *it)
            if (index.contains(form) && !out.contains(form))
                out << form;
    const std::vector<Rule>* rules = pos == Verb ? &kVerbRules : pos == Adj ? &kAdjRules : nullptr;
    if (rules)
        for (const Rule& r : *rules) {
            const QLatin1String suffix(r.suffix);
            if (!lower.endsWith(suffix) || lower.size() <= suffix.size())
                continue;
            const QString base = lower.left(lower.size() - suffix.size()) + QLatin1String(r.ending);
            if (index.contains(base) && !out.contains(base))
                out << base;
        }
    return out;
}

// The noun reading of a word against its other readings. Where both are
// one dictionary form ("run", "runs"), the more used one wins, by the
// senses WordNet's sense-tagged texts use, then by the number of senses, a
// tie going to the other. Where the other is another form ("listening" of
// "listen"), the noun entry stands when those texts use it at all: the
// verb's count covers all its inflections, "building" is a noun. A plural
// listed with senses of its own ("works") is weighed against the verb of
// its singular as one word is: "it still works" is the verb.
bool WordNetAnalyzer::isMostlyNoun(const QString& lower) const
{
    load();
    if (isFunctionWord(lower))
        return false;
    const QString noun = nounLemma(lower);
    if (noun.isEmpty() || isFunctionWord(noun))
        return false;
    const Senses n = m_index[Noun].value(noun);
    const auto pluralOf = [&](const QString& singular) {
        return noun == lower && m_index[Noun].contains(singular)
            && std::any_of(kNounRules.begin(), kNounRules.end(), [&](const Rule& r) {
                   const QLatin1String ending(r.ending);
                   return singular.endsWith(ending)
                       && lower == singular.left(singular.size() - ending.size()) + QLatin1String(r.suffix);
               });
    };
    for (int p = Verb; p < PosCount; ++p)
        for (const QString& other : readings(Pos(p), lower)) {
            const Senses o = m_index[p].value(other);
            const bool sameWord = other == noun || (p == Verb && pluralOf(other));
            const bool wins = sameWord ? o.tagged > n.tagged || (o.tagged == n.tagged && o.senses >= n.senses)
                                       : n.tagged == 0 && o.tagged > 0;
            if (wins)
                return false;
        }
    return true;
}

std::unique_ptr<icu::BreakIterator> WordNetAnalyzer::acquireBreaker() const
{
    {
        std::lock_guard lock(m_poolLock);
        if (!m_pool.empty()) {
            auto b = std::move(m_pool.back());
            m_pool.pop_back();
            return b;
        }
        if (m_prototype)
            return std::unique_ptr<icu::BreakIterator>(m_prototype->clone());
    }
    return nullptr;
}

void WordNetAnalyzer::releaseBreaker(std::unique_ptr<icu::BreakIterator> b) const
{
    std::lock_guard lock(m_poolLock);
    m_pool.push_back(std::move(b));
}

std::vector<WordNetAnalyzer::RawWord> WordNetAnalyzer::rawWords(const QString& text) const
{
    std::vector<RawWord> out;
    out.reserve(size_t(text.size() / 6));
    auto breaker = acquireBreaker();
    if (!breaker)
        return out;
    const icu::UnicodeString us(false, reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    breaker->setText(us);
    int32_t start = breaker->first();
    for (int32_t end = breaker->next(); end != icu::BreakIterator::DONE; start = end, end = breaker->next()) {
        if (breaker->getRuleStatus() == UBRK_WORD_NONE)
            continue;
        RawWord w;
        w.begin = start;
        w.end = end;
        w.text = text.mid(start, end - start);
        w.capitalised = w.text.at(0).isUpper();
        w.lower = w.text.toLower();
        w.allCaps = w.text.size() >= 2 && w.lower != w.text && w.text.toUpper() == w.text;
        // What lies between the last word and this one.
        const qsizetype gapFrom = out.empty() ? 0 : out.back().end;
        w.sentenceStart = out.empty();
        for (qsizetype i = start - 1; i >= gapFrom && !w.sentenceStart; --i) {
            const QChar c = text.at(i);
            w.sentenceStart = c == QLatin1Char('\n') || c == QLatin1Char('.') || c == QLatin1Char('!')
                || c == QLatin1Char('?');
        }
        out.push_back(std::move(w));
    }
    // The breaker keeps a pointer to the text; detach it before reuse.
    breaker->setText(icu::UnicodeString());
    releaseBreaker(std::move(breaker));
    return out;
}

WordNetAnalyzer::Language WordNetAnalyzer::languageOf(const std::vector<RawWord>& raw)
{
    constexpr Language languages[] = {Language::English, Language::German, Language::French, Language::Spanish,
                                      Language::Italian};
    int hits[std::size(languages)] = {};
    for (const RawWord& w : raw) {
        const QString& lower = w.lower;
        // An elided article is kept with its word by the word breaks ("l'eau").
        const qsizetype apostrophe = lower.indexOf(QLatin1Char('\''));
        const QString elided = apostrophe > 0 ? lower.left(apostrophe + 1) : QString();
        for (size_t l = 0; l < std::size(languages); ++l)
            if (isFunctionWord(lower, languages[l]) || (!elided.isEmpty() && isFunctionWord(elided, languages[l])))
                ++hits[l];
        for (const QChar c : lower)
            if (c == QChar(0xe4) || c == QChar(0xf6) || c == QChar(0xfc) || c == QChar(0xdf)) {
                ++hits[1];
                break;
            }
    }
    size_t best = 0;
    for (size_t l = 1; l < std::size(languages); ++l)
        if (hits[l] > hits[best])
            best = l;
    return languages[best];
}

WordNetAnalyzer::Language WordNetAnalyzer::languageOf(const QString& text) const
{
    load();
    return languageOf(rawWords(text));
}

namespace {

// The small words inside a name ("Old Man of Storr", "Vila Nova de Gaia"),
// only between two of its capitalised words.
bool isNameConnector(const QString& lower)
{
    static const QSet<QString> words = wordSet({"of", "de", "del", "della", "di", "da", "dos", "das", "du", "van",
                                                "von", "der", "upon"});
    return words.contains(lower);
}

} // namespace

// A run of capitalised words (not all capitals: a log's INFO, an acronym),
// one space apart, with a connecting word between two of them. Only in
// English text. The run is one name when WordNet knows the phrase, or when a
// word of it is no dictionary word ("Eilean Donan", "Old Man of Storr"),
// unless the run begins a line or a sentence, whose first word is
// capitalised anyway: then it is no name, and none of its words is a word of
// its own either. A name is whole or nothing; only a run of dictionary words
// may hold a shorter phrase WordNet knows ("New York Times").
WordNetAnalyzer::NameRun WordNetAnalyzer::nameRun(const QString& text, const std::vector<RawWord>& raw,
                                                  size_t from) const
{
    const auto nameWord = [&](const RawWord& w) {
        return w.capitalised && !w.allCaps && !isFunctionWord(w.lower);
    };
    const auto adjacent = [&](size_t a) {
        return a + 1 < raw.size() && raw[a + 1].begin == raw[a].end + 1 && text.at(raw[a].end) == QLatin1Char(' ');
    };
    if (!nameWord(raw[from]))
        return {};
    size_t last = from;
    for (;;) {
        if (adjacent(last) && nameWord(raw[last + 1]))
            ++last;
        else if (adjacent(last) && isNameConnector(raw[last + 1].text) && adjacent(last + 1) && nameWord(raw[last + 2]))
            last += 2;
        else
            break;
    }
    if (last == from)
        return {};
    const auto phrase = [&](size_t end) {
        QStringList parts;
        for (size_t i = from; i <= end; ++i)
            parts << raw[i].lower;
        return parts.join(QLatin1Char('_'));
    };
    const size_t span = last - from + 1;
    if (m_index[Noun].contains(phrase(last)))
        return {span, span};
    bool unknownWord = false;
    for (size_t i = from; i <= last; ++i)
        unknownWord = unknownWord || (!isNameConnector(raw[i].lower) && !infoOf(raw[i].lower).hasLemma());
    if (unknownWord)
        return raw[from].sentenceStart ? NameRun{1, span} : NameRun{span, span};
    for (size_t end = last - 1; end > from; --end)
        if (m_index[Noun].contains(phrase(end)))
            return {end - from + 1, end - from + 1};
    return {};
}

WordNetAnalyzer::WordInfo WordNetAnalyzer::infoOf(const QString& lower) const
{
    Shard& shard = m_shards[qHash(lower) % kShards];
    {
        std::lock_guard lock(shard.lock);
        auto it = shard.words.constFind(lower);
        if (it != shard.words.constEnd())
            return *it;
    }
    WordInfo info;
    info.lemma = lemmaOf(lower);
    info.noun = isNoun(lower);
    info.mostlyNoun = info.noun && isMostlyNoun(lower);
    info.verb = !readings(Verb, lower).isEmpty();
    if (!info.lemma.isEmpty() && !isFunctionWord(lower)) {
        info.forms = baseFormsOf(lower);
        info.forms.removeAll(info.lemma);
    }
    // Most words are their own lemma: the caller then uses its own string,
    // so that threads do not share (and count references to) a cached one.
    if (info.lemma == lower) {
        info.lemma.clear();
        info.selfLemma = true;
    }
    std::lock_guard lock(shard.lock);
    // Bounded: past this many distinct words, new ones are not remembered.
    if (shard.words.size() < 20000)
        shard.words.insert(lower, info);
    return info;
}

AnalyzedWord WordNetAnalyzer::analyzed(const RawWord& w, Language language) const
{
    AnalyzedWord out;
    out.text = w.text;
    const QString& lower = w.lower;
    out.functionWord = isFunctionWord(lower, language);
    if (language != Language::English) {
        // No dictionary of these languages here: a word is its own form. A
        // German noun is capitalised wherever it stands inside a sentence.
        out.lemma = lower;
        if (language == Language::German && w.capitalised && !w.allCaps && !w.sentenceStart && !out.functionWord
            && w.text.at(0).isLetter()) {
            out.lexicalClass = AnalyzedWord::Class::Noun;
            out.mostlyNoun = true;
        }
        return out;
    }
    WordInfo info = infoOf(lower);
    if (!info.hasLemma()) {
        // The dictionary writes most borrowed words without their accents
        // ("cafe"); a word that is its own form keeps them ("café" stays a
        // tag as written; search folds it anyway).
        const QString folded = foldedForSearch(lower);
        if (folded != lower) {
            WordInfo plain = infoOf(folded);
            if (plain.hasLemma())
                info = std::move(plain);
        }
    }
    out.lemma = info.selfLemma ? lower : info.lemma;
    out.verbToo = info.verb;
    out.forms = info.forms;
    if (info.noun) {
        out.lexicalClass = AnalyzedWord::Class::Noun;
        out.mostlyNoun = info.mostlyNoun;
    }
    else if (w.capitalised && m_loaded && out.lemma.isEmpty() && w.text.at(0).isLetter() && !out.functionWord)
        out.lexicalClass = AnalyzedWord::Class::Name;
    return out;
}

std::vector<AnalyzedWord> WordNetAnalyzer::words(const QString& text) const
{
    load();
    const std::vector<RawWord> raw = rawWords(text);
    const Language language = languageOf(raw);
    std::vector<AnalyzedWord> out;
    out.reserve(raw.size());
    size_t nameEnd = 0; // words before it belong to a name that was not joined
    for (size_t i = 0; i < raw.size();) {
        const bool mayBeName = m_loaded && language == Language::English && i >= nameEnd;
        const NameRun run = mayBeName ? nameRun(text, raw, i) : NameRun{};
        if (run.joined == 1 && run.span > 1)
            nameEnd = i + run.span;
        if (run.joined == 1) {
            out.push_back(analyzed(raw[i], language));
            out.back().partOfName = i < nameEnd;
            ++i;
            continue;
        }
        AnalyzedWord name;
        name.text = text.mid(raw[i].begin, raw[i + run.joined - 1].end - raw[i].begin);
        name.lexicalClass = AnalyzedWord::Class::Name;
        out.push_back(std::move(name));
        i += run.joined;
    }
    return out;
}

} // namespace kovi
