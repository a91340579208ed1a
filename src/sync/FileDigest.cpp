#include "FileDigest.h"

#include <QCryptographicHash>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace kovi::sync {

namespace {

enum class FileDigestError { cannotOpen = 1, cannotRead };
constexpr const char* errorDomain(FileDigestError) { return "FileDigest"; }

constexpr qint64 kReadSize = 1 << 20;

bool syncPath(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
} // namespace

Result<FileDigest> digestFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{FileDigestError::cannotOpen, file.errorString()};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(kReadSize, Qt::Uninitialized);
    qint64 size = 0;
    for (;;) {
        const qint64 n = file.read(buffer.data(), kReadSize);
        if (n < 0)
            return Error{FileDigestError::cannotRead, file.errorString()};
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), n));
        size += n;
    }
    return FileDigest{QString::fromLatin1(hash.result().toHex()), size};
}

bool syncFileToDisk(const QString& path) { return syncPath(path, O_RDONLY); }

void syncFolderToDisk(const QString& folder) { syncPath(folder, O_RDONLY | O_DIRECTORY); }

} // namespace kovi::sync
