/*
 * Derives the synced tables from the object model and keeps the bookkeeping tables that sync
 * stores beside them. SyncKey maps a local row number to a text key, and SyncRecord holds that
 * key's version, its deleted and pending flags and, as a CBOR blob, the versions of its fields.
 * createTables must run before keys or records are written. A record has to exist before setFields
 * or recordMerge, since both only update, and record must come before setFields because it
 * replaces the whole row.
 */
#include "SyncSchema.h"

#include "platform/objectstore/Connection.h"
#include "platform/objectstore/Model.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QSet>
#include <QUuid>

namespace kovi::sync {

using Storage = os::RelationshipDescription::Storage;

SyncSchema::SyncSchema(const os::Model& model)
{
    // The same walk as the model's schema: the first relationship that names
    // a join table fixes its column order.
    QList<SyncedTable> joins;
    QSet<QString> joinNames;
    for (const auto& e : model.entities()) {
        SyncedTable t;
        t.name = e.name;
        t.entity = &e;
        // The null entity marks a plain value; a relationship's column carries its destination
        // entity instead, which tells readers that the number in it refers to a row there.
        for (const auto& a : e.attributes)
            t.columns.append({a.name, nullptr});
        for (const auto& r : e.relationships) {
            if (r.storage == Storage::KeyHere)
                t.columns.append({r.column, r.destinationEntity});
            // A join table can be named from both of its sides. If A's relationship is met first,
            // A stays the left side, and B's relationship to the same table is skipped.
            if (r.storage == Storage::JoinTable && !joinNames.contains(r.joinTable)) {
                joinNames.insert(r.joinTable);
                SyncedTable j;
                j.name = r.joinTable;
                j.left = &e;
                j.right = r.destinationEntity;
                j.leftColumn = r.joinSelfColumn;
                j.rightColumn = r.joinOtherColumn;
                joins.append(j);
            }
        }
        m_tables.append(t);
    }
    // Appended last, so the list has the entity tables before the join tables. The name index is
    // built after that, because it stores positions in the finished list.
    m_tables.append(joins);
    for (int i = 0; i < m_tables.size(); ++i)
        m_byName.insert(m_tables[i].name, i);
}

// Null when the model has no such table. The pointer leads into this schema's own list, so it must
// not outlive the schema.
const SyncedTable* SyncSchema::table(const QString& name) const
{
    const auto it = m_byName.constFind(name);
    return it == m_byName.cend() ? nullptr : &m_tables[*it];
}

// Can run on each start: existing tables are left as they are. It stops at the first failing
// statement and opens no transaction itself.
Status SyncSchema::createTables(os::Connection& db)
{
    // The unique index on SyncKey lets a key name just one row in a table and serves the lookup
    // from key to row. The index on SyncRecord finds pending records in clock order.
    const char* statements[] = {
        "CREATE TABLE IF NOT EXISTS SyncKey (\"table\" TEXT NOT NULL, row INTEGER NOT NULL, key TEXT NOT NULL, "
        "PRIMARY KEY (\"table\", row)) WITHOUT ROWID",
        "CREATE UNIQUE INDEX IF NOT EXISTS SyncKey_key ON SyncKey (\"table\", key)",
        "CREATE TABLE IF NOT EXISTS SyncRecord (\"table\" TEXT NOT NULL, key TEXT NOT NULL, clock INTEGER NOT NULL, "
        "device TEXT NOT NULL, deleted INTEGER NOT NULL, pending INTEGER NOT NULL, PRIMARY KEY (\"table\", key)) WITHOUT ROWID",
        "CREATE INDEX IF NOT EXISTS SyncRecord_pending ON SyncRecord (pending, clock)",
        // References of applied rows whose target has not arrived yet.
        "CREATE TABLE IF NOT EXISTS SyncDangling (\"table\" TEXT NOT NULL, key TEXT NOT NULL, \"column\" TEXT NOT NULL, "
        "target TEXT NOT NULL, targetKey TEXT NOT NULL, PRIMARY KEY (\"table\", key, \"column\")) WITHOUT ROWID",
        "CREATE TABLE IF NOT EXISTS SyncMeta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    };
    for (const char* sql : statements)
        if (Status s = db.exec(QString::fromLatin1(sql)); !s)
            return s;
    // The versions of a row's fields, added after the first versions.
    os::Statement st = db.prepare(QByteArrayLiteral("SELECT 1 FROM pragma_table_info('SyncRecord') WHERE name = 'fields'"));
    // SQLite cannot add a column only if it is absent, and adding it twice fails, so the column is
    // looked up first.
    const bool hasFields = st.step();
    st.reset();
    if (!hasFields)
        return db.exec(QStringLiteral("ALTER TABLE SyncRecord ADD COLUMN fields BLOB"));
    return {};
}

// The base version goes under the empty name and each changed field under its own. A base of clock
// 90 from A with title changed at 120 by B becomes {"": [90, "A"], "title": [120, "B"]}. The
// deleted flag is not written.
QByteArray FieldVersions::toCbor() const
{
    QCborMap map;
    map.insert(QString(), QCborArray{base.clock, base.device});
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        map.insert(it.key(), QCborArray{it.value().clock, it.value().device});
    return map.toCborValue().toCbor();
}

// All or nothing: bytes that do not parse, a missing base or one malformed field version give
// none, so a caller never gets part of the versions.
std::optional<FieldVersions> FieldVersions::fromCbor(const QByteArray& bytes)
{
    QCborParserError parsed;
    const QCborValue value = QCborValue::fromCbor(bytes, &parsed);
    if (parsed.error != QCborError::NoError || !value.isMap())
        return std::nullopt;
    const auto versionOf = [](const QCborValue& v) -> std::optional<RecordVersion> {
        // toArray gives an empty array for other types, so it may run before the type is checked.
        const QCborArray a = v.toArray();
        if (!v.isArray() || a.size() != 2 || !a.at(0).isInteger() || !a.at(1).isString())
            return std::nullopt;
        return RecordVersion{a.at(0).toInteger(), a.at(1).toString(), false};
    };
    const QCborMap map = value.toMap();
    const auto base = versionOf(map.value(QString()));
    if (!base)
        return std::nullopt;
    FieldVersions out{*base, {}};
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // The empty name is the base, read above; keys that are not strings are passed over
        // without failing the whole map.
        if (!it.key().isString() || it.key().toString().isEmpty())
            continue;
        if (const auto v = versionOf(it.value()))
            out.changed.insert(it.key().toString(), *v);
        else
            return std::nullopt;
    }
    return out;
}

std::optional<QString> SyncKeys::keyOf(const QString& table, qint64 row)
{
    os::Statement st = m_db.prepare(QByteArrayLiteral("SELECT key FROM SyncKey WHERE \"table\" = ? AND row = ?"));
    st.bind(1, table);
    st.bind(2, row);
    std::optional<QString> key;
    if (st.step())
        key = st.text(0);
    st.reset();
    return key;
}

std::optional<qint64> SyncKeys::rowOf(const QString& table, const QString& key)
{
    os::Statement st = m_db.prepare(QByteArrayLiteral("SELECT row FROM SyncKey WHERE \"table\" = ? AND key = ?"));
    st.bind(1, table);
    st.bind(2, key);
    std::optional<qint64> row;
    if (st.step())
        row = st.int64(0);
    st.reset();
    return row;
}

// The replace acts on both unique constraints: giving row 7 a key that row 3 of the same table
// holds also removes row 3's entry. ensureKey checks for this before it calls here.
Status SyncKeys::setKey(const QString& table, qint64 row, const QString& key)
{
    os::Statement st = m_db.prepare(QByteArrayLiteral("INSERT OR REPLACE INTO SyncKey (\"table\", row, key) VALUES (?, ?, ?)"));
    st.bind(1, table);
    st.bind(2, row);
    st.bind(3, key);
    return m_db.run(st, QStringLiteral("sync key"));
}

// A row that has a key keeps it, whatever the preferred one is, since other machines may know the
// row by it.
Result<QString> SyncKeys::ensureKey(const QString& table, qint64 row, const QString& preferred)
{
    if (auto key = keyOf(table, row))
        return *key;
    QString key = preferred;
    // If row 2 already holds the preferred key, row 5 gets a new UUID instead of taking the key
    // away from row 2.
    if (key.isEmpty() || rowOf(table, key))
        key = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (Status s = setKey(table, row, key); !s)
        return s.error();
    return key;
}

// Removes only the mapping. The key's SyncRecord stays, so the version of a deleted row can still
// be looked up by key.
Status SyncKeys::forget(const QString& table, qint64 row)
{
    os::Statement st = m_db.prepare(QByteArrayLiteral("DELETE FROM SyncKey WHERE \"table\" = ? AND row = ?"));
    st.bind(1, table);
    st.bind(2, row);
    return m_db.run(st, QStringLiteral("sync key"));
}

// None means the key was never recorded; a deleted one still returns its version, with the deleted
// flag set.
std::optional<RecordVersion> SyncKeys::version(const QString& table, const QString& key)
{
    os::Statement st = m_db.prepare(QByteArrayLiteral("SELECT clock, device, deleted FROM SyncRecord WHERE \"table\" = ? AND key = ?"));
    st.bind(1, table);
    st.bind(2, key);
    std::optional<RecordVersion> version;
    if (st.step())
        version = RecordVersion{st.int64(0), st.text(1), st.int64(2) != 0};
    st.reset();
    return version;
}

// Replacing the row leaves its fields column null, so until setFields runs, fields() reports the
// version passed to it for every field.
Status SyncKeys::record(const QString& table, const QString& key, const RecordVersion& version, bool pending)
{
    os::Statement st = m_db.prepare(QByteArrayLiteral(
        "INSERT OR REPLACE INTO SyncRecord (\"table\", key, clock, device, deleted, pending) VALUES (?, ?, ?, ?, ?, ?)"));
    st.bind(1, table);
    st.bind(2, key);
    st.bind(3, version.clock);
    st.bind(4, version.device);
    st.bind(5, qint64(version.deleted ? 1 : 0));
    st.bind(6, qint64(pending ? 1 : 0));
    return m_db.run(st, QStringLiteral("sync record"));
}

// The given version is also the answer when the column is null or its blob cannot be read.
FieldVersions SyncKeys::fields(const QString& table, const QString& key, const RecordVersion& version)
{
    // Files of earlier versions have no such column: every field is of the row's version.
    FieldVersions out{version, {}};
    os::Statement st = m_db.prepare(QByteArrayLiteral("SELECT fields FROM SyncRecord WHERE \"table\" = ? AND key = ?"));
    if (!st.isValid())
        return out;
    st.bind(1, table);
    st.bind(2, key);
    if (st.step() && !st.isNull(0))
        if (auto stored = FieldVersions::fromCbor(st.blob(0)))
            out = *stored;
    st.reset();
    return out;
}

// Changes nothing when the key has no record yet.
Status SyncKeys::setFields(const QString& table, const QString& key, const FieldVersions& fields)
{
    os::Statement st = m_db.prepare(QByteArrayLiteral("UPDATE SyncRecord SET fields = ? WHERE \"table\" = ? AND key = ?"));
    st.bind(1, fields.toCbor());
    st.bind(2, table);
    st.bind(3, key);
    return m_db.run(st, QStringLiteral("sync fields"));
}

// Unlike record, this leaves the pending flag as it was, so a local change still waiting to be
// sent keeps waiting after the merge. The row counts as present afterwards, whatever
// version.deleted says.
Status SyncKeys::recordMerge(const QString& table, const QString& key, const RecordVersion& version, const FieldVersions& fields)
{
    os::Statement st = m_db.prepare(
        QByteArrayLiteral("UPDATE SyncRecord SET clock = ?, device = ?, deleted = 0, fields = ? WHERE \"table\" = ? AND key = ?"));
    st.bind(1, version.clock);
    st.bind(2, version.device);
    st.bind(3, fields.toCbor());
    st.bind(4, table);
    st.bind(5, key);
    return m_db.run(st, QStringLiteral("sync record"));
}

std::optional<QString> SyncKeys::meta(const QString& key)
{
    os::Statement st = m_db.prepare(QByteArrayLiteral("SELECT value FROM SyncMeta WHERE key = ?"));
    // Preparing fails when the SyncMeta table does not exist, so callers see the same none as for
    // a key that was never set.
    if (!st.isValid())
        return std::nullopt; // a library sync never prepared
    st.bind(1, key);
    std::optional<QString> value;
    if (st.step())
        value = st.text(0);
    st.reset();
    return value;
}

// Overwrites any earlier value, as the key is the table's primary key.
Status SyncKeys::setMeta(const QString& key, const QString& value)
{
    os::Statement st = m_db.prepare(QByteArrayLiteral("INSERT OR REPLACE INTO SyncMeta (key, value) VALUES (?, ?)"));
    st.bind(1, key);
    st.bind(2, value);
    return m_db.run(st, QStringLiteral("sync state"));
}

} // namespace kovi::sync
