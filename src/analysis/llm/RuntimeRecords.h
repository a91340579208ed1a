#pragma once
// The llama-server processes Kovi started, one small file per process in a
// private folder of the runtime folder, so that a runtime left behind by a
// Kovi that crashed is ended at the next start. A record names the process
// by its pid, its start time (clock ticks after boot), the boot it belongs
// to and the executable it runs; a process is signalled only when all four
// still match, so a pid taken over by another program is never touched. The
// Kovi that wrote a record is named too: while it lives, its runtimes are
// left alone.
#include <QList>
#include <QString>
#include <optional>
#include <sys/types.h>

namespace kovi::analysis {

struct ProcessIdentity {
    pid_t pid = -1;
    qint64 startTicks = 0;
    QString bootID;
    QString executable; // what /proc/<pid>/exe points to

    bool operator==(const ProcessIdentity&) const = default;
};

struct RuntimeRecord {
    ProcessIdentity process;
    pid_t ownerPid = -1;       // the Kovi that started it
    qint64 ownerStartTicks = 0;
};

class RuntimeRecords {
public:
    // folder: created 0700 when missing; empty: nothing is recorded.
    explicit RuntimeRecords(QString folder);

    // The identity of a running process of this user, read from /proc.
    static std::optional<ProcessIdentity> identify(pid_t pid);

    // Records a process just started; false when it could not be.
    bool remember(pid_t pid);
    // Drops the record of a process that has ended.
    void forget(pid_t pid);
    // The records left by a Kovi that is no longer running, removed from the
    // folder. Call before starting any runtime of this run.
    QList<ProcessIdentity> takeLeftovers();
    // Ends each leftover that is still the process recorded: terminate, then
    // kill after graceMs. Blocking. Returns how many were signalled.
    static int endLeftovers(const QList<ProcessIdentity>& leftovers, int graceMs);

    // The file name of a record and its text (for tests that write records).
    static QString recordName(pid_t pid);
    static QByteArray recordText(const RuntimeRecord& record);

private:
    QString m_folder;
};

} // namespace kovi::analysis
