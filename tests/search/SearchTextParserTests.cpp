/*
 * Pins down how typed text becomes search tokens, with the clock, zone and locale fixed so that
 * the expected dates hold on any day. parseSuggestions() finds phrases for dates, kinds and sites,
 * each with the words it came from. readSearchRequest() splits the text into tokens to apply,
 * words left as the query and a problem message. It needs lookups for tag and collection titles,
 * which the request test builds from lists. labelsOf() flattens the tokens of both to short
 * labels, so the tables can compare plain strings.
 */
#include "search/SearchRequest.h"
#include "search/SearchTextParser.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::search;

namespace {

// 17 March 2026, 15:00 in Berlin; weeks begin on Monday in de_DE.
const Calendar berlin("de_DE", "Europe/Berlin");
// In mid-March, so march is the current month and april has not come yet this year.
const QDateTime now = QDateTime(QDate(2026, 3, 17), QTime(15, 0), QTimeZone("Europe/Berlin"));

// Built from the date in its zone, so the offset is right on both sides of the clock change: 1
// March and 1 April differ by an hour.
QDateTime berlinMidnight(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0), QTimeZone("Europe/Berlin"));
}

struct Expected {
    QString label;
    QString phrase;
};

// Kinds and sources get a prefix; dates, tags and collections show their bare text, so those three
// cannot be told apart by label.
std::vector<Expected> labelsOf(const QList<ParsedSuggestion>& list)
{
    std::vector<Expected> out;
    for (const auto& s : list) {
        const SearchToken& t = s.token;
        QString label = t.is(SearchToken::Case::Kind) ? QStringLiteral("kind:") + store::rawValue(t.kindFilter())
            : t.is(SearchToken::Case::Source)         ? QStringLiteral("source:") + t.text()
                                                      : t.text();
        out.push_back({label, s.matchedPhrase});
    }
    return out;
}

// The ASSERT leaves only this helper, so the caller's remaining texts are still checked; it also
// keeps the loop from indexing past a shorter list.
void expectSuggestions(const QString& text, const QStringList& hosts, const std::vector<Expected>& expected)
{
    const auto got = labelsOf(parseSuggestions(text, hosts, now, berlin));
    ASSERT_EQ(got.size(), expected.size()) << text.toStdString();
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].label, expected[i].label) << text.toStdString() << " #" << i;
        EXPECT_EQ(got[i].phrase, expected[i].phrase) << text.toStdString() << " #" << i;
    }
}

} // namespace

TEST(SearchTextParser, RecognisedPhrasesInOrder)
{
    const QStringList hosts = {"moodboard.example.com", "moonshots.org"};
    expectSuggestions("", {}, {});
    expectSuggestions("   ", {}, {});
    // The label has its own spelling, while the phrase is the typed text in lower case with single
    // spaces.
    expectSuggestions("This   Week", {}, {{"This week", "this week"}});
    expectSuggestions("today,", {}, {});
    expectSuggestions("march", {}, {{"March", "march"}});
    expectSuggestions("april", {}, {{"April", "april"}});
    expectSuggestions("december 2025", {}, {{"December 2025", "december 2025"}});
    // The year after the current one is not joined to the month, and march alone remains.
    expectSuggestions("march 2027", {}, {{"March", "march"}});
    expectSuggestions("may 2024", {}, {{"May 2024", "may 2024"}});
    expectSuggestions("last year 2023", {}, {{"Last year", "last year"}, {"2023", "2023"}});
    // Only 2026 passes: 1899 and 2100 are out of range, 02024 has five digits and the last word is
    // written in full-width digits.
    expectSuggestions("2026 1899 2100 02024 \uFF12\uFF10\uFF12\uFF14", {}, {{"2026", "2026"}});
    expectSuggestions("today today", {}, {{"Today", "today"}, {"Today", "today"}});
    expectSuggestions("images photos", {}, {{"kind:image", "images"}, {"kind:image", "photos"}});
    expectSuggestions("gif svg", {}, {});
    expectSuggestions("photos from moodboard", {hosts.first()},
                      {{"kind:image", "photos"}, {"source:moodboard.example.com", "from moodboard"}});
    // Dates come first, then kinds, then sites, whatever their order in the text.
    expectSuggestions("from moodboard photos today", {hosts.first()},
                      {{"Today", "today"}, {"kind:image", "photos"}, {"source:moodboard.example.com", "from moodboard"}});
    // Two letters that only begin a site's name offer nothing; moo below is enough and takes the
    // first host in the list, though both begin with it.
    expectSuggestions("from mo", hosts, {});
    expectSuggestions("photos from", hosts, {{"kind:image", "photos"}});
    // A "from" before a date belongs to the date; before a site, to the site.
    expectSuggestions("from today", hosts, {{"Today", "from today"}});
    expectSuggestions("videos from this week", hosts, {{"This week", "from this week"}, {"kind:video", "videos"}});
    expectSuggestions("from may 2024 from moodboard", hosts,
                      {{"May 2024", "from may 2024"}, {"source:moodboard.example.com", "from moodboard"}});
    expectSuggestions("moo", hosts, {{"source:moodboard.example.com", "moo"}});
    expectSuggestions("moodboard", {}, {});
}

TEST(SearchTextParser, RangesNameTheWordsOfTheText)
{
    const QString text = QStringLiteral("  Videos\tfrom  This Week of cats");
    const auto list = parseSuggestions(text, {}, now, berlin);
    ASSERT_EQ(list.size(), 2);
    // start and length count in the raw text, its double space included: 9 and 15 here. The word
    // from lies inside the range, and the date is listed first although Videos is typed first.
    EXPECT_EQ(text.mid(list[0].start, list[0].length), "from  This Week");
    EXPECT_EQ(text.mid(list[1].start, list[1].length), "Videos");
}

TEST(SearchTextParser, IntervalsFollowTheCalendar)
{
    // Returns the interval of the one suggestion expected. A lambda with a result cannot use
    // ASSERT, so a wrong count is reported and value(0) puts a default entry in place of a missing
    // one.
    auto only = [](const QString& text, const QDateTime& at, const Calendar& cal) {
        const auto list = parseSuggestions(text, {}, at, cal);
        EXPECT_EQ(list.size(), 1) << text.toStdString();
        return list.value(0).token.interval();
    };
    // March is this March; April is last year's.
    EXPECT_EQ(only("march", now, berlin), (DateInterval{berlinMidnight(2026, 3, 1), berlinMidnight(2026, 4, 1)}));
    EXPECT_EQ(only("april", now, berlin), (DateInterval{berlinMidnight(2025, 4, 1), berlinMidnight(2025, 5, 1)}));
    EXPECT_EQ(only("2026", now, berlin), (DateInterval{berlinMidnight(2026, 1, 1), berlinMidnight(2027, 1, 1)}));
    // Tuesday 17 March: a Monday-first week starts on the 16th, a Sunday-first one on the 15th.
    EXPECT_EQ(only("this week", now, berlin), (DateInterval{berlinMidnight(2026, 3, 16), berlinMidnight(2026, 3, 23)}));
    // Same zone and moment, so only the locale's first day of the week differs.
    const Calendar us("en_US", "Europe/Berlin");
    EXPECT_EQ(only("this week", now, us), (DateInterval{berlinMidnight(2026, 3, 15), berlinMidnight(2026, 3, 22)}));
    // One month back from 31 March is the last day of February: the whole of February.
    const QDateTime endOfMarch = QDateTime(QDate(2026, 3, 31), QTime(12, 0), QTimeZone("Europe/Berlin"));
    EXPECT_EQ(only("last month", endOfMarch, berlin), (DateInterval{berlinMidnight(2026, 2, 1), berlinMidnight(2026, 3, 1)}));
    // 29 March 2026 is 23 hours long in Berlin.
    const QDateTime dstDay = QDateTime(QDate(2026, 3, 29), QTime(12, 0), QTimeZone("Europe/Berlin"));
    const DateInterval today = only("today", dstDay, berlin);
    // 82800 seconds; adding 24 hours to midnight would end at 01:00 on the 30th.
    EXPECT_EQ(today.start.secsTo(today.end), 23 * 3600);
    EXPECT_EQ(today.end, berlinMidnight(2026, 3, 30));
}

// What reading typed text applies and what it leaves as words: a site filter
// only for a site named whole, alone, or after "from"/"source:"; a word that
// only begins a site's name is offered and stays a word. Names of several
// words are taken quoted or as the longest run that names a tag or collection.
TEST(SearchRequest, AppliesOnlyWhatTheTextNamesOutright)
{
    const QStringList hosts = {"reddit.com", "medium.com", "newyorker.com", "github.com", "x.com", "xyz.org",
                               "old.reddit.com", "en.wikipedia.org", "notreddit.com"};
    // The tag named collection is there to show that the field name in collection:Kitchen is not
    // looked up.
    const QStringList tags = {"Dark", "Dark Mode", "Red", "collection"};
    // Titles that begin one another put the longest run to the test: collection:travel plans 2026
    // must not stop at Travel or Travel Plans.
    const QStringList collections = {"Travel", "Travel Plans", "Travel Plans 2026", "Kitchen Ideas"};
    // Makes a lookup that ignores case and answers with the title's own spelling. It captures
    // copies because it is called after named() has returned.
    auto named = [](const QStringList& titles, bool tag) {
        return [titles, tag](const QString& title) -> std::optional<SearchToken> {
            for (const QString& t : titles)
                if (t.compare(title, Qt::CaseInsensitive) == 0)
                    return tag ? SearchToken::tag(os::ObjectID(), t) : SearchToken::collection(os::ObjectID(), t);
            return std::nullopt;
        };
    };
    const SearchNames names{hosts, named(tags, true), named(collections, false)};
    // A field takes its words out of the query even when it names nothing: "tag:nothing here"
    // leaves "here" and a message. A quote that is never closed runs to the end of the text. "from
    // wikipedia" yields wikipedia.org although the host in the list is en.wikipedia.org.
    const struct {
        const char* typed;
        QStringList tokens; // as labelsOf names them
        const char* query;
        const char* problem = "";
    } cases[] = {
        {"red", {}, "red"},
        {"red shoes", {}, "red shoes"},
        {"red photo", {"kind:image"}, "red"},
        // A site's name typed as a word is a word, whole or not.
        {"reddit", {}, "reddit"},
        {"Reddit.com", {}, "Reddit.com"},
        {"reddit.com memes", {}, "reddit.com memes"},
        {"reddit photos", {"kind:image"}, "reddit"},
        {"from reddit", {"source:reddit.com"}, ""},
        {"from red cats", {"source:reddit.com"}, "cats"},
        {"source:red cats", {"source:reddit.com"}, "cats"},
        {"source:reddit", {"source:reddit.com"}, ""},
        {"from wikipedia", {"source:wikipedia.org"}, ""},
        {"source:old.reddit.com", {"source:old.reddit.com"}, ""},
        {"source:notreddit", {"source:notreddit.com"}, ""},
        {"source:nowhere cats", {}, "cats", "No item was saved from \u201Cnowhere\u201D."},
        {"medium roast", {}, "medium roast"},
        {"new york", {}, "new york"},
        {"git rebase yesterday", {"Yesterday"}, "git rebase"},
        {"collection:\"Travel Plans\" beach", {"Travel Plans"}, "beach"},
        {"collection:Travel Plans beach", {"Travel Plans"}, "beach"},
        {"collection:travel plans 2026", {"Travel Plans 2026"}, ""},
        {"collection:Travel beach", {"Travel"}, "beach"},
        {"collection:Kitchen Ideas apple", {"Kitchen Ideas"}, "apple"},
        {"collection:\"Travel", {"Travel"}, ""},
        {"collection:\"Travel Plans", {"Travel Plans"}, ""},
        {"collection:\"Nowhere Else\" beach", {}, "beach", "No collection is named \u201CNowhere Else\u201D."},
        // The field name is never a word, even one that names a tag.
        {"collection:Kitchen", {}, "", "No collection is named \u201CKitchen\u201D."},
        {"tag:nothing here", {}, "here", "No tag is named \u201Cnothing\u201D."},
        {"kind:spaceship", {}, "", "\u201Cspaceship\u201D is not a kind of item."},
        {"tag:dark mode tag:red", {"Dark Mode", "Red"}, ""},
        {"tag:\"dark\" mode", {"Dark"}, "mode"},
        {"kind:video clips", {"kind:video"}, "clips"},
        {"from x", {"source:x.com"}, ""},
        {"from xy", {}, "from xy"},
        // Other prefixes are words.
        {"10:30 standup", {}, "10:30 standup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const SearchRequest request = readSearchRequest(QString::fromUtf8(c.typed), names, now, berlin);
        QList<ParsedSuggestion> asSuggestions;
        // labelsOf() takes suggestions, so each token is wrapped with an empty phrase and range,
        // which the labels do not use.
        for (const SearchToken& t : request.tokens)
            asSuggestions.append({t, {}, 0, 0});
        QStringList labels;
        for (const Expected& e : labelsOf(asSuggestions))
            labels << e.label;
        EXPECT_EQ(labels, c.tokens);
        EXPECT_EQ(request.query, QString::fromUtf8(c.query));
        EXPECT_EQ(request.problem, QString::fromUtf8(c.problem));
    }
}

// A typed site word, whole or begun, is offered as the site's chip and never
// applied; only "from" applies one.
TEST(SearchTextParser, ASiteWordIsOfferedNeverApplied)
{
    const QStringList hosts = {"reddit.com", "medium.com"};
    const struct {
        const char* typed;
        bool applies;
    } cases[] = {
        {"red", false},          {"red shoes", false},  {"reddit", false},      {"medium roast", false},
        {"reddit.com memes", false}, {"from red", true}, {"photos reddit", false}, {"from reddit.com", true},
        {"www.reddit.com", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QList<ParsedSuggestion> sources = parseSuggestions(QString::fromUtf8(c.typed), hosts, now, berlin);
        // "photos reddit" can yield a kind as well, so other suggestions are dropped before
        // counting.
        sources.removeIf([](const ParsedSuggestion& s) { return !s.token.is(SearchToken::Case::Source); });
        ASSERT_EQ(sources.size(), 1) << "the site is offered either way";
        EXPECT_EQ(sources.first().applies, c.applies);
    }
}
