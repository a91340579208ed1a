#pragma once
// A unit of work over the store: it registers the objects it has fetched or
// inserted, keeps their unsaved changes, sees those changes in its own
// fetches, and saves them in one transaction. A context is used only on the
// thread that created it, with its own SQLite connection. After a save it
// announces what it inserted, updated and deleted; a context that merges
// (the main context) refreshes its objects from other contexts' saves.
#include "Connection.h"
#include "Object.h"
#include "Predicate.h"
#include "platform/Result.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kovi::os {

class PersistentStore;

struct ChangeSet {
    QList<ObjectID> inserted;
    QList<ObjectID> updated;
    QList<ObjectID> deleted;
    bool isEmpty() const { return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty(); }
};

class Context : public QObject {
    Q_OBJECT
public:
    ~Context() override;

    PersistentStore& store() const { return *m_store; }
    const Model& model() const;
    bool mergesChanges() const { return m_merges; }

    Object* insert(const QString& entityName);
    template <typename T>
    T* insert() { return static_cast<T*>(insert(QString::fromLatin1(T::entityName))); }

    // Marks an object deleted; its relationships are cleared now (nullify) or
    // their targets deleted too (cascade). Takes effect in the store on save.
    void deleteObject(Object* object);

    Result<QList<Object*>> fetch(const FetchRequest& request);
    template <typename T>
    Result<QList<T*>> fetch(Predicate predicate = {}, QList<SortDescriptor> sort = {}, int limit = 0)
    {
        static const QString entityName = QString::fromLatin1(T::entityName); // a constant, made once
        auto r = fetch(FetchRequest{entityName, std::move(predicate), std::move(sort), limit});
        if (!r.ok())
            return r.error();
        QList<T*> out;
        out.reserve(r.value().size());
        for (Object* o : r.value())
            out.append(static_cast<T*>(o));
        return out;
    }
    Result<int> count(const FetchRequest& request);

    // While the guard lives, the context's fetches read one snapshot of the
    // store in one read transaction, instead of opening and closing one for
    // each statement. For runs of fetches only: no save while it lives.
    // Nothing happens when a transaction is already open.
    class ReadSnapshot {
    public:
        explicit ReadSnapshot(Context& context) : m_db(context.m_db), m_opened(m_db.beginRead()) {}
        ~ReadSnapshot()
        {
            if (m_opened)
                m_db.endRead();
        }
        ReadSnapshot(const ReadSnapshot&) = delete;
        ReadSnapshot& operator=(const ReadSnapshot&) = delete;

    private:
        Connection& m_db;
        const bool m_opened;
    };

    // Batched loading: what first use reads object by object, read for many
    // objects at once with one statement per chunk of row ids. The objects
    // then behave exactly as if each had been used on its own.
    //
    // The rows of those objects that are still faults.
    void prefetchRows(const QList<Object*>& objects);
    // One relationship of many objects of its entity; the members come as
    // faults. Relationships already loaded stay as they are; unsaved edits
    // apply over the stored members as they do when one object loads it.
    void prefetchRelationship(const QList<Object*>& objects, const RelationshipDescription& r);
    // The objects a relationship of these objects leads to, each once, in
    // first-seen order (loads the relationship first, as above).
    QList<Object*> relatedObjects(const QList<Object*>& objects, const RelationshipDescription& r);

    // The registered object for an ID, or a fault for it (not checked against the store).
    Object* objectWithID(const ObjectID& id);
    // The object for an ID when it exists in the store (or is inserted here)
    // and is not deleted; nullptr otherwise.
    Object* existingObject(const ObjectID& id);

    bool hasChanges() const;
    Status save();
    // Discards every unsaved change: inserted objects are gone, the others
    // return to their saved state.
    void rollback();
    // Re-reads an object from the store; with mergeChanges its unsaved
    // changes are kept over the stored values.
    void refresh(Object* object, bool mergeChanges);

    // Whether this context runs on the calling thread.
    bool isOnCurrentThread() const;

signals:
    // After this context saved, or merged another context's save.
    void objectsDidChange(const kovi::os::ChangeSet& changes);

private:
    friend class PersistentStore;
    friend class Object;

    Context(PersistentStore* store, bool merges);
    Status openConnection(const QString& path);

    using Key = QPair<int, qint64>;
    Object* make(const EntityDescription& e);
    Object* registered(const EntityDescription& e, qint64 rowId) const;
    Object* faultFor(const EntityDescription& e, qint64 rowId);
    void load(const Object* o);
    void loadRelationship(const Object* o, const RelationshipDescription& r);
    // The member rows of r for a stored object, as one query for it reads them.
    QString relationshipRowsSql(const RelationshipDescription& r) const;
    void setRelationshipRows(Object* o, const RelationshipDescription& r, const QList<qint64>& rows);
    // Runs "<sqlPrefix> IN (?, …)" over the row ids in chunks, calling onRow
    // for each result row. Returns false when a statement fails.
    bool forEachRowIn(const QString& sqlPrefix, const QList<qint64>& rowIds, const std::function<void(Statement&)>& onRow);
    void fillFromRow(Object* o, Statement& st);
    const QString& selectColumns(const EntityDescription& e) const;
    const QString& selectPrefix(const EntityDescription& e) const; // "SELECT … FROM … AS t0 WHERE "
    const QString& insertSql(const EntityDescription& e) const;
    const QString& joinSql(const RelationshipDescription& r, bool add) const;
    void dirty(Object* o);
    void undirty(Object* o);
    void clearDirtyObjects();
    // The objects of the entity with unsaved changes, in the order they changed.
    const QList<Object*>& dirtyObjectsOf(const EntityDescription& e) const;
    void forget(Object* o);
    void mergeRemote(const ChangeSet& changes, const Context* origin);
    QVariant readColumn(Statement& st, int col, AttributeType type) const;
    void bindValue(Statement& st, int index, const QVariant& v, AttributeType type) const;

    // The steps of save().
    using NewRows = QHash<Object*, qint64>;
    static qint64 rowOf(Object* o, const NewRows& newRows);
    Status writeInserts(NewRows& newRows);
    Status writeUpdatesAndJoins(const NewRows& newRows);
    Status writeUpdate(Object* o, qint64 row, const NewRows& newRows);
    Status writeJoins(Object* o, qint64 row, const NewRows& newRows);
    Status writeDeletes();
    ChangeSet applyCommitted(const NewRows& newRows);

    void relate(Object* a, const RelationshipDescription& r, Object* b);
    void unrelate(Object* a, const RelationshipDescription& r, Object* b);

    PersistentStore* m_store;
    bool m_merges;
    Connection m_db;
    QHash<Key, Object*> m_registry;
    std::vector<std::unique_ptr<Object>> m_owned;
    QSet<Object*> m_inserted;
    QList<Object*> m_insertOrder; // inserted objects in the order of insertion: rows get ids in that order
    QSet<Object*> m_deleted;
    QSet<Object*> m_dirtyObjects;
    QList<QList<Object*>> m_dirtyByEntity; // the same objects by entity index
    // SQL texts that depend only on the model, built on first use.
    mutable QHash<const void*, QString> m_sqlCache;
    std::string m_fetchKey; // the key of the fetch being prepared; kept for its capacity
    QVariantList m_fetchArgs; // a fetch's arguments; kept for the list's capacity
};

} // namespace kovi::os

Q_DECLARE_METATYPE(kovi::os::ChangeSet)
