#pragma once
// A library whose store cannot be opened: Kovi says why and where the
// backups are, and ends without touching the store.
#include <QString>
#include <optional>

namespace kovi::app {

// Why the library's store in storageRoot cannot be opened, or nothing.
std::optional<QString> libraryProblem(const QString& storageRoot);

// Shows the problem (and logs it) until the person quits; the exit status.
// Needs the QApplication.
int showLibraryProblem(const QString& storageRoot, const QString& problem);

} // namespace kovi::app
