/*
 * Records which rows of the synced tables a save changed, and with what version. saveBegan
 * attaches an SQLite session to the connection; willCommit turns what the session gathered into a
 * changeset and hands it to recordChangeset, which writes a version for the changed rows under
 * their sync keys, with field versions for updates. Once the save has ended, the callback runs if
 * it was committed and something was recorded.
 */
#include "ChangeCapture.h"

#include "HybridClock.h"
#include "SqliteSession.h"
#include "platform/objectstore/Connection.h"
#include "platform/objectstore/Model.h"
#include "store/SyncError.h"

namespace kovi::sync {

namespace {

// SQLite's codes, in the domain of sync's own codes.
const QString kDomain = QString::fromLatin1(errorDomain(store::SyncError{}));

// Serves one save. It holds references to the schema, clock, device and callback of the
// ChangeCapture that made it, which must therefore outlive it.
class Capture final : public os::SaveCapture {
public:
    Capture(SessionHandle session, const SyncSchema& schema, HybridClock& clock, const QString& device,
            const std::function<void()>& committed)
        : m_session(std::move(session)), m_schema(schema), m_clock(clock), m_device(device), m_committed(committed)
    {
    }

    Status willCommit(os::Connection& db) override
    {
        int rc = SQLITE_OK;
        const QByteArray changeset = sessionChangeset(m_session.get(), &rc);
        // The session is closed before recordChangeset writes through the same connection, so
        // those writes are not gathered.
        m_session.reset();
        if (rc != SQLITE_OK)
            return Error{kDomain, rc, QStringLiteral("Cannot read the changes of a save.")};
        if (changeset.isEmpty())
            return {};
        // The clock is read once for the whole save, so its rows share one value; a save that
        // changed nothing synced has returned before that.
        return ChangeCapture::recordChangeset(db, m_schema, changeset, m_clock.now(), m_device, &m_recorded);
    }

    void ended(bool committed) override
    {
        if (committed && m_recorded && m_committed)
            m_committed();
    }

private:
    SessionHandle m_session;
    const SyncSchema& m_schema;
    HybridClock& m_clock;
    const QString& m_device;
    const std::function<void()>& m_committed;
    bool m_recorded = false;
};

// Returning zero makes the session ignore the table's changes. context is the schema handed over
// in saveBegan.
int filterSyncedTables(void* context, const char* table)
{
    const auto* schema = static_cast<const SyncSchema*>(context);
    return schema->table(QString::fromUtf8(table)) != nullptr;
}

// The value of column col of the change: the new one for inserts, the old one otherwise.
QVariant changeValue(sqlite3_changeset_iter* it, int op, int col)
{
    sqlite3_value* v = nullptr;
    if (op == SQLITE_INSERT)
        sqlite3changeset_new(it, col, &v);
    else
        sqlite3changeset_old(it, col, &v);
    return variantOf(v);
}

// Holds copies of what is needed from the changeset iterator, whose values are valid only until
// its next step; the keys are worked out after the iteration.
struct RowChange {
    const SyncedTable* table = nullptr;
    int op = 0;
    qint64 row = 0;                // entity tables
    qint64 left = 0, right = 0;    // join tables
    QString preferredKey;          // a clip's id
    QStringList changed;           // the columns an update changed
};

// The names of a table's columns, in the order a changeset gives them.
const QStringList& columnNames(os::Connection& db, const QString& table, QHash<QString, QStringList>& cache)
{
    auto it = cache.find(table);
    if (it != cache.end())
        return *it;
    QStringList names;
    os::Statement st = db.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"));
    st.bind(1, table);
    while (st.step())
        names << st.text(0);
    st.reset();
    // The reference points into the cache, so it must be used before another table is inserted.
    return *cache.insert(table, names);
}

// A deletion just looks keys up, and finding none gives an empty result; an insert or update
// creates a missing key. A join row's key is put together from those of its two sides, A and B
// giving "A|B", and is empty if either side has none.
Result<std::optional<QString>> keyForChange(SyncKeys& keys, const RowChange& c)
{
    const bool removing = c.op == SQLITE_DELETE;
    auto keyOf = [&](const QString& table, qint64 row, const QString& preferred) -> Result<std::optional<QString>> {
        if (removing)
            return keys.keyOf(table, row);
        auto key = keys.ensureKey(table, row, preferred);
        if (!key)
            return key.error();
        return std::optional<QString>(key.value());
    };
    if (!c.table->isJoin())
        return keyOf(c.table->name, c.row, c.preferredKey);
    auto left = keyOf(c.table->left->name, c.left, {});
    if (!left || !left.value())
        return left;
    auto right = keyOf(c.table->right->name, c.right, {});
    if (!right || !right.value())
        return right;
    return std::optional<QString>(*left.value() + QLatin1Char('|') + *right.value());
}

} // namespace

ChangeCapture::ChangeCapture(SyncSchema schema, std::shared_ptr<HybridClock> clock, QString device, std::function<void()> committed)
    : m_schema(std::move(schema)), m_clock(std::move(clock)), m_device(std::move(device)), m_committed(std::move(committed))
{
}

std::unique_ptr<os::SaveCapture> ChangeCapture::saveBegan(os::Connection& db)
{
    sqlite3_session* raw = nullptr;
    if (sqlite3session_create(db.handle(), "main", &raw) != SQLITE_OK)
        return nullptr;
    SessionHandle session(raw);
    sqlite3session_table_filter(raw, filterSyncedTables, const_cast<SyncSchema*>(&m_schema));
    // A null table name attaches all tables; the filter set above narrows them down.
    if (sqlite3session_attach(raw, nullptr) != SQLITE_OK)
        return nullptr;
    return std::make_unique<Capture>(std::move(session), m_schema, *m_clock, m_device, m_committed);
}

// Sets *recorded to true once a row's version is written and never to false, so the caller has to
// start it at false.
Status ChangeCapture::recordChangeset(os::Connection& db, const SyncSchema& schema, const QByteArray& changeset, qint64 clock,
                                      const QString& device, bool* recorded)
{
    sqlite3_changeset_iter* raw = nullptr;
    if (int rc = sqlite3changeset_start(&raw, int(changeset.size()), const_cast<char*>(changeset.constData())); rc != SQLITE_OK)
        return Error{kDomain, rc, QStringLiteral("Cannot read the changes of a save.")};
    ChangesetIter it(raw);
    QList<RowChange> changes;
    QHash<QString, QStringList> columnCache;
    while (sqlite3changeset_next(raw) == SQLITE_ROW) {
        const char* table = nullptr;
        int columns = 0, op = 0, indirect = 0;
        sqlite3changeset_op(raw, &table, &columns, &op, &indirect);
        RowChange c;
        c.table = schema.table(QString::fromUtf8(table));
        c.op = op;
        if (!c.table)
            continue;
        if (c.table->isJoin()) {
            c.left = changeValue(raw, op, 0).toLongLong();
            c.right = changeValue(raw, op, 1).toLongLong();
        } else {
            // An update carries the primary key in its old values alone, so just inserts read the
            // new ones.
            c.row = changeValue(raw, op == SQLITE_INSERT ? SQLITE_INSERT : SQLITE_DELETE, 0).toLongLong();
            const int idColumn = c.table->entity->attributeIndex(QStringLiteral("id"));
            // Column 0 holds the row number and the attributes follow it, so attribute 2 is column
            // 3.
            if (op == SQLITE_INSERT && idColumn >= 0)
                c.preferredKey = changeValue(raw, op, idColumn + 1).toString().toUpper();
            if (op == SQLITE_UPDATE) {
                const QStringList& names = columnNames(db, c.table->name, columnCache);
                for (int i = 1; i < columns && i < names.size(); ++i) {
                    sqlite3_value* now = nullptr;
                    // A null pointer means the column was not changed. A column changed to NULL
                    // gives a value object that holds SQL NULL, and so counts as changed.
                    if (sqlite3changeset_new(raw, i, &now) == SQLITE_OK && now)
                        c.changed << names[i];
                }
            }
        }
        changes.append(c);
    }
    // Keys are looked up before any row's key is forgotten: a deleted clip's
    // join rows are deleted in the same save.
    SyncKeys keys(db);
    QList<QPair<QString, qint64>> forgotten;
    for (const RowChange& c : std::as_const(changes)) {
        auto key = keyForChange(keys, c);
        if (!key)
            return key.error();
        if (!key.value())
            continue; // removing a row that was never recorded
        const bool deleted = c.op == SQLITE_DELETE;
        const RecordVersion version{clock, device, deleted};
        // An update changes only its fields' versions: another machine's
        // change of other fields of the row still comes through.
        std::optional<FieldVersions> fields;
        if (c.op == SQLITE_UPDATE && !c.table->isJoin())
            if (const auto before = keys.version(c.table->name, *key.value()); before && !before->deleted) {
                // The fields are read with the row's earlier version, before record() is given the
                // new one. A row with no earlier version, or a deleted one, gets just the row's
                // version.
                fields = keys.fields(c.table->name, *key.value(), *before);
                for (const QString& name : std::as_const(c.changed))
                    fields->set(name, version);
            }
        if (Status s = keys.record(c.table->name, *key.value(), version, true); !s)
            return s;
        if (fields)
            if (Status s = keys.setFields(c.table->name, *key.value(), *fields); !s)
                return s;
        // Join rows are not listed here, since their key is built from those of the two sides.
        if (deleted && !c.table->isJoin())
            forgotten.append({c.table->name, c.row});
        *recorded = true;
    }
    for (const auto& [table, row] : forgotten)
        if (Status s = keys.forget(table, row); !s)
            return s;
    return {};
}

} // namespace kovi::sync
