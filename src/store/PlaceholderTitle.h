#pragma once
#include <QString>
#include <optional>

namespace kovi::store {

// True when a clip's title is a generic one that analysis may replace with a
// generated title: empty, the file name without its extension, a generic word
// ("image", "screenshot", ...) alone or followed by " " or "_", or a leading
// run of hex digits and hyphens as in a file named after a UUID.
bool isPlaceholderTitle(const std::optional<QString>& title, const std::optional<QString>& fileName);

} // namespace kovi::store
