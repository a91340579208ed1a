/*
 * Opens a file once and serves the later reads of it from that descriptor, and separately asks the
 * kernel whether a file is still being written. A SourceFile owns its descriptor: open hands it
 * over, a move leaves -1 behind, and the destructor closes what is left. Reads pass explicit
 * offsets, so hashing, reading the head and comparing do not disturb one another. The stat data is
 * taken once at opening, so identity() describes the file as it was then.
 */
#include "SourceFile.h"

#include "platform/FileSystemError.h"

#include <QCryptographicHash>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kovi::ingest {

namespace {

Error openError(int err) { return fileSystemError(err, QStringLiteral("The file couldn't be opened")); }

// Reads up to size bytes at offset, retrying interrupted reads.
qint64 readAt(int fd, char* data, qint64 size, off_t offset)
{
    for (;;) {
        const ssize_t n = ::pread(fd, data, size_t(size), offset);
        // A signal can interrupt the call before any byte is read; only that case is repeated. A
        // result shorter than size is returned as it is, so callers loop.
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

} // namespace

FileIdentity FileIdentity::of(const struct stat& st)
{
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2'000'000'005.
    return FileIdentity{st.st_dev, st.st_ino, qint64(st.st_size),
                        qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::optional<FileIdentity> identityAt(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity::of(st);
}

Result<SourceFile> SourceFile::open(const QString& path, const QString& namedAs)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from waiting on a named pipe that has no writer; the type check
    // can only come afterwards. O_NOFOLLOW concerns the last part of the path, not links among its
    // folders.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return openError(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // close may overwrite errno, so it is kept first.
        const int err = errno;
        ::close(fd);
        return openError(err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return openError(EINVAL);
    }
    return SourceFile(namedAs.isEmpty() ? path : namedAs, fd, st);
}

SourceFile::SourceFile(QString path, int fd, const struct stat& st) : m_path(std::move(path)), m_fd(fd), m_stat(st) {}

SourceFile::SourceFile(SourceFile&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1)), m_stat(other.m_stat)
{
}

SourceFile& SourceFile::operator=(SourceFile&& other) noexcept
{
    if (this != &other) {
        // The descriptor held so far would leak if it were merely overwritten. The self-assignment
        // check above keeps a file from closing its own.
        if (m_fd >= 0)
            ::close(m_fd);
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
        m_stat = other.m_stat;
    }
    return *this;
}

SourceFile::~SourceFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<QByteArray> SourceFile::sha256() const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    off_t offset = 0;
    for (;;) {
        const qint64 n = readAt(m_fd, buffer.data(), buffer.size(), offset);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        // Only the n bytes just read are hashed, as the rest of the buffer is uninitialized or
        // left from the previous round.
        hash.addData(QByteArrayView(buffer.constData(), n));
        offset += n;
    }
    return hash.result();
}

std::optional<QByteArray> SourceFile::readHead(qint64 maxBytes) const
{
    // The whole buffer is allocated up front, so maxBytes should be a modest, non-negative bound,
    // not a guess at the file's size.
    QByteArray out(maxBytes, Qt::Uninitialized);
    qint64 got = 0;
    while (got < maxBytes) {
        const qint64 n = readAt(m_fd, out.data() + got, maxBytes - got, off_t(got));
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += n;
    }
    // A 10-byte file read with maxBytes 16 gives 10 bytes, then 0, and is cut to 10 here.
    out.truncate(got);
    return out;
}

bool SourceFile::sameContentAs(const QString& otherPath) const
{
    QFile other(otherPath);
    // Compares with the size noted at opening, which settles most differing files without reading
    // them.
    if (!other.open(QIODevice::ReadOnly) || other.size() != qint64(m_stat.st_size))
        return false;
    constexpr qint64 chunk = 1 << 20;
    QByteArray mine(chunk, Qt::Uninitialized);
    off_t offset = 0;
    for (;;) {
        const qint64 n = readAt(m_fd, mine.data(), chunk, offset);
        if (n < 0)
            return false;
        const QByteArray theirs = other.read(chunk);
        // This file has ended, so the other must have too; this catches one that grew after the
        // size check.
        if (n == 0)
            return theirs.isEmpty();
        // A different length counts as a difference as well. Since read errors also give false,
        // only true is a firm answer.
        if (theirs != QByteArrayView(mine.constData(), n))
            return false;
        offset += n;
    }
}

} // namespace kovi::ingest

namespace kovi::ingest {

std::optional<bool> heldOpenForWriting(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    // Stays empty unless the lease request gives a clear answer: granted means no writer, EAGAIN
    // means there is one, and any other error leaves the question open.
    std::optional<bool> held;
    struct stat st {};
    // The kernel grants a read lease only while no descriptor anywhere has
    // the file open for writing. It is let go at once; a writer opening the
    // file meanwhile would be told by a signal: SIGURG, which is ignored
    // unless asked for, in place of the default SIGIO, which would end Kovi.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fcntl(fd, F_SETSIG, SIGURG) == 0) {
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
            held = false;
        } else if (errno == EAGAIN) {
            held = true;
        }
    }
    ::close(fd);
    return held;
}

} // namespace kovi::ingest
