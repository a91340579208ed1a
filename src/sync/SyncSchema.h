#pragma once
// What the sync engine keeps beside the library's tables, and how it sees
// those tables.
//
// Rows are matched across machines by a sync key, never by row id: a clip's
// key is its `id` UUID, any other row gets a random UUID when it is first
// recorded. A join-table row (a clip in a collection, a tag on a clip) has
// the key "<left key>|<right key>", which is the same on every machine.
//
// SyncKey maps (table, row id) to the key; SyncRecord holds, for every key,
// the hybrid clock value and machine of its last change, whether that change
// deleted it (a tombstone) and whether it still has to be sent; SyncMeta
// holds this library's machine id and its positions in other machines' logs.
#include "ConflictRule.h"
#include "platform/Result.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace kovi::os {
class Connection;
class Model;
struct EntityDescription;
} // namespace kovi::os

namespace kovi::sync {

struct SyncedColumn {
    QString name;
    // For a to-one key column: the table it points into.
    const os::EntityDescription* target = nullptr;
};

struct SyncedTable {
    QString name;
    // An entity table (columns after "rowid": attributes, then to-one keys)…
    const os::EntityDescription* entity = nullptr;
    QList<SyncedColumn> columns;
    // …or a join table of two entities.
    const os::EntityDescription* left = nullptr;
    const os::EntityDescription* right = nullptr;
    QString leftColumn;
    QString rightColumn;

    bool isJoin() const { return entity == nullptr; }
};

class SyncSchema {
public:
    explicit SyncSchema(const os::Model& model);

    const QList<SyncedTable>& tables() const { return m_tables; }
    const SyncedTable* table(const QString& name) const;

    // Creates the engine's own tables when missing.
    static Status createTables(os::Connection& db);

private:
    QList<SyncedTable> m_tables;
    QHash<QString, int> m_byName;
};

// The engine's bookkeeping over one connection.
class SyncKeys {
public:
    explicit SyncKeys(os::Connection& db) : m_db(db) {}

    std::optional<QString> keyOf(const QString& table, qint64 row);
    std::optional<qint64> rowOf(const QString& table, const QString& key);
    // The row's key, made (from preferred when it is free, else random) when it has none.
    Result<QString> ensureKey(const QString& table, qint64 row, const QString& preferred = {});
    Status setKey(const QString& table, qint64 row, const QString& key);
    Status forget(const QString& table, qint64 row);

    // The last change recorded for a key, and recording one.
    std::optional<RecordVersion> version(const QString& table, const QString& key);
    // (Recording a version makes every field of that version.)
    Status record(const QString& table, const QString& key, const RecordVersion& version, bool pending);
    // The versions of a recorded row's fields; version is the row's.
    FieldVersions fields(const QString& table, const QString& key, const RecordVersion& version);
    Status setFields(const QString& table, const QString& key, const FieldVersions& fields);
    // A row merged field by field: its version and its fields', its pending mark kept.
    Status recordMerge(const QString& table, const QString& key, const RecordVersion& version, const FieldVersions& fields);

    std::optional<QString> meta(const QString& key);
    Status setMeta(const QString& key, const QString& value);

private:
    os::Connection& m_db;
};

} // namespace kovi::sync
