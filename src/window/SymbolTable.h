#pragma once
// The symbol names the window uses, mapped to glyphs of the Material Design
// Icons font ("Material Design Icons").
#include <QString>

namespace kovi::window {

inline constexpr const char* kSymbolFontFamily = "Material Design Icons";

// The glyph for a symbol name; a neutral square for names without one.
QString symbolGlyph(const QString& name);
bool hasSymbol(const QString& name);

} // namespace kovi::window
