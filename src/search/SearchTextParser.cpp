/*
 * Splits typed text into lower-cased words and turns those it recognises into suggestions, each
 * with its place in the text. Four passes go over the same words: date pairs, single dates, kinds,
 * sites. They share a set of used word indices, and a word taken by one pass is skipped by the
 * later ones, so the order of the passes settles what an ambiguous word means. The lookups of a
 * site or a date for one word or phrase can also be called on their own.
 */
#include "SearchTextParser.h"

#include "SearchToken.h"
#include "platform/DateWords.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace kovi::search {

namespace {

using Unit = Calendar::Unit;

// A fixed phrase and the calendar unit it means, offset units away from now. Phrases are lower
// case and one or two words long, because the passes compare lower-cased text and join at most two
// words. The label becomes part of the token's id ("date-Last week"), so rewording one changes
// that identity.
struct RelativePhrase {
    const char* phrase;
    Unit unit;
    int offset;
    const char* label;
};

const RelativePhrase kRelativePhrases[] = {
    {"today", Unit::Day, 0, "Today"},          {"yesterday", Unit::Day, -1, "Yesterday"},
    {"this week", Unit::Week, 0, "This week"}, {"last week", Unit::Week, -1, "Last week"},
    {"this month", Unit::Month, 0, "This month"}, {"last month", Unit::Month, -1, "Last month"},
    {"this year", Unit::Year, 0, "This year"}, {"last year", Unit::Year, -1, "Last year"},
};

QString capitalised(const QString& word)
{
    return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1);
}

// The calendar unit around the first day of a month: Month with 2024 and 3 gives March 2024, Year
// with 2024 and 1 gives the year 2024. Nothing when the calendar cannot make the date.
std::optional<DateInterval> wholeUnit(const Calendar& calendar, Unit unit, int year, int month)
{
    const auto day = calendar.date(year, month, 1);
    if (!day)
        return std::nullopt;
    const auto interval = calendar.interval(unit, *day);
    if (!interval)
        return std::nullopt;
    return DateInterval{interval->start, interval->end};
}

// The site a word names whole: a known host ("old.reddit.com",
// "www.medium.com"), a site a known host belongs to ("reddit.com" while only
// old.reddit.com is known), or a host's name without its domain ("reddit").
// word: lower-cased.
std::optional<QString> hostWhole(const QString& word, const QStringList& hosts)
{
    const QString bare = word.startsWith(QLatin1String("www.")) ? word.mid(4) : word;
    if (bare.isEmpty())
        return std::nullopt;
    for (const QString& host : hosts)
        if (host.toLower() == bare)
            return host;
    // The dot is required so that a bare ending such as "com", to which old.reddit.com would
    // belong as well, names no site. What is returned is the wider site as typed, not the host
    // that proved it known.
    for (const QString& host : hosts)
        if (hostBelongsToSite(host.toLower(), bare) && bare.contains(QLatin1Char('.')))
            return bare;
    if (bare.contains(QLatin1Char('.')))
        return std::nullopt;
    for (const QString& host : hosts) {
        const QString lower = host.toLower();
        std::optional<QString> site;
        forNamingLabels(lower, [&](QStringView label, qsizetype start) {
            if (label != bare)
                return false;
            site = lower.mid(start); // "old.reddit.com" at "reddit": reddit.com
            return true;
        });
        if (site)
            return site;
    }
    return std::nullopt;
}

// The site whose name a word begins ("redd": reddit.com).
std::optional<QString> hostForWord(const QString& word, const QStringList& hosts)
{
    // The hosts come most used first, so the first hit belongs to the most used one. Labels hold
    // no dots, so a word with a dot in it ("reddit.c") begins none of them.
    for (const QString& host : hosts) {
        const QString lower = host.toLower();
        std::optional<QString> site;
        forNamingLabels(lower, [&](QStringView label, qsizetype start) {
            if (!label.startsWith(word))
                return false;
            site = lower.mid(start); // "old.reddit.com" at "reddit": reddit.com
            return true;
        });
        if (site)
            return site;
    }
    return std::nullopt;
}

int sortKey(const SearchToken& t)
{
    switch (t.kindOfToken()) {
    case SearchToken::Case::DateRange:
        return 0;
    case SearchToken::Case::Kind:
        return 1;
    case SearchToken::Case::Source:
        return 2;
    default:
        return 3;
    }
}

// A word and its place in the text as typed: start is its first character, end the position just
// past its last.
struct Word {
    QString text; // lower-cased
    int start = 0;
    int end = 0;
};

// Keeps references to the caller's words, hosts, time and calendar, so it must not outlive them.
// One object serves one run(): the used indices and the results are not cleared between runs.
class Parser {
public:
    Parser(const std::vector<Word>& spans, const QStringList& words, const QStringList& hosts, const QDateTime& now,
           const Calendar& calendar)
        : m_spans(spans), m_words(words), m_hosts(hosts), m_now(now), m_calendar(calendar)
    {
    }

    QList<ParsedSuggestion> run()
    {
        pairPass();
        singleDatePass();
        kindPass();
        sourcePass();
        // Being stable, the sort keeps the order of finding within a kind of token. For dates that
        // means pairs before single words: "2023 last week" lists "Last week" ahead of "2023".
        std::stable_sort(m_out.begin(), m_out.end(),
                         [](const ParsedSuggestion& a, const ParsedSuggestion& b) { return sortKey(a.token) < sortKey(b.token); });
        return m_out;
    }

private:
    // indices: the first and the last word of the phrase (the same for one word).
    void add(const SearchToken& token, const QString& phrase, qsizetype first, qsizetype last)
    {
        // In "videos from this week" the phrase covers words 1 to 3, which gives start 7 and
        // length 21 - 7 = 14, the spaces included.
        const int start = m_spans[size_t(first)].start;
        m_out.append({token, phrase, start, m_spans[size_t(last)].end - start});
        for (qsizetype i = first; i <= last; ++i)
            m_used.insert(i);
    }

    // A date phrase takes a free "from" just before it along.
    // word: set when the phrase is one word that text holds as well.
    void addDate(const QString& label, const DateInterval& interval, const QString& phrase, qsizetype first, qsizetype last,
                 const QString& word = {})
    {
        // With its "from" the phrase can only be meant as a date, so the token gets no word: "from
        // 2024" filters by the year alone, while a lone "2024" also lets clips holding that word
        // pass.
        if (first > 0 && !m_used.contains(first - 1) && m_words[first - 1] == QLatin1String("from"))
            add(SearchToken::dateRange(label, interval), QStringLiteral("from ") + phrase, first - 1, last);
        else
            add(SearchToken::dateRange(label, interval, word), phrase, first, last);
    }

    // Runs first so that "march 2024" becomes one month and not a March and a year apart. Testing
    // only the first word of a pair is enough: pairs are taken from left to right, so nothing
    // beyond word i is used yet.
    void pairPass()
    {
        for (qsizetype i = 0; i + 1 < m_words.size(); ++i) {
            if (m_used.contains(i))
                continue;
            const QString phrase = m_words[i] + QLatin1Char(' ') + m_words[i + 1];
            if (auto rel = relativeDateSuggestion(phrase, m_now, m_calendar)) {
                addDate(rel->first, rel->second, phrase, i, i + 1);
                continue;
            }
            const int month = monthNumber(m_words[i]);
            const auto year = month ? parseYear(m_words[i + 1], m_now, m_calendar) : std::nullopt;
            if (!year)
                continue;
            // When the calendar gives no interval the two words stay free, and the later passes
            // try them one by one.
            if (auto interval = wholeUnit(m_calendar, Unit::Month, *year, month))
                addDate(capitalised(m_words[i]) + QLatin1Char(' ') + QString::number(*year), *interval, phrase, i, i + 1);
        }
    }

    void singleDatePass()
    {
        for (qsizetype j = 0; j < m_words.size(); ++j) {
            if (m_used.contains(j))
                continue;
            const QString& word = m_words[j];
            // Searched as a word too ("Tax return 2024", "Protest march", "the gig is today").
            if (auto rel = relativeDateSuggestion(word, m_now, m_calendar)) {
                addDate(rel->first, rel->second, word, j, j, word);
            } else if (auto interval = bareDateWord(word, m_now, m_calendar)) {
                addDate(monthNumber(word) ? capitalised(word) : word, *interval, word, j, j, word);
            }
        }
    }

    // Comes before the sites, so a word that names a kind is not offered as the beginning of a
    // site's name as well.
    void kindPass()
    {
        for (qsizetype j = 0; j < m_words.size(); ++j)
            if (!m_used.contains(j))
                if (auto kind = store::kindOfWord(m_words[j]))
                    add(SearchToken::kind(*kind), m_words[j], j, j);
    }

    void sourcePass()
    {
        if (m_hosts.isEmpty())
            return;
        for (qsizetype j = 0; j < m_words.size(); ++j) {
            if (m_used.contains(j))
                continue;
            const QString& word = m_words[j];
            // "from" is settled here whether or not a site follows, so it is never itself taken
            // for the beginning of a host's name. With no site after it, it stays an unused word
            // of the text.
            if (word == QLatin1String("from")) {
                const qsizetype next = j + 1;
                // A site named whole however short ("from x"), else by three letters or more.
                if (next < m_words.size() && !m_used.contains(next))
                    if (auto host = m_words[next].size() >= 3 ? hostNamed(m_words[next], m_hosts)
                                                              : hostWhole(m_words[next], m_hosts))
                        add(SearchToken::source(*host), QStringLiteral("from ") + m_words[next], j, next);
                continue;
            }
            // A site's name typed as a word is searched for: its chip is only offered.
            std::optional<QString> host = hostWhole(word, m_hosts);
            // Shorter words would begin too many names; one or two letters must name a site whole.
            if (!host && word.size() >= 3)
                host = hostForWord(word, m_hosts);
            if (host) {
                add(SearchToken::source(*host), word, j, j);
                // add() has just appended the suggestion, so back() is the one to mark.
                m_out.back().applies = false;
            }
        }
    }

    const std::vector<Word>& m_spans;
    const QStringList& m_words;
    const QStringList& m_hosts;
    const QDateTime& m_now;
    const Calendar& m_calendar;
    QSet<qsizetype> m_used;
    QList<ParsedSuggestion> m_out;
};

} // namespace

// A whole name anywhere in the list beats a beginning, even one in a more used host: with
// redditmedia.com listed before reddit.com, "reddit" is reddit.com and "redd" is redditmedia.com.
std::optional<QString> hostNamed(const QString& word, const QStringList& hosts)
{
    const QString lower = word.toLower();
    if (auto host = hostWhole(lower, hosts))
        return host;
    return hostForWord(lower, hosts);
}

// The phrase must be lower case with single spaces, as it is compared exactly.
std::optional<std::pair<QString, DateInterval>> relativeDateSuggestion(const QString& phrase, const QDateTime& now,
                                                                       const Calendar& calendar)
{
    for (const RelativePhrase& row : kRelativePhrases) {
        if (phrase != QLatin1String(row.phrase))
            continue;
        // Moves now by whole units first, then takes the unit around that moment. With now in
        // 2025, "last year" lands in 2024 and yields that year's interval, not the twelve months
        // before now.
        const auto anchor = calendar.adding(row.unit, row.offset, now);
        if (!anchor)
            return std::nullopt;
        const auto interval = calendar.interval(row.unit, *anchor);
        if (!interval)
            return std::nullopt;
        return std::make_pair(QString::fromLatin1(row.label), DateInterval{interval->start, interval->end});
    }
    return std::nullopt;
}

std::optional<DateInterval> bareDateWord(const QString& word, const QDateTime& now, const Calendar& calendar)
{
    const auto named = timeNamedBy(word, now, calendar);
    if (!named)
        return std::nullopt;
    // A month of 0 marks a year named alone; the 1 passed in its place only picks a day inside
    // that year.
    return named->month ? wholeUnit(calendar, Unit::Month, named->year, named->month)
                        : wholeUnit(calendar, Unit::Year, named->year, 1);
}

QList<ParsedSuggestion> parseSuggestions(const QString& text, const QStringList& hosts, const QDateTime& now,
                                         const Calendar& calendar)
{
    // Words are lower-cased one by one, so that their places stay those of the text.
    static const QRegularExpression word(QStringLiteral("\\S+"));
    std::vector<Word> spans;
    QStringList words;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        spans.push_back({m.captured().toLower(), int(m.capturedStart()), int(m.capturedEnd())});
        words << spans.back().text;
    }
    if (words.isEmpty())
        return {};
    return Parser(spans, words, hosts, now, calendar).run();
}

} // namespace kovi::search
