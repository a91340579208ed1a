#include "ExportWorkspace.h"

#include "platform/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovi::sync {

namespace {

const char kPrefix[] = "kovi-export-";
const char kLockName[] = ".in-use";

int openLock(const QString& folder, int flags)
{
    return ::open(QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(kLockName)).constData(),
                  flags | O_CLOEXEC | O_NOFOLLOW, 0600);
}

} // namespace

ExportWorkspace::ExportWorkspace() : m_dir(QDir::temp().filePath(QLatin1String(kPrefix) + QStringLiteral("XXXXXX")))
{
    if (!m_dir.isValid())
        return;
    m_lock = openLock(m_dir.path(), O_RDWR | O_CREAT | O_EXCL);
    if (m_lock >= 0 && ::flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lock);
        m_lock = -1;
    }
}

ExportWorkspace::~ExportWorkspace()
{
    if (m_lock >= 0)
        ::close(m_lock);
}

int ExportWorkspace::removeAbandoned(const QString& tempFolder)
{
    int removed = 0;
    const QDir temp(tempFolder);
    const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
    for (const QString& name : temp.entryList({QLatin1String(kPrefix) + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString folder = temp.filePath(name);
        struct stat st {};
        // Only real folders of this user; never through a link.
        if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        const int lock = openLock(folder, O_RDONLY);
        bool abandoned = false;
        if (lock >= 0) {
            abandoned = ::flock(lock, LOCK_EX | LOCK_NB) == 0; // its owner is gone
            ::close(lock);
        } else {
            abandoned = QFileInfo(folder).lastModified() < dayAgo;
        }
        if (abandoned && QDir(folder).removeRecursively())
            ++removed;
    }
    // Older versions made their drag and sample folders under the
    // application's name; a run cut short left them behind, mostly empty.
    // Only empty ones of this user go (rmdir never removes content).
    static const QRegularExpression legacy(QStringLiteral("^Kovi-[A-Za-z0-9]{6}$"));
    for (const QString& name : temp.entryList({QStringLiteral("Kovi-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        struct stat st {};
        const QByteArray folder = QFile::encodeName(temp.filePath(name));
        if (legacy.match(name).hasMatch() && ::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode)
            && st.st_uid == ::getuid() && ::rmdir(folder.constData()) == 0)
            ++removed;
    }
    if (removed > 0)
        KOVI_LOG_INFO("sync") << "Removed" << removed << "folders left by exports that did not finish";
    return removed;
}

} // namespace kovi::sync
