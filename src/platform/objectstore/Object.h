#pragma once
// One object of the store, living in one context. Attribute values are read
// from its row on first use (a fault until then); relationships are loaded on
// first use too. Every relationship edit changes both sides at once.
#include "Model.h"
#include "ObjectID.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QVariant>
#include <optional>
#include <vector>

namespace kovi::os {

class Context;

class Object {
public:
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const EntityDescription& entity() const { return *m_entity; }
    // The context the object lives in; nullptr once it is gone (deleted and
    // saved, deleted elsewhere, or an unsaved insert that was rolled back).
    Context* context() const { return m_context; }
    ObjectID objectID() const;

    bool isInserted() const { return m_inserted; }
    bool isDeleted() const { return m_deleted || !m_context; }
    bool isUpdated() const { return m_dirty && !m_inserted && !m_deleted; }
    bool hasChanges() const { return m_dirty; }
    bool isFault() const { return !m_loaded; }

    // Generic access, by attribute index or name (absent: an invalid QVariant).
    QVariant value(int attribute) const;
    QVariant value(const QString& attribute) const;
    void setValue(int attribute, const QVariant& value);
    void setValue(const QString& attribute, const QVariant& value);

    Object* toOne(const RelationshipDescription& r) const;
    void setToOne(const RelationshipDescription& r, Object* target);
    // The members of a to-many relationship, in no particular order.
    QList<Object*> toMany(const RelationshipDescription& r) const;
    const QSet<Object*>& toManySet(const RelationshipDescription& r) const;
    bool toManyContains(const RelationshipDescription& r, Object* member) const;
    qsizetype toManyCount(const RelationshipDescription& r) const;
    void addToMany(const RelationshipDescription& r, Object* member);
    void removeFromMany(const RelationshipDescription& r, Object* member);
    void clearToMany(const RelationshipDescription& r);

    const RelationshipDescription& relationship(const char* name) const;

protected:
    Object() = default;

    // Typed helpers for entity classes.
    std::optional<QString> stringValue(int attribute) const;
    void setStringValue(int attribute, const std::optional<QString>& v);
    std::optional<QUuid> uuidValue(int attribute) const;
    void setUuidValue(int attribute, const std::optional<QUuid>& v);
    std::optional<QDateTime> dateValue(int attribute) const;
    void setDateValue(int attribute, const std::optional<QDateTime>& v);
    std::optional<qint64> int64Value(int attribute) const;
    void setInt64Value(int attribute, const std::optional<qint64>& v);
    std::optional<QByteArray> binaryValue(int attribute) const;
    void setBinaryValue(int attribute, const std::optional<QByteArray>& v);

    template <typename T>
    QList<T*> typedMembers(const RelationshipDescription& r) const
    {
        QList<T*> out;
        const auto& set = toManySet(r);
        out.reserve(set.size());
        for (Object* o : set)
            out.append(static_cast<T*>(o));
        return out;
    }

private:
    friend class Context;

    enum class RelLoad { Unknown, Key, Loaded };
    struct RelState {
        RelLoad load = RelLoad::Unknown;
        Object* one = nullptr;
        qint64 key = 0;                 // Key: the row id read from the key column (0: none)
        QSet<Object*> many;             // Loaded to-many members
        // Unsaved to-many edits (true added, false removed) in the order made;
        // played in order they give the unsaved members. A short journal
        // holds one entry per member.
        std::vector<std::pair<Object*, bool>> journal;
    };

    void fire() const;
    void ensureRel(const RelationshipDescription& r) const;
    void markChanged();
    // One side of an edit; the public edits call these on both sides.
    void setOneState(const RelationshipDescription& r, Object* target);
    void addState(const RelationshipDescription& r, Object* member);
    void removeState(const RelationshipDescription& r, Object* member);
    static void record(RelState& s, Object* member, bool added);

    Context* m_context = nullptr;
    const EntityDescription* m_entity = nullptr;
    qint64 m_rowId = 0;
    QUuid m_tempId;
    mutable bool m_loaded = false;
    mutable bool m_missing = false; // its row was not found when it was loaded
    bool m_inserted = false;
    bool m_deleted = false;
    bool m_dirty = false;
    mutable QVector<QVariant> m_values;
    mutable std::vector<RelState> m_rels;
    // Attributes and relationships with unsaved changes, one bit per index
    // (a model has at most 64 of each).
    quint64 m_changedAttrs = 0;
    quint64 m_changedRels = 0;
    static quint64 bit(int index) { return quint64(1) << index; }
};

} // namespace kovi::os
