/*
 * Keeps a graph of objects in memory over one SQLite connection: fetches rows into objects, tracks
 * unsaved edits and writes them back in a single transaction. m_registry maps entity and row id to
 * the one object for that row, and m_owned keeps objects alive. Edits pass through dirty(), whose
 * lists feed both fetch(), which merges unsaved state into its results, and save(). A save writes
 * inserts, then updates and joins, then deletes, and changes the objects' bookkeeping only after
 * the commit. Other contexts' saves come in through mergeRemote().
 */
#include "Context.h"

#include "PersistentStore.h"

#include <QCollator>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <utility>

namespace kovi::os {

namespace {

using Storage = RelationshipDescription::Storage;

// Stands in for entities whose description has no factory, so make() can give them an object as
// well.
class GenericObject final : public Object {};

QString quoted(const QString& name) { return '"' + name + '"'; }

// Returns a negative number, zero or a positive one, as fetch() needs for sorting in memory. The
// type of a picks the comparison and b is converted to it, so both should come from the same
// attribute. collator may be null only when localized is false.
int compareValues(const QVariant& a, const QVariant& b, bool localized, const QCollator* collator)
{
    const bool av = a.isValid(), bv = b.isValid();
    // With a absent and b present this is 0 - 1 = -1, and with both absent it is 0. SQLite also
    // puts NULL first in ascending order, so sorting in memory and in SQL agree.
    if (!av || !bv)
        return int(av) - int(bv); // absent values sort first
    if (localized)
        return collator->compare(a.toString(), b.toString());
    switch (a.typeId()) {
    case QMetaType::QDateTime: {
        const qint64 x = a.toDateTime().toMSecsSinceEpoch(), y = b.toDateTime().toMSecsSinceEpoch();
        return x < y ? -1 : x > y;
    }
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool: {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : x > y;
    }
    case QMetaType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : x > y;
    }
    case QMetaType::QByteArray:
        return a.toByteArray().compare(b.toByteArray());
    case QMetaType::QUuid:
        // Compared as text because uuids are stored as text: bindValue() writes them in upper
        // case, and ignoring case here gives the order of that text.
        return a.toUuid().toString().compare(b.toUuid().toString(), Qt::CaseInsensitive);
    default:
        return a.toString().compare(b.toString());
    }
}

} // namespace

Context::Context(PersistentStore* store, bool merges) : m_store(store), m_merges(merges) {}

// Detaches the objects before m_owned releases them, so that none still points at a context that
// is being destroyed.
Context::~Context()
{
    for (auto& o : m_owned)
        o->m_context = nullptr;
}

Status Context::openConnection(const QString& path) { return m_db.open(path); }

const Model& Context::model() const { return m_store->model(); }

bool Context::isOnCurrentThread() const { return thread() == QThread::currentThread(); }

// Creates a blank object and hands it to m_owned; the pointer returned does not own it. The value
// and relationship slots are sized to the description, because other code indexes them by
// attribute and relationship index without checking. The object is neither registered nor dirty
// yet: the caller decides which of the two it becomes.
Object* Context::make(const EntityDescription& e)
{
    std::unique_ptr<Object> o(e.factory ? e.factory() : new GenericObject);
    o->m_context = this;
    o->m_entity = &e;
    o->m_values.resize(e.attributes.size());
    o->m_rels.resize(size_t(e.relationships.size()));
    Object* raw = o.get();
    m_owned.push_back(std::move(o));
    return raw;
}

// Row ids are unique only within one table, so the key carries the entity's index too.
Object* Context::registered(const EntityDescription& e, qint64 rowId) const { return m_registry.value(Key(e.index, rowId), nullptr); }

// Returns the one object for this row, making a placeholder when there is none. No SQL runs and
// the row is not checked, so a placeholder can stand for a row that does not exist; load() finds
// that out and sets m_missing.
Object* Context::faultFor(const EntityDescription& e, qint64 rowId)
{
    if (Object* o = registered(e, rowId))
        return o;
    Object* o = make(e);
    o->m_rowId = rowId;
    m_registry.insert(Key(e.index, rowId), o);
    return o;
}

Object* Context::insert(const QString& entityName)
{
    const EntityDescription* e = model().entity(entityName);
    Q_ASSERT(e);
    if (!e)
        return nullptr;
    Object* o = make(*e);
    // Until a save gives it a row, the object is known by this temporary id. It enters m_registry
    // only in applyCommitted(), since a registry key needs a row id.
    o->m_tempId = QUuid::createUuid();
    o->m_loaded = true;
    o->m_inserted = true;
    // A new object has no rows to read, so its relationships count as loaded and empty. Otherwise
    // the first access would look for them in the database.
    for (auto& s : o->m_rels)
        s.load = Object::RelLoad::Loaded;
    m_inserted.insert(o);
    m_insertOrder.append(o);
    dirty(o);
    return o;
}

// Records the first unsaved edit of an object; later calls change nothing. The flag,
// m_dirtyObjects and the entity's list must agree, because save() walks the set while fetch()
// walks the list.
void Context::dirty(Object* o)
{
    if (!o->m_dirty) {
        o->m_dirty = true;
        m_dirtyObjects.insert(o);
        const int entity = o->m_entity->index;
        // Grown on demand: the first change to an entity with index 5 makes the list 6 long.
        // dirtyObjectsOf() therefore has to allow for an index past the end.
        if (m_dirtyByEntity.size() <= entity)
            m_dirtyByEntity.resize(entity + 1);
        m_dirtyByEntity[entity].append(o);
    }
}

void Context::undirty(Object* o)
{
    if (m_dirtyObjects.remove(o))
        m_dirtyByEntity[o->m_entity->index].removeOne(o);
    o->m_dirty = false;
}

// Empties only the two collections. The m_dirty flags stay set, so applyCommitted() and rollback()
// clear them object by object.
void Context::clearDirtyObjects()
{
    m_dirtyObjects.clear();
    m_dirtyByEntity.clear();
}

const QList<Object*>& Context::dirtyObjectsOf(const EntityDescription& e) const
{
    // A lasting empty list, so that a reference can be returned for an entity without changes.
    static const QList<Object*> none;
    return e.index < m_dirtyByEntity.size() ? m_dirtyByEntity[e.index] : none;
}

const QString& Context::selectColumns(const EntityDescription& e) const
{
    auto it = m_sqlCache.find(&e);
    if (it != m_sqlCache.end())
        return *it;
    // The order here is a contract with fillFromRow(): the row id, then the attributes, then the
    // keys stored in this table. With 3 attributes and 2 such keys, the attributes are columns 1
    // to 3 and the keys 4 and 5.
    QStringList cols{QStringLiteral("t0.rowid")};
    for (const auto& a : e.attributes)
        cols << QStringLiteral("t0.") + quoted(a.name);
    for (const auto& r : e.relationships)
        if (r.storage == Storage::KeyHere)
            cols << QStringLiteral("t0.") + quoted(r.column);
    return *m_sqlCache.insert(&e, cols.join(", "));
}

const QString& Context::selectPrefix(const EntityDescription& e) const
{
    // One cache holds several texts for an entity, told apart by the addresses of different
    // members. This needs descriptions that stay in place, and a member that does not sit at the
    // very start of EntityDescription, where its address would equal the key used by
    // selectColumns().
    const void* key = &e.relationships;
    auto it = m_sqlCache.find(key);
    if (it != m_sqlCache.end())
        return *it;
    return *m_sqlCache.insert(key, QStringLiteral("SELECT ") + selectColumns(e) + QStringLiteral(" FROM ") + quoted(e.name) + QStringLiteral(" AS t0 WHERE "));
}

const QString& Context::insertSql(const EntityDescription& e) const
{
    const void* key = &e.attributes;
    auto it = m_sqlCache.find(key);
    if (it != m_sqlCache.end())
        return *it;
    QStringList cols, marks;
    for (const auto& a : e.attributes) {
        cols << quoted(a.name);
        marks << QStringLiteral("?");
    }
    // SQL does not accept an empty column list, so an entity without attributes needs the DEFAULT
    // VALUES form. Otherwise the marks follow the order of e.attributes, which is the order in
    // which writeInserts() binds.
    const QString sql = cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(e.name))
                                       : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(quoted(e.name), cols.join(','), marks.join(','));
    return *m_sqlCache.insert(key, sql);
}

const QString& Context::joinSql(const RelationshipDescription& r, bool add) const
{
    // Adding and removing need different texts for the same relationship, so each takes the
    // address of another member as its key. Both texts expect this side's row first and the other
    // side's second.
    const void* key = add ? static_cast<const void*>(&r.joinTable) : static_cast<const void*>(&r.joinSelfColumn);
    auto it = m_sqlCache.find(key);
    if (it != m_sqlCache.end())
        return *it;
    const QString sql = add
        ? QStringLiteral("INSERT OR IGNORE INTO %1 (%2, %3) VALUES (?, ?)").arg(quoted(r.joinTable), quoted(r.joinSelfColumn), quoted(r.joinOtherColumn))
        : QStringLiteral("DELETE FROM %1 WHERE %2 = ? AND %3 = ?").arg(quoted(r.joinTable), quoted(r.joinSelfColumn), quoted(r.joinOtherColumn));
    return *m_sqlCache.insert(key, sql);
}

// Reverses bindValue(), so the two must change together. NULL becomes an invalid QVariant, which
// compareValues() treats as absent.
QVariant Context::readColumn(Statement& st, int col, AttributeType type) const
{
    if (st.isNull(col))
        return {};
    switch (type) {
    case AttributeType::String:
        return st.text(col);
    case AttributeType::Uuid:
        return QUuid::fromString(st.text(col));
    case AttributeType::Date:
        // Dates are stored as seconds with a fraction. Rounding matters: 1005 ms is stored as
        // 1.005, and 1.005 * 1000.0 gives slightly less than 1005, which plain truncation would
        // turn into 1004.
        return QDateTime::fromMSecsSinceEpoch(std::llround(st.real(col) * 1000.0), Qt::UTC);
    case AttributeType::Integer64:
        return st.int64(col);
    case AttributeType::Double:
        return st.real(col);
    case AttributeType::Boolean:
        return st.int64(col) != 0;
    case AttributeType::Binary:
        return st.blob(col);
    }
    return {};
}

void Context::bindValue(Statement& st, int index, const QVariant& v, AttributeType type) const
{
    if (!v.isValid() || v.isNull()) {
        st.bindNull(index);
        return;
    }
    switch (type) {
    case AttributeType::String:
        st.bind(index, v.toString());
        break;
    case AttributeType::Uuid:
        // Uuids are stored in one form only, upper case without braces. SQL compares them as text,
        // so a row written in another form would not be found.
        st.bind(index, v.toUuid().toString(QUuid::WithoutBraces).toUpper());
        break;
    case AttributeType::Date:
        st.bind(index, double(v.toDateTime().toMSecsSinceEpoch()) / 1000.0);
        break;
    case AttributeType::Integer64:
        st.bind(index, qint64(v.toLongLong()));
        break;
    case AttributeType::Double:
        st.bind(index, v.toDouble());
        break;
    case AttributeType::Boolean:
        st.bind(index, qint64(v.toBool() ? 1 : 0));
        break;
    case AttributeType::Binary:
        st.bind(index, v.toByteArray());
        break;
    }
}

// Copies the current row of a statement that selects selectColumns() into the object. Slots with
// unsaved changes are skipped, so a dirty object can be filled without losing its edits.
void Context::fillFromRow(Object* o, Statement& st)
{
    const EntityDescription& e = *o->m_entity;
    int col = 1;
    for (int i = 0; i < e.attributes.size(); ++i, ++col)
        if (!(o->m_changedAttrs & Object::bit(i)))
            o->m_values[i] = readColumn(st, col, e.attributes[i].type);
    for (const auto& r : e.relationships) {
        if (r.storage != Storage::KeyHere)
            continue;
        auto& s = o->m_rels[size_t(r.index)];
        if (!(o->m_changedRels & Object::bit(r.index))) {
            // Only the key is kept, and no object is made for the target yet. A key of 0 means
            // there is no target.
            s.load = Object::RelLoad::Key;
            s.one = nullptr;
            s.key = st.isNull(col) ? 0 : st.int64(col);
        }
        // The column is stepped over even when the relationship was changed and its value skipped.
        // Otherwise the keys after it would be read from the wrong columns.
        ++col;
    }
    o->m_loaded = true;
    o->m_missing = false;
}

void Context::load(const Object* co)
{
    auto* o = const_cast<Object*>(co);
    // Without a row there is nothing to read. Marking the object as loaded keeps it from being
    // asked for again.
    if (o->m_rowId <= 0) {
        o->m_loaded = true;
        return;
    }
    const EntityDescription& e = *o->m_entity;
    Statement st = m_db.prepare(QStringLiteral("SELECT %1 FROM %2 AS t0 WHERE t0.rowid = ?").arg(selectColumns(e), quoted(e.name)));
    if (!st.isValid()) {
        o->m_loaded = true;
        o->m_missing = true;
        return;
    }
    st.bind(1, o->m_rowId);
    if (st.step()) {
        fillFromRow(o, st);
    } else {
        // The row is gone or could not be read. The object still counts as loaded, and m_missing
        // lets existingObject() turn it away.
        o->m_loaded = true;
        o->m_missing = true;
    }
    st.reset();
}

QString Context::relationshipRowsSql(const RelationshipDescription& r) const
{
    // A join table gives the other side's row ids directly. The second form is for a key kept in
    // the destination's table, where the rows pointing at this object are the members. Keys kept
    // in this object's own table arrive with its row in fillFromRow().
    if (r.storage == Storage::JoinTable)
        return QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(quoted(r.joinOtherColumn), quoted(r.joinTable), quoted(r.joinSelfColumn));
    return QStringLiteral("SELECT rowid FROM %1 WHERE %2 = ?").arg(quoted(r.destinationEntity->name), quoted(r.column));
}

void Context::loadRelationship(const Object* co, const RelationshipDescription& r)
{
    auto* o = const_cast<Object*>(co);
    QList<qint64> rows;
    // An object that was never saved has no rows; the empty list still goes through
    // setRelationshipRows(), which marks the relationship as loaded.
    if (o->m_rowId > 0) {
        Statement st = m_db.prepare(relationshipRowsSql(r));
        if (st.isValid()) {
            st.bind(1, o->m_rowId);
            while (st.step())
                rows.append(st.int64(0));
            st.reset();
        }
    }
    setRelationshipRows(o, r, rows);
}

// Turns stored row ids into the relationship's present state. Members without an object yet become
// placeholders, so loading a large relationship does not read the members' own rows. Objects
// deleted but not yet saved are left out.
void Context::setRelationshipRows(Object* o, const RelationshipDescription& r, const QList<qint64>& rows)
{
    auto& s = o->m_rels[size_t(r.index)];
    const EntityDescription& d = *r.destinationEntity;
    if (r.toMany) {
        s.many.clear();
        for (qint64 row : rows) {
            Object* m = faultFor(d, row);
            if (!m->m_deleted)
                s.many.insert(m);
        }
        // Unsaved additions and removals are replayed in order over the stored rows. With rows 1,
        // 2 and 3, and a journal that removes 2 and adds 7, the result is 1, 3 and 7.
        for (const auto& [member, added] : s.journal) {
            if (added)
                s.many.insert(member);
            else
                s.many.remove(member);
        }
    } else {
        Object* one = rows.isEmpty() ? nullptr : faultFor(d, rows.first());
        s.one = one && !one->m_deleted ? one : nullptr;
    }
    s.load = Object::RelLoad::Loaded;
}

// Connects a and b and keeps both directions in step: a side that allows one partner first lets go
// of its old one. Null, deleted or detached objects, or those of another context, are ignored. The
// edits go through the objects' state setters.
void Context::relate(Object* a, const RelationshipDescription& r, Object* b)
{
    if (!a || !b || a->m_context != this || b->m_context != this || a->m_deleted || b->m_deleted)
        return;
    const RelationshipDescription& inv = *r.inverseRelationship;
    if (!r.toMany) {
        Object* old = a->toOne(r);
        if (old == b)
            return;
        // unrelate() also clears the old partner's side, which would otherwise go on pointing at
        // a.
        if (old)
            unrelate(a, r, old);
        a->setOneState(r, b);
    } else {
        const auto& s = a->m_rels[size_t(r.index)];
        // Membership is tested only when the set is already in memory. An unloaded relationship
        // takes the addition without a query, and setRelationshipRows() merges it in later.
        if (s.load == Object::RelLoad::Loaded && s.many.contains(b))
            return;
        a->addState(r, b);
    }
    if (!inv.toMany) {
        Object* oldPartner = b->toOne(inv);
        if (oldPartner != a) {
            if (oldPartner) {
                // b is taken from its former partner before it gets a. Moving a child from parent
                // P to parent Q removes it from P's members here; in a one-to-one relationship the
                // former partner's single slot is emptied instead.
                if (r.toMany)
                    oldPartner->removeState(r, b);
                else
                    oldPartner->setOneState(r, nullptr);
            }
            b->setOneState(inv, a);
        }
    } else {
        b->addState(inv, a);
    }
}

// Undoes relate() on both sides. If b is known not to be a's partner nothing changes, so an
// outdated call cannot cut a newer link.
void Context::unrelate(Object* a, const RelationshipDescription& r, Object* b)
{
    if (!a || !b || a->m_context != this || b->m_context != this)
        return;
    const RelationshipDescription& inv = *r.inverseRelationship;
    if (!r.toMany) {
        if (a->toOne(r) != b)
            return;
        a->setOneState(r, nullptr);
    } else {
        const auto& s = a->m_rels[size_t(r.index)];
        if (s.load == Object::RelLoad::Loaded && !s.many.contains(b))
            return;
        a->removeState(r, b);
    }
    if (!inv.toMany) {
        // The inverse may have been pointed at another object by now; it is cleared only if it
        // still names a.
        if (b->toOne(inv) == a)
            b->setOneState(inv, nullptr);
    } else {
        b->removeState(inv, a);
    }
}

// Marks the object as deleted, cuts its relationships and follows cascade rules. The row itself
// stays until save(). An object already marked returns at once, which also ends cascades that lead
// back to where they began.
void Context::deleteObject(Object* o)
{
    if (!o || o->m_context != this || o->m_deleted)
        return;
    // Loads the object first, while it is still an ordinary one.
    o->fire();
    o->m_deleted = true;
    for (const auto& r : o->m_entity->relationships) {
        // The targets are copied into a list because unrelate() edits the very set they come from.
        QList<Object*> targets;
        if (r.toMany)
            targets = o->toMany(r);
        else if (Object* t = o->toOne(r))
            targets.append(t);
        for (Object* t : targets) {
            // Clear both sides; the flag is lifted so that unrelate may edit o.
            o->m_deleted = false;
            unrelate(o, r, t);
            o->m_deleted = true;
            // m_deleted is set again before the cascade, so a cascade that comes back to o stops
            // at the check at the top.
            if (r.deleteRule == DeleteRule::Cascade)
                deleteObject(t);
        }
    }
    if (o->m_inserted) {
        // Never saved: it simply disappears.
        m_inserted.remove(o);
        m_insertOrder.removeOne(o);
        undirty(o);
        // The object stays in m_owned, so pointers to it remain valid, but without a context
        // relate() and unrelate() ignore it.
        o->m_context = nullptr;
        return;
    }
    m_deleted.insert(o);
    dirty(o);
}

bool Context::hasChanges() const { return !m_dirtyObjects.isEmpty(); }

// Runs the query and returns one object per matching row, with unsaved changes taken into account.
// On a clean context without localized sorting, SQLite does the sorting and limiting. Otherwise
// SQL supplies the candidates, unsaved objects are tested in memory, and sorting and limiting
// happen at the end.
Result<QList<Object*>> Context::fetch(const FetchRequest& request)
{
    const EntityDescription* e = model().entity(request.entityName);
    if (!e)
        return Error{ObjectStoreError::unknownEntity, QStringLiteral("Unknown entity %1").arg(request.entityName)};
    // Statements are found again by the request's shape: entity, sort, limit
    // and the predicate's shape, without making any SQL text.
    std::string& key = m_fetchKey;
    key.clear();
    // Numbers go into the key as 4 raw bytes each, so neighbouring values cannot run together as
    // digits could: 1 then 23 differs from 12 then 3.
    auto appendInt = [&key](qint32 v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    appendInt(e->index);
    // The list of arguments is kept between fetches for its capacity (a
    // fetch made while this one runs starts a list of its own).
    QVariantList args = std::exchange(m_fetchArgs, QVariantList());
    args.clear();
    // Adds the predicate's shape to the key and its values to args. The values must come in the
    // order of the marks in compile()'s SQL, as they are bound by position below.
    if (!request.predicate.bindings(*e, key, args))
        return Error{ObjectStoreError::badRequest, request.predicate.compile(*e).error};

    const bool merge = hasChanges();
    bool localized = false;
    for (const auto& s : request.sort)
        localized = localized || s.localized;
    // SQL sees only stored rows. With unsaved changes, a LIMIT of 10 could return a row that no
    // longer matches and miss a new object that belongs among the first ten. Localized order needs
    // QCollator, which SQLite does not have here.
    const bool sortInSql = !merge && !localized;
    appendInt(sortInSql ? qint32(request.sort.size()) : 0);
    if (sortInSql) {
        for (const auto& s : request.sort) {
            const int attr = e->attributeIndex(s.key);
            if (attr < 0)
                return Error{ObjectStoreError::badRequest, QStringLiteral("%1 has no attribute %2").arg(e->name, s.key)};
            // One number holds both the attribute and the direction: attribute 2 ascending is 2
            // and descending is -3. The -1 keeps attribute 0 descending (-1) apart from ascending
            // (0).
            appendInt(s.ascending ? attr : -1 - attr);
        }
    }
    // The limit is written into the SQL text rather than bound, so requests with different limits
    // need different keys. Negative limits count as none.
    appendInt(sortInSql ? std::max(request.limit, 0) : 0);

    Statement st = m_db.prepareShaped(key, [&] {
        QString suffix;
        if (sortInSql && !request.sort.isEmpty()) {
            QStringList order;
            for (const auto& s : request.sort)
                order << QStringLiteral("t0.%1 %2").arg(quoted(s.key), s.ascending ? QStringLiteral("ASC") : QStringLiteral("DESC"));
            suffix += QStringLiteral(" ORDER BY ") + order.join(", ");
        }
        if (sortInSql && request.limit > 0)
            suffix += QStringLiteral(" LIMIT ") + QString::number(request.limit);
        return selectPrefix(*e) + request.predicate.compile(*e).sql + suffix;
    });
    if (!st.isValid())
        return m_db.lastError(QStringLiteral("fetch"));
    // Short ASCII texts are bound from this buffer, which outlives the
    // statement's use: it is reset (and its bindings cleared) below.
    char texts[512];
    qsizetype textsUsed = 0;
    for (int i = 0; i < args.size(); ++i) {
        const QVariant& a = args[i];
        // bindAscii() declines text that is not ASCII or no longer fits in the buffer;
        // bindVariant() then binds it as a copy. Arguments count from 0 and SQL marks from 1.
        if (a.typeId() != QMetaType::QString
            || !st.bindAscii(i + 1, *static_cast<const QString*>(a.constData()), texts, textsUsed, sizeof texts))
            st.bindVariant(i + 1, a);
    }

    // An object whose unsaved changes touch only relationships still matches a
    // condition on attributes exactly as its stored row does.
    const bool readsRelationships = merge && request.predicate.usesRelationships(*e);
    // Tells whether an unsaved object can match differently from its stored row. If not, SQLite's
    // answer stands and evaluating the predicate again is skipped.
    auto mayDiffer = [&](const Object* o) {
        if (o->m_inserted || readsRelationships)
            return true;
        return o->m_changedAttrs != 0;
    };
    // Unsaved objects of the entity that the rows may not show as they are now.
    const QList<Object*>& unsaved = dirtyObjectsOf(*e);
    const bool mergeUnsaved = merge && !unsaved.isEmpty();
    QList<Object*> out;
    QSet<Object*> seen;
    while (st.step()) {
        const qint64 row = st.int64(0);
        // A row already known keeps its object, so two fetches return the same pointer for it.
        Object* o = registered(*e, row);
        if (!o) {
            o = make(*e);
            o->m_rowId = row;
            m_registry.insert(Key(e->index, row), o);
        }
        if (o->m_deleted)
            continue;
        // A clean object takes the fresh values. A dirty one that is loaded keeps what it has,
        // while a dirty one not yet loaded is filled around its edits.
        if (!o->m_dirty || !o->m_loaded)
            fillFromRow(o, st);
        // The row matched as stored, but the unsaved values may no longer do so.
        if (o->m_dirty && mayDiffer(o) && !request.predicate.evaluate(*o))
            continue;
        out.append(o);
        if (mergeUnsaved && o->m_dirty)
            seen.insert(o);
    }
    const bool failed = st.failed();
    // Must happen before texts goes out of scope, and before another fetch of this shape, since
    // prepareShaped() returns a statement without resetting it.
    st.reset();
    if (failed)
        return m_db.lastError(QStringLiteral("fetch"));

    if (mergeUnsaved) {
        for (Object* o : unsaved) {
            // Picks up unsaved objects that match only in memory: new ones, and those whose stored
            // row did not match. If mayDiffer() is false, the query has already decided about the
            // object.
            if (o->m_deleted || seen.contains(o) || !mayDiffer(o))
                continue;
            if (request.predicate.evaluate(*o))
                out.append(o);
        }
    }
    args.clear();
    m_fetchArgs = std::move(args);
    if (!sortInSql) {
        if (!request.sort.isEmpty()) {
            QCollator collator;
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            // Compares key by key until one differs; a descending key reverses its result. Being
            // stable, the sort leaves equal objects in the order they were found.
            std::stable_sort(out.begin(), out.end(), [&](Object* a, Object* b) {
                for (const auto& s : request.sort) {
                    const int c = compareValues(a->value(s.key), b->value(s.key), s.localized, &collator);
                    if (c != 0)
                        return s.ascending ? c < 0 : c > 0;
                }
                return false;
            });
        }
        // Cut only after sorting, so that the first objects in the requested order are the ones
        // kept.
        if (request.limit > 0 && out.size() > request.limit)
            out.resize(request.limit);
    }
    return out;
}

Result<int> Context::count(const FetchRequest& request)
{
    const EntityDescription* e = model().entity(request.entityName);
    if (!e)
        return Error{ObjectStoreError::unknownEntity, QStringLiteral("Unknown entity %1").arg(request.entityName)};
    // SQL cannot count unsaved changes, so the objects are fetched and counted. fetch() applies
    // the limit itself.
    if (hasChanges()) {
        auto r = fetch(request);
        if (!r.ok())
            return r.error();
        return int(r.value().size());
    }
    const Predicate::Compiled where = request.predicate.compile(*e);
    if (!where.ok)
        return Error{ObjectStoreError::badRequest, where.error};
    Statement st = m_db.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 AS t0 WHERE %2").arg(quoted(e->name), where.sql));
    if (!st.isValid())
        return m_db.lastError(QStringLiteral("count"));
    for (int i = 0; i < where.args.size(); ++i)
        st.bindVariant(i + 1, where.args[i]);
    int n = st.step() ? int(st.int64(0)) : 0;
    // COUNT(*) returns a single row, which a LIMIT in the SQL would not reduce. The number is
    // capped instead: 57 matches with a limit of 50 give 50.
    if (request.limit > 0)
        n = std::min(n, request.limit);
    st.reset();
    return n;
}

// Finds the object for an id without reading the database. Temporary ids are looked up among the
// unsaved inserts, so they stop matching after the save. For a stored id the result may be a
// placeholder whose row is gone; existingObject() checks that.
Object* Context::objectWithID(const ObjectID& id)
{
    if (!id.isValid())
        return nullptr;
    if (id.isTemporary()) {
        for (Object* o : std::as_const(m_inserted))
            if (o->objectID() == id)
                return o;
        return nullptr;
    }
    // An id without a store identifier is taken as belonging to this store.
    if (!id.storeIdentifier().isEmpty() && id.storeIdentifier() != m_store->identifier())
        return nullptr;
    const EntityDescription* e = model().entity(id.entityName());
    // Descriptions are compared by address, so an id from another model is refused even if the
    // entity's name is the same.
    if (!e || e != id.entity())
        return nullptr;
    return faultFor(*e, id.rowId());
}

Object* Context::existingObject(const ObjectID& id)
{
    Object* o = objectWithID(id);
    if (!o)
        return nullptr;
    o->fire();
    if (o->m_missing || o->isDeleted())
        return nullptr;
    return o;
}

// Writes the unsaved changes in one transaction. On failure the database is rolled back and the
// objects keep their edits and dirty flags, so the caller may save again or call rollback(). With
// nothing to save, no transaction is opened and no signal is sent.
Status Context::save()
{
    if (!hasChanges())
        return {};
    if (Status s = m_db.begin(); !s)
        return s;
    // The observer stays alive until the save ended.
    const std::shared_ptr<SaveObserver> observer = m_store->saveObserver();
    std::unique_ptr<SaveCapture> capture = observer ? observer->saveBegan(m_db) : nullptr;
    // Row ids given to inserted objects; applied only once the transaction commits.
    NewRows newRows;
    // Inserts come first because keys and join rows need the new row ids. Deletes come last,
    // clearing what still refers to the deleted rows.
    Status written = writeInserts(newRows);
    if (written)
        written = writeUpdatesAndJoins(newRows);
    if (written)
        written = writeDeletes();
    // Still inside the transaction: a failure reported here undoes the whole save.
    if (written && capture)
        written = capture->willCommit(m_db);
    if (written)
        written = m_db.commit();
    if (!written) {
        m_db.rollback();
        if (capture)
            capture->ended(false);
        return written;
    }
    if (capture)
        capture->ended(true);
    // From here on the save cannot fail. The objects are brought up to date before others hear of
    // it, so listeners find a clean context.
    const ChangeSet changes = applyCommitted(newRows);
    m_store->announceSave(changes, this);
    emit objectsDidChange(changes);
    return {};
}

// Gives the row to store for a reference, or 0 if there is none to point at, as for a null,
// deleted or detached object. An object inserted in this save still has no m_rowId, so its row
// comes from newRows.
qint64 Context::rowOf(Object* o, const NewRows& newRows)
{
    if (!o || o->m_deleted || !o->m_context)
        return 0;
    return o->m_rowId > 0 ? o->m_rowId : newRows.value(o, 0);
}

// Writes only the attributes. To-one keys follow in writeUpdate(), when all new rows have ids, so
// two new objects can point at each other whatever their order.
Status Context::writeInserts(NewRows& newRows)
{
    for (Object* o : std::as_const(m_insertOrder)) {
        const EntityDescription& e = *o->m_entity;
        Statement st = m_db.prepare(insertSql(e));
        if (!st.isValid())
            return m_db.lastError(QStringLiteral("insert"));
        for (int i = 0; i < e.attributes.size(); ++i)
            bindValue(st, i + 1, o->m_values[i], e.attributes[i].type);
        st.step();
        if (st.failed())
            return m_db.lastError(QStringLiteral("insert"));
        // Read straight after the step, because the next insert on this connection replaces the
        // value. It goes into newRows and not into the object, which stays unsaved if the
        // transaction fails later.
        newRows.insert(o, m_db.lastInsertRowId());
        st.reset();
    }
    return {};
}

// Inserted objects first, in the order they were made, so that their rows
// and relationship rows are appended to the tables rather than scattered.
Status Context::writeUpdatesAndJoins(const NewRows& newRows)
{
    QList<Object*> ordered = m_insertOrder;
    ordered.reserve(ordered.size() + m_dirtyObjects.size());
    for (Object* o : std::as_const(m_dirtyObjects))
        if (!o->m_inserted)
            ordered.append(o);
    for (Object* o : std::as_const(ordered)) {
        if (o->m_deleted)
            continue;
        const qint64 row = rowOf(o, newRows);
        if (Status s = writeUpdate(o, row, newRows); !s)
            return s;
        if (Status s = writeJoins(o, row, newRows); !s)
            return s;
    }
    return {};
}

// The changed attributes of a stored object and the changed to-one keys of
// any object, in one UPDATE.
Status Context::writeUpdate(Object* o, qint64 row, const NewRows& newRows)
{
    const EntityDescription& e = *o->m_entity;
    QStringList sets;
    QList<std::function<void(Statement&, int)>> binders;
    // For a new object the INSERT has already written the attributes; only its keys are left.
    if (!o->m_inserted) {
        for (int i = 0; i < e.attributes.size(); ++i) {
            if (!(o->m_changedAttrs & Object::bit(i)))
                continue;
            sets << quoted(e.attributes[i].name) + QStringLiteral(" = ?");
            const QVariant v = o->m_values[i];
            const AttributeType t = e.attributes[i].type;
            binders << [this, v, t](Statement& st, int idx) { bindValue(st, idx, v, t); };
        }
    }
    for (const auto& r : e.relationships) {
        if (r.storage != Storage::KeyHere || !(o->m_changedRels & Object::bit(r.index)))
            continue;
        // A target that is null or deleted gives 0, which is bound as NULL.
        const qint64 target = rowOf(o->m_rels[size_t(r.index)].one, newRows);
        sets << quoted(r.column) + QStringLiteral(" = ?");
        binders << [target](Statement& st, int idx) {
            if (target > 0)
                st.bind(idx, target);
            else
                st.bindNull(idx);
        };
    }
    // Nothing in this row changed, for instance when only a join table is affected.
    if (sets.isEmpty())
        return {};
    Statement st = m_db.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(quoted(e.name), sets.join(", ")));
    if (!st.isValid())
        return m_db.lastError(QStringLiteral("update"));
    // sets and binders were filled side by side, so the n-th binder belongs to the n-th mark. Two
    // attributes and one key take marks 1 to 3, and the row id goes to mark 4.
    int idx = 1;
    for (auto& b : binders)
        b(st, idx++);
    st.bind(idx, row);
    st.step();
    if (st.failed())
        return m_db.lastError(QStringLiteral("update"));
    st.reset();
    return {};
}

// Join rows are written from the side whose columns lead the table.
namespace {

// Whether the relationship is the side that writes the join rows: its join
// table is named "<entity>_<relationship>_…".
bool ownsJoinTable(const EntityDescription& e, const RelationshipDescription& r)
{
    const QStringView table(r.joinTable);
    const qsizetype nameEnd = e.name.size();
    const qsizetype relEnd = nameEnd + 1 + r.name.size();
    // The underscores on both sides keep a longer name from matching. For entity Book and
    // relationship tags, relEnd is 4 + 1 + 4 = 9: Book_tags_books has an underscore at index 9 and
    // matches, while Book_tagsets_x has an e there and does not. The size test comes first so that
    // the indexing stays in range.
    return table.size() > relEnd && table.startsWith(e.name) && table[nameEnd] == u'_'
        && table.sliced(nameEnd + 1).startsWith(r.name) && table[relEnd] == u'_';
}

} // namespace

Status Context::writeJoins(Object* o, qint64 row, const NewRows& newRows)
{
    const EntityDescription& e = *o->m_entity;
    for (const auto& r : e.relationships) {
        if (r.storage != Storage::JoinTable || !(o->m_changedRels & Object::bit(r.index)))
            continue;
        // An edit is recorded on both sides of the relationship. Only the owning side writes it,
        // or the same join row would be handled twice.
        if (!ownsJoinTable(e, r))
            continue;
        // One statement for the additions and one for the removals of this relationship.
        Statement statements[2];
        for (const auto& [member, added] : o->m_rels[size_t(r.index)].journal) {
            const qint64 other = rowOf(member, newRows);
            // The member is deleted or detached, so no row is written for it. A deleted member's
            // join rows are removed by writeDeletes().
            if (other <= 0)
                continue;
            Statement& st = statements[added ? 1 : 0];
            if (!st.isValid()) {
                st = m_db.prepare(joinSql(r, added));
                if (!st.isValid())
                    return m_db.lastError(QStringLiteral("relationship"));
            }
            st.bind(1, row);
            st.bind(2, other);
            st.step();
            if (st.failed())
                return m_db.lastError(QStringLiteral("relationship"));
            // The same statement serves the next journal entry, so it is reset before new values
            // are bound.
            st.reset();
        }
    }
    return {};
}

// Each deleted row, with its join rows and the keys that pointed at it.
Status Context::writeDeletes()
{
    for (Object* o : std::as_const(m_deleted)) {
        const EntityDescription& e = *o->m_entity;
        // Each text has a single mark, the deleted row's id, so one loop can run them all. Keys
        // kept in the deleted row itself disappear with it and need no statement.
        QStringList statements{QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(quoted(e.name))};
        for (const auto& r : e.relationships) {
            if (r.storage == Storage::JoinTable)
                statements << QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(quoted(r.joinTable), quoted(r.joinSelfColumn));
            else if (r.storage == Storage::KeyThere)
                statements << QStringLiteral("UPDATE %1 SET %2 = NULL WHERE %2 = ?").arg(quoted(r.destinationEntity->name), quoted(r.column));
        }
        for (const QString& sql : statements) {
            Statement st = m_db.prepare(sql);
            if (!st.isValid())
                return m_db.lastError(QStringLiteral("delete"));
            // m_rowId is used directly because rowOf() returns 0 for deleted objects. It is a real
            // row: deleteObject() never puts unsaved objects into m_deleted.
            st.bind(1, o->m_rowId);
            st.step();
            if (st.failed())
                return m_db.lastError(QStringLiteral("delete"));
            st.reset();
        }
    }
    return {};
}

// After the commit: inserted objects take their rows, deleted ones leave,
// and every saved object is clean again. Returns what the save changed.
ChangeSet Context::applyCommitted(const NewRows& newRows)
{
    ChangeSet changes;
    for (auto it = newRows.cbegin(); it != newRows.cend(); ++it) {
        Object* o = it.key();
        // The row id is set before the registry key is made from it. From now on faultFor() and
        // fetch() find this object for the row instead of making a second one.
        o->m_rowId = it.value();
        o->m_inserted = false;
        m_registry.insert(Key(o->m_entity->index, o->m_rowId), o);
        changes.inserted.append(o->objectID());
    }
    for (Object* o : std::as_const(m_dirtyObjects)) {
        if (o->m_deleted) {
            changes.deleted.append(o->objectID());
            m_registry.remove(Key(o->m_entity->index, o->m_rowId));
            // Detached but not freed: m_owned still holds the object, so pointers kept elsewhere
            // stay valid.
            o->m_context = nullptr;
        } else if (!newRows.contains(o)) {
            changes.updated.append(o->objectID());
        }
        // clearDirtyObjects() below does not touch the flags. One left set would make dirty()
        // ignore the object's next edit, which would then never be saved.
        o->m_dirty = false;
        o->m_changedAttrs = 0;
        o->m_changedRels = 0;
        // Journals keep their room for the next edits, unless a bulk edit made it large.
        for (auto& s : o->m_rels) {
            s.journal.clear();
            if (s.journal.capacity() > 64)
                s.journal.shrink_to_fit();
        }
    }
    m_inserted.clear();
    m_insertOrder.clear();
    m_deleted.clear();
    clearDirtyObjects();
    return changes;
}

// Cuts an object off from the context without freeing it. With the registry entry gone, asking for
// the same row later makes a new object.
void Context::forget(Object* o)
{
    if (o->m_rowId > 0)
        m_registry.remove(Key(o->m_entity->index, o->m_rowId));
    o->m_context = nullptr;
    o->m_deleted = true;
}

// Drops unsaved edits in memory; no SQL runs. New objects are forgotten, while changed and deleted
// ones become unloaded again and are read anew when needed.
void Context::rollback()
{
    // Copied because clearDirtyObjects() empties the set before the loop runs.
    const QSet<Object*> dirtyObjects = m_dirtyObjects;
    m_inserted.clear();
    m_insertOrder.clear();
    m_deleted.clear();
    clearDirtyObjects();
    for (Object* o : dirtyObjects) {
        o->m_dirty = false;
        if (o->m_inserted) {
            forget(o);
            continue;
        }
        refresh(o, false);
    }
    // Unsaved inserts may sit in loaded relationship sets of clean objects
    // only through the objects above, whose state was reset; other clean
    // objects keep their loaded state.
}

// Makes the object follow its stored row again. With mergeChanges set and unsaved edits present,
// the edits stay and the rest is reloaded now; otherwise its state is discarded and reading waits
// until it is needed. New objects have no row and are left alone.
void Context::refresh(Object* o, bool mergeChanges)
{
    if (!o || o->m_context != this || o->m_inserted)
        return;
    const bool keep = mergeChanges && o->m_dirty;
    if (!keep) {
        o->m_deleted = false;
        o->m_changedAttrs = 0;
        o->m_changedRels = 0;
        o->m_loaded = false;
        for (auto& s : o->m_rels)
            s = Object::RelState{};
        return;
    }
    for (size_t i = 0; i < o->m_rels.size(); ++i)
        if (!(o->m_changedRels & Object::bit(int(i))))
            o->m_rels[i] = Object::RelState{};
    // Reads the row at once; fillFromRow() skips the attributes and relationships marked as
    // changed.
    load(o);
}

// Takes in what another context saved. Objects deleted there leave this context even if they have
// unsaved edits here, while updated ones are refreshed around such edits. Inserted rows need no
// work, as a later fetch makes their objects. The saving context itself returns early, since
// save() has already updated it and sent the signal.
void Context::mergeRemote(const ChangeSet& changes, const Context* origin)
{
    if (origin == this)
        return;
    for (const ObjectID& id : changes.deleted) {
        Object* o = registered(*id.entity(), id.rowId());
        if (!o)
            continue;
        // Taken off the dirty and deleted lists first, so that the next save does not write to a
        // row that no longer exists.
        undirty(o);
        m_deleted.remove(o);
        forget(o);
    }
    for (const ObjectID& id : changes.updated) {
        if (Object* o = registered(*id.entity(), id.rowId()))
            refresh(o, true);
    }
    emit objectsDidChange(changes);
}

} // namespace kovi::os
