/*
 * Reads columns straight from the store file over a connection of its own, without making objects,
 * so it sees what has been saved and not a context's unsaved changes. Names are first checked
 * against the entity and turned into columns by selectSql(); the rows then go one at a time to a
 * callback through a Row. A Row reads the statement's current row, so it is only good during the
 * callback. Unknown names and SQL failures come back as errors.
 */
#include "RowReader.h"

#include "PersistentStore.h"

#include <cmath>

namespace kovi::os {

namespace {

QString quoted(const QString& name) { return '"' + name + '"'; }

// The column of an attribute, or of the key of a to-one relationship kept on this side.
std::optional<QString> columnOf(const EntityDescription& e, const QString& name)
{
    // A name reaches the SQL only after the entity has recognised it. To-many relationships, and
    // to-one ones whose key lies in the other table, have no column here and give nothing.
    if (e.attributeIndex(name) >= 0)
        return QStringLiteral("t0.") + quoted(name);
    const RelationshipDescription* r = e.relationship(name);
    if (r && !r->toMany && r->storage == RelationshipDescription::Storage::KeyHere)
        return QStringLiteral("t0.") + quoted(r->column);
    return std::nullopt;
}

Error unknownName(const EntityDescription& e, const QString& name)
{
    return Error{ObjectStoreError::badRequest, QStringLiteral("%1 has no column for %2").arg(e.name, name)};
}

} // namespace

Result<std::unique_ptr<RowReader>> RowReader::open(const PersistentStore& store)
{
    std::unique_ptr<RowReader> reader(new RowReader);
    if (Status s = reader->m_db.open(store.path()); !s)
        return s.error();
    return reader;
}

// Column 0 is the row id, so index i is column i + 1. Presences continue the numbering after the
// values: with two values, the first presence is index 2. They are 0 or 1 and never NULL, so ask
// present() for them, not has().
bool RowReader::Row::has(int i) const { return !m_st.isNull(i + 1); }
bool RowReader::Row::present(int i) const { return m_st.int64(i + 1) != 0; }

std::optional<QString> RowReader::Row::string(int i) const
{
    return has(i) ? std::optional<QString>(m_st.text(i + 1)) : std::nullopt;
}

std::optional<QDateTime> RowReader::Row::date(int i) const
{
    if (!has(i))
        return std::nullopt;
    // Rounding is needed because the stored seconds are binary fractions: 1.001 * 1000.0 comes out
    // just below 1001, and cutting it off would lose a millisecond.
    return QDateTime::fromMSecsSinceEpoch(std::llround(m_st.real(i + 1) * 1000.0), Qt::UTC);
}

std::optional<QUuid> RowReader::Row::uuid(int i) const
{
    if (!has(i))
        return std::nullopt;
    const QUuid u = QUuid::fromString(m_st.text(i + 1));
    // Text that does not parse as a UUID is reported like an absent value.
    return u.isNull() ? std::nullopt : std::optional<QUuid>(u);
}

// "SELECT rowid, the values, whether each presence is set FROM entity AS t0".
Result<QString> RowReader::selectSql(const EntityDescription& entity, const QStringList& values,
                                     const QStringList& presence)
{
    QStringList columns{QStringLiteral("t0.rowid")};
    for (const QString& name : values) {
        const auto column = columnOf(entity, name);
        if (!column)
            return unknownName(entity, name);
        columns << *column;
    }
    for (const QString& name : presence) {
        const auto column = columnOf(entity, name);
        if (!column)
            return unknownName(entity, name);
        columns << *column + QStringLiteral(" IS NOT NULL");
    }
    return QStringLiteral("SELECT %1 FROM %2 AS t0").arg(columns.join(QStringLiteral(", ")), quoted(entity.name));
}

Status RowReader::forEachRow(const EntityDescription& entity, const QStringList& values, const QStringList& presence,
                             const QList<SortDescriptor>& sort, const std::function<void(const Row&)>& onRow,
                             qint64 limit)
{
    auto select = selectSql(entity, values, presence);
    if (!select.ok())
        return select.error();
    QString sql = select.value();
    QStringList order;
    for (const SortDescriptor& s : sort) {
        // Only attributes can be sorted by, and localized order is refused rather than replaced by
        // SQLite's own text order.
        if (entity.attributeIndex(s.key) < 0 || s.localized)
            return unknownName(entity, s.key);
        order << QStringLiteral("t0.%1 %2").arg(quoted(s.key), s.ascending ? QStringLiteral("ASC") : QStringLiteral("DESC"));
    }
    if (!order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    // A negative limit means no limit, while 0 is a real limit and yields no rows.
    if (limit >= 0)
        sql += QStringLiteral(" LIMIT ?");
    Statement st = m_db.prepare(sql);
    if (!st.isValid())
        return m_db.lastError(QStringLiteral("read rows"));
    if (limit >= 0)
        st.bind(1, limit);
    // One Row serves the whole loop, showing the new values after each step.
    const Row row(st);
    while (st.step())
        onRow(row);
    // step() returns false both at the end and on an error, so failed() has to tell them apart.
    // Rows read before an error have already been passed to onRow.
    const bool failed = st.failed();
    st.reset();
    if (failed)
        return m_db.lastError(QStringLiteral("read rows"));
    return {};
}

Result<bool> RowReader::forRow(const EntityDescription& entity, qint64 rowId, const QStringList& values,
                               const QStringList& presence, const std::function<void(const Row&)>& onRow)
{
    auto select = selectSql(entity, values, presence);
    if (!select.ok())
        return select.error();
    Statement st = m_db.prepare(select.value() + QStringLiteral(" WHERE t0.rowid = ?"));
    if (!st.isValid())
        return m_db.lastError(QStringLiteral("read row"));
    st.bind(1, rowId);
    // A missing row is not an error: the result is false and onRow is not called. The callback
    // runs before the reset, while the row can still be read.
    const bool found = st.step();
    if (found)
        onRow(Row(st));
    const bool failed = st.failed();
    st.reset();
    if (failed)
        return m_db.lastError(QStringLiteral("read row"));
    return found;
}

Result<qint64> RowReader::count(const EntityDescription& entity)
{
    Statement st = m_db.prepare(QStringLiteral("SELECT COUNT(*) FROM %1").arg(quoted(entity.name)));
    // COUNT(*) always yields one row, even for an empty table, so a step without a row means
    // failure.
    if (!st.isValid() || !st.step())
        return m_db.lastError(QStringLiteral("count rows"));
    const qint64 n = st.int64(0);
    st.reset();
    return n;
}

Status RowReader::forEachPair(const RelationshipDescription& r, const std::function<void(qint64, qint64)>& onPair)
{
    QString sql;
    // Both queries give this side's row id first and sort by it, so all partners of one object
    // arrive together. A key kept on this side is refused; selectSql() can read it as an ordinary
    // value.
    if (r.storage == RelationshipDescription::Storage::JoinTable)
        sql = QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %1, %2").arg(quoted(r.joinSelfColumn), quoted(r.joinOtherColumn), quoted(r.joinTable));
    else if (r.storage == RelationshipDescription::Storage::KeyThere)
        sql = QStringLiteral("SELECT %1, rowid FROM %2 WHERE %1 IS NOT NULL ORDER BY %1, rowid").arg(quoted(r.column), quoted(r.destinationEntity->name));
    else
        return Error{ObjectStoreError::badRequest, QStringLiteral("%1 keeps its key on this side").arg(r.name)};
    Statement st = m_db.prepare(sql);
    if (!st.isValid())
        return m_db.lastError(QStringLiteral("read pairs"));
    while (st.step())
        onPair(st.int64(0), st.int64(1));
    const bool failed = st.failed();
    st.reset();
    if (failed)
        return m_db.lastError(QStringLiteral("read pairs"));
    return {};
}

} // namespace kovi::os
