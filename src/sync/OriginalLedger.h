#pragma once
// What this machine remembers about its originals in the user defaults: the
// per-role lists of clips whose original is on the sync target, the sizes of
// originals evicted from the storage root, and the markers that tell when the
// sync target changed. Every change is one read-modify-write under the
// defaults' lock, so concurrent uploads, downloads and deletions never lose
// one another's changes. Thread-safe.
#include "OriginalSync.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

namespace kovi {
class Defaults;
}

namespace kovi::sync {

class OriginalLedger {
public:
    explicit OriginalLedger(Defaults& defaults) : m_defaults(defaults) {}

    // The ids are in one form, clipIDText's; ask isUploaded with the id itself.
    QSet<QString> uploadedIDs(OriginalSync::Role role) const;
    bool isUploaded(const QUuid& clipID, OriginalSync::Role role) const;
    void markUploaded(const QUuid& clipID, OriginalSync::Role role);
    // Takes the clip off all three lists.
    void forgetUploaded(const QUuid& clipID);

    // name -> bytes of originals removed from this machine after upload.
    void recordEvictedBytes(const QString& fileName, qint64 bytes);
    void removeEvictedBytes(const QString& fileName);
    void forgetEvictedBytes(const QList<std::optional<QString>>& fileNames);
    // 0 when the map is missing or holds a value that is not an integer.
    qint64 evictedBytesTotal() const;

    // Compares the target's address with the one seen last time; a different
    // one empties the uploaded lists so every original is checked against
    // the new target. Returns whether they were reset.
    bool checkEnvironment(const QString& current);
    // Whether eviction may go on: the target is the one originals were first
    // uploaded to. The first identity seen is stored; a mismatch is stored in
    // "originalSyncAccountMismatch". An unknown identity never matches.
    bool accountMatches(const std::optional<QString>& current);
    // Stores the identity when none is stored yet.
    void recordAccountIfNeeded(const QString& current);

private:
    Defaults& m_defaults;
};

} // namespace kovi::sync
