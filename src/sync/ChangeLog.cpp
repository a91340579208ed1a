/*
 * Turns recorded changes of the library store into SQLite changesets and applies those of other
 * machines. Going out, records are read from SyncRecord in pages, their rows encoded as CBOR and
 * inserted into a scratch database whose session yields the changeset; markSent clears what went.
 * Coming in, apply checks the bytes, lets each record win, lose or merge field by field, records
 * the outcome, and hands what was taken to a Projection that writes the store's tables. Rowids
 * differ between machines, so rows and references travel as keys, which SyncKeys maps both ways.
 * No transaction is opened here.
 */
#include "ChangeLog.h"

#include "HybridClock.h"
#include "SqliteSession.h"
#include "platform/objectstore/Connection.h"
#include "platform/Log.h"
#include "platform/objectstore/Model.h"
#include "store/OutsideRows.h"
#include "store/SyncError.h"

#include <QHash>
#include <algorithm>

#include <QCborMap>
#include <QCborValue>
#include <QSet>
#include <QUuid>
#include <utility>
#include <limits>

namespace kovi::sync {

namespace {

// SQLite's codes, in the domain of sync's own codes.
const QString kDomain = QString::fromLatin1(errorDomain(store::SyncError{}));
// The column order is part of the log format: RecordWriter::add binds by position and apply reads
// by position and skips tables without six columns. The primary key is needed too, since a SQLite
// session records nothing for a table that declares none.
const char kRecordTableSql[] =
    "CREATE TABLE Record (\"table\" TEXT NOT NULL, key TEXT NOT NULL, clock INTEGER NOT NULL, device TEXT NOT NULL, "
    "deleted INTEGER NOT NULL, row BLOB, PRIMARY KEY (\"table\", key))";
// How many rows of SyncRecord one query brings into memory. A page can give several batches, and a
// batch never spans two pages.
const int kReadChunk = 2000;
// The key of a row's field versions beside its columns (no column has such a
// name); earlier versions read past it.
const QString kFieldsKey = QStringLiteral("@fields");
// A changeset's bytes besides its records: the table header.
constexpr qint64 kChangesetOverheadBytes = 64;

// Escapes nothing, so the name must hold no double quote; it is meant for names out of the schema,
// while values are bound.
QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using ScratchDatabase = std::unique_ptr<sqlite3, DatabaseCloser>;

// SQLite keeps the code and message of the latest call on the connection, so this has to run
// before anything else uses db.
Error sqliteError(sqlite3* db, const QString& what)
{
    return Error{kDomain, sqlite3_errcode(db), what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db))};
}

// SQLite's varint: seven bits a byte, high bit set while more follow; the
// ninth byte gives all eight.
bool readVarint(QByteArrayView bytes, qsizetype& at, quint64& value)
{
    // For example 0x81 0x00: the first byte leaves 1 and says more follow, the second gives (1 <<
    // 7) | 0 = 128 and ends the number. On false, at and value hold whatever was read so far, so
    // callers give up on the whole changeset.
    value = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= bytes.size())
            return false;
        const auto c = quint8(bytes[at++]);
        if (i == 8) {
            // Eight bytes of seven bits make 56, and this one adds its full eight, which fills the
            // 64 bits exactly; its high bit is data, not a sign that more follow.
            value = (value << 8) | c;
            return true;
        }
        value = (value << 7) | (c & 0x7f);
        if (!(c & 0x80))
            return true;
    }
    return true;
}

// One value of a changeset record: a type byte and what that type carries.
bool skipValue(QByteArrayView bytes, qsizetype& at, bool mayBeUndefined)
{
    // Moves at past one value without decoding it. Each case checks that the bytes are there
    // before it moves, so at never passes the end.
    if (at >= bytes.size())
        return false;
    switch (quint8(bytes[at++])) {
    case 0: return mayBeUndefined; // an unchanged column of an update
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        if (bytes.size() - at < 8)
            return false;
        at += 8;
        return true;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        quint64 length = 0;
        // The length is compared as an unsigned 64-bit number before it is narrowed: a huge one
        // would otherwise turn negative in the cast and move at backwards.
        if (!readVarint(bytes, at, length) || length > quint64(bytes.size() - at))
            return false;
        at += qsizetype(length);
        return true;
    }
    case SQLITE_NULL: return true;
    default: return false;
    }
}

// Whether the bytes are a complete changeset: table headers ("T", column
// count, key flags, name) each followed by whole records. SQLite's reader
// loops for good on some damaged logs (a lone "T"), so a log from the target
// is checked before it is handed to it.
bool isWellFormedChangeset(QByteArrayView bytes)
{
    // Walks the bytes once, with columns holding the count of the latest table header, since a
    // record does not carry its own. Empty input is well formed and holds no records.
    qsizetype at = 0;
    quint64 columns = 0;
    while (at < bytes.size()) {
        const auto op = quint8(bytes[at++]);
        if (op == 'T') {
            // Each column has one key flag byte after the count, so a count above the bytes left
            // cannot be true. The upper bound also keeps records * columns below small: at most 2
            // * 32767 values.
            if (!readVarint(bytes, at, columns) || columns == 0 || columns > 32767
                || columns > quint64(bytes.size() - at))
                return false;
            at += qsizetype(columns);
            const qsizetype end = bytes.indexOf('\0', at);
            if (end < 0)
                return false;
            at = end + 1;
            continue;
        }
        if (columns == 0 || at >= bytes.size())
            return false; // a record before any table, or without its flag
        ++at; // indirect flag
        // An update carries its old values and then its new ones, so with 6 columns 12 values
        // follow; an insert or a delete carries 6. Any other operation byte gives 0 and fails the
        // check.
        const int records = op == SQLITE_UPDATE ? 2 : op == SQLITE_INSERT || op == SQLITE_DELETE ? 1 : 0;
        if (records == 0)
            return false;
        // Only an update may leave values undefined, so type byte 0 in an insert or a delete makes
        // the changeset malformed.
        for (quint64 i = 0; i < records * columns; ++i)
            if (!skipValue(bytes, at, op == SQLITE_UPDATE))
                return false;
    }
    return true;
}

// A scratch in-memory database with an empty Record table under a session:
// the records inserted into it come out as one changeset.
class RecordWriter {
public:
    // Has to succeed before add or changeset is called. The session is attached while Record is
    // still empty, so each later insert is seen as a new row.
    Status open()
    {
        sqlite3* raw = nullptr;
        if (sqlite3_open(":memory:", &raw) != SQLITE_OK) {
            // SQLite can hand back a connection even when opening fails, and it has to be closed
            // as well; closing null does nothing.
            sqlite3_close(raw);
            return Error{kDomain, SQLITE_ERROR, QStringLiteral("Cannot open a scratch database.")};
        }
        m_db.reset(raw);
        if (sqlite3_exec(raw, kRecordTableSql, nullptr, nullptr, nullptr) != SQLITE_OK)
            return sqliteError(raw, QStringLiteral("record table"));
        sqlite3_session* session = nullptr;
        if (sqlite3session_create(raw, "main", &session) != SQLITE_OK)
            return sqliteError(raw, QStringLiteral("session"));
        m_session.reset(session);
        if (sqlite3session_attach(session, "Record") != SQLITE_OK)
            return sqliteError(raw, QStringLiteral("session"));
        if (sqlite3_prepare_v2(raw, "INSERT INTO Record VALUES (?, ?, ?, ?, ?, ?)", -1, &m_insert, nullptr) != SQLITE_OK)
            return sqliteError(raw, QStringLiteral("record insert"));
        return {};
    }
    ~RecordWriter()
    {
        // The statement and the session must be gone before their connection closes: sqlite3_close
        // refuses while a statement is open. m_db is declared first and so is destroyed last,
        // after this body has run.
        sqlite3_finalize(m_insert);
        m_session.reset();
    }

    // Adds one record to the changeset. Table and key are the primary key, so the same record
    // added twice is an error. A null row is stored as NULL, which is how deletions and join rows
    // go, while an empty but non-null array would be stored as a blob.
    Status add(const RecordKey& id, const RecordVersion& version, const QByteArray& row)
    {
        const QByteArray table = id.table.toUtf8(), key = id.key.toUtf8(), device = version.device.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the statement does not keep pointers
        // into these local arrays after add returns.
        sqlite3_bind_text(m_insert, 1, table.constData(), int(table.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(m_insert, 2, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(m_insert, 3, version.clock);
        sqlite3_bind_text(m_insert, 4, device.constData(), int(device.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(m_insert, 5, version.deleted ? 1 : 0);
        if (row.isNull())
            sqlite3_bind_null(m_insert, 6);
        else
            sqlite3_bind_blob(m_insert, 6, row.constData(), int(row.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(m_insert);
        // Readies the statement for the next record. Resetting after a failed step reports that
        // step's error again, so sqliteError still finds it on the connection.
        sqlite3_reset(m_insert);
        if (rc != SQLITE_DONE)
            return sqliteError(m_db.get(), QStringLiteral("record insert"));
        return {};
    }

    Result<QByteArray> changeset()
    {
        int rc = SQLITE_OK;
        QByteArray out = sessionChangeset(m_session.get(), &rc);
        if (rc != SQLITE_OK)
            return Error{kDomain, rc, QStringLiteral("Cannot write a change log.")};
        return out;
    }

private:
    ScratchDatabase m_db;
    SessionHandle m_session;
    sqlite3_stmt* m_insert = nullptr;
};

// Keeps the type SQLite stored for this value rather than the one the column declares, so an
// integer in a real column travels as an integer.
QCborValue cborOf(os::Statement& st, int col)
{
    switch (sqlite3_column_type(st.handle(), col)) {
    case SQLITE_INTEGER:
        return QCborValue(st.int64(col));
    case SQLITE_FLOAT:
        return QCborValue(st.real(col));
    case SQLITE_TEXT:
        return QCborValue(st.text(col));
    case SQLITE_BLOB:
        return QCborValue(st.blob(col));
    default:
        return QCborValue(QCborValue::Null);
    }
}

// Which clip owns each media file name: the library's clips, then the
// clips of the log being applied. A file belongs to one clip, so a row from
// another machine that names another clip's file is refused (deleting it
// would delete that clip's file).
class FileOwners {
public:
    FileOwners(os::Connection& db, SyncKeys& keys) : m_db(db), m_keys(keys) {}

    // Gives the reason to refuse the row, or nothing if it may go on. Say row 7 here holds a name:
    // an incoming clip whose key maps to row 7 may bring it, one that maps to row 9 may not, and
    // neither may one with no row here yet. Names claimed earlier in the same log are compared by
    // key, as those clips may have no row.
    std::optional<QString> refusal(const QString& key, const QVariantMap& row)
    {
        // Loaded once, for the first clip that gets this far. The map stays true while the log is
        // read, because apply writes the store's tables only after its last record.
        if (!m_loaded)
            load();
        const std::optional<qint64> own = m_keys.rowOf(QStringLiteral("Clip"), key);
        QStringList names;
        for (const QString& attribute : store::clipFileAttributes()) {
            const QString name = row.value(attribute).toString();
            if (name.isEmpty())
                continue;
            const auto local = m_rows.constFind(name);
            const auto incoming = m_keysOf.constFind(name);
            if ((local != m_rows.cend() && (!own || *local != *own)) || (incoming != m_keysOf.cend() && *incoming != key))
                return QStringLiteral("its %1 names another clip's file").arg(attribute);
            names << name;
        }
        // Claimed only once every name has passed, so a refused row does not block its names for a
        // later clip of the log. The same clip may claim a name again, as the key is then equal.
        for (const QString& name : std::as_const(names))
            m_keysOf.insert(name, key);
        return std::nullopt;
    }

private:
    void load()
    {
        m_loaded = true;
        const QStringList& files = store::clipFileAttributes();
        // The query and the loop below are written for exactly three file attributes; a change in
        // their number has to be made here and in noteDeletedClip.
        os::Statement st = m_db.prepare(QStringLiteral("SELECT rowid, %1, %2, %3 FROM \"Clip\"")
                                            .arg(quoted(files[0]), quoted(files[1]), quoted(files[2])));
        while (st.step())
            for (int column = 1; column <= 3; ++column)
                if (!st.isNull(column) && !st.text(column).isEmpty())
                    m_rows.insert(st.text(column), st.int64(0));
        st.reset();
    }

    os::Connection& m_db;
    SyncKeys& m_keys;
    bool m_loaded = false;
    QHash<QString, qint64> m_rows;
    QHash<QString, QString> m_keysOf;
};

} // namespace

// Writes applied records into the store's tables: rows first, then their
// to-one references and join rows (which may name rows of the same log),
// then deletions. References to rows not here yet wait in SyncDangling.
class ChangeLog::Projection {
public:
    Projection(ChangeLog& log, os::ChangeSet& changes) : m_log(log), m_db(log.m_db), m_keys(log.m_db), m_changes(changes) {}

    Status run(const QList<Incoming>& applied)
    {
        // What waits under these keys belongs to an earlier version of the record. Left in place,
        // it could make resolveDangling set an old target over the one written below.
        for (const Incoming& in : applied)
            if (Status s = clearDangling(in.table->name, in.key); !s)
                return s;
        // All rows get their rowids before any reference is written, so two new rows of one log
        // can point at each other whichever comes first.
        for (const Incoming& in : applied)
            if (!in.table->isJoin() && !in.deleted)
                if (Status s = writeRow(in); !s)
                    return s;
        for (const Incoming& in : applied)
            if (!in.table->isJoin() && !in.deleted)
                if (Status s = writeReferences(in); !s)
                    return s;
        for (const Incoming& in : applied)
            if (in.table->isJoin())
                if (Status s = writeJoin(*in.table, in.key, in.deleted); !s)
                    return s;
        // With deletions last, no insert of this log can be given the rowid of a row the log
        // deletes, so one ObjectID does not stand for both.
        for (const Incoming& in : applied)
            if (!in.table->isJoin() && in.deleted)
                if (Status s = deleteRow(*in.table, in.key); !s)
                    return s;
        return resolveDangling();
    }

    // Fills the caller's change set from the sets gathered by run; apply calls it only when run
    // succeeded. Each object is listed once, and a row both inserted and touched by a join, for
    // example, is reported as inserted only.
    void finish()
    {
        for (const os::ObjectID& id : std::as_const(m_inserted))
            m_changes.inserted.append(id);
        for (const os::ObjectID& id : std::as_const(m_updated))
            if (!m_inserted.contains(id) && !m_deleted.contains(id))
                m_changes.updated.append(id);
        for (const os::ObjectID& id : std::as_const(m_deleted))
            m_changes.deleted.append(id);
    }

private:
    os::ObjectID idOf(const os::EntityDescription* e, qint64 row) const { return os::ObjectID(e, m_log.m_storeIdentifier, row); }

    Status writeRow(const Incoming& in)
    {
        const SyncedTable& t = *in.table;
        QStringList names;
        QList<QVariant> values;
        // A row merged field by field holds only the fields it brings.
        for (const SyncedColumn& c : t.columns) {
            if (c.target || !in.row.contains(c.name))
                continue;
            names << quoted(c.name);
            values << in.row.value(c.name);
        }
        // An UPDATE or INSERT with no columns is not valid SQL. References are left out of names,
        // as they need the rowids of other rows, and are written by writeReferences.
        if (names.isEmpty())
            return {};
        const auto row = m_keys.rowOf(t.name, in.key);
        if (row) {
            QStringList sets;
            for (const QString& n : std::as_const(names))
                sets << n + QStringLiteral(" = ?");
            os::Statement st = m_db.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(quoted(t.name), sets.join(", ")));
            for (int i = 0; i < values.size(); ++i)
                st.bindVariant(i + 1, values[i]);
            st.bind(int(values.size()) + 1, *row);
            if (Status s = m_db.run(st, QStringLiteral("sync update")); !s)
                return s;
            // SQLite counts the rows the WHERE matched, even if no value changed, so 0 means the
            // key maps to a rowid that is gone. The row is then inserted afresh below, and setKey
            // points the key at the new rowid.
            if (sqlite3_changes(m_db.handle()) > 0) {
                m_updated.insert(idOf(t.entity, *row));
                return {};
            }
        }
        QStringList marks;
        for (int i = 0; i < names.size(); ++i)
            marks << QStringLiteral("?");
        os::Statement st = m_db.prepare(
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(quoted(t.name), names.join(','), marks.join(',')));
        for (int i = 0; i < values.size(); ++i)
            st.bindVariant(i + 1, values[i]);
        if (Status s = m_db.run(st, QStringLiteral("sync insert")); !s)
            return s;
        // Has to be read before anything else is inserted on this connection. From setKey on,
        // rowOf finds the row, which the later steps of run depend on.
        const qint64 newRow = m_db.lastInsertRowId();
        m_inserted.insert(idOf(t.entity, newRow));
        return m_keys.setKey(t.name, newRow, in.key);
    }

    // Without a target the column becomes NULL, which serves both a cleared reference and one
    // whose row has not arrived.
    Status setReference(const SyncedTable& t, qint64 row, const QString& column, std::optional<qint64> target)
    {
        os::Statement st = m_db.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = ?").arg(quoted(t.name), quoted(column)));
        if (target)
            st.bind(1, *target);
        else
            st.bindNull(1);
        st.bind(2, row);
        return m_db.run(st, QStringLiteral("sync reference"));
    }

    // Needs writeRow to have run for the whole log. An empty key means no reference. A key with no
    // row here sets the column to NULL and leaves a note in SyncDangling, so the old target does
    // not stay while the new one is awaited.
    Status writeReferences(const Incoming& in)
    {
        const SyncedTable& t = *in.table;
        const auto row = m_keys.rowOf(t.name, in.key);
        if (!row)
            return {};
        for (const SyncedColumn& c : t.columns) {
            // A reference the merge removed from the row lost to the local one, so it is skipped
            // and not cleared.
            if (!c.target || !in.row.contains(c.name))
                continue;
            const QString targetKey = in.row.value(c.name).toString();
            std::optional<qint64> target;
            if (!targetKey.isEmpty()) {
                target = m_keys.rowOf(c.target->name, targetKey);
                if (!target)
                    if (Status s = addDangling(t.name, in.key, c.name, c.target->name, targetKey); !s)
                        return s;
            }
            if (Status s = setReference(t, *row, c.name, target); !s)
                return s;
        }
        return {};
    }

    Status writeJoin(const SyncedTable& t, const QString& key, bool deleted)
    {
        // A join row's key is its two ends' keys with a bar between: "A|B" gives A on the left and
        // B on the right. The right part takes everything after the first bar, so the left key
        // must not hold one.
        const QString leftKey = key.section(QLatin1Char('|'), 0, 0), rightKey = key.section(QLatin1Char('|'), 1);
        const auto left = m_keys.rowOf(t.left->name, leftKey);
        const auto right = m_keys.rowOf(t.right->name, rightKey);
        // With an end missing there can be no link to delete, so a deletion is done. A new link
        // waits in SyncDangling with empty column and target, since its key already names both
        // ends.
        if (!left || !right) {
            if (deleted)
                return {};
            return addDangling(t.name, key, QString(), QString(), QString());
        }
        const QString sql = deleted
            ? QStringLiteral("DELETE FROM %1 WHERE %2 = ? AND %3 = ?").arg(quoted(t.name), quoted(t.leftColumn), quoted(t.rightColumn))
            : QStringLiteral("INSERT OR IGNORE INTO %1 (%2, %3) VALUES (?, ?)").arg(quoted(t.name), quoted(t.leftColumn), quoted(t.rightColumn));
        os::Statement st = m_db.prepare(sql);
        st.bind(1, *left);
        st.bind(2, *right);
        if (Status s = m_db.run(st, QStringLiteral("sync relationship")); !s)
            return s;
        // A join row is no object of its own, so its two ends are reported as updated, but only if
        // the link was really added or removed; a link already there is ignored and counts 0.
        if (sqlite3_changes(m_db.handle()) > 0) {
            m_updated.insert(idOf(t.left, *left));
            m_updated.insert(idOf(t.right, *right));
        }
        return {};
    }

    // The row, its join rows and the references to it, as a save that deletes it does.
    Status deleteRow(const SyncedTable& t, const QString& key)
    {
        const auto row = m_keys.rowOf(t.name, key);
        if (!row)
            return {};
        // Has to come before the DELETE, as it reads the file names and id out of the row.
        if (t.name == QLatin1String("Clip"))
            if (Status s = noteDeletedClip(t, *row); !s)
                return s;
        // Every statement here takes the deleted row's rowid as its only parameter, which lets one
        // loop run them all; a statement added to the list must keep to that.
        QStringList statements{QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(quoted(t.name))};
        for (const SyncedTable& other : m_log.m_schema.tables()) {
            if (other.isJoin()) {
                if (other.left == t.entity)
                    statements << QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(quoted(other.name), quoted(other.leftColumn));
                // Not an else: a table that joins an entity to itself holds the row on either side
                // and needs both statements.
                if (other.right == t.entity)
                    statements << QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(quoted(other.name), quoted(other.rightColumn));
                continue;
            }
            for (const SyncedColumn& c : other.columns)
                if (c.target == t.entity)
                    statements << QStringLiteral("UPDATE %1 SET %2 = NULL WHERE %2 = ?").arg(quoted(other.name), quoted(c.name));
        }
        for (const QString& sql : std::as_const(statements)) {
            os::Statement st = m_db.prepare(sql);
            st.bind(1, *row);
            if (Status s = m_db.run(st, QStringLiteral("sync delete")); !s)
                return s;
        }
        m_deleted.insert(idOf(t.entity, *row));
        // Last, so that the key no longer leads to the freed rowid, which SQLite may give to
        // another row. References that resolveDangling looks up afterwards do not find the deleted
        // row.
        return m_keys.forget(t.name, *row);
    }

    // Its files and id, for the clean-up a deletion made here does too.
    Status noteDeletedClip(const SyncedTable& t, qint64 row)
    {
        const QStringList& files = store::clipFileAttributes();
        os::Statement st = m_db.prepare(QStringLiteral("SELECT \"id\", %1, %2, %3 FROM %4 WHERE rowid = ?")
                                            .arg(quoted(files[0]), quoted(files[1]), quoted(files[2]), quoted(t.name)));
        if (!st.isValid())
            return m_db.lastError(QStringLiteral("sync delete"));
        st.bind(1, row);
        if (st.step()) {
            // Keeps a NULL file column apart from an empty name. An id that is NULL or not a valid
            // UUID becomes a null QUuid, and then no id at all in the entry.
            auto text = [&](int column) { return st.isNull(column) ? std::optional<QString>() : std::optional<QString>(st.text(column)); };
            const QUuid id = st.isNull(0) ? QUuid() : QUuid::fromString(st.text(0));
            m_log.m_deletedClips.append({text(1), text(2), text(3), id.isNull() ? std::nullopt : std::optional<QUuid>(id),
                                         idOf(t.entity, row)});
        }
        st.reset();
        return {};
    }

    Status addDangling(const QString& table, const QString& key, const QString& column, const QString& target, const QString& targetKey)
    {
        os::Statement st = m_db.prepare(QByteArrayLiteral(
            "INSERT OR REPLACE INTO SyncDangling (\"table\", key, \"column\", target, targetKey) VALUES (?, ?, ?, ?, ?)"));
        st.bind(1, table);
        st.bind(2, key);
        st.bind(3, column);
        st.bind(4, target);
        st.bind(5, targetKey);
        return m_db.run(st, QStringLiteral("sync dangling"));
    }

    Status clearDangling(const QString& table, const QString& key)
    {
        os::Statement st = m_db.prepare(QByteArrayLiteral("DELETE FROM SyncDangling WHERE \"table\" = ? AND key = ?"));
        st.bind(1, table);
        st.bind(2, key);
        return m_db.run(st, QStringLiteral("sync dangling"));
    }

    // References whose targets have arrived since.
    Status resolveDangling()
    {
        // Looks at everything that waits, from earlier logs as well as this one. An entry is
        // dropped when its record is gone, applied when its targets are here, and otherwise left
        // for a later run.
        struct Waiting {
            QString table, key, column, target, targetKey;
        };
        QList<Waiting> waiting;
        {
            // Read to the end before the loop, because the loop deletes from and may add to the
            // table this statement reads.
            os::Statement st = m_db.prepare(QByteArrayLiteral("SELECT \"table\", key, \"column\", target, targetKey FROM SyncDangling"));
            while (st.step())
                waiting.append({st.text(0), st.text(1), st.text(2), st.text(3), st.text(4)});
            st.reset();
        }
        for (const Waiting& w : std::as_const(waiting)) {
            const SyncedTable* t = m_log.m_schema.table(w.table);
            const auto version = m_keys.version(w.table, w.key);
            // The record was deleted, has no version, or is of a table not in the schema, so
            // nothing is left to point from.
            if (!t || !version || version->deleted) {
                if (Status s = clearDangling(w.table, w.key); !s)
                    return s;
                continue;
            }
            if (t->isJoin()) {
                const QString left = w.key.section(QLatin1Char('|'), 0, 0), right = w.key.section(QLatin1Char('|'), 1);
                if (!m_keys.rowOf(t->left->name, left) || !m_keys.rowOf(t->right->name, right))
                    continue;
                // The order matters: writeJoin adds a waiting entry itself if an end is missing,
                // and clearing afterwards would lose it.
                if (Status s = clearDangling(w.table, w.key); !s)
                    return s;
                if (Status s = writeJoin(*t, w.key, false); !s)
                    return s;
                continue;
            }
            const auto row = m_keys.rowOf(w.table, w.key);
            const auto target = m_keys.rowOf(w.target, w.targetKey);
            if (!row || !target)
                continue;
            if (Status s = setReference(*t, *row, w.column, target); !s)
                return s;
            m_updated.insert(idOf(t->entity, *row));
            // Takes out this column's entry only; other references of the same row may still wait.
            // clearDangling would drop them all.
            os::Statement st = m_db.prepare(QByteArrayLiteral("DELETE FROM SyncDangling WHERE \"table\" = ? AND key = ? AND \"column\" = ?"));
            st.bind(1, w.table);
            st.bind(2, w.key);
            st.bind(3, w.column);
            if (Status s = m_db.run(st, QStringLiteral("sync dangling")); !s)
                return s;
        }
        return {};
    }

    ChangeLog& m_log;
    os::Connection& m_db;
    SyncKeys m_keys;
    os::ChangeSet& m_changes;
    QSet<os::ObjectID> m_inserted, m_updated, m_deleted;
};

ChangeLog::ChangeLog(os::Connection& db, const SyncSchema& schema, QString storeIdentifier)
    : m_db(db), m_schema(schema), m_storeIdentifier(std::move(storeIdentifier))
{
}

// Gives a version to rows of the store that have none, all with the same clock and device. On
// failure recorded holds the count reached so far.
Status ChangeLog::recordUnrecordedRows(qint64 clock, const QString& device, int* recorded)
{
    SyncKeys keys(m_db);
    *recorded = 0;
    for (const SyncedTable& t : m_schema.tables()) {
        QString sql;
        if (t.isJoin()) {
            sql = QStringLiteral("SELECT j.%2, j.%3, a.key, b.key FROM %1 AS j "
                                 "LEFT JOIN SyncKey AS a ON a.\"table\" = '%4' AND a.row = j.%2 "
                                 "LEFT JOIN SyncKey AS b ON b.\"table\" = '%5' AND b.row = j.%3")
                      .arg(quoted(t.name), quoted(t.leftColumn), quoted(t.rightColumn), t.left->name, t.right->name);
        } else {
            const bool hasId = t.entity->attributeIndex(QStringLiteral("id")) >= 0;
            // A row with no SyncKey entry counts as unrecorded. Where the entity has an id, its
            // upper-case form is handed to ensureKey below; otherwise NULL is selected in its
            // place, so both queries can be read by one loop.
            sql = QStringLiteral("SELECT t.rowid, %2 FROM %1 AS t WHERE NOT EXISTS (SELECT 1 FROM SyncKey AS k WHERE k.\"table\" = '%3' AND k.row = t.rowid)")
                      .arg(quoted(t.name), hasId ? QStringLiteral("t.\"id\"") : QStringLiteral("NULL"), t.name);
        }
        struct Found {
            qint64 a = 0, b = 0;
            QString keyA, keyB;
        };
        // Gathered first and recorded afterwards, so the writes of the second loop cannot disturb
        // the query while it runs.
        QList<Found> found;
        os::Statement st = m_db.prepare(sql);
        if (!st.isValid())
            return m_db.lastError(QStringLiteral("sync setup"));
        while (st.step())
            found.append({st.int64(0), t.isJoin() ? st.int64(1) : 0, st.isNull(1) ? QString() : st.text(1).toUpper(),
                          t.isJoin() && !st.isNull(3) ? st.text(3) : QString()});
        st.reset();
        for (const Found& f : std::as_const(found)) {
            QString key;
            if (t.isJoin()) {
                auto left = keys.ensureKey(t.left->name, f.a);
                auto right = keys.ensureKey(t.right->name, f.b);
                if (!left || !right)
                    return left ? right.error() : left.error();
                key = left.value() + QLatin1Char('|') + right.value();
                // Join rows have no rowid entry of their own to test in SQL, so the query returns
                // each of them, and those with a version are dropped here.
                if (keys.version(t.name, key))
                    continue;
            } else {
                auto made = keys.ensureKey(t.name, f.a, f.keyA);
                if (!made)
                    return made.error();
                key = made.value();
            }
            if (Status s = keys.record(t.name, key, RecordVersion{clock, device, false}, true); !s)
                return s;
            ++*recorded;
        }
    }
    return {};
}

// The SQL must select table, key, clock, device and deleted in that order. The whole result is
// returned as a list with the statement finished, so callers may update SyncRecord while they go
// through it.
Result<QList<ChangeLog::RecordRow>> ChangeLog::readRecords(const QByteArray& sql, const std::function<void(os::Statement&)>& bind)
{
    os::Statement st = m_db.prepare(sql);
    if (!st.isValid())
        return m_db.lastError(QStringLiteral("sync records"));
    bind(st);
    QList<RecordRow> out;
    while (st.step())
        out.append({RecordKey{st.text(0), st.text(1)}, RecordVersion{st.int64(2), st.text(3), st.int64(4) != 0}});
    // step gives false both at the end and on an error, so the two are told apart here, before
    // reset. Without it a failed read would pass for a shorter list.
    const bool failed = st.failed();
    st.reset();
    if (failed)
        return m_db.lastError(QStringLiteral("sync records"));
    return out;
}

// Gives the row as a CBOR map from column name to value. A null array, not an error, means the row
// is not in the store; encode depends on that difference.
Result<QByteArray> ChangeLog::encodeRow(const SyncedTable& t, const QString& key)
{
    SyncKeys keys(m_db);
    const auto row = keys.rowOf(t.name, key);
    if (!row)
        return QByteArray();
    QStringList columns;
    for (const SyncedColumn& c : t.columns)
        columns << quoted(c.name);
    os::Statement st = m_db.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(columns.join(','), quoted(t.name)));
    if (!st.isValid())
        return m_db.lastError(QStringLiteral("sync row"));
    st.bind(1, *row);
    if (!st.step()) {
        st.reset();
        return QByteArray();
    }
    QCborMap map;
    QList<QPair<int, qint64>> references;
    for (int i = 0; i < t.columns.size(); ++i) {
        // References are set aside with their rowids and looked up once the statement is done. A
        // NULL reference goes straight into the map as null.
        if (t.columns[i].target && !st.isNull(i))
            references.append({i, st.int64(i)});
        else
            map.insert(t.columns[i].name, cborOf(st, i));
    }
    st.reset();
    for (const auto& [column, target] : std::as_const(references)) {
        const auto targetKey = keys.keyOf(t.columns[column].target->name, target);
        // A target without a key cannot be named to another machine, so the reference goes out as
        // null.
        map.insert(t.columns[column].name, targetKey ? QCborValue(*targetKey) : QCborValue(QCborValue::Null));
    }
    // Fields of other versions than the row's go with it; without them every
    // field is of the row's version, as earlier versions wrote it.
    if (const auto version = keys.version(t.name, key)) {
        const FieldVersions fields = keys.fields(t.name, key, *version);
        if (!fields.isBaseOnly() || fields.base.clock != version->clock || fields.base.device != version->device)
            map.insert(kFieldsKey, fields.toCbor());
    }
    return map.toCborValue().toCbor();
}

// Takes records from the front of the list until a limit is met; taken counts those dealt with,
// including vanished and refused ones, so callers know where to go on. A non-empty list always
// moves forward by at least one: the first record is either refused, skipped or fits.
Result<ChangeLog::Batch> ChangeLog::encode(const QList<RecordRow>& records, qint64 maxBytes, qint64 maxFileBytes, int* taken)
{
    RecordWriter writer;
    if (Status s = writer.open(); !s)
        return s.error();
    Batch batch;
    qint64 bytes = kChangesetOverheadBytes;
    *taken = 0;
    for (const RecordRow& r : records) {
        // maxBytes is a goal, tested before a record is added, so the last one may pass it. With
        // 1000 and records of 600 the sum goes 64, 664, 1264, and two are taken. maxFileBytes is
        // the hard limit: at 1200 the second record would wait for the next log.
        if (bytes >= maxBytes && *taken > 0)
            break;
        const SyncedTable* t = m_schema.table(r.id.table);
        QByteArray row;
        // Only a live row of a known table that is no join has data to send; the others go with a
        // NULL row, as their key and deleted flag say everything.
        if (t && !t->isJoin() && !r.version.deleted) {
            auto encoded = encodeRow(*t, r.id.key);
            if (!encoded)
                return encoded.error();
            row = encoded.value();
            if (row.isNull()) {
                ++*taken;
                continue; // no longer in the store: its deletion is recorded too
            }
        }
        // What the record adds to the changeset, at most: its fields and
        // their type and length bytes.
        const qint64 size = row.size() + (r.id.table.size() + r.id.key.size() + r.version.device.size()) * 3 + 64;
        // Too large even for a log of its own, so waiting would not help, and stopping here would
        // hold up all records behind it. It is listed as refused, which markSent clears as well.
        if (kChangesetOverheadBytes + size > maxFileBytes) {
            ++*taken;
            batch.refused.append({r.id, r.version.clock});
            continue;
        }
        if (bytes + size > maxFileBytes)
            break; // the next log takes it
        ++*taken;
        if (Status s = writer.add(r.id, r.version, row); !s)
            return s.error();
        batch.records.append({r.id, r.version.clock});
        bytes += size;
    }
    auto changeset = writer.changeset();
    if (!changeset)
        return changeset.error();
    batch.changeset = changeset.value();
    // The sizes added up above are estimates, so the finished bytes are measured once more before
    // they are handed out.
    if (batch.changeset.size() > maxFileBytes)
        return Error{kDomain, SQLITE_TOOBIG, QStringLiteral("A change log came out larger than a change log may be.")};
    return batch;
}

// The changes still to send, oldest clock first. A batch with neither records nor refused ones
// means that nothing is pending.
Result<ChangeLog::Batch> ChangeLog::pendingBatch(qint64 maxBytes, qint64 maxFileBytes)
{
    auto records = readRecords(QByteArrayLiteral("SELECT \"table\", key, clock, device, deleted FROM SyncRecord "
                                                 "WHERE pending = 1 ORDER BY clock LIMIT ?"),
                               [](os::Statement& st) { st.bind(1, qint64(kReadChunk)); });
    if (!records)
        return records.error();
    int taken = 0;
    auto batch = encode(records.value(), maxBytes, maxFileBytes, &taken);
    if (batch && batch.value().records.isEmpty() && batch.value().refused.isEmpty() && taken > 0) {
        // Only rows that vanished: mark them sent so the next batch moves on.
        Batch skipped;
        for (int i = 0; i < taken; ++i)
            skipped.records.append({records.value()[i].id, records.value()[i].version.clock});
        if (Status s = markSent(skipped); !s)
            return s.error();
        // Each call clears at least one pending record before it comes here, as the clocks were
        // only just read, so the recursion ends.
        return pendingBatch(maxBytes, maxFileBytes);
    }
    return batch;
}

Status ChangeLog::markSent(const Batch& batch)
{
    for (const auto* list : {&batch.records, &batch.refused}) {
        for (const auto& [id, clock] : *list) {
            // The clock must still be the one that was sent. If a record went out at clock 100 and
            // was edited to 105 meanwhile, no row matches and the edit stays pending.
            os::Statement st = m_db.prepare(
                QByteArrayLiteral("UPDATE SyncRecord SET pending = 0 WHERE \"table\" = ? AND key = ? AND clock = ?"));
            st.bind(1, id.table);
            st.bind(2, id.key);
            st.bind(3, clock);
            if (Status s = m_db.run(st, QStringLiteral("sync sent")); !s)
                return s;
        }
    }
    return {};
}

// Goes through all of SyncRecord in key order, pending or not and deletions included, and passes
// it on in batches. The first error, from a read, encode or consume, ends it.
Status ChangeLog::forEachBatch(qint64 maxBytes, const std::function<Status(const Batch&)>& consume)
{
    RecordKey after{QString(), QString()};
    // Each read starts after the last record of the one before. A damaged
    // snapshot can hold keys that read back as another value (a blob, text
    // that is not UTF-8) so that a read starts where one started before:
    // that snapshot is refused instead of being read for good.
    QSet<QString> starts;
    for (;;) {
        // The zero character keeps the two parts apart: without it table "a" with key "bc" and
        // table "ab" with key "c" would look like the same start.
        const QString start = after.table + QChar(0) + after.key;
        if (starts.contains(start))
            return Error{kDomain, SQLITE_CORRUPT, QStringLiteral("A snapshot on the sync target is damaged.")};
        starts.insert(start);
        auto records = readRecords(QByteArrayLiteral("SELECT \"table\", key, clock, device, deleted FROM SyncRecord "
                                                     "WHERE (\"table\", key) > (?, ?) ORDER BY \"table\", key LIMIT ?"),
                                   [&](os::Statement& st) {
                                       st.bind(1, after.table);
                                       st.bind(2, after.key);
                                       st.bind(3, qint64(kReadChunk));
                                   });
        if (!records)
            return records.error();
        if (records.value().isEmpty())
            return {};
        QList<RecordRow> rest = records.value();
        while (!rest.isEmpty()) {
            int taken = 0;
            // No file limit applies here, so no record is refused or held back. Half the largest
            // number leaves room for the sums in encode, which would overflow near the maximum.
            auto batch = encode(rest, maxBytes, std::numeric_limits<qint64>::max() / 2, &taken);
            if (!batch)
                return batch.error();
            // encode takes at least one record of a non-empty list, so the index is valid and rest
            // gets shorter. The position also moves past rows that vanished, which give no batch.
            after = rest[taken - 1].id;
            rest = rest.mid(taken);
            if (!batch.value().records.isEmpty())
                if (Status s = consume(batch.value()); !s)
                    return s;
        }
    }
}

// Records the versions first and writes the store's rows only after the whole log was read. An
// error can leave versions recorded without their rows, so the caller needs a transaction around
// the call and has to roll it back on failure. A refused record is logged and skipped; it does not
// fail the log.
Status ChangeLog::apply(const QByteArray& changeset, HybridClock& clock, os::ChangeSet& changes)
{
    // SQLite takes the length as an int, and a larger size would be cut by the cast below.
    if (changeset.size() > std::numeric_limits<int>::max())
        return Error{kDomain, SQLITE_TOOBIG, QStringLiteral("A change log on the sync target is too large.")};
    if (!isWellFormedChangeset(changeset))
        return Error{kDomain, SQLITE_CORRUPT, QStringLiteral("A change log on the sync target is damaged.")};
    sqlite3_changeset_iter* raw = nullptr;
    if (int rc = sqlite3changeset_start(&raw, int(changeset.size()), const_cast<char*>(changeset.constData())); rc != SQLITE_OK)
        return Error{kDomain, rc, QStringLiteral("A change log on the sync target is damaged.")};
    ChangesetIter it(raw);
    SyncKeys keys(m_db);
    FileOwners owners(m_db, keys);
    QList<Incoming> applied;
    int rc = SQLITE_OK;
    while ((rc = sqlite3changeset_next(raw)) == SQLITE_ROW) {
        const char* table = nullptr;
        int columns = 0, op = 0, indirect = 0;
        sqlite3changeset_op(raw, &table, &columns, &op, &indirect);
        // Logs hold only inserts into Record, as RecordWriter makes them; anything else is read
        // past.
        if (op != SQLITE_INSERT || columns != 6 || qstrcmp(table, "Record") != 0)
            continue;
        // In the order of kRecordTableSql: table, key, clock, device, deleted, row.
        QVariant v[6];
        for (int i = 0; i < 6; ++i) {
            sqlite3_value* value = nullptr;
            sqlite3changeset_new(raw, i, &value);
            v[i] = variantOf(value);
        }
        Incoming in;
        in.table = m_schema.table(v[0].toString());
        in.key = v[1].toString();
        const RecordVersion incoming{v[2].toLongLong(), v[3].toString(), v[4].toLongLong() != 0};
        if (!in.table || in.key.isEmpty())
            continue; // a table this version does not know
        // Comes before the versions are compared, so the clock takes note of records that go on to
        // lose as well.
        if (!clock.observe(incoming.clock)) {
            KOVI_LOG_WARN("sync") << "A change from another machine was refused: its clock is too far ahead."
                                  << in.table->name << log::redact(in.key);
            continue;
        }
        const std::optional<RecordVersion> local = keys.version(in.table->name, in.key);
        // An edit of a row both machines hold is merged field by field;
        // anything else (a new row, a deletion, a row brought back, a join
        // row) is a version that wins or loses whole.
        const bool merging = !in.table->isJoin() && !incoming.deleted && local && !local->deleted
            && keys.rowOf(in.table->name, in.key);
        // Skipping here leaves the local version and row as they are. A merge goes on even if the
        // incoming row is older, since single fields of it may still be newer.
        if (!merging && !incomingWins(local, incoming))
            continue;
        in.deleted = incoming.deleted;
        if (!in.deleted && !in.table->isJoin()) {
            QCborParserError parsed;
            const QCborValue row = QCborValue::fromCbor(v[5].toByteArray(), &parsed);
            std::optional<QString> refusal;
            if (parsed.error != QCborError::NoError || !row.isMap())
                refusal = QStringLiteral("its data cannot be read");
            in.row = row.toMap().toVariantMap();
            if (!refusal)
                refusal = store::outsideRowRefusal(in.table->name, in.row);
            if (!refusal && in.table->name == QLatin1String("Clip"))
                refusal = owners.refusal(in.key, in.row);
            if (refusal) {
                KOVI_LOG_WARN("sync") << "A change from another machine was refused:" << in.table->name
                                      << log::redact(in.key) << *refusal;
                continue;
            }
            store::foldOutsideRow(in.table->name, in.row);
        }
        std::optional<FieldVersions> fields;
        if (!in.deleted && !in.table->isJoin()) {
            // Taken out of the map, so that what is left holds column values only. If it is absent
            // or cannot be read, every field counts as changed with the row itself.
            const QVariant sent = in.row.take(kFieldsKey);
            fields = sent.isValid() ? FieldVersions::fromCbor(sent.toByteArray()) : std::nullopt;
            // No field is changed after its row: a later one would win every merge, past the clock's check.
            const auto afterRow = [&](const RecordVersion& v) { return incomingWins(incoming, v); };
            // For example, a row at clock 100 that claims a field at 500 loses its whole list, and
            // all its fields then count as changed at 100.
            if (fields && (afterRow(fields->base) || std::any_of(fields->changed.cbegin(), fields->changed.cend(), afterRow)))
                fields.reset();
            if (!fields)
                fields = FieldVersions{incoming, {}};
        }
        if (merging) {
            FieldVersions merged = keys.fields(in.table->name, in.key, *local);
            bool took = false;
            // Each field goes to the later change. With title at 120 and rating at 80 here, and
            // 100 and 110 coming in, rating is taken and title is removed from the row, so that
            // writeRow leaves the local one alone. Fields not in the schema stay in the map but
            // are never written.
            for (const SyncedColumn& c : in.table->columns) {
                const RecordVersion theirs = fields->of(c.name);
                if (incomingWins(merged.of(c.name), theirs)) {
                    merged.set(c.name, theirs);
                    took = true;
                } else {
                    in.row.remove(c.name);
                }
            }
            // The row's version is the later of the two, whoever's fields won: in the example
            // above, a local row at 120 keeps 120 though rating came from 110. A later incoming
            // version is recorded even when no field was taken.
            const bool later = incomingWins(local, incoming);
            if (!took && !later)
                continue;
            if (Status s = keys.recordMerge(in.table->name, in.key, later ? incoming : *local, merged); !s)
                return s;
            // Without a field taken only the version moved on, and the store has nothing to write.
            if (took)
                applied.append(in);
            continue;
        }
        if (Status s = keys.record(in.table->name, in.key, incoming, false); !s)
            return s;
        // Stored only when it says more than the row's version does, that is, when some field or
        // the base differs from it; encodeRow applies the same test on the way out.
        if (fields && (!fields->isBaseOnly() || fields->base.clock != incoming.clock || fields->base.device != incoming.device))
            if (Status s = keys.setFields(in.table->name, in.key, *fields); !s)
                return s;
        applied.append(in);
    }
    // The loop also ends on a read error, and only SQLITE_DONE means that the log was read to its
    // end. Returning here keeps the store's tables untouched.
    if (rc != SQLITE_DONE)
        return Error{kDomain, rc, QStringLiteral("A change log on the sync target is damaged.")};
    Projection projection(*this, changes);
    if (Status s = projection.run(applied); !s)
        return s;
    projection.finish();
    return {};
}

} // namespace kovi::sync
