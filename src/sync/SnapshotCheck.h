#pragma once
// A snapshot's description (snapshots/<base>.json) and the one check every
// reader of a snapshot goes through. A snapshot comes from another machine
// and may be partial, damaged or hostile: before any row of it is read, its
// size and SHA-256 match its description, it opens read-only with its schema
// untrusted, it holds exactly the tables sync reads (the synced tables and
// sync's own) and their indexes, nothing else (no view, virtual table or
// trigger), `PRAGMA integrity_check` passes and it holds as
// many records as its description says. Every statement on it afterwards is
// bounded by a time budget and the stop token.
#include "platform/Result.h"
#include "SyncSchema.h"
#include "platform/objectstore/Connection.h"

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QMap>
#include <atomic>
#include <optional>

namespace kovi::sync {

// A log position another machine wrote: a whole number from 0 to 2^53,
// which JSON's doubles hold exactly. Nothing for anything else (a fraction,
// a negative, a text, a number qint64 may not even represent).
std::optional<qint64> logPositionOf(const QJsonValue& value);
// Positions by machine; a key that is no single file name or a value that is
// no position is left out.
QMap<QString, qint64> logPositionsOf(const QJsonObject& object);

struct SnapshotManifest {
    QMap<QString, qint64> positions; // the logs it holds, by machine
    // What the machine that wrote it found in the file; none in the
    // descriptions of earlier versions, whose files are checked for
    // integrity and schema alone.
    std::optional<qint64> size;
    QString sha256;
    std::optional<qint64> records;

    static SnapshotManifest fromJson(const QJsonObject& json);
    QJsonObject toJson(const QString& database) const;
};

class CheckedSnapshot {
public:
    explicit CheckedSnapshot(const std::atomic_bool& stopping);
    ~CheckedSnapshot();
    CheckedSnapshot(const CheckedSnapshot&) = delete;
    CheckedSnapshot& operator=(const CheckedSnapshot&) = delete;

    // Checks the local copy at path against its description and the library's
    // own schema (own: a connection to this library), and opens it.
    Status open(const QString& path, const SnapshotManifest& manifest, const SyncSchema& schema, os::Connection& own);
    os::Connection& connection() { return m_db; }

    // Readies a copy of this library to be sent as a snapshot: what sync
    // does not read goes (triggers, views, tables besides the synced ones
    // and sync's own), and its records are counted.
    static Result<qint64> prepareOwnCopy(const QString& path, const SyncSchema& schema);

private:
    static int progress(void* self);
    static Result<qint64> countRecords(os::Connection& db);
    Status checkSchema(const SnapshotManifest& manifest, const SyncSchema& schema, os::Connection& own);

    const std::atomic_bool& m_stopping;
    QDeadlineTimer m_deadline;
    os::Connection m_db;
};

} // namespace kovi::sync
