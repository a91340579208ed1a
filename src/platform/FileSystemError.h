#pragma once
// Errors of system calls on files: the domain "FileSystem", whose code is the
// errno value the call set.
#include "platform/Result.h"

namespace kovi {

// "<what>: <the system's text for err>".
Error fileSystemError(int err, const QString& what);

// Whether an error of the domain says there is no such file (ENOENT).
bool isNoSuchFile(const Error& error);
// ... that a symbolic link was refused where none is followed (ELOOP).
bool isSymbolicLinkRefused(const Error& error);
// ... that the file is not a plain file (EINVAL, as SourceFile::open says it).
bool isNotAPlainFile(const Error& error);

} // namespace kovi
