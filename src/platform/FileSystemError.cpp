/*
 * Builds errors from errno values and recognises them again by domain and code, so callers needn't
 * compare message texts.
 */
#include "FileSystemError.h"

#include <cerrno>
#include <cstring>

namespace kovi {

namespace {
const QString kDomain = QStringLiteral("FileSystem");

// The domain counts too: the same number may mean something else in another one.
bool isErrno(const Error& error, int err) { return error.domain == kDomain && error.code == err; }
} // namespace

Error fileSystemError(int err, const QString& what)
{
    return Error{kDomain, err, QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(err)))};
}

bool isNoSuchFile(const Error& error) { return isErrno(error, ENOENT); }
bool isSymbolicLinkRefused(const Error& error) { return isErrno(error, ELOOP); }
bool isNotAPlainFile(const Error& error) { return isErrno(error, EINVAL); }

} // namespace kovi
