/*
 * Maps target paths to POSIX calls made relative to an open descriptor of the root folder. Calls
 * on a file go through place, which checks the path, gets the root from rootFd and walks down one
 * folder at a time, handing back the open parent folder and the last name. The listing calls go
 * through openFolder. Writers share writeWith, which fills a temporary file and moves it to its
 * name, while readToFile makes its local copy with atomicWrite. Failures carry errno values, and
 * several calls turn ENOENT into an empty answer or a success.
 */
#include "FolderSyncTarget.h"

#include "SyncNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <dirent.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kovi::platform {

namespace {

const QString kDomain = QStringLiteral("FolderSyncTarget");

// Takes the code as an argument, so that a caller can pass an errno saved before a close or an
// unlink changed it.
Error posixError(int code, const QString& what)
{
    return Error{kDomain, code, what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code))};
}

// The errors carry errno values: this one says the file or folder is not there.
bool isMissing(const Error& error) { return error.domain == kDomain && error.code == ENOENT; }

// Loops because write may take fewer bytes than asked: of 100 bytes a first call may take 60, and
// the next gets the other 40. A size of zero succeeds without a call.
bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too: going on without progress could loop for ever.
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Copies from the current offset of one descriptor until the end of the file, at most 64 KiB at a
// time (1 << 16 = 65536 bytes), so memory use does not grow with the file. Both descriptors stay
// open and belong to the caller.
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

// Flushes the folder's own entries, so that a rename just made in it outlasts a crash. It reports
// nothing, as the file already stands under its name by then.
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
    // The temporary file lies in the same folder because rename cannot move a file to another file
    // system.
    const QString temporary = folder + QLatin1Char('/') + temporarySyncName(info.fileName());
    const QByteArray tmp = QFile::encodeName(temporary);
    // O_EXCL refuses a name that is taken instead of writing into another writer's file. The mode
    // 0600 stays with the file after the rename.
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return posixError(errno, QStringLiteral("Cannot write ") + path);
    // Flushed before the rename: otherwise a crash could leave the final name on a file whose
    // bytes had not reached the disk.
    const bool written = fill(fd) && ::fsync(fd) == 0;
    // Kept here because close may change errno.
    const int savedErrno = errno;
    ::close(fd);
    if (!written || ::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
        // After a good write it is the rename that failed and errno is its own; otherwise the
        // saved value tells the cause. It is read before unlink can change it.
        const int code = written ? errno : savedErrno;
        ::unlink(tmp.constData());
        return posixError(code ? code : EIO, QStringLiteral("Cannot write ") + path);
    }
    syncFolder(folder);
    return {};
}

} // namespace

// An owned file descriptor.
class FolderSyncTarget::Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    // Swaps instead of closing: the old descriptor passes to the right-hand object and is closed
    // with it, which for a temporary is the end of the statement.
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    // A negative value means no descriptor, and the destructor then closes nothing.
    int m_fd;
};

// The open folder of a path's last component, and that component.
struct FolderSyncTarget::Place {
    // Held open so that the name is looked up in this very folder, even if the path leading to it
    // changes meanwhile.
    Fd folder;
    QByteArray name;
};

namespace {

// Opens a folder inside another without following a link; ELOOP or ENOTDIR
// when the name is a link or not a folder.
int openChildFolder(int parent, const QByteArray& name)
{
    return ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

QDateTime modifiedOf(const struct stat& st)
{
    // Whole milliseconds, with the rest cut off: 5 s and 1999999 ns give 5001.
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
}

} // namespace

// The path is made absolute once, so a later change of the working directory does not move the
// target. Nothing is opened yet; rootFd does that when a call first needs the folder.
FolderSyncTarget::FolderSyncTarget(QString root) : m_root(QDir::cleanPath(QDir(root).absolutePath())) {}

FolderSyncTarget::~FolderSyncTarget()
{
    if (m_rootFd >= 0)
        ::close(m_rootFd);
}

QString FolderSyncTarget::describe() const { return QUrl::fromLocalFile(m_root).toString(); }

// The descriptor returned stays owned by this object: place and openFolder duplicate it and close
// their copy, not this one.
Result<int> FolderSyncTarget::rootFd()
{
    QMutexLocker lock(&m_rootMutex);
    // The folder at the chosen path, and no other: the target is never made
    // here (an empty folder in its place may be an unmounted share), and a
    // folder renamed away or replaced is no longer the target.
    struct stat atPath {};
    // stat follows links, so a link at the root that now leads to another folder is noticed below.
    if (::stat(QFile::encodeName(m_root).constData(), &atPath) != 0)
        return posixError(errno, QStringLiteral("Cannot open the sync folder ") + m_root);
    struct stat held {};
    // Device and inode number together identify a folder. While the held descriptor is open its
    // inode cannot pass to a new folder, so equal numbers mean the same one.
    if (m_rootFd >= 0 && ::fstat(m_rootFd, &held) == 0 && held.st_dev == atPath.st_dev && held.st_ino == atPath.st_ino)
        return m_rootFd;
    // The folder the person chose may itself be reached through a link.
    const int fd = ::open(QFile::encodeName(m_root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return posixError(errno, QStringLiteral("Cannot open the sync folder ") + m_root);
    // Closed after the new folder is open, so a failed open leaves the held descriptor as it was.
    if (m_rootFd >= 0)
        ::close(m_rootFd);
    m_rootFd = fd;
    return m_rootFd;
}

// For "a/b/c.txt" the loop opens a in the root, then b in a, and the result is the open b with the
// name "c.txt". A path of one component skips the loop and gets the root itself. The last
// component is not looked at, so whether it exists or is a link is for the caller to handle.
Result<FolderSyncTarget::Place> FolderSyncTarget::place(const QString& path, bool create)
{
    if (!isPlainSyncPath(path))
        return Error{kDomain, EINVAL, QStringLiteral("Not a plain target path: ") + path};
    auto root = rootFd();
    if (!root)
        return root.error();
    const QStringList parts = path.split(QLatin1Char('/'));
    // A copy, because the walk closes each folder it leaves and must not close the shared root.
    Fd folder(::dup(root.value()));
    if (folder.get() < 0)
        return posixError(errno, QStringLiteral("Cannot open the sync folder"));
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QByteArray name = QFile::encodeName(parts[i]);
        int child = openChildFolder(folder.get(), name);
        if (child < 0 && errno == ENOENT && create) {
            // EEXIST is accepted because another writer may have made the folder since the failed
            // open; the second open then decides whether it is a real folder.
            if (::mkdirat(folder.get(), name.constData(), 0777) != 0 && errno != EEXIST)
                return posixError(errno, QStringLiteral("Cannot create the folder ") + parts.mid(0, i + 1).join('/'));
            child = openChildFolder(folder.get(), name);
        }
        if (child < 0)
            return posixError(errno, QStringLiteral("Cannot open the folder ") + parts.mid(0, i + 1).join('/'));
        // The parent is closed here, once its child is open, so the depth of the path does not add
        // up open descriptors.
        folder = Fd(child);
    }
    return Place{std::move(folder), QFile::encodeName(parts.last())};
}

// Tells three outcomes apart: an open folder, no folder (an empty optional, also when a parent or
// the root is missing), and an error such as a link in the path.
Result<std::optional<FolderSyncTarget::Fd>> FolderSyncTarget::openFolder(const QString& folder)
{
    if (folder.isEmpty()) {
        auto root = rootFd();
        if (!root)
            return isMissing(root.error()) ? Result<std::optional<Fd>>(std::optional<Fd>()) : root.error();
        return std::optional<Fd>(Fd(::dup(root.value())));
    }
    auto where = place(folder, false);
    if (!where) {
        if (isMissing(where.error()))
            return std::optional<Fd>();
        return where.error();
    }
    // The last component gets the same check as those place walked, so a link there is refused as
    // well.
    const int fd = openChildFolder(where.value().folder.get(), where.value().name);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::optional<Fd>();
        return posixError(errno, QStringLiteral("Cannot open the folder ") + folder);
    }
    return std::optional<Fd>(Fd(fd));
}

namespace {

// The entries of an open folder with their facts, links not followed, sorted by name.
QList<std::pair<QString, struct stat>> entriesOf(int folder)
{
    QList<std::pair<QString, struct stat>> out;
    // closedir also closes the descriptor its stream was made from, so the stream gets a copy and
    // the caller's stays open for fstatat.
    const int fd = ::dup(folder);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    // A failed fdopendir does not take the descriptor over, so the copy is closed here.
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return out;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (qstrcmp(entry->d_name, ".") == 0 || qstrcmp(entry->d_name, "..") == 0)
            continue;
        struct stat st {};
        // An entry may vanish between readdir and this call; it is then left out and the rest
        // still listed.
        if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        out.append({QFile::decodeName(entry->d_name), st});
    }
    ::closedir(dir);
    // readdir gives no useful order, and sorting makes the answer repeatable.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

} // namespace

Result<QList<SyncEntry>> FolderSyncTarget::list(const QString& folder)
{
    auto dir = openFolder(folder);
    if (!dir)
        return dir.error();
    QList<SyncEntry> out;
    // A folder that does not exist lists as empty, not as an error.
    if (!dir.value())
        return out;
    // The facts come from the entry itself, so a link is neither a regular file nor a folder here
    // and is left out.
    for (const auto& [name, st] : entriesOf(dir.value()->get()))
        if (S_ISREG(st.st_mode) && !isTransientSyncName(name))
            out.append({name, qint64(st.st_size), modifiedOf(st)});
    return out;
}

Result<QStringList> FolderSyncTarget::listFolders(const QString& folder)
{
    auto dir = openFolder(folder);
    if (!dir)
        return dir.error();
    QStringList out;
    if (!dir.value())
        return out;
    // Names starting with a dot are left out, so hidden folders do not show up as content.
    for (const auto& [name, st] : entriesOf(dir.value()->get()))
        if (S_ISDIR(st.st_mode) && !name.startsWith(QLatin1Char('.')))
            out.append(name);
    return out;
}

Result<std::optional<SyncEntry>> FolderSyncTarget::stat(const QString& path)
{
    auto where = place(path, false);
    if (!where) {
        if (isMissing(where.error()))
            return std::optional<SyncEntry>();
        return where.error();
    }
    struct stat st {};
    if (::fstatat(where.value().folder.get(), where.value().name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return std::optional<SyncEntry>();
        return posixError(errno, QStringLiteral("Cannot read ") + path);
    }
    // A folder, a link or a device under this name counts as no file, the same answer as for a
    // missing one.
    if (!S_ISREG(st.st_mode))
        return std::optional<SyncEntry>();
    return std::optional<SyncEntry>(SyncEntry{QFile::decodeName(where.value().name), qint64(st.st_size), modifiedOf(st)});
}

namespace {

// Opens a regular file for reading without following a link or waiting on a FIFO.
int openRegular(int folder, const QByteArray& name, struct stat* st)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before the check below could turn
    // it away.
    const int fd = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        // Set after close, which may change errno: callers build their error from it.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

} // namespace

Result<QByteArray> FolderSyncTarget::read(const QString& path)
{
    auto where = place(path, false);
    if (!where)
        return where.error();
    struct stat st {};
    const Fd file(openRegular(where.value().folder.get(), where.value().name, &st));
    if (file.get() < 0)
        return posixError(errno, QStringLiteral("Cannot read ") + path);
    // Refuses a file already too large before any memory is taken for it.
    if (st.st_size > kMaxReadBytes)
        return posixError(EFBIG, QStringLiteral("Cannot read ") + path);
    // The file may grow while it is read: never more than the limit.
    QByteArray out(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    // The buffer has one byte more than the size seen, so a file of 10 bytes fills 10 of 11 and
    // the next read finds the end without growing the buffer.
    qsizetype got = 0;
    for (;;) {
        if (got == out.size()) {
            // A full buffer of kMaxReadBytes + 1 bytes proves that the file went over the limit
            // while it was read. A file of exactly the limit leaves one byte free and passes.
            if (out.size() > kMaxReadBytes)
                return posixError(EFBIG, QStringLiteral("Cannot read ") + path);
            out.resize(std::min<qsizetype>(out.size() * 2, kMaxReadBytes + 1));
        }
        const ssize_t n = ::read(file.get(), out.data() + got, size_t(out.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return posixError(errno, QStringLiteral("Cannot read ") + path);
        if (n == 0)
            break;
        got += n;
    }
    out.truncate(got);
    return out;
}

Status FolderSyncTarget::readToFile(const QString& path, const QString& localPath)
{
    auto where = place(path, false);
    if (!where)
        return where.error();
    struct stat st {};
    const Fd in(openRegular(where.value().folder.get(), where.value().name, &st));
    if (in.get() < 0)
        return posixError(errno, QStringLiteral("Cannot read ") + path);
    // The source is opened before the local file is touched, so a missing source leaves an
    // existing local copy alone.
    return atomicWrite(localPath, [&in](int out) { return copyFd(in.get(), out); });
}

namespace {

// Moves a finished temporary file to its name unless a file has that name.
// renameat2 does it in one step; file systems without it (some network and
// FUSE ones) get a hard link, which also fails when the name is taken.
int renameNoReplace(int folder, const char* from, const char* to)
{
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0)
        return 0;
    // These codes mean that the step is not supported here. Others, EEXIST among them, are final
    // and go to the caller in errno.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    if (::linkat(folder, from, folder, to, 0) != 0)
        return -1;
    ::unlinkat(folder, from, 0);
    return 0;
}

} // namespace

// Missing parent folders are made first. The fill function gets an open descriptor, must not close
// it, and returns false on failure with the cause in errno.
Result<bool> FolderSyncTarget::writeWith(const QString& path, const std::function<bool(int)>& fill, bool replace)
{
    auto where = place(path, true);
    if (!where)
        return where.error();
    const int folder = where.value().folder.get();
    const QByteArray name = where.value().name;
    const QByteArray temporary = QFile::encodeName(temporarySyncName(QFile::decodeName(name)));
    const int fd = ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return posixError(errno, QStringLiteral("Cannot write ") + path);
    const bool written = fill(fd) && ::fsync(fd) == 0;
    const int savedErrno = errno;
    ::close(fd);
    // The move is tried only after a complete, flushed write, so a partial file does not get the
    // real name.
    const bool placed = written
        && (replace ? ::renameat(folder, temporary.constData(), folder, name.constData())
                    : renameNoReplace(folder, temporary.constData(), name.constData()))
            == 0;
    if (!placed) {
        const int code = written ? errno : savedErrno;
        ::unlinkat(folder, temporary.constData(), 0);
        // A taken name is an expected answer of create, not an error; the temporary file is
        // already gone.
        if (!replace && code == EEXIST)
            return false;
        return posixError(code ? code : EIO, QStringLiteral("Cannot write ") + path);
    }
    ::fsync(folder);
    return true;
}

Status FolderSyncTarget::write(const QString& path, const QByteArray& data)
{
    auto written = writeWith(path, [&data](int fd) { return writeAll(fd, data.constData(), data.size()); }, true);
    return written ? Status{} : Status(written.error());
}

Result<bool> FolderSyncTarget::create(const QString& path, const QByteArray& data)
{
    return writeWith(path, [&data](int fd) { return writeAll(fd, data.constData(), data.size()); }, false);
}

Status FolderSyncTarget::writeFromFile(const QString& path, const QString& localPath)
{
    // Opened before writeWith runs, so an unreadable local file leaves no folders or temporary
    // file in the target.
    const int in = ::open(QFile::encodeName(localPath).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return posixError(errno, QStringLiteral("Cannot read ") + localPath);
    auto written = writeWith(path, [in](int out) { return copyFd(in, out); }, true);
    ::close(in);
    return written ? Status{} : Status(written.error());
}

// The wanted end is that the file is gone, so a missing file or parent folder is a success.
Status FolderSyncTarget::remove(const QString& path)
{
    auto where = place(path, false);
    if (!where) {
        if (isMissing(where.error()))
            return {};
        return where.error();
    }
    // Removes the entry itself: for a link that is the link and not what it leads to, and without
    // AT_REMOVEDIR a folder is an error.
    if (::unlinkat(where.value().folder.get(), where.value().name.constData(), 0) != 0 && errno != ENOENT)
        return posixError(errno, QStringLiteral("Cannot remove ") + path);
    return {};
}

Result<int> FolderSyncTarget::removeStaleTemporaries(const QString& folder, const QDateTime& olderThan)
{
    auto dir = openFolder(folder);
    if (!dir)
        return dir.error();
    int removed = 0;
    if (!dir.value())
        return removed;
    for (const auto& [name, st] : entriesOf(dir.value()->get())) {
        // A file whose time equals olderThan is kept. The age limit spares temporaries that a
        // running writer may still be filling.
        if (!S_ISREG(st.st_mode) || !isOwnTemporarySyncName(name) || modifiedOf(st) >= olderThan)
            continue;
        // A file that cannot be removed is passed over and not counted, so the result is the
        // number really deleted.
        if (::unlinkat(dir.value()->get(), QFile::encodeName(name).constData(), 0) == 0)
            ++removed;
    }
    return removed;
}

} // namespace kovi::platform
