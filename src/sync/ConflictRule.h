#pragma once
// Which version of a synced row stays when two machines changed it: the one
// with the later hybrid clock value, the machine's id breaking a tie. A
// deletion is a version like any other, so an edit made after a deletion
// brings the row back and a deletion made after an edit removes it.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace kovi::sync {

struct RecordVersion {
    qint64 clock = 0;
    QString device;
    bool deleted = false;
};

inline bool incomingWins(const std::optional<RecordVersion>& local, const RecordVersion& incoming)
{
    if (!local)
        return true;
    if (incoming.clock != local->clock)
        return incoming.clock > local->clock;
    return incoming.device > local->device;
}

// Two machines that change different fields of one row both keep their
// change: each field has its own last writer, picked by the same rule. A row
// holds its base version (of its last insert, or of its last change when
// written by an earlier version, which knew no fields) and the fields
// changed since, each with its own version.
struct FieldVersions {
    RecordVersion base;
    QHash<QString, RecordVersion> changed;

    RecordVersion of(const QString& field) const { return changed.value(field, base); }
    void set(const QString& field, const RecordVersion& version)
    {
        if (version.clock == base.clock && version.device == base.device)
            changed.remove(field);
        else
            changed.insert(field, version);
    }
    bool isBaseOnly() const { return changed.isEmpty(); }
    // As CBOR: {"": [clock, device] of the base, field: [clock, device], …}.
    QByteArray toCbor() const;
    // None for bytes that are no such map.
    static std::optional<FieldVersions> fromCbor(const QByteArray& bytes);
};

} // namespace kovi::sync
