#pragma once
// The library's figures in sync storage for the settings' Data tab: bytes
// held there and how many of the clips' files are uploaded out of how many.
#include <QString>

namespace kovi::os {
class PersistentStore;
}

namespace kovi::sync {

class OriginalLedger;

namespace CloudStatus {

struct Snapshot {
    // The uploaded files still on disk, plus the evicted originals' recorded
    // sizes, plus the thumbnail figure passed in.
    qint64 cloudBytes = 0;
    // Files whose clip is on the uploaded list of the file's role.
    int uploadedFiles = 0;
    // Non-empty file names of clips that have an id.
    int totalFiles = 0;
    bool operator==(const Snapshot&) const = default;
};

// Reads the uploaded lists and the evicted total first, then every clip in a
// context of the calling thread (a failed fetch counts as no clips). Blocking:
// call it from a worker, never the GUI thread. Never fails.
Snapshot compute(os::PersistentStore& store, const OriginalLedger& ledger, const QString& storageRoot,
                 qint64 thumbBytes);

} // namespace CloudStatus
} // namespace kovi::sync
