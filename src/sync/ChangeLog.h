#pragma once
// The records the engine sends and receives. A log file is an SQLite session
// changeset of one table, "Record" (table, key, clock, device, deleted, row):
// one insert for each changed row, carrying the row's columns (to-one
// references written as the target's sync key) so that every record is
// complete on its own. Applying a log keeps, for each key, the version the
// conflict rule picks, and writes the rows that changed into the store's
// tables.
#include "ConflictRule.h"
#include "SyncLayout.h"
#include "SyncSchema.h"
#include "platform/objectstore/Context.h"
#include "store/ClipOperations.h"

#include <functional>

namespace kovi::os {
class Connection;
}

namespace kovi::sync {

class HybridClock;

struct RecordKey {
    QString table;
    QString key;
    bool operator==(const RecordKey&) const = default;
};

class ChangeLog {
public:
    ChangeLog(os::Connection& db, const SyncSchema& schema, QString storeIdentifier);

    // Records every row that has no record yet (rows saved while sync was
    // off) as a change of this machine made now.
    Status recordUnrecordedRows(qint64 clock, const QString& device, int* recorded);

    struct Batch {
        QByteArray changeset;
        QList<QPair<RecordKey, qint64>> records; // with the clock value sent
        // Records too large for any change log, left out (with their clock).
        QList<QPair<RecordKey, qint64>> refused;
    };
    // The oldest records still to send, up to about maxBytes of row data, as
    // one changeset of at most maxFileBytes; a record that would not fit in
    // a changeset of its own is refused.
    Result<Batch> pendingBatch(qint64 maxBytes, qint64 maxFileBytes = layout::kMaxLogFileBytes);
    // Records sent or refused are no longer pending unless they changed again since.
    Status markSent(const Batch& batch);
    // Every record, in batches (for reading a snapshot).
    Status forEachBatch(qint64 maxBytes, const std::function<Status(const Batch&)>& consume);

    // Applies a log in the caller's transaction; what changed in the store's
    // tables is added to changes.
    Status apply(const QByteArray& changeset, HybridClock& clock, os::ChangeSet& changes);
    // The clips deleted by the logs applied since the last call, whose files
    // and bookkeeping go once their deletion is committed.
    QList<store::DeletedClip> takeDeletedClips() { return std::exchange(m_deletedClips, {}); }

private:
    struct RecordRow {
        RecordKey id;
        RecordVersion version;
    };
    struct Incoming {
        const SyncedTable* table = nullptr;
        QString key;
        bool deleted = false;
        QVariantMap row;
    };
    class Projection;

    Result<Batch> encode(const QList<RecordRow>& records, qint64 maxBytes, qint64 maxFileBytes, int* taken);
    Result<QByteArray> encodeRow(const SyncedTable& table, const QString& key);
    Result<QList<RecordRow>> readRecords(const QByteArray& sql, const std::function<void(os::Statement&)>& bind);

    os::Connection& m_db;
    const SyncSchema& m_schema;
    const QString m_storeIdentifier;
    QList<store::DeletedClip> m_deletedClips;
};

} // namespace kovi::sync
