#include "WordNetAnalyzer.h"

#include <QByteArrayView>
#include <QFile>
#include <cstring>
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

// Closed-class words: never nouns, never part of a name.
bool isFunctionWord(const QString& lower)
{
    static const QSet<QString> words = [] {
        QSet<QString> s;
        for (const char* w : {"a", "an", "the", "and", "or", "but", "nor", "of", "in", "on", "at", "to", "for", "from",
                              "by", "with", "without", "about", "as", "into", "onto", "over", "under", "up", "down",
                              "out", "off", "is", "are", "was", "were", "be", "been", "being", "am", "do", "does",
                              "did", "have", "has", "had", "will", "would", "shall", "should", "can", "could", "may",
                              "might", "must", "i", "me", "my", "we", "us", "our", "you", "your", "he", "him", "his",
                              "she", "her", "it", "its", "they", "them", "their", "this", "that", "these", "those",
                              "there", "here", "what", "which", "who", "whom", "whose", "when", "where", "why", "how",
                              "not", "no", "yes", "so", "if", "then", "than", "too", "very", "just", "all", "any",
                              "some", "each", "every", "both", "either", "neither"})
            s.insert(QString::fromLatin1(w));
        return s;
    }();
    return words.contains(lower);
}

} // namespace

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
        m_loaded = !m_index[Noun].isEmpty();
    });
}

bool WordNetAnalyzer::loaded() const
{
    load();
    return m_loaded;
}

namespace {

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

void WordNetAnalyzer::loadIndex(Pos pos, const QString& path) const
{
    QSet<QString>& index = m_index[pos];
    forEachLine(path, [&](qsizetype lines) { index.reserve(lines); }, [&](QByteArrayView line) {
        if (line.isEmpty() || line.front() == ' ')
            return; // the licence header
        const qsizetype space = line.indexOf(' ');
        index.insert(QString::fromUtf8(space < 0 ? line.trimmed() : line.first(space)));
    });
}

void WordNetAnalyzer::loadExceptions(Pos pos, const QString& path) const
{
    QHash<QString, QString>& exceptions = m_exceptions[pos];
    forEachLine(path, [&](qsizetype lines) { exceptions.reserve(lines); }, [&](QByteArrayView line) {
        const QList<QByteArray> fields = line.trimmed().toByteArray().split(' ');
        if (fields.size() >= 2 && !exceptions.contains(QString::fromUtf8(fields[0])))
            exceptions.insert(QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1]).replace('_', ' '));
    });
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
    if (known(lower))
        return lower;
    for (const auto& exceptions : m_exceptions) {
        auto it = exceptions.constFind(lower);
        if (it != exceptions.constEnd())
            return *it;
    }
    const std::pair<Pos, const std::vector<Rule>*> rules[] = {{Noun, &kNounRules}, {Verb, &kVerbRules}, {Adj, &kAdjRules}};
    for (const auto& [pos, list] : rules) {
        for (const Rule& r : *list) {
            const QLatin1String suffix(r.suffix);
            if (!lower.endsWith(suffix) || lower.size() <= suffix.size())
                continue;
            const QString base = lower.left(lower.size() - suffix.size()) + QLatin1String(r.ending);
            if (m_index[pos].contains(base))
                return base;
        }
    }
    return {};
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
        out.push_back(std::move(w));
    }
    // The breaker keeps a pointer to the text; detach it before reuse.
    breaker->setText(icu::UnicodeString());
    releaseBreaker(std::move(breaker));
    return out;
}

// How many words from index `from` form one name (1 when none).
int WordNetAnalyzer::nameRunLength(const QString& text, const std::vector<RawWord>& raw, size_t from) const
{
    size_t last = from;
    while (last + 1 < raw.size() && raw[last + 1].capitalised && !isFunctionWord(raw[last + 1].text.toLower())
           && raw[last + 1].begin == raw[last].end + 1 && text.at(raw[last].end) == QLatin1Char(' '))
        ++last;
    if (!raw[from].capitalised || isFunctionWord(raw[from].text.toLower()))
        return 1;
    for (size_t end = last; end > from; --end) {
        QStringList parts;
        bool allUnknown = true;
        for (size_t i = from; i <= end; ++i) {
            const QString lower = raw[i].text.toLower();
            parts << lower;
            allUnknown = allUnknown && !infoOf(lower).hasLemma();
        }
        if (allUnknown || m_index[Noun].contains(parts.join(QLatin1Char('_'))))
            return int(end - from + 1);
    }
    return 1;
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
    WordInfo info{lemmaOf(lower), false, isNoun(lower)};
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

AnalyzedWord WordNetAnalyzer::analyzed(const RawWord& w) const
{
    AnalyzedWord out;
    out.text = w.text;
    const QString lower = w.text.toLower();
    const WordInfo info = infoOf(lower);
    out.lemma = info.selfLemma ? lower : info.lemma;
    if (info.noun)
        out.lexicalClass = AnalyzedWord::Class::Noun;
    else if (w.capitalised && m_loaded && out.lemma.isEmpty() && w.text.at(0).isLetter() && !isFunctionWord(lower))
        out.lexicalClass = AnalyzedWord::Class::Name;
    return out;
}

std::vector<AnalyzedWord> WordNetAnalyzer::words(const QString& text) const
{
    load();
    const std::vector<RawWord> raw = rawWords(text);
    std::vector<AnalyzedWord> out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size();) {
        const int run = m_loaded ? nameRunLength(text, raw, i) : 1;
        if (run == 1) {
            out.push_back(analyzed(raw[i]));
            ++i;
            continue;
        }
        AnalyzedWord name;
        name.text = text.mid(raw[i].begin, raw[i + run - 1].end - raw[i].begin);
        name.lexicalClass = AnalyzedWord::Class::Name;
        out.push_back(std::move(name));
        i += size_t(run);
    }
    return out;
}

} // namespace kovi
