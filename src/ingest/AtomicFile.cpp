/*
 * Puts complete files in place by filling a temporary file beside the destination and renaming it.
 * A write or copy creates the temporary, fills it and commits it, in that order, with a TempFile
 * on the stack carrying the descriptor and path between the steps. An early return leaves the
 * cleanup to its destructor, so a failure before the rename leaves the destination as it was.
 */
#include "AtomicFile.h"

#include "platform/FileSystemError.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovi::ingest {

namespace {

Error ioError(const QString& what, int err) { return fileSystemError(err, what); }

// Owns the descriptor and the file on disk until commit. A field at its empty value (-1 or an
// empty path) means there is nothing left to close or delete.
struct TempFile {
    int fd = -1;
    QByteArray path;
    ~TempFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!path.isEmpty())
            ::unlink(path.constData());
    }
};

// A new hidden file in the destination's folder, created exclusively. Its
// short name fits the file-name limit whatever the destination's length.
Status createTemp(const QString& destination, TempFile& temp)
{
    const QString folder = QFileInfo(destination).absolutePath();
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Sixteen hex digits, zero-padded, make the name 26 characters long: 6 for the prefix, 16
        // digits, 4 for the suffix. A collision shows up as EEXIST and draws a new number.
        const QString name = QStringLiteral(".kovi-%1.tmp")
                                 .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            temp.fd = fd;
            temp.path = path;
            return {};
        }
        if (errno != EEXIST)
            return ioError(QStringLiteral("Creating a temporary file failed"), errno);
    }
    return ioError(QStringLiteral("Creating a temporary file failed"), EEXIST);
}

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        // write may take fewer bytes than offered, so the loop advances by what it reports. On
        // failure errno is left for the caller to read.
        const ssize_t n = ::write(fd, data, size_t(std::min<qint64>(size, 1 << 20)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

Status commit(TempFile& temp, const QString& destination)
{
    // A delayed write error can surface at close, so it is checked before the rename. The
    // descriptor is forgotten even on failure, since Linux has released it by then and a second
    // close could hit an unrelated file.
    if (::close(temp.fd) != 0) {
        temp.fd = -1;
        return ioError(QStringLiteral("Writing failed"), errno);
    }
    temp.fd = -1;
    const QByteArray dest = QFile::encodeName(destination);
    if (::rename(temp.path.constData(), dest.constData()) != 0)
        return ioError(QStringLiteral("Moving the file into place failed"), errno);
    // The temporary name is gone; an empty path keeps the destructor from unlinking it.
    temp.path.clear();
    return {};
}

} // namespace

Status writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    TempFile temp;
    if (Status s = createTemp(path, temp); !s)
        return s;
    if (!writeAll(temp.fd, bytes.constData(), bytes.size()))
        return ioError(QStringLiteral("Writing failed"), errno);
    return commit(temp, path);
}

Status copyFileAtomically(const QString& sourcePath, const QString& destinationPath)
{
    const QByteArray src = QFile::encodeName(sourcePath);
    // O_NONBLOCK keeps open from waiting on a FIFO that has no writer; the regular-file test in
    // copyOpenFileAtomically then turns it down.
    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return ioError(QStringLiteral("Opening the file failed"), errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    return copyOpenFileAtomically(in, destinationPath);
}

Status copyOpenFileAtomically(int in, const QString& destinationPath)
{
    struct stat st {};
    if (::fstat(in, &st) != 0)
        return ioError(QStringLiteral("Reading the file failed"), errno);
    if (!S_ISREG(st.st_mode))
        return ioError(QStringLiteral("Copying the file failed"), EINVAL);

    TempFile temp;
    if (Status s = createTemp(destinationPath, temp); !s)
        return s;
    // The kernel copies (and may share extents); plain reads and writes when
    // it cannot. Explicit offsets: the descriptor's own offset may be shared
    // with readers that looked at it before.
    bool kernelCopy = true;
    loff_t offset = 0;
    for (;;) {
        // The kernel advances offset itself, by at most 1 GiB a call, while the null argument
        // makes the output follow temp.fd's own position.
        const ssize_t n = ::copy_file_range(in, &offset, temp.fd, nullptr, size_t(1) << 30, 0);
        if (n > 0)
            continue;
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) {
            kernelCopy = false;
            break;
        }
        return ioError(QStringLiteral("Copying the file failed"), errno);
    }
    if (!kernelCopy) {
        // The kernel may have copied a part before refusing. Emptying the temporary and rewinding
        // it lets the plain copy start at 0 without repeating those bytes.
        if (::ftruncate(temp.fd, 0) != 0 || ::lseek(temp.fd, 0, SEEK_SET) < 0)
            return ioError(QStringLiteral("Copying the file failed"), errno);
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        off_t readAt = 0;
        for (;;) {
            const ssize_t n = ::pread(in, buffer.data(), size_t(buffer.size()), readAt);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return ioError(QStringLiteral("Reading the file failed"), errno);
            }
            if (n == 0)
                break;
            readAt += n;
            if (!writeAll(temp.fd, buffer.constData(), n))
                return ioError(QStringLiteral("Writing failed"), errno);
        }
    }
    return commit(temp, destinationPath);
}

} // namespace kovi::ingest
