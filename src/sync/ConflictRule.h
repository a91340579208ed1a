#pragma once
// Which version of a synced row stays when two machines changed it: the one
// with the later hybrid clock value, the machine's id breaking a tie. A
// deletion is a version like any other, so an edit made after a deletion
// brings the row back and a deletion made after an edit removes it.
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

} // namespace kovi::sync
