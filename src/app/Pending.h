#pragma once
// Placeholders for services of subsystems that have not landed yet. Each has
// the name the real service will have and does the least it can: it logs that
// it is not available and returns a neutral value. When a subsystem lands,
// PendingServices calls the real service and its entry here is deleted.
#include <QString>

namespace kovi::app::pending {

} // namespace kovi::app::pending
