#include "ExportWorkspace.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovi::sync {

namespace {

const char kPrefix[] = "kovi-export-";
const char kLockName[] = ".in-use";
// The lock file before it is locked: a sweep never sees an unlocked
// ".in-use" in a folder whose export is starting.
const char kNewLockName[] = ".in-use.new";

QByteArray entryPath(const QString& folder, const char* name)
{
    return QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(name));
}

int openLock(const QString& folder, int flags)
{
    return ::open(entryPath(folder, kLockName).constData(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// A real folder of this user, never one through a link.
bool ownFolder(const QString& folder, struct stat& st)
{
    return ::lstat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// A folder without a lock file cannot say whether its owner runs: once
// nothing in it changed for a day it is taken for left over.
bool dayOld(const struct stat& st) { return st.st_mtim.tv_sec < ::time(nullptr) - 24 * 3600; }

} // namespace

ExportWorkspace::ExportWorkspace() : m_dir(QDir::temp().filePath(QLatin1String(kPrefix) + QStringLiteral("XXXXXX")))
{
    if (!m_dir.isValid())
        return;
    // Locked under another name, then renamed into place: the lock file a
    // sweep opens is always held while the export lives.
    const QByteArray fresh = entryPath(m_dir.path(), kNewLockName);
    const int lock = ::open(fresh.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0)
        return;
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0 || ::rename(fresh.constData(), entryPath(m_dir.path(), kLockName).constData()) != 0) {
        ::close(lock);
        return;
    }
    m_lock = lock;
}

ExportWorkspace::~ExportWorkspace()
{
    // The folder goes while it is still held, so no sweep races its removal.
    m_dir.remove();
    if (m_lock >= 0)
        ::close(m_lock);
}

int ExportWorkspace::removeAbandoned(const QString& tempFolder)
{
    int removed = 0;
    const QDir temp(tempFolder);
    const QDir::Filters folders = QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::CaseSensitive;
    for (const QString& name : temp.entryList({QLatin1String(kPrefix) + QLatin1Char('*')}, folders)) {
        const QString folder = temp.filePath(name);
        struct stat st {};
        if (!ownFolder(folder, st))
            continue;
        const int lock = openLock(folder, O_RDONLY);
        if (lock < 0) {
            // No lock file: an export starting this moment, or a folder of a
            // version that did not lock.
            if (dayOld(st) && QDir(folder).removeRecursively())
                ++removed;
            continue;
        }
        // The lock is free only when no process holds the export: its owner
        // ended, however it ended. Held while the folder goes.
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0 && QDir(folder).removeRecursively())
            ++removed;
        ::close(lock);
    }
    // Older versions made their drag and sample folders under the
    // application's name; a run cut short left them behind, mostly empty.
    // They hold no lock, and a running older Kovi keeps its drag folder
    // empty until a drag: only empty ones of this user, a day old, go
    // (rmdir never removes content).
    static const QRegularExpression legacy(QStringLiteral("^Kovi-[A-Za-z0-9]{6}$"));
    for (const QString& name : temp.entryList({QStringLiteral("Kovi-*")}, folders)) {
        struct stat st {};
        const QString folder = temp.filePath(name);
        if (legacy.match(name).hasMatch() && ownFolder(folder, st) && dayOld(st)
            && ::rmdir(QFile::encodeName(folder).constData()) == 0)
            ++removed;
    }
    if (removed > 0)
        KOVI_LOG_INFO("sync") << "Removed" << removed << "folders left by exports that did not finish";
    return removed;
}

} // namespace kovi::sync
