#pragma once
// The files of a sync target:
//   format.json                                  marks the target (sync refuses without it)
//   devices/<device>/log/<sequence>.changeset    each machine's own change logs, never rewritten
//   devices/<device>/state.json                  how far that machine has applied the others' logs
//   snapshots/<clock>-<device>.sqlite (+ .json)  a copy of one library and the log positions it holds
//   changed.json                                 written again after each machine sent logs: others
//                                                notice new logs by its entity tag alone
#include <QMap>
#include <QString>
#include <optional>

namespace kovi::sync::layout {

inline const QString kFormatFile = QStringLiteral("format.json");
inline const QString kChangedFile = QStringLiteral("changed.json");
inline const QString kFormatName = QStringLiteral("kovi-sync");
inline constexpr int kFormatVersion = 1;
inline const QString kDevices = QStringLiteral("devices");
inline const QString kSnapshots = QStringLiteral("snapshots");
// The most a change log may hold: machines write none larger and read none larger.
inline constexpr qint64 kMaxLogFileBytes = 32ll << 20;

inline QString deviceFolder(const QString& device) { return kDevices + QLatin1Char('/') + device; }
inline QString logFolder(const QString& device) { return deviceFolder(device) + QStringLiteral("/log"); }
inline QString stateFile(const QString& device) { return deviceFolder(device) + QStringLiteral("/state.json"); }
inline QString logName(qint64 sequence) { return QStringLiteral("%1.changeset").arg(sequence, 12, 10, QLatin1Char('0')); }
inline QString logFile(const QString& device, qint64 sequence) { return logFolder(device) + QLatin1Char('/') + logName(sequence); }

// The sequence of a log file name; none for other names.
inline std::optional<qint64> logSequence(const QString& name)
{
    if (name.size() != 22 || !name.endsWith(QLatin1String(".changeset")))
        return std::nullopt;
    bool ok = false;
    const qint64 n = name.left(12).toLongLong(&ok);
    if (!ok || n <= 0)
        return std::nullopt;
    for (int i = 0; i < 12; ++i)
        if (!name[i].isDigit())
            return std::nullopt;
    return n;
}

} // namespace kovi::sync::layout
