#pragma once
// The 18 colour words that colour analysis can produce: fourteen hue words
// followed by four summary words. Other code uses the list to tell colour
// tags from content tags. Kept free of heavy includes on purpose.
#include <array>
#include <string_view>

namespace kovi::media {

inline constexpr std::array<std::string_view, 18> kColorWords = {
    "black", "white", "gray", "brown", "gold", "red", "orange", "beige", "yellow",
    "green", "teal", "blue", "purple", "pink",
    "black and white", "colorful", "dark", "light",
};

inline constexpr bool isColorWord(std::string_view word)
{
    for (auto w : kColorWords)
        if (w == word)
            return true;
    return false;
}

} // namespace kovi::media
