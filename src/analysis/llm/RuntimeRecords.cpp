/*
 * Keeps one small text file per started process and uses these files at a later start to find and
 * end processes whose owner is gone. remember() writes a record and forget() removes it;
 * takeLeftovers() collects and deletes the orphaned ones, and endLeftovers() signals those that
 * still match. Both sides rest on identify(), which reads a process's identity from /proc. An
 * empty m_folder switches recording off, and the constructor clears it when the folder does not
 * pass its checks.
 */
#include "RuntimeRecords.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovi::analysis {

namespace {

constexpr char kHeader[] = "kovi llama-server record 2";
constexpr char kPrefix[] = "llama-server-";
// Also the limit for the /proc files read below, since they go through the same reader.
constexpr qint64 kMaxRecordBytes = 4096;

// Gives up to kMaxRecordBytes of the file. A file that cannot be opened gives the same empty
// result as an empty one, and the callers reject both. Reading goes on until the end because files
// in /proc do not report a usable size beforehand.
QByteArray readSmallFile(const QString& path, bool noFollow)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
    if (fd < 0)
        return {};
    QByteArray bytes(kMaxRecordBytes, Qt::Uninitialized);
    qint64 total = 0;
    while (total < kMaxRecordBytes) {
        const ssize_t n = ::read(fd, bytes.data() + total, size_t(kMaxRecordBytes - total));
        if (n <= 0)
            break;
        total += n;
    }
    ::close(fd);
    bytes.truncate(total);
    return bytes;
}

QString bootID()
{
    return QString::fromLatin1(readSmallFile(QStringLiteral("/proc/sys/kernel/random/boot_id"), false)).trimmed();
}

// Field 22 of /proc/<pid>/stat, read after the command name, which may itself
// hold spaces and parentheses.
std::optional<qint64> startTicks(pid_t pid)
{
    const QByteArray stat = readSmallFile(QStringLiteral("/proc/%1/stat").arg(pid), false);
    // Searching from the end finds the parenthesis that closes the name: in "123 (a) b) S 1" it is
    // the one before "S", not the one after "a".
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // simplified() drops the leading space, so index 0 is field 3 and index 19 is field 22.
    // Without it an empty first element would shift each field by one.
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    constexpr int kStartTimeAfterName = 19; // fields 3… follow the name; 22 is the start time
    if (fields.size() <= kStartTimeAfterName)
        return std::nullopt;
    bool ok = false;
    const qint64 ticks = fields[kStartTimeAfterName].toLongLong(&ok);
    return ok ? std::optional<qint64>(ticks) : std::nullopt;
}

QString executableOf(pid_t pid)
{
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(QStringLiteral("/proc/%1/exe").arg(pid).toLatin1().constData(), target.data(),
                                 size_t(target.size()));
    // readlink adds no terminator and cuts silently, so a completely filled buffer may hold a
    // shortened path and is refused.
    if (n <= 0 || n >= target.size())
        return {};
    target.truncate(n);
    return QFile::decodeName(target);
}

std::optional<RuntimeRecord> parseRecord(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    // recordText() ends with a newline, so a whole record splits into eight parts, the last one
    // empty. Fewer than seven means a cut-off file; another first line means another format.
    if (lines.size() < 7 || lines[0] != kHeader)
        return std::nullopt;
    bool ok[4] = {};
    RuntimeRecord r;
    r.process.pid = pid_t(lines[1].toInt(&ok[0]));
    r.process.startTicks = lines[2].toLongLong(&ok[1]);
    r.process.bootID = QString::fromLatin1(lines[3]);
    r.process.executable = QFile::decodeName(lines[4]);
    r.ownerPid = pid_t(lines[5].toInt(&ok[2]));
    r.ownerStartTicks = lines[6].toLongLong(&ok[3]);
    // Pids of 1 and below are refused, since they never name a runtime started here. The empty
    // strings are refused because identify() never returns them, so such a record could not match.
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || r.process.pid <= 1 || r.process.bootID.isEmpty()
        || r.process.executable.isEmpty())
        return std::nullopt;
    return r;
}

// The Kovi that wrote the record still runs (same boot, pid and start time).
bool ownerAlive(const RuntimeRecord& r)
{
    const auto owner = RuntimeRecords::identify(r.ownerPid);
    return owner && owner->bootID == r.process.bootID && owner->startTicks == r.ownerStartTicks;
}

// Process descriptors through the system calls (the C library's wrappers are
// not declared for C++ in every version).
int openProcess(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }
// The result is ignored: if the process has already ended, waitForExit() reports that at once.
void signalProcess(int pidfd, int signal) { ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0); }

// Waits until the process behind the descriptor has ended, at most timeoutMs.
bool waitForExit(int pidfd, int timeoutMs)
{
    // A process descriptor becomes readable when its process ends. A timeout and a failed poll
    // both count as not ended.
    pollfd p{pidfd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

} // namespace

RuntimeRecords::RuntimeRecords(QString folder) : m_folder(std::move(folder))
{
    if (m_folder.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(m_folder);
    // An existing folder is accepted at this point and judged by the check that follows.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        m_folder.clear();
    struct stat st {};
    // lstat does not follow links, so a symbolic link in place of the folder fails the directory
    // test. The mode must give nothing to group or others: 0700 passes, while 0755 leaves 0055
    // after the mask and is refused.
    if (!m_folder.isEmpty()
        && (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()
            || (st.st_mode & 0077) != 0)) {
        KOVI_LOG_WARN("vlm") << "runtime records folder is not private; leftovers will not be ended";
        m_folder.clear();
    }
}

std::optional<ProcessIdentity> RuntimeRecords::identify(pid_t pid)
{
    if (pid <= 1)
        return std::nullopt;
    struct stat st {};
    // The owner of the /proc entry is compared with this user, so another user's process has no
    // identity here.
    if (::stat(QStringLiteral("/proc/%1").arg(pid).toLatin1().constData(), &st) != 0 || st.st_uid != ::getuid())
        return std::nullopt;
    const auto ticks = startTicks(pid);
    // The 0 only stands in for a start time that could not be read; the check below then rejects
    // the whole identity.
    ProcessIdentity id{pid, ticks.value_or(0), bootID(), executableOf(pid)};
    if (!ticks || id.bootID.isEmpty() || id.executable.isEmpty())
        return std::nullopt;
    return id;
}

QString RuntimeRecords::recordName(pid_t pid) { return QString::fromLatin1(kPrefix) + QString::number(pid); }

// One value per line, in the order parseRecord() reads them by index. Changing the order or number
// of lines needs a new header text, so that records in the old form are refused.
QByteArray RuntimeRecords::recordText(const RuntimeRecord& r)
{
    const ProcessIdentity& id = r.process;
    return QByteArray(kHeader) + '\n' + QByteArray::number(id.pid) + '\n' + QByteArray::number(id.startTicks) + '\n'
        + id.bootID.toLatin1() + '\n' + QFile::encodeName(id.executable) + '\n' + QByteArray::number(r.ownerPid)
        + '\n' + QByteArray::number(r.ownerStartTicks) + '\n';
}

bool RuntimeRecords::remember(pid_t pid)
{
    if (m_folder.isEmpty())
        return false;
    const auto id = identify(pid);
    const auto self = identify(::getpid());
    // A newline in the path would split it over two lines and push the owner's pid out of its
    // place.
    if (!id || !self || id->executable.contains(QLatin1Char('\n')))
        return false;
    // QSaveFile writes to a temporary file and renames it on commit, so a crash midway leaves no
    // half-written record under the final name.
    QSaveFile file(m_folder + QLatin1Char('/') + recordName(pid));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(recordText({*id, self->pid, self->startTicks}));
    return file.commit();
}

void RuntimeRecords::forget(pid_t pid)
{
    if (!m_folder.isEmpty() && pid > 0)
        QFile::remove(m_folder + QLatin1Char('/') + recordName(pid));
}

QList<ProcessIdentity> RuntimeRecords::takeLeftovers()
{
    QList<ProcessIdentity> out;
    if (m_folder.isEmpty())
        return out;
    const QStringList names = QDir(m_folder).entryList({QString::fromLatin1(kPrefix) + QLatin1Char('*')},
                                                       QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : names) {
        const QString path = m_folder + QLatin1Char('/') + name;
        const auto record = parseRecord(readSmallFile(path, true));
        // A record stored under a name for a different pid is not reported, only deleted.
        if (record && recordName(record->process.pid) == name) {
            if (ownerAlive(*record))
                continue; // another Kovi's runtime, still in use
            out.append(record->process);
        }
        // Reached for orphaned and unreadable records alike. The returned list is then the only
        // trace of the orphans, so it has to reach endLeftovers() or they keep running unrecorded.
        QFile::remove(path);
    }
    return out;
}

int RuntimeRecords::endLeftovers(const QList<ProcessIdentity>& leftovers, int graceMs)
{
    int signalled = 0;
    for (const ProcessIdentity& recorded : leftovers) {
        // The descriptor pins the process; checked after it was opened, the
        // identity proves it is the one recorded, so the signal cannot reach
        // a process that took over the pid meanwhile.
        const int pidfd = openProcess(recorded.pid);
        if (pidfd < 0)
            continue;
        // The comparison covers pid, start time, boot and executable. A process that can no longer
        // be identified gives an empty optional, which also differs.
        if (identify(recorded.pid) != std::optional<ProcessIdentity>(recorded)) {
            ::close(pidfd);
            continue;
        }
        KOVI_LOG_INFO("vlm") << "ending llama-server left by an earlier run, pid" << recorded.pid;
        signalProcess(pidfd, SIGTERM);
        if (!waitForExit(pidfd, graceMs)) {
            signalProcess(pidfd, SIGKILL);
            // The second wait can last graceMs again, so a stubborn process blocks for up to twice
            // that time: 6 seconds for a graceMs of 3000. It is counted whatever the outcome.
            waitForExit(pidfd, graceMs);
        }
        ::close(pidfd);
        ++signalled;
    }
    return signalled;
}

} // namespace kovi::analysis
