// Text typed into the search field (or sent by an AI client or the command
// line), read for date, kind and source suggestions.
#include "FuzzSupport.h"
#include "platform/DateWords.h"
#include "search/SearchTextParser.h"

using namespace kovi;
using namespace kovi::search;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Calendar calendars[] = {Calendar("en_US", "UTC"), Calendar("de_DE", "Pacific/Chatham")};
    static const QStringList hosts{QStringLiteral("pinterest.com"), QStringLiteral("dribbble.com"),
                                   QStringLiteral("www.behance.net"), QStringLiteral("x.com")};
    fuzz::Input input(data, size);
    const Calendar& calendar = calendars[input.byte() & 1];
    // Any instant from 1970 to about 2100, so that date words meet year ends,
    // leap days and DST changes.
    const qint64 ms = qint64(quint64(input.integer()) % 4'102'444'800'000ull);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    const QString text = input.text();
    for (const ParsedSuggestion& s : parseSuggestions(text, hosts, now, calendar)) {
        KOVI_FUZZ_CHECK(!s.id().isEmpty());
        if (s.token.is(SearchToken::Case::DateRange))
            KOVI_FUZZ_CHECK(s.token.interval().start < s.token.interval().end);
    }
    (void)relativeDateSuggestion(text, now, calendar);
    (void)parseYear(text, now, calendar);
    if (const auto named = timeNamedBy(text, now, calendar)) {
        KOVI_FUZZ_CHECK(named->month >= 0 && named->month <= 12);
        const auto interval = bareDateWord(text, now, calendar);
        KOVI_FUZZ_CHECK(!interval || interval->start < interval->end);
    }
    return 0;
}
