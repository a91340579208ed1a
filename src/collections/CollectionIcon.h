#pragma once
// Collection icons: the icon a collection with a default title gets.
#include <QString>
#include <optional>

namespace kovi::collections::CollectionIcon {

// The icon name for one of the default collection titles (trimmed, letter
// case ignored), or nothing for any other title.
std::optional<QString> defaultIconName(const QString& title);

} // namespace kovi::collections::CollectionIcon
