/*
 * Computes calendar steps, unit intervals and field values by running ICU's Gregorian calendar on
 * a throwaway clone of one configured prototype. A query clones m_proto, sets the clone to the
 * instant asked about, lets ICU do the zone and locale arithmetic, and converts the result back to
 * a UTC QDateTime. The prototype itself is not changed by queries, which is why they can be const.
 * When the constructor could not build a prototype, queries return nothing, or a plain fallback
 * number.
 */
#include "Calendar.h"

#include <QLocale>
#include <QTimeZone>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace kovi {

namespace {

std::unique_ptr<icu::Calendar> cloneOf(const std::unique_ptr<icu::Calendar>& c)
{
    return std::unique_ptr<icu::Calendar>(c ? c->clone() : nullptr);
}

// UDate is a double of milliseconds since the epoch, so the fraction is dropped. The result is in
// UTC whatever the calendar's zone.
QDateTime toDateTime(UDate ms)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

void startOfDay(icu::Calendar& c)
{
    c.set(UCAL_HOUR_OF_DAY, 0);
    c.set(UCAL_MINUTE, 0);
    c.set(UCAL_SECOND, 0);
    c.set(UCAL_MILLISECOND, 0);
}

UCalendarDateFields fieldOf(Calendar::Unit unit)
{
    switch (unit) {
    case Calendar::Unit::Day:
        return UCAL_DATE;
    case Calendar::Unit::Week:
        return UCAL_WEEK_OF_YEAR;
    case Calendar::Unit::Month:
        return UCAL_MONTH;
    case Calendar::Unit::Year:
        return UCAL_YEAR;
    }
    return UCAL_DATE;
}

// Moves c to the first instant of the unit that holds it.
void moveToStart(icu::Calendar& c, Calendar::Unit unit)
{
    UErrorCode status = U_ZERO_ERROR;
    switch (unit) {
    case Calendar::Unit::Day:
        break;
    case Calendar::Unit::Week: {
        // Days since the week began; the + 7 keeps the remainder from going negative. With weeks
        // from Monday (2), a Wednesday (4) goes back 2 days and a Sunday (1) goes back (1 - 2 + 7)
        // % 7 = 6.
        const int back = (c.get(UCAL_DAY_OF_WEEK, status) - int(c.getFirstDayOfWeek()) + 7) % 7;
        c.add(UCAL_DATE, -back, status);
        break;
    }
    case Calendar::Unit::Month:
        c.set(UCAL_DATE, 1);
        break;
    case Calendar::Unit::Year:
        c.set(UCAL_MONTH, UCAL_JANUARY);
        c.set(UCAL_DATE, 1);
        break;
    }
    startOfDay(c);
}

} // namespace

Calendar::Calendar(const QByteArray& locale, const QByteArray& timeZone)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone.constData()));
    // The calendar takes ownership of zone, so it is not deleted here. On failure m_proto stays
    // null and isValid() reports it.
    auto cal = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale(locale.constData()), status);
    if (U_SUCCESS(status))
        m_proto = std::move(cal);
}

Calendar::Calendar(const Calendar& other) : m_proto(cloneOf(other.m_proto)) {}

Calendar& Calendar::operator=(const Calendar& other)
{
    if (this != &other)
        m_proto = cloneOf(other.m_proto);
    return *this;
}

// Defined here because the header only forward-declares icu::Calendar, and unique_ptr needs the
// complete type to delete it.
Calendar::~Calendar() = default;

Calendar Calendar::current()
{
    return Calendar(QLocale::system().name().toUtf8(), QTimeZone::systemTimeZoneId());
}

int Calendar::firstWeekday() const
{
    return m_proto ? int(m_proto->getFirstDayOfWeek()) : 1;
}

std::optional<QDateTime> Calendar::adding(Unit unit, int value, const QDateTime& to) const
{
    auto c = cloneOf(m_proto);
    if (!c || !to.isValid())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    c->setTime(UDate(to.toMSecsSinceEpoch()), status);
    // add() carries into larger fields and pins the day to the month's length: 31 January plus one
    // month is the last day of February. A negative value steps back.
    c->add(fieldOf(unit), value, status);
    const UDate t = c->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return toDateTime(t);
}

std::optional<Calendar::Interval> Calendar::interval(Unit unit, const QDateTime& containing) const
{
    auto c = cloneOf(m_proto);
    if (!c || !containing.isValid())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    c->setTime(UDate(containing.toMSecsSinceEpoch()), status);
    moveToStart(*c, unit);
    const UDate start = c->getTime(status);
    // The next unit's start, found from a moment inside it so that a short
    // day (DST) or a month end cannot land on the wrong side.
    c->add(fieldOf(unit), 1, status);
    moveToStart(*c, unit);
    const UDate end = c->getTime(status);
    if (U_FAILURE(status) || end <= start)
        return std::nullopt;
    return Interval{toDateTime(start), toDateTime(end)};
}

int Calendar::year(const QDateTime& t) const
{
    auto c = cloneOf(m_proto);
    if (!c)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    c->setTime(UDate(t.toMSecsSinceEpoch()), status);
    // The extended year has no era: 1 BC is 0 and 2 BC is -1.
    return c->get(UCAL_EXTENDED_YEAR, status);
}

int Calendar::month(const QDateTime& t) const
{
    auto c = cloneOf(m_proto);
    if (!c)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    c->setTime(UDate(t.toMSecsSinceEpoch()), status);
    // ICU counts months from 0, so January's 0 becomes 1.
    return c->get(UCAL_MONTH, status) + 1;
}

std::optional<QDateTime> Calendar::date(int year, int month, int day) const
{
    auto c = cloneOf(m_proto);
    if (!c || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Without this the clone would keep the prototype's time of day; cleared time fields resolve
    // to midnight in the calendar's zone.
    c->clear();
    c->set(UCAL_EXTENDED_YEAR, year);
    c->set(UCAL_MONTH, month - 1);
    c->set(UCAL_DATE, day);
    const UDate t = c->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return toDateTime(t);
}

} // namespace kovi
