#pragma once
// Small helpers several views share: collection colours from "#RRGGBB"
// texts, the relative-date text of a clip, the detail view's zoom limit and
// the writing of the grid's aspect-ratio cache file.
#include <QColor>
#include <QDateTime>
#include <QFuture>
#include <QThreadPool>
#include <QHash>
#include <QLocale>
#include <QSizeF>
#include <QString>
#include <optional>

namespace kovi::store {

struct RGB {
    double red = 0;   // 0...1
    double green = 0; // 0...1
    double blue = 0;  // 0...1
    bool operator==(const RGB&) const = default;
};

// "#RRGGBB" (any "#" anywhere, surrounding white space and either letter case
// allowed) as channels in 0...1; nothing when it is not six hex digits.
std::optional<RGB> parseHexRGB(const std::optional<QString>& text);

// WCAG relative luminance below 0.045; false for unparsable texts.
bool isVeryDarkColor(const std::optional<QString>& text);

// The colour of a "#RRGGBB" text, fully transparent when it does not parse.
// A very dark colour is drawn white in a dark appearance so it stays visible.
QColor colorFromHex(const std::optional<QString>& text, bool darkAppearance = false);

// "Unknown date" for an absent date, else the date relative to now in full
// units ("3 minutes ago", "in 2 days") in the locale's language.
QString relativeDateText(const std::optional<QDateTime>& date, const QDateTime& now,
                         const QLocale& locale = QLocale());

// The largest zoom factor of the detail view: at least 5, enough to show
// scaled-down content at its own size, at most 20.
double zoomScaleLimit(const std::optional<QSizeF>& contentSize, const QSizeF& availableSize);

// Writes the aspect-ratio cache (object URI text -> width/height ratio) as a
// JSON object, atomically, on the caller's pool (its owner drains it before
// it goes). Failures are dropped; the returned future only lets tests wait.
QFuture<void> writeAspectRatioCache(QThreadPool& pool, const QHash<QString, double>& ratios, const QString& filePath);
// The same, on the calling thread; false when encoding or writing failed
// (the file is then left as it was).
bool writeAspectRatioCacheNow(const QHash<QString, double>& ratios, const QString& filePath);

} // namespace kovi::store
