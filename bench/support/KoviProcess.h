#pragma once
// The real `kovi` executable in a process of its own for the start-up,
// at-rest and quit benchmarks: on one library, with a private settings file and
// runtime folder (so it never meets a Kovi already running), started as a
// person who has been through the first run (or as on a first launch), with
// KOVI_STARTUP_TRACE=1 so that its start-up marks can be read from stderr.
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace kovi::bench {

// The private settings file and runtime folder; kept across launches that share it.
class PrivateProfile {
public:
    explicit PrivateProfile(bool firstRun);
    QString settingsFile() const;
    QString runtimeDir() const;

private:
    QTemporaryDir m_dir;
};

class KoviProcess {
public:
    // extraEnvironment: more variables (a render back end, a platform).
    KoviProcess(const QString& executable, const QString& root, const PrivateProfile& profile,
                const std::map<QString, QString>& extraEnvironment = {});
    ~KoviProcess();

    bool start();
    // Reads start-up marks ("first frame swapped", "grid painted", …) until
    // done() holds, the process has ended or timeoutMs has passed.
    void readMarks(int timeoutMs, const std::function<bool()>& done);
    bool has(const QByteArray& phase) const { return m_marks.count(phase) > 0; }
    // (ms since the process started, the process's CPU ms) at that phase.
    std::pair<double, double> mark(const QByteArray& phase) const { return m_marks.at(phase); }
    const std::map<QByteArray, std::pair<double, double>>& marks() const { return m_marks; }
    // The other lines it printed on stderr so far (its log).
    const QList<QByteArray>& log() const { return m_log; }
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    // Waits until the process has ended by itself (what it printed meanwhile
    // is kept); whether it ended within timeoutMs with exit status 0.
    bool waitForCleanExit(int timeoutMs);
    // How it ended: "exit status N" or "crashed".
    QString howItEnded() const;
    // Ends it as the desktop would at log-out (SIGTERM), killing it after 5 s.
    void end();

private:
    // Splits what stderr gave so far into marks and log lines.
    void absorb();

    QProcess m_process;
    QByteArray m_pending;
    std::map<QByteArray, std::pair<double, double>> m_marks;
    QList<QByteArray> m_log;
};

// The CPU time (user and system, every thread) of a process so far, in
// seconds, and its resident memory in MiB, read from /proc; -1 when gone.
double processCpuSeconds(qint64 pid);
double residentMiB(qint64 pid);

} // namespace kovi::bench
