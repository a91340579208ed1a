#pragma once
// The lone words of a search that name a time as well as being words of
// titles: a year ("2024") and a month's name ("march", its latest month that
// has begun). One rule for every search: the library's, the AI clients' and
// desktop search's.
#include "Calendar.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace kovi {

// 1 to 12 for a lower-cased English month name, else 0.
int monthNumber(const QString& word);

// A four-digit year from 1900 up to the current year.
std::optional<int> parseYear(const QString& word, const QDateTime& now, const Calendar& calendar);

struct NamedTime {
    int year = 0;
    int month = 0; // 0: the whole year
};

// The time a lone lower-cased word names, by the calendar's year and month of now.
std::optional<NamedTime> timeNamedBy(const QString& word, const QDateTime& now, const Calendar& calendar);

} // namespace kovi
