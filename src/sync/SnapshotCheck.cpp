/*
 * Decides whether a snapshot file may be read, and reduces a copy of the library to what a
 * snapshot may hold. open() goes from the manifest's size and checksum to the schema, SQLite's own
 * integrity check and the record count, and stops at the first failure. From the moment the file
 * is open, a progress handler ends statements that outlast the deadline or a stop request.
 * readTables() gives both sides the same table list: checkSchema() accepts those tables and
 * prepareOwnCopy() keeps them, so a table sync newly reads must be added there.
 */
#include "SnapshotCheck.h"

#include "FileDigest.h"
#include "platform/SafePath.h"
#include "store/SyncError.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <sqlite3.h>
#include <cmath>

namespace kovi::sync {

using store::SyncError;

namespace {

// Reading a snapshot may take this long and a further second for every
// 8 MiB; a reader past it is stopped as a damaged file would be.
constexpr qint64 kBudgetMs = 20'000;
constexpr qint64 kBytesPerBudgetSecond = 8ll << 20;

Error damaged(const QString& why)
{
    return Error(SyncError::unreadable, QStringLiteral("A snapshot on the sync target is damaged: %1.").arg(why));
}

// The tables a snapshot is read from: the synced tables and sync's own.
QSet<QString> readTables(const SyncSchema& schema)
{
    QSet<QString> out{QStringLiteral("SyncKey"), QStringLiteral("SyncRecord"), QStringLiteral("SyncMeta"),
                      QStringLiteral("SyncDangling")};
    for (const SyncedTable& t : schema.tables())
        out.insert(t.name);
    return out;
}

struct SchemaObject {
    QString type, name, table, sql;
};

Result<QList<SchemaObject>> schemaOf(os::Connection& db)
{
    os::Statement st = db.prepare(QByteArrayLiteral("SELECT type, name, tbl_name, sql FROM sqlite_schema"));
    if (!st.isValid())
        return db.lastError(QStringLiteral("schema"));
    QList<SchemaObject> out;
    // SQL is null for the indexes SQLite makes itself for UNIQUE and PRIMARY KEY constraints, and
    // becomes an empty string here.
    while (st.step())
        out.append({st.text(0), st.text(1), st.text(2), st.isNull(3) ? QString() : st.text(3)});
    // step() gives false both at the end and on an error, so the failure is asked for separately,
    // before the statement is reset.
    const bool failed = st.failed();
    st.reset();
    if (failed)
        return db.lastError(QStringLiteral("schema"));
    return out;
}

} // namespace

// Accepts whole numbers from 0 to 2^53, the range in which a double holds each integer exactly. 41
// gives 41; 41.5, -1 and the text "41" give nothing. The range test is written as a negation so
// that NaN, for which both comparisons are false, is refused as well.
std::optional<qint64> logPositionOf(const QJsonValue& value)
{
    constexpr double kLargestPosition = 9007199254740992.0; // 2^53
    if (!value.isDouble())
        return std::nullopt;
    const double position = value.toDouble();
    if (!(position >= 0 && position <= kLargestPosition) || position != std::floor(position))
        return std::nullopt;
    return qint64(position);
}

// A bad entry is left out without failing the rest: {"a": 5, "b": -1} gives just a = 5. Keys must
// also pass as single file names.
QMap<QString, qint64> logPositionsOf(const QJsonObject& object)
{
    QMap<QString, qint64> out;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (const auto position = logPositionOf(it.value()); position && isSafeFileName(it.key()))
            out.insert(it.key(), *position);
    return out;
}

// Never fails: size and records stay unset when absent or not numbers, and open() then skips the
// matching check. An empty checksum also makes checkSchema() apply the wider rules for earlier
// snapshots.
SnapshotManifest SnapshotManifest::fromJson(const QJsonObject& json)
{
    SnapshotManifest m;
    m.positions = logPositionsOf(json.value(QStringLiteral("positions")).toObject());
    if (const QJsonValue size = json.value(QStringLiteral("size")); size.isDouble())
        m.size = qint64(size.toDouble());
    m.sha256 = json.value(QStringLiteral("sha256")).toString();
    if (const QJsonValue records = json.value(QStringLiteral("records")); records.isDouble())
        m.records = qint64(records.toDouble());
    return m;
}

QJsonObject SnapshotManifest::toJson(const QString& database) const
{
    QJsonObject positionsJson;
    for (auto it = positions.cbegin(); it != positions.cend(); ++it)
        positionsJson.insert(it.key(), it.value());
    QJsonObject out{{QStringLiteral("database"), database}, {QStringLiteral("positions"), positionsJson}};
    // Unset values are left out and not written as 0, because a reader would compare a written 0
    // with the file.
    if (size)
        out.insert(QStringLiteral("size"), *size);
    if (!sha256.isEmpty())
        out.insert(QStringLiteral("sha256"), sha256);
    if (records)
        out.insert(QStringLiteral("records"), *records);
    return out;
}

CheckedSnapshot::CheckedSnapshot(const std::atomic_bool& stopping) : m_stopping(stopping) {}

CheckedSnapshot::~CheckedSnapshot()
{
    // The handler holds a pointer to this object, so it is taken off while the object is still
    // whole.
    if (m_db.isOpen())
        sqlite3_progress_handler(m_db.handle(), 0, nullptr, nullptr);
}

// SQLite calls this from inside a running statement; a result other than 0 interrupts that
// statement, which then ends with an error.
int CheckedSnapshot::progress(void* self)
{
    auto* snapshot = static_cast<CheckedSnapshot*>(self);
    return snapshot->m_stopping || snapshot->m_deadline.hasExpired() ? 1 : 0;
}

Result<qint64> CheckedSnapshot::countRecords(os::Connection& db)
{
    os::Statement st = db.prepare(QByteArrayLiteral("SELECT COUNT(*) FROM SyncRecord"));
    if (!st.isValid())
        return db.lastError(QStringLiteral("snapshot records"));
    const bool stepped = st.step();
    const qint64 n = stepped ? st.int64(0) : 0;
    st.reset();
    if (!stepped)
        return db.lastError(QStringLiteral("snapshot records"));
    return n;
}

Status CheckedSnapshot::open(const QString& path, const SnapshotManifest& manifest, const SyncSchema& schema, os::Connection& own)
{
    const qint64 size = QFileInfo(path).size();
    // The division is in whole units: an 80 MiB file gets 20 s + 10 s = 30 s, and one of 7 MiB
    // just the 20 s.
    m_deadline = QDeadlineTimer(kBudgetMs + size / kBytesPerBudgetSecond * 1000);
    // The size costs no reading, so it is compared before the whole file is digested.
    if (manifest.size && *manifest.size != size)
        return damaged(QStringLiteral("it holds %1 bytes, its description says %2").arg(size).arg(*manifest.size));
    if (!manifest.sha256.isEmpty()) {
        auto digest = digestFile(path);
        if (!digest)
            return digest.error();
        if (digest.value().sha256 != manifest.sha256.toLower())
            return damaged(QStringLiteral("its checksum is not the one in its description"));
    }
    if (Status s = m_db.openReadOnly(path); !s)
        return damaged(s.error().description());
    // Set before the first statement on the snapshot, so the schema query, the integrity check and
    // the count all run under the deadline. It is called about every 1000 steps of SQLite's
    // virtual machine.
    sqlite3_progress_handler(m_db.handle(), 1000, &CheckedSnapshot::progress, this);
    // The schema comes before any query on the tables, so that no view or virtual table stands
    // behind a name that is read later.
    if (Status s = checkSchema(manifest, schema, own); !s)
        return s;
    {
        // The argument 1 ends the check at the first problem found. A sound file gives the single
        // row "ok"; an empty verdict means the statement could not run or was interrupted, and the
        // connection's error is reported instead.
        os::Statement st = m_db.prepare(QByteArrayLiteral("PRAGMA integrity_check(1)"));
        const QString verdict = st.isValid() && st.step() ? st.text(0) : QString();
        st.reset();
        if (verdict != QLatin1String("ok"))
            return damaged(verdict.isEmpty() ? m_db.lastError(QStringLiteral("integrity check")).description() : verdict);
    }
    if (manifest.records) {
        auto n = countRecords(m_db);
        if (!n)
            return damaged(n.error().description());
        if (n.value() != *manifest.records)
            return damaged(QStringLiteral("it holds %1 records, its description says %2").arg(n.value()).arg(*manifest.records));
    }
    // Catches a stop requested too late for the handler to interrupt a statement.
    if (m_stopping)
        return Error(SyncError::stopped, QStringLiteral("Stopped."));
    return {};
}

// The tables sync reads and their indexes, nothing else: a view or a
// virtual table would run the other machine's code on every read. Earlier
// versions copied the whole library, its other tables and its triggers
// included, into their snapshots (described without a checksum): a trigger
// never runs on a file opened read-only and no other table is read, so
// those, by this library's own names, are let through there.
Status CheckedSnapshot::checkSchema(const SnapshotManifest& manifest, const SyncSchema& schema, os::Connection& own)
{
    const bool earlier = manifest.sha256.isEmpty();
    auto ours = schemaOf(own);
    if (!ours)
        return ours.error();
    // Index names are taken from this library for every snapshot, while its further plain tables
    // and its triggers are added just for earlier ones. For a snapshot with a checksum the trigger
    // set stays empty, so one trigger is enough to refuse it.
    QSet<QString> tables = readTables(schema), indexes, triggers;
    for (const SchemaObject& o : std::as_const(ours.value())) {
        const bool plainTable = o.type == QLatin1String("table") && !o.sql.startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive);
        if (plainTable && earlier)
            tables.insert(o.name);
        else if (o.type == QLatin1String("index"))
            indexes.insert(o.name);
        else if (o.type == QLatin1String("trigger") && earlier)
            triggers.insert(o.name);
    }
    auto theirs = schemaOf(m_db);
    if (!theirs)
        return damaged(theirs.error().description());
    bool records = false;
    for (const SchemaObject& o : std::as_const(theirs.value())) {
        // SQLite's own tables, such as sqlite_sequence, are accepted by their prefix. An automatic
        // index such as sqlite_autoindex_SyncKey_1 passes when its table is accepted; other
        // indexes must also bear a name this library uses.
        const bool internal = o.name.startsWith(QLatin1String("sqlite_"));
        // Stays false for any type not handled below, which is how views are refused.
        bool expected = false;
        if (o.type == QLatin1String("table"))
            expected = !o.sql.startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive)
                && (tables.contains(o.name) || (internal && o.name != QLatin1String("sqlite_schema")));
        else if (o.type == QLatin1String("index"))
            expected = tables.contains(o.table) && (indexes.contains(o.name) || o.name.startsWith(QLatin1String("sqlite_autoindex_")));
        else if (o.type == QLatin1String("trigger"))
            expected = triggers.contains(o.name);
        if (!expected)
            return damaged(QStringLiteral("it holds a %1 %2 a snapshot does not have").arg(o.type, o.name));
        records = records || (o.type == QLatin1String("table") && o.name == QLatin1String("SyncRecord"));
    }
    // The table must exist but may be empty. countRecords() depends on it.
    if (!records)
        return damaged(QStringLiteral("it holds no records"));
    return {};
}

// Strips the database at path in place, so it must be given a copy and never the library itself.
// What remains is the tables of readTables() with their indexes; the result is the number of rows
// in SyncRecord. Without the create flag, a path with no file is an error and no empty database
// appears.
Result<qint64> CheckedSnapshot::prepareOwnCopy(const QString& path, const SyncSchema& schema)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // SQLite usually hands out a handle even when opening fails, so it is closed on every way out;
    // closing null does nothing.
    const auto closer = qScopeGuard([&db] { sqlite3_close(db); });
    auto failed = [db](const char* what) {
        return Error{QString::fromLatin1(errorDomain(SyncError{})), sqlite3_errcode(db),
                     QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(db)))};
    };
    if (rc != SQLITE_OK)
        return failed("snapshot");
    const QSet<QString> kept = readTables(schema);
    QStringList drops;
    sqlite3_stmt* st = nullptr;
    // The sort key is 0 for triggers and views and 1 for tables, so tables are dropped last.
    // Dropping a table also removes its triggers, and a later DROP TRIGGER for one of them would
    // fail.
    if (sqlite3_prepare_v2(db, "SELECT type, name FROM sqlite_schema WHERE type IN ('trigger', 'view', 'table') "
                               "AND name NOT LIKE 'sqlite_%' ORDER BY type = 'table'", -1, &st, nullptr) != SQLITE_OK)
        return failed("snapshot schema");
    while (sqlite3_step(st) == SQLITE_ROW) {
        const QString type = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        // A quote within a name is doubled to keep the identifier whole: a"b is written as "a""b".
        if (type != QLatin1String("table") || !kept.contains(name))
            drops << QStringLiteral("DROP %1 \"%2\"").arg(type.toUpper(), QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")));
    }
    // The drops are collected first and run after this statement is finished, because SQLite
    // refuses to drop a table while a query on the same connection is still active.
    sqlite3_finalize(st);
    for (const QString& sql : std::as_const(drops))
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return failed("snapshot schema");
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM SyncRecord", -1, &st, nullptr) != SQLITE_OK)
        return failed("snapshot records");
    // COUNT(*) gives one row even for an empty table, so no row means an error and not zero
    // records.
    const bool counted = sqlite3_step(st) == SQLITE_ROW;
    const qint64 records = counted ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    if (!counted)
        return failed("snapshot records");
    return records;
}

} // namespace kovi::sync
