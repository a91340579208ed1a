#include "FolderSyncTarget.h"

#include "SyncNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace kovi::platform {

namespace {

const QString kDomain = QStringLiteral("FolderSyncTarget");

Error posixError(int code, const QString& what)
{
    return Error{kDomain, code, what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code))};
}

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

bool copyFd(int from, int to)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!writeAll(to, buffer, n))
            return false;
    }
}

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes a file at absolute path through a temporary name beside it.
Status atomicWrite(const QString& path, const std::function<bool(int)>& fill)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        return Error{kDomain, EACCES, QStringLiteral("Cannot create the folder ") + folder};
    const QString temporary = folder + QLatin1Char('/') + temporarySyncName(info.fileName());
    const QByteArray tmp = QFile::encodeName(temporary);
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return posixError(errno, QStringLiteral("Cannot write ") + path);
    const bool written = fill(fd) && ::fsync(fd) == 0;
    const int savedErrno = errno;
    ::close(fd);
    if (!written || ::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
        const int code = written ? errno : savedErrno;
        ::unlink(tmp.constData());
        return posixError(code ? code : EIO, QStringLiteral("Cannot write ") + path);
    }
    syncFolder(folder);
    return {};
}

} // namespace

FolderSyncTarget::FolderSyncTarget(QString root) : m_root(QDir::cleanPath(QDir(root).absolutePath())) {}

QString FolderSyncTarget::describe() const { return QUrl::fromLocalFile(m_root).toString(); }

Result<QString> FolderSyncTarget::resolve(const QString& path, bool allowEmpty) const
{
    if (path.isEmpty() && allowEmpty)
        return m_root;
    if (!isPlainSyncPath(path))
        return Error{kDomain, EINVAL, QStringLiteral("Not a plain target path: ") + path};
    return m_root + QLatin1Char('/') + path;
}

Result<QList<SyncEntry>> FolderSyncTarget::list(const QString& folder)
{
    auto where = resolve(folder, true);
    if (!where)
        return where.error();
    QList<SyncEntry> out;
    const QDir dir(where.value());
    if (!dir.exists())
        return out;
    const QFileInfoList infos = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : infos) {
        if (isTransientSyncName(info.fileName()) || info.isSymLink())
            continue;
        out.append({info.fileName(), info.size(), info.lastModified()});
    }
    return out;
}

Result<QStringList> FolderSyncTarget::listFolders(const QString& folder)
{
    auto where = resolve(folder, true);
    if (!where)
        return where.error();
    QStringList out;
    const QDir dir(where.value());
    for (const QFileInfo& info : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (!info.isSymLink() && !info.fileName().startsWith(QLatin1Char('.')))
            out.append(info.fileName());
    return out;
}

Result<std::optional<SyncEntry>> FolderSyncTarget::stat(const QString& path)
{
    auto where = resolve(path);
    if (!where)
        return where.error();
    const QFileInfo info(where.value());
    if (!info.exists() || !info.isFile() || info.isSymLink())
        return std::optional<SyncEntry>();
    return std::optional<SyncEntry>(SyncEntry{info.fileName(), info.size(), info.lastModified()});
}

Result<QByteArray> FolderSyncTarget::read(const QString& path)
{
    auto where = resolve(path);
    if (!where)
        return where.error();
    QFile file(where.value());
    if (QFileInfo(file).isSymLink() || !file.open(QIODevice::ReadOnly))
        return Error{kDomain, ENOENT, QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString()};
    return file.readAll();
}

Status FolderSyncTarget::readToFile(const QString& path, const QString& localPath)
{
    auto where = resolve(path);
    if (!where)
        return where.error();
    const int in = ::open(QFile::encodeName(where.value()).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return posixError(errno, QStringLiteral("Cannot read ") + path);
    Status s = atomicWrite(localPath, [in](int out) { return copyFd(in, out); });
    ::close(in);
    return s;
}

Status FolderSyncTarget::writeWith(const QString& path, const std::function<bool(int)>& fill)
{
    auto where = resolve(path);
    if (!where)
        return where.error();
    return atomicWrite(where.value(), fill);
}

Status FolderSyncTarget::write(const QString& path, const QByteArray& data)
{
    return writeWith(path, [&data](int fd) { return writeAll(fd, data.constData(), data.size()); });
}

Status FolderSyncTarget::writeFromFile(const QString& path, const QString& localPath)
{
    const int in = ::open(QFile::encodeName(localPath).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return posixError(errno, QStringLiteral("Cannot read ") + localPath);
    Status s = writeWith(path, [in](int out) { return copyFd(in, out); });
    ::close(in);
    return s;
}

Status FolderSyncTarget::remove(const QString& path)
{
    auto where = resolve(path);
    if (!where)
        return where.error();
    if (::unlink(QFile::encodeName(where.value()).constData()) != 0 && errno != ENOENT)
        return posixError(errno, QStringLiteral("Cannot remove ") + path);
    return {};
}

} // namespace kovi::platform
