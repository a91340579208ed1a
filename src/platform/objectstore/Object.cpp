/*
 * Gives entity objects attribute values and relationships that load on first use, and records
 * unsaved changes. Reads go through fire() or ensureRel(), which ask the Context for what is not
 * loaded yet. Attribute writes are stored here directly, while public relationship edits go to the
 * Context's relate() and unrelate(), and setOneState(), addState() and removeState() each apply
 * one side. Changes set a bit for the attribute or relationship and report the object to the
 * Context as dirty. Once m_context is null, the public edits do nothing.
 */
#include "Object.h"

#include "Context.h"
#include "PersistentStore.h"

#include <stdexcept>

namespace kovi::os {

ObjectID Object::objectID() const
{
    if (m_rowId > 0 && m_context)
        return ObjectID(m_entity, m_context->store().identifier(), m_rowId);
    // Without a context the store identifier is out of reach and stays empty. The ID still equals
    // the full one, since ObjectID compares entity and row but not the store.
    if (m_rowId > 0)
        return ObjectID(m_entity, QString(), m_rowId);
    return ObjectID(m_entity, m_tempId);
}

void Object::fire() const
{
    // An object without a context is left as it is, and value() then answers from whatever
    // m_values holds.
    if (!m_loaded && m_context)
        m_context->load(this);
}

QVariant Object::value(int attribute) const
{
    fire();
    // The check is against the values held, so both an unknown attribute (-1) and an object with
    // no values loaded give an invalid QVariant.
    return attribute >= 0 && attribute < m_values.size() ? m_values[attribute] : QVariant();
}

QVariant Object::value(const QString& attribute) const { return value(m_entity->attributeIndex(attribute)); }

void Object::setValue(int attribute, const QVariant& value)
{
    if (attribute < 0 || attribute >= m_entity->attributes.size() || !m_context)
        return;
    // The row is loaded before the write, because the comparison below needs the stored value.
    fire();
    // A typed but null variant becomes an invalid one, so absence has a single form that isValid()
    // can test.
    QVariant v = value.isNull() ? QVariant() : value;
    // Writing the value already held leaves the object unchanged and not dirty. Validity is
    // compared separately, so absent does not count as equal to 0 or an empty string.
    if (m_values[attribute].isValid() == v.isValid() && m_values[attribute] == v)
        return;
    m_values[attribute] = std::move(v);
    m_changedAttrs |= bit(attribute);
    markChanged();
}

void Object::setValue(const QString& attribute, const QVariant& value) { setValue(m_entity->attributeIndex(attribute), value); }

const RelationshipDescription& Object::relationship(const char* name) const
{
    const QLatin1String wanted(name);
    for (const auto& r : m_entity->relationships)
        if (r.name == wanted)
            return r;
    // A wrong name throws here, whereas EntityDescription::relationship() answers it with nullptr.
    throw std::logic_error(std::string("no relationship ") + name);
}

void Object::ensureRel(const RelationshipDescription& r) const
{
    RelState& s = m_rels[r.index];
    if (s.load == RelLoad::Loaded || !m_context)
        return;
    // A to-one whose key is in this object's own row is resolved from that row; the other kinds go
    // to loadRelationship().
    if (!r.toMany && r.storage == RelationshipDescription::Storage::KeyHere) {
        fire();
        // If loading the row has also settled the relationship, its target must not be replaced by
        // one looked up from the key.
        if (s.load == RelLoad::Loaded)
            return;
        s.one = s.key > 0 ? m_context->faultFor(*r.destinationEntity, s.key) : nullptr;
        // A target deleted but not yet saved reads as none, even though the stored key still names
        // it. The state becomes Loaded even when the target is null, so the lookup is not
        // repeated.
        if (s.one && s.one->isDeleted())
            s.one = nullptr;
        s.load = RelLoad::Loaded;
        return;
    }
    m_context->loadRelationship(this, r);
}

Object* Object::toOne(const RelationshipDescription& r) const
{
    ensureRel(r);
    return m_rels[r.index].one;
}

const QSet<Object*>& Object::toManySet(const RelationshipDescription& r) const
{
    ensureRel(r);
    // This is the live set that addState() and removeState() change. A loop that edits the
    // relationship needs the copy from toMany(), as in clearToMany().
    return m_rels[r.index].many;
}

QList<Object*> Object::toMany(const RelationshipDescription& r) const { return toManySet(r).values(); }

bool Object::toManyContains(const RelationshipDescription& r, Object* member) const { return toManySet(r).contains(member); }

qsizetype Object::toManyCount(const RelationshipDescription& r) const { return toManySet(r).size(); }

void Object::setToOne(const RelationshipDescription& r, Object* target)
{
    if (!m_context || r.toMany)
        return;
    Object* old = toOne(r);
    if (old == target)
        return;
    // The old target is released before the new one is linked, so two targets are not held at
    // once. A null target stops after the release.
    if (old)
        m_context->unrelate(this, r, old);
    if (target)
        m_context->relate(this, r, target);
}

void Object::addToMany(const RelationshipDescription& r, Object* member)
{
    if (m_context && member && r.toMany)
        m_context->relate(this, r, member);
}

void Object::removeFromMany(const RelationshipDescription& r, Object* member)
{
    if (m_context && member && r.toMany)
        m_context->unrelate(this, r, member);
}

void Object::clearToMany(const RelationshipDescription& r)
{
    if (!m_context || !r.toMany)
        return;
    const QList<Object*> members = toMany(r);
    for (Object* m : members)
        m_context->unrelate(this, r, m);
}

void Object::markChanged()
{
    if (m_context)
        m_context->dirty(this);
}

void Object::setOneState(const RelationshipDescription& r, Object* target)
{
    fire();
    RelState& s = m_rels[r.index];
    s.load = RelLoad::Loaded;
    s.one = target;
    // The row id read earlier no longer applies; in the Loaded state ensureRel() uses s.one and
    // does not look at the key.
    s.key = 0;
    m_changedRels |= bit(r.index);
    markChanged();
}

void Object::addState(const RelationshipDescription& r, Object* member)
{
    RelState& s = m_rels[r.index];
    // Members not loaded yet are not fetched just for an edit; the journal below records it either
    // way.
    if (s.load == RelLoad::Loaded)
        s.many.insert(member);
    record(s, member, true);
    m_changedRels |= bit(r.index);
    markChanged();
}

void Object::removeState(const RelationshipDescription& r, Object* member)
{
    RelState& s = m_rels[r.index];
    if (s.load == RelLoad::Loaded)
        s.many.remove(member);
    record(s, member, false);
    m_changedRels |= bit(r.index);
    markChanged();
}

void Object::record(RelState& s, Object* member, bool added)
{
    // Short journals are searched for the member; long ones (bulk edits)
    // only grow, so that recording stays cheap.
    constexpr size_t kSearched = 16;
    // Up to 16 entries, a repeated member is updated in place: adding A and then removing it
    // leaves the single entry (A, false). From 17 entries on, edits are appended unsearched, so a
    // member may occur twice and its last entry decides.
    if (s.journal.size() <= kSearched)
        for (auto& entry : s.journal)
            if (entry.first == member) {
                entry.second = added;
                return;
            }
    s.journal.emplace_back(member, added);
}

std::optional<QString> Object::stringValue(int attribute) const
{
    const QVariant v = value(attribute);
    return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
}
void Object::setStringValue(int attribute, const std::optional<QString>& v) { setValue(attribute, v ? QVariant(*v) : QVariant()); }

std::optional<QUuid> Object::uuidValue(int attribute) const
{
    const QVariant v = value(attribute);
    if (!v.isValid())
        return std::nullopt;
    const QUuid u = v.toUuid();
    // Unlike the other helpers, this one also reports a present value as absent when it does not
    // convert, since such text gives a null UUID.
    return u.isNull() ? std::nullopt : std::optional<QUuid>(u);
}
void Object::setUuidValue(int attribute, const std::optional<QUuid>& v) { setValue(attribute, v ? QVariant(*v) : QVariant()); }

std::optional<QDateTime> Object::dateValue(int attribute) const
{
    const QVariant v = value(attribute);
    // Only an absent value gives nullopt. One that does not convert gives an invalid QDateTime,
    // just as int64Value() then gives 0.
    return v.isValid() ? std::optional<QDateTime>(v.toDateTime()) : std::nullopt;
}
void Object::setDateValue(int attribute, const std::optional<QDateTime>& v) { setValue(attribute, v ? QVariant(*v) : QVariant()); }

std::optional<qint64> Object::int64Value(int attribute) const
{
    const QVariant v = value(attribute);
    return v.isValid() ? std::optional<qint64>(v.toLongLong()) : std::nullopt;
}
void Object::setInt64Value(int attribute, const std::optional<qint64>& v) { setValue(attribute, v ? QVariant(*v) : QVariant()); }

std::optional<QByteArray> Object::binaryValue(int attribute) const
{
    const QVariant v = value(attribute);
    return v.isValid() ? std::optional<QByteArray>(v.toByteArray()) : std::nullopt;
}
void Object::setBinaryValue(int attribute, const std::optional<QByteArray>& v) { setValue(attribute, v ? QVariant(*v) : QVariant()); }

} // namespace kovi::os
