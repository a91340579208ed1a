/*
 * Turns one lower-cased search word into a month or a year, judged against now: timeNamedBy tries
 * the month names first and then parseYear, and neither path gives a time that has yet to begin.
 */
#include "DateWords.h"

#include <QRegularExpression>
#include <QStringList>

namespace kovi {

int monthNumber(const QString& word)
{
    static const QStringList months = {"january", "february", "march",     "april",   "may",      "june",
                                       "july",    "august",   "september", "october", "november", "december"};
    // An unknown word has index -1, so the sum is 0, which timeNamedBy takes as "not a month".
    return int(months.indexOf(word)) + 1;
}

std::optional<int> parseYear(const QString& word, const QDateTime& now, const Calendar& calendar)
{
    static const QRegularExpression fourDigits(QStringLiteral("^(19|20)[0-9]{2}$"));
    if (!fourDigits.match(word).hasMatch())
        return std::nullopt;
    const int year = word.toInt();
    if (year > calendar.year(now))
        return std::nullopt;
    return year;
}

std::optional<NamedTime> timeNamedBy(const QString& word, const QDateTime& now, const Calendar& calendar)
{
    if (const int month = monthNumber(word)) {
        int year = calendar.year(now);
        // With now in March 2025, "april" gives month 4 of 2024, while "march" gives month 3 of
        // 2025.
        if (calendar.month(now) < month)
            --year;
        return NamedTime{year, month};
    }
    if (const auto year = parseYear(word, now, calendar))
        return NamedTime{*year, 0};
    return std::nullopt;
}

} // namespace kovi
