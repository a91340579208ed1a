#pragma once
// Where a module of Kovi's own (a shared library it loads on first use) is:
// next to the executable when there (the build tree), else in the installed
// module folder (<prefix>/lib/kovi beside <prefix>/bin), else buildPath, the
// place the build wrote it. Never the current folder or a search path.
#include <QString>

namespace kovi {

QString moduleFilePath(const QString& fileName, const QString& buildPath);

} // namespace kovi
