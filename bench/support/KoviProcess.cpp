/*
 * Launches the executable under an environment that points it at a given library and a throwaway
 * profile, then turns its stderr into timing marks and log lines. The profile must exist before
 * the launch and outlive it, because only its paths are handed over and its temporary folder goes
 * when it is destroyed. Stderr is taken in only while readMarks() or waitForCleanExit() runs. The
 * /proc helpers need nothing but a pid.
 */
#include "KoviProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <unistd.h>

namespace kovi::bench {

PrivateProfile::PrivateProfile(bool firstRun)
{
    QDir().mkpath(runtimeDir());
    // Owner-only access is what the XDG specification demands of a runtime directory.
    QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile defaults(settingsFile());
    if (defaults.open(QIODevice::WriteOnly))
        defaults.write(firstRun ? "{}" : "{\"hasOnboardedV1\":true}");
}

QString PrivateProfile::settingsFile() const { return m_dir.filePath(QStringLiteral("defaults.json")); }

QString PrivateProfile::runtimeDir() const { return m_dir.filePath(QStringLiteral("runtime")); }

KoviProcess::KoviProcess(const QString& executable, const QString& root, const PrivateProfile& profile,
                         const std::map<QString, QString>& extraEnvironment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOVI_STORAGE_ROOT"), root);
    env.insert(QStringLiteral("KOVI_DEFAULTS_FILE"), profile.settingsFile());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), profile.runtimeDir());
    env.insert(QStringLiteral("KOVI_STARTUP_TRACE"), QStringLiteral("1"));
    // Inserted last, so a caller's variable replaces one set above or inherited.
    for (const auto& [name, value] : extraEnvironment)
        env.insert(name, value);
    m_process.setProcessEnvironment(env);
    m_process.setProgram(executable);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setStandardOutputFile(QProcess::nullDevice());
}

KoviProcess::~KoviProcess() { end(); }

bool KoviProcess::start()
{
    m_process.start();
    return m_process.waitForStarted(10000);
}

void KoviProcess::readMarks(int timeoutMs, const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    // Waiting in slices of 100 ms lets done() see new marks soon after they arrive; the timeout
    // can be overrun by about one slice.
    while (!done() && waited.elapsed() < timeoutMs && running()) {
        m_process.waitForReadyRead(100);
        absorb();
    }
}

void KoviProcess::absorb()
{
    static const QRegularExpression line(QStringLiteral("^kovi start-up: (.+) at (\\d+) ms \\(CPU time (\\d+) ms\\)"));
    m_pending += m_process.readAllStandardError();
    qsizetype end;
    // Only whole lines are taken; an unfinished one stays in m_pending until its newline comes.
    // "kovi start-up: grid painted at 412 ms (CPU time 380 ms)" becomes m_marks["grid painted"] =
    // {412, 380}, and a repeated phase overwrites the earlier pair.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray text = m_pending.left(end);
        m_pending.remove(0, end + 1);
        const auto m = line.match(QString::fromUtf8(text));
        if (m.hasMatch())
            m_marks[m.captured(1).toUtf8()] = {m.captured(2).toDouble(), m.captured(3).toDouble()};
        else
            m_log.append(text);
    }
}

bool KoviProcess::waitForCleanExit(int timeoutMs)
{
    // QProcess keeps reading its pipes while it waits, so the process never stalls on a full one.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
        return false;
    absorb();
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QString KoviProcess::howItEnded() const
{
    if (m_process.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("crashed");
    return QStringLiteral("exit status %1").arg(m_process.exitCode());
}

void KoviProcess::end()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        // Reaps the killed process, so end() can take up to about ten seconds.
        m_process.waitForFinished(5000);
    }
}

double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // The list begins at the state, field 3 of the file, so indexes 11 and 12 are fields 14 and
    // 15. With 100 ticks a second, 250 + 50 ticks give 3 s.
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble(); // utime, stime
    return ticks / double(sysconf(_SC_CLK_TCK));
}

double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The kernel gives the figure in kB: "VmRSS: 204800 kB" returns 200.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

} // namespace kovi::bench
