/*
 * Converts collection colours between typed text, QColor and the stored "#RRGGBB" form. Text is
 * checked for length and digits before it is parsed, and what does not pass comes back as nothing
 * or as an invalid QColor, never as a substitute colour.
 */
#include "CollectionColors.h"

#include <QRgba64>

namespace kovi::collections {

namespace {

// True for an empty string, so both callers test the length first.
bool isHexDigits(const QString& s)
{
    for (const QChar c : s) {
        if (!c.isDigit() && !(c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            && !(c >= QLatin1Char('a') && c <= QLatin1Char('f')))
            return false;
    }
    return true;
}

} // namespace

const QStringList& collectionColorPalette()
{
    static const QStringList palette{"#FF3B30", "#FF9500", "#FFCC00", "#34C759",
                                     "#0A84FF", "#5856D6", "#AF52DE", "#FF2D55"};
    return palette;
}

std::optional<QString> normalizedHex(const QString& text)
{
    // " #ff3b30 " gives "#FF3B30"; "#FFF" and "##FF3B30" give nothing, having 3 and 7 characters
    // left.
    QString s = text.trimmed().toUpper();
    if (s.startsWith(QLatin1Char('#')))
        s.remove(0, 1);
    if (s.size() != 6 || !isHexDigits(s))
        return std::nullopt;
    return QLatin1Char('#') + s;
}

std::optional<QString> colorHexString(const QColor& color)
{
    if (!color.isValid())
        return std::nullopt;
    // The exact channel (16 bits in QColor) times 255, cut in integers: a
    // single-precision fraction would put 0xA9 just below 169 and store 0xA8.
    const QRgba64 rgb = color.toRgb().rgba64();
    // 255 times 65535 fits in 32 bits. 0xA9 is held as 43433, and 43433 * 255 / 65535 is exactly
    // 169.
    auto channel = [](quint16 v) { return int(quint32(v) * 255u / 65535u); };
    return QString::asprintf("#%02X%02X%02X", channel(rgb.red()), channel(rgb.green()), channel(rgb.blue()));
}

bool isCustomColor(const QString& hex)
{
    // The text is compared as it is, so a palette colour written without "#" counts as custom.
    for (const QString& p : collectionColorPalette()) {
        if (p.compare(hex, Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

QColor colorOfHex(const QString& hex)
{
    QString s = hex.trimmed();
    if (s.startsWith(QLatin1Char('#')))
        s.remove(0, 1);
    if (s.size() != 6 || !isHexDigits(s))
        return {};
    // "#0A84FF" becomes 10, 132, 255; toInt reads either letter case.
    return QColor(s.left(2).toInt(nullptr, 16), s.mid(2, 2).toInt(nullptr, 16), s.mid(4, 2).toInt(nullptr, 16));
}

} // namespace kovi::collections
