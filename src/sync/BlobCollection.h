#pragma once
// Removes blobs from the sync target that no original record names any more.
// A clip's records go when it is deleted, but its blob stays until it has
// gone unnamed for the grace period: a machine that was away, or that is
// writing a new record for the same bytes right now, may still need it. The
// moment each unnamed blob was first seen so is kept on the target in
// "blobs/unreferenced.json", so every machine counts from the same start; a
// blob named again is struck from it. A machine away for longer than the
// grace period checks its originals against the target again when it comes
// back (see TargetOriginalTransfer::checkAbsence) and uploads what is gone.
//
// Blocking; any thread but the GUI thread.
#include "platform/Result.h"

#include <QDateTime>
#include <QSet>
#include <QString>

namespace kovi {
class Defaults;
}
namespace kovi::platform {
class SyncTarget;
}

namespace kovi::sync {

class BlobCollection {
public:
    static const QString kStateFile;
    // How long a blob stays unnamed before it is removed (the grace days
    // from the settings, at least one day): longer than any machine is
    // expected to be away.
    static qint64 graceMilliseconds(const Defaults& defaults);

    struct Outcome {
        int named = 0;       // blobs some record names
        int waiting = 0;     // unnamed, within the grace period
        int removed = 0;
        qint64 removedBytes = 0;
    };

    BlobCollection(platform::SyncTarget& target, qint64 graceMs) : m_target(target), m_graceMs(graceMs) {}

    Result<Outcome> run(const QDateTime& now);

private:
    // The digests the target's original records name; an unreadable record
    // makes the whole pass stop (it may name anything).
    Result<QSet<QString>> namedBlobs();

    platform::SyncTarget& m_target;
    const qint64 m_graceMs;
};

} // namespace kovi::sync
