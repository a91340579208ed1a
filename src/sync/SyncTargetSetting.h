#pragma once
// Where the library syncs to: the environment variable KOVI_SYNC_TARGET when
// set, else the setting "syncTarget". Only "file:" and "https:" addresses
// count; anything else means no target is configured.
#include <QUrl>
#include <optional>

namespace kovi {
class Defaults;
}

namespace kovi::sync {

std::optional<QUrl> configuredSyncTarget(const Defaults& defaults);

} // namespace kovi::sync
