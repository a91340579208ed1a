/*
 * Prepares stored values for display: hex text becomes a color, a date becomes a relative phrase,
 * and content and view sizes become a zoom limit. Absent or unusable input leads to a fixed
 * fallback instead of an error. It also writes the cache of aspect ratios as JSON, either directly
 * or on a thread pool.
 */
#include "DisplayHelpers.h"


#include <QCoreApplication>
#include <QSaveFile>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace kovi::store {

namespace {

// Counts characters as a reader sees them, so a letter with a combining mark is one although it
// takes several QChars.
qsizetype graphemeCount(const QString& s)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Turns an sRGB channel in 0 to 1 into linear light, which the luminance weights require.
double linear(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

QString tr(const char* text) { return QCoreApplication::translate("kovi::store::RelativeDate", text); }

// Largest calendar unit with a whole count between from and to (from <= to).
struct Span {
    // The order of the units is also the row order of the texts in phrase, so the two must change
    // together.
    enum Unit { Year, Month, Week, Day, Hour, Minute, Second } unit;
    qint64 count;
};

Span spanBetween(const QDateTime& from, const QDateTime& to)
{
    const QDate a = from.date();
    const QDate b = to.date();
    qint64 months = qint64(b.year() - a.year()) * 12 + (b.month() - a.month());
    // The difference in month numbers overshoots when the last month is not complete. From January
    // 20 to March 10 it is 2, but March 20 lies past the end, so 1 remains.
    if (months > 0 && from.addMonths(int(months)) > to)
        --months;
    if (months >= 12)
        return {Span::Year, months / 12};
    if (months >= 1)
        return {Span::Month, months};
    qint64 days = a.daysTo(b);
    // The same correction for days: from 22:00 to 08:00 the next morning the dates differ by 1,
    // yet no full day has passed and the result is 10 hours.
    if (days > 0 && from.addDays(days) > to)
        --days;
    if (days >= 7)
        return {Span::Week, days / 7};
    if (days >= 1)
        return {Span::Day, days};
    const qint64 secs = from.secsTo(to);
    if (secs >= 3600)
        return {Span::Hour, secs / 3600};
    if (secs >= 60)
        return {Span::Minute, secs / 60};
    return {Span::Second, secs};
}

QString phrase(Span span, bool future)
{
    // {singular past, plural past, singular future, plural future}
    static const char* const texts[][4] = {
        {QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "%1 year ago"),
         QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "%1 years ago"),
         QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "in %1 year"),
         QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "in %1 years")},
        {QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "%1 month ago"),
         QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "%1 months ago"),
         QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "in %1 month"),
         QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "in %1 months")},
        {QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "%1 week ago"),
         QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "%1 weeks ago"),
         QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "in %1 week"),
         QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "in %1 weeks")},
        {QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "%1 day ago"),
         QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "%1 days ago"),
         QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "in %1 day"),
         QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "in %1 days")},
        {QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "%1 hour ago"),
         QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "%1 hours ago"),
         QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "in %1 hour"),
         QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "in %1 hours")},
        {QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "%1 minute ago"),
         QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "%1 minutes ago"),
         QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "in %1 minute"),
         QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "in %1 minutes")},
        {QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "%1 second ago"),
         QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "%1 seconds ago"),
         QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "in %1 second"),
         QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "in %1 seconds")},
    };
    // The unit picks the row, direction and number the column. Three days ahead gives column 2 +
    // 1, "in %1 days"; a count of 0 takes the plural.
    return tr(texts[span.unit][(future ? 2 : 0) + (span.count == 1 ? 0 : 1)]);
}

} // namespace

std::optional<RGB> parseHexRGB(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    // Removes "#" wherever it occurs, not only in front.
    QString digits = text->trimmed();
    digits.remove(QLatin1Char('#'));
    if (graphemeCount(digits) != 6)
        return std::nullopt;
    // Read the leading hex digits as a number, as a scanner would; at least
    // the first character must be one.
    quint32 v = 0;
    // Reading stops at the first character that is not a hex digit, and what was read forms the
    // low bits: "12zz99" gives 0x12, so red and green are 0 and blue is 18/255.
    qsizetype read = 0;
    for (; read < digits.size(); ++read) {
        const int d = hexDigit(digits.at(read));
        if (d < 0)
            break;
        v = v * 16 + quint32(d);
    }
    if (read == 0)
        return std::nullopt;
    return RGB{((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
}

bool isVeryDarkColor(const std::optional<QString>& text)
{
    const std::optional<RGB> rgb = parseHexRGB(text);
    if (!rgb)
        return false;
    // Weighted sum of linear channels, green counting most. "#333333" comes to about 0.033 and is
    // very dark; "#404040" comes to about 0.051 and is not.
    const double luminance = 0.2126 * linear(rgb->red) + 0.7152 * linear(rgb->green) + 0.0722 * linear(rgb->blue);
    return luminance < 0.045;
}

QColor colorFromHex(const std::optional<QString>& text, bool darkAppearance)
{
    const std::optional<RGB> rgb = parseHexRGB(text);
    if (!rgb)
        return QColor(Qt::transparent);
    // Very dark colors would vanish on a dark background, so white stands in for them there.
    if (darkAppearance && isVeryDarkColor(text))
        return QColor(Qt::white);
    return QColor::fromRgbF(float(rgb->red), float(rgb->green), float(rgb->blue), 1.0f);
}

QString relativeDateText(const std::optional<QDateTime>& date, const QDateTime& now, const QLocale& locale)
{
    if (!date || !date->isValid())
        return tr(QT_TRANSLATE_NOOP("kovi::store::RelativeDate", "Unknown date"));
    const bool future = *date > now;
    // The arguments are swapped for a future date because spanBetween expects the earlier time
    // first.
    const Span span = future ? spanBetween(now, *date) : spanBetween(*date, now);
    // No time between the two reads as "in 0 seconds", as the platform's
    // numeric relative formatter writes it.
    return phrase(span, future || span.count == 0).arg(locale.toString(span.count));
}

double zoomScaleLimit(const std::optional<QSizeF>& contentSize, const QSizeF& availableSize)
{
    constexpr double minimum = 5;
    constexpr double maximum = 20;
    // Written as negated comparisons so that NaN fails them as well as zero and negative sizes.
    if (!contentSize || !(contentSize->width() > 0) || !(contentSize->height() > 0) || !(availableSize.width() > 0)
        || !(availableSize.height() > 0))
        return minimum;
    const double fit = std::min(availableSize.height() / contentSize->height(),
                                availableSize.width() / contentSize->width());
    // An infinite content size passes the tests above but makes the ratio 0, which must not reach
    // the division.
    if (!(fit > 0))
        return minimum;
    // The inverse of the fitting scale is the zoom that shows content at its own size. Content of
    // 8000 x 4000 in 1000 x 1000 fits at 0.125, giving 8; smaller content is raised to 5 and very
    // large content held at 20.
    return std::clamp(1.0 / fit, minimum, maximum);
}

bool writeAspectRatioCacheNow(const QHash<QString, double>& ratios, const QString& filePath)
{
    nlohmann::json object = nlohmann::json::object();
    for (auto it = ratios.cbegin(); it != ratios.cend(); ++it) {
        // JSON has no NaN or infinity; such a map cannot be encoded.
        if (!std::isfinite(it.value()))
            return false;
        object[it.key().toStdString()] = it.value();
    }
    const std::string bytes = object.dump();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the earlier cache in place.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QFuture<void> writeAspectRatioCache(QThreadPool& pool, const QHash<QString, double>& ratios, const QString& filePath)
{
    // The map and path are captured by value, so the caller may change its own while the task
    // runs. The write's result is dropped: the future tells when it ended, not whether it
    // succeeded.
    return QtConcurrent::run(&pool, [ratios, filePath] { writeAspectRatioCacheNow(ratios, filePath); });
}

} // namespace kovi::store
