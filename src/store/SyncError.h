#pragma once
// The codes of the domain "Sync", the library's sync: the store's mirroring,
// the choice of a target, the sync engine and its worker. The change logs'
// errors carry SQLite's codes in the same domain.
#include "platform/Result.h"

namespace kovi::store {

enum class SyncError {
    unavailable = 1, // no target is chosen or configured, or the address names none
    unreadable = 20,
    noFormat = 21,
    foreignFormat = 22,
    newerFormat = 23,
    noTemporaryFolder = 24,
    tooLarge = 26,
    machinesSkipped = 27,
    storageNotFound = 28,
    stopped = 29,
    changeTooLarge = 30,
    logGone = 31, // a machine's next log is gone from the target and no snapshot holds it
};
constexpr const char* errorDomain(SyncError) { return "Sync"; }

} // namespace kovi::store
