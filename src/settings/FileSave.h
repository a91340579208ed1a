#pragma once
// Saving a file the user placed with a save dialog: the copy is written under
// a temporary name in the target folder and renamed over the target, so a
// failed save keeps the old file. A folder at the target is never removed.
// The copy is readable and writable by its owner only (mode 0600), whatever
// the umask or the file it replaces: it may hold the whole library.
#include "platform/Result.h"

#include <QString>

namespace kovi::settings {

Status copyReplacing(const QString& source, const QString& destination);

// A local path from what a file dialog returns (a file URL or a path).
QString localPathFromDialog(const QString& urlOrPath);

} // namespace kovi::settings
