// Batched loading of rows and relationships for many objects of a context.
#include "Context.h"

#include <algorithm>

namespace kovi::os {

namespace {

using Storage = RelationshipDescription::Storage;

// Row ids bound per statement; the last chunk repeats its last id, so that
// every chunk runs the same prepared statement.
constexpr qsizetype kChunk = 500;

QString quoted(const QString& name) { return '"' + name + '"'; }

bool belongs(const Object* o, const Context* context, const EntityDescription* entity)
{
    return o && o->context() == context && &o->entity() == entity;
}

} // namespace

// Runs one prepared statement per 500 ids; an empty list reads nothing and returns true. With 1200
// ids the chunks start at 0, 500 and 1000; the last holds 200, so marks 201 to 500 all bind the
// last id, which adds no rows because IN ignores repeats. On failure, rows of earlier chunks have
// already reached onRow, so callers must cope with a partial result.
bool Context::forEachRowIn(const QString& sqlPrefix, const QList<qint64>& rowIds, const std::function<void(Statement&)>& onRow)
{
    Statement st = m_db.prepareKeyed(sqlPrefix + QLatin1String(" IN #"), [&] {
        QString marks = QStringLiteral("?");
        marks.reserve(int(kChunk) * 2);
        for (qsizetype i = 1; i < kChunk; ++i)
            marks += QLatin1String(",?");
        return sqlPrefix + QLatin1String(" IN (") + marks + QLatin1Char(')');
    });
    if (!st.isValid())
        return false;
    // One read transaction spans all chunks, so they see the same snapshot. When beginRead()
    // returns false, this call must not end the transaction.
    const bool opened = m_db.beginRead();
    bool ok = true;
    for (qsizetype from = 0; from < rowIds.size() && ok; from += kChunk) {
        const qsizetype n = std::min(kChunk, rowIds.size() - from);
        for (qsizetype i = 0; i < kChunk; ++i)
            st.bind(int(i + 1), rowIds[from + std::min(i, n - 1)]);
        while (st.step())
            onRow(st);
        // step() returns false both at the end of the rows and on an error; failed() tells them
        // apart.
        ok = !st.failed();
        st.reset();
    }
    if (opened)
        m_db.endRead();
    return ok;
}

void Context::prefetchRows(const QList<Object*>& objects)
{
    // Grouped by entity because each has its own select text and row ids are only looked up within
    // one entity.
    QHash<const EntityDescription*, QHash<qint64, Object*>> faults;
    for (Object* o : objects)
        if (o && o->m_context == this && !o->m_loaded && o->m_rowId > 0)
            faults[o->m_entity].insert(o->m_rowId, o);
    for (auto e = faults.cbegin(); e != faults.cend(); ++e) {
        const QHash<qint64, Object*>& byRow = e.value();
        const bool ok = forEachRowIn(selectPrefix(*e.key()) + QLatin1String("t0.rowid"), byRow.keys(), [&](Statement& st) {
            Object* o = byRow.value(st.int64(0));
            if (o && !o->m_loaded)
                fillFromRow(o, st);
        });
        if (!ok)
            continue; // left as faults: first use reads them one by one
        // After a complete read, an object still not loaded had no row, so it is marked missing.
        // This relies on fillFromRow setting m_loaded, and would be wrong after a failed read,
        // where an absent row proves nothing.
        for (Object* o : byRow) {
            if (!o->m_loaded) {
                o->m_loaded = true;
                o->m_missing = true;
            }
        }
    }
}

void Context::prefetchRelationship(const QList<Object*>& objects, const RelationshipDescription& r)
{
    if (!r.toMany && r.storage == Storage::KeyHere) {
        prefetchRows(objects); // the key is in the object's own row
        return;
    }
    QHash<qint64, Object*> byRow;
    QList<qint64> rowIds;
    for (Object* o : objects) {
        if (!belongs(o, this, r.entity) || o->m_rels[size_t(r.index)].load == Object::RelLoad::Loaded)
            continue;
        // Without a positive row id there is nothing stored to query, so the object gets an empty
        // member list.
        if (o->m_rowId <= 0) {
            setRelationshipRows(o, r, {});
            continue;
        }
        if (!byRow.contains(o->m_rowId)) {
            byRow.insert(o->m_rowId, o);
            rowIds.append(o->m_rowId);
        }
    }
    if (rowIds.isEmpty())
        return;
    // Both forms select the owner's row id first and the member's second, and end in the owner
    // column so that the IN list can follow.
    const QString prefix = r.storage == Storage::JoinTable
        ? QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1").arg(quoted(r.joinSelfColumn), quoted(r.joinOtherColumn), quoted(r.joinTable))
        : QStringLiteral("SELECT %1, rowid FROM %2 WHERE %1").arg(quoted(r.column), quoted(r.destinationEntity->name));
    // Members are collected by owner: rows (7, 3) and (7, 9) give members[7] = [3, 9]. Nothing is
    // set on the objects until every chunk has succeeded, so none ends up with part of its
    // members.
    QHash<qint64, QList<qint64>> members;
    members.reserve(rowIds.size());
    const bool ok = forEachRowIn(prefix, rowIds, [&](Statement& st) { members[st.int64(0)].append(st.int64(1)); });
    if (!ok)
        return; // left unloaded: first use reads them one by one
    // Goes over the requested ids, not the result, so an owner without rows is also set, to an
    // empty list.
    for (qint64 row : std::as_const(rowIds))
        setRelationshipRows(byRow.value(row), r, members.value(row));
}

QList<Object*> Context::relatedObjects(const QList<Object*>& objects, const RelationshipDescription& r)
{
    prefetchRelationship(objects, r);
    QList<Object*> out;
    QSet<Object*> seen;
    auto add = [&](Object* m) {
        if (m && !seen.contains(m)) {
            seen.insert(m);
            out.append(m);
        }
    };
    // If the prefetch failed, toManySet and toOne still load each relationship on their own here.
    for (const Object* o : objects) {
        if (!belongs(o, this, r.entity))
            continue;
        if (r.toMany) {
            for (Object* m : o->toManySet(r))
                add(m);
        } else {
            add(o->toOne(r));
        }
    }
    return out;
}

} // namespace kovi::os
