#pragma once
// Calendar arithmetic in one locale and time zone (ICU's Gregorian calendar):
// adding days, weeks, months or years without wrapping (31 March minus one
// month is the last day of February), and the whole day, week, month or year
// that holds an instant, as a half-open interval of instants. Weeks begin on
// the locale's first weekday; day boundaries follow the zone's DST changes.
#include <QByteArray>
#include <QDateTime>
#include <memory>
#include <optional>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Calendar;
U_NAMESPACE_END

namespace kovi {

class Calendar {
public:
    enum class Unit { Day, Week, Month, Year };
    struct Interval {
        QDateTime start;
        QDateTime end;
    };

    // locale such as "en_US" or "de_DE"; timeZone an IANA id such as "Europe/Berlin".
    Calendar(const QByteArray& locale, const QByteArray& timeZone);
    Calendar(const Calendar& other);
    Calendar& operator=(const Calendar& other);
    ~Calendar();

    // The user's calendar: the system locale and time zone.
    static Calendar current();

    bool isValid() const { return m_proto != nullptr; }
    // 1 = Sunday … 7 = Saturday.
    int firstWeekday() const;

    std::optional<QDateTime> adding(Unit unit, int value, const QDateTime& to) const;
    std::optional<Interval> interval(Unit unit, const QDateTime& containing) const;
    int year(const QDateTime& t) const;
    // 1 … 12.
    int month(const QDateTime& t) const;
    // Local midnight at the start of that day; nothing for an invalid date.
    std::optional<QDateTime> date(int year, int month, int day) const;

private:
    std::unique_ptr<icu::Calendar> m_proto;
};

} // namespace kovi
