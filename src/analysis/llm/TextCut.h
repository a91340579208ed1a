#pragma once
#include <QString>

namespace kovi::analysis {

// The first `count` user-perceived characters (grapheme clusters) of text.
QString firstCharacters(const QString& text, int count);

} // namespace kovi::analysis
