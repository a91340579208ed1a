/*
 * Finds which packaging system a running program came from and the name it has there.
 * identifyProgram() tries Flatpak by process number, then Snap by path, then the Debian package
 * database, and the first match wins. The path-based answers count only where isSystemFile()
 * holds, since a folder name or a database entry says nothing about a file that other users could
 * have put there.
 */
#include "ProgramIdentity.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <sys/stat.h>

namespace kovi::platform {

namespace {

// The application ID of a process's Flatpak scope, from its control group
// ("…/app-flatpak-org.example.App-1234.scope"), for a sandbox whose root
// can't be looked into.
QString flatpakScope(qint64 pid, const QString& procRoot)
{
    QFile cgroup(QStringLiteral("%1/%2/cgroup").arg(procRoot).arg(pid));
    if (!cgroup.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = cgroup.read(16384);
    const qsizetype at = text.indexOf("/app-flatpak-");
    if (at < 0)
        return {};
    const qsizetype from = at + qsizetype(qstrlen("/app-flatpak-"));
    const qsizetype end = text.indexOf(".scope", from);
    // The last dash before ".scope" ends the ID, as an ID may contain dashes itself:
    // "org.example.App-1234" gives "org.example.App". Without a number the dash found is the
    // prefix's own, just before `from`, and the test below refuses it, as it does a missing
    // ".scope".
    const qsizetype dash = end < 0 ? -1 : text.lastIndexOf('-', end);
    if (dash <= from)
        return {};
    return QString::fromUtf8(text.mid(from, dash - from));
}

// The application ID in a Flatpak sandbox's "/.flatpak-info" ([Application] name=…).
QString flatpakApplication(qint64 pid, const QString& procRoot)
{
    QFile info(QStringLiteral("%1/%2/root/.flatpak-info").arg(procRoot).arg(pid));
    // An ordinary program has no such file either and takes this way too; its control group then
    // normally yields an empty name.
    if (!info.open(QIODevice::ReadOnly))
        return flatpakScope(pid, procRoot);
    const QList<QByteArray> lines = info.read(16384).split('\n');
    bool inApplication = false;
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        // Each section header switches the flag, so a "name=" line in another section is passed
        // over.
        if (line.startsWith('['))
            inApplication = line == "[Application]";
        else if (inApplication && line.startsWith("name="))
            return QString::fromUtf8(line.mid(5)).trimmed();
    }
    return {};
}

// "/snap/<name>/<revision>/…": the folder is the system's, so is the name.
QString snapName(const QString& executable)
{
    if (!executable.startsWith(QLatin1String("/snap/")) || !isSystemFile(executable))
        return {};
    // Splitting at the slashes makes the empty text before the first one field 0, "snap" field 1
    // and the name field 2.
    return executable.section(QLatin1Char('/'), 2, 2);
}

} // namespace

// Whether root alone controls the file and every folder above it. For "/usr/bin/foo" it checks the
// file, "/usr/bin", "/usr" and "/", because whoever can write to a folder can replace what is in
// it.
bool isSystemFile(const QString& path)
{
    // A relative path would never reach "/", where the walk below ends.
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    QString at = path;
    for (;;) {
        struct stat st {};
        // lstat looks at a link itself, and Linux gives links write permission for everyone, so a
        // path through a symbolic link fails. Callers need the resolved path.
        if (::lstat(QFile::encodeName(at).constData(), &st) != 0 || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)))
            return false;
        if (at == QLatin1String("/"))
            return true;
        at = QFileInfo(at).path();
    }
}

QString debianPackageOf(const QString& path, int timeoutMs)
{
    QProcess query;
    query.setProgram(QStringLiteral("dpkg-query"));
    // The "--" keeps a path that begins with a dash from being read as an option.
    query.setArguments({QStringLiteral("-S"), QStringLiteral("--"), path});
    query.setStandardErrorFile(QProcess::nullDevice());
    query.start(QIODevice::ReadOnly);
    // One deadline covers both starting and finishing. A query that overruns it is killed and
    // given up to 200 ms more to end; a missing dpkg-query ends here as well, with an empty
    // result.
    const QDeadlineTimer deadline(timeoutMs);
    if (!query.waitForStarted(int(deadline.remainingTime())) || !query.waitForFinished(int(deadline.remainingTime()))) {
        query.kill();
        query.waitForFinished(200);
        return {};
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return {};
    // "pkg: /path", or "pkg-a, pkg-b: /path"; diversions are other lines.
    const QByteArray suffix = ": " + QFile::encodeName(path);
    // The query takes its argument as a pattern, so only a line ending in exactly this path
    // counts. Several owners come back as one text, "pkg-a, pkg-b".
    for (const QByteArray& line : query.readAll().split('\n')) {
        if (line.endsWith(suffix) && !line.startsWith("diversion "))
            return QString::fromUtf8(line.left(line.size() - suffix.size()));
    }
    return {};
}

ProgramIdentity identifyProgram(qint64 pid, const QString& executable, int timeoutMs, const QString& procRoot)
{
    ProgramIdentity identity;
    // An executable replaced since it started (an upgrade) reads "… (deleted)".
    QString path = executable;
    if (path.endsWith(QLatin1String(" (deleted)")))
        path.chop(int(qstrlen(" (deleted)")));
    identity.executable = path;
    // A pid of 0 or less means no process to look into, leaving only the path to go by.
    if (pid > 0) {
        if (const QString app = flatpakApplication(pid, procRoot); !app.isEmpty()) {
            identity.source = ProgramIdentity::Source::flatpak;
            identity.name = app;
            return identity;
        }
    }
    if (path.isEmpty())
        return identity;
    if (const QString snap = snapName(path); !snap.isEmpty()) {
        identity.source = ProgramIdentity::Source::snap;
        identity.name = snap;
        return identity;
    }
    if (!isSystemFile(path))
        return identity;
    // Both lookups share this time: if the first uses 300 of 1000 ms, the second has 700 left. The
    // second drops the first four characters, so "/usr/bin/ls" is asked for as "/bin/ls".
    const QDeadlineTimer deadline(timeoutMs);
    QString package = debianPackageOf(path, int(deadline.remainingTime()));
    // With merged /usr, dpkg may list the file under the old name ("/bin/…").
    if (package.isEmpty() && !deadline.hasExpired() && path.startsWith(QLatin1String("/usr/"))
        && (path.startsWith(QLatin1String("/usr/bin/")) || path.startsWith(QLatin1String("/usr/sbin/"))
            || path.startsWith(QLatin1String("/usr/lib/"))))
        package = debianPackageOf(path.mid(4), int(deadline.remainingTime()));
    if (!package.isEmpty()) {
        identity.source = ProgramIdentity::Source::package;
        identity.name = package;
    }
    // With no package found, the source keeps its default and only the executable is filled in.
    return identity;
}

} // namespace kovi::platform
