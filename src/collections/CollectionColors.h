#pragma once
// Collection colours: the palette of eight, the hex field's normalisation and
// the conversion of a picked colour to "#RRGGBB".
#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>

namespace kovi::collections {

// The eight default colours, in swatch order.
const QStringList& collectionColorPalette();

// The hex field's rule: trimmed, upper-cased, one leading "#" dropped, then
// exactly six hexadecimal digits; "#RRGGBB" or nothing.
std::optional<QString> normalizedHex(const QString& text);

// "#RRGGBB" of a colour, each channel cut (not rounded) to 0…255; alpha is ignored.
std::optional<QString> colorHexString(const QColor& color);

// Whether the colour is none of the palette's (letter case ignored).
bool isCustomColor(const QString& hex);

// The colour of a stored "#RRGGBB" (trimmed, "#" optional); invalid when it does not read.
QColor colorOfHex(const QString& hex);

} // namespace kovi::collections
