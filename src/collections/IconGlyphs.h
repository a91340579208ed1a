#pragma once
// The glyph of each collection icon name in the symbol font. Names the font
// has nothing close to are missing, and so cannot be drawn.
#include <QString>
#include <optional>

namespace kovi::collections {

std::optional<char32_t> iconCodepoint(const QString& name);

} // namespace kovi::collections
