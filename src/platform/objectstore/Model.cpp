/*
 * Collects entity descriptions, resolves how they refer to each other, and derives the SQLite
 * schema from the result. Entities go in through addEntity(); finalize() then links each
 * relationship to its destination and inverse and decides where its key is stored.
 * createStatements() only reads those resolved fields, so it must run after finalize(). The links
 * are plain pointers into m_entities, a deque, where appending does not move the elements already
 * there.
 */
#include "Model.h"

#include <QStringList>
#include <stdexcept>

namespace kovi::os {

int EntityDescription::attributeIndex(const QString& attribute) const
{
    for (int i = 0; i < attributes.size(); ++i)
        if (attributes[i].name == attribute)
            return i;
    // Object::value() turns -1 into an invalid QVariant, and Object::setValue() ignores it.
    return -1;
}

// The result points into the relationships list, so it holds only while that list is neither
// changed nor reallocated.
const RelationshipDescription* EntityDescription::relationship(const QString& relationship) const
{
    for (const auto& r : relationships)
        if (r.name == relationship)
            return &r;
    return nullptr;
}

EntityDescription& Model::addEntity(EntityDescription entity)
{
    // The size before the append is the new position, so the first entity gets index 0.
    entity.index = int(m_entities.size());
    m_entities.push_back(std::move(entity));
    return m_entities.back();
}

void Model::addMigration(int toVersion, Migration migration) { m_migrations.append({toVersion, std::move(migration)}); }

const EntityDescription* Model::entity(const QString& name) const
{
    for (const auto& e : m_entities)
        if (e.name == name)
            return &e;
    return nullptr;
}

void Model::finalize()
{
    using Storage = RelationshipDescription::Storage;
    for (auto& e : m_entities) {
        // Objects keep their unsaved changes as one bit per attribute and relationship.
        if (e.attributes.size() > 64 || e.relationships.size() > 64)
            throw std::logic_error("more than 64 attributes or relationships in " + e.name.toStdString());
        for (int i = 0; i < e.relationships.size(); ++i) {
            auto& r = e.relationships[i];
            r.index = i;
            r.entity = &e;
            r.destinationEntity = entity(r.destination);
            if (!r.destinationEntity)
                throw std::logic_error("unknown destination entity " + r.destination.toStdString());
            r.inverseRelationship = r.destinationEntity->relationship(r.inverse);
            if (!r.inverseRelationship)
                throw std::logic_error("missing inverse " + r.inverse.toStdString());
        }
    }
    // Storage needs a second pass: inv.entity is set only once the first pass has visited the
    // inverse's own entity.
    for (auto& e : m_entities) {
        for (auto& r : e.relationships) {
            const auto& inv = *r.inverseRelationship;
            if (r.toMany && inv.toMany) {
                // Name the join table after both sides, the side that sorts first leading.
                const bool thisFirst = std::make_pair(e.name, r.name) < std::make_pair(inv.entity ? inv.entity->name : r.destination, inv.name);
                // Both sides must arrive at the same name. For Book.tags and Tag.books, Book sorts
                // first, so either side builds "Book_tags_Tag_books".
                const QString a = thisFirst ? e.name + "_" + r.name : r.destination + "_" + inv.name;
                const QString b = thisFirst ? r.destination + "_" + inv.name : e.name + "_" + r.name;
                r.storage = Storage::JoinTable;
                r.joinTable = a + "_" + b;
                // Columns are normally named after the entities, as Book_id and Tag_id. When an
                // entity relates to itself those two would collide, so the relationship names are
                // used: Person.friends with inverse friendOf gives friends_id and friendOf_id.
                const bool self = e.name == r.destination;
                r.joinSelfColumn = self ? r.name + "_id" : e.name + "_id";
                r.joinOtherColumn = self ? inv.name + "_id" : r.destination + "_id";
            } else if (!r.toMany && inv.toMany) {
                // The to-one side holds the key, and the to-many side names the same column in the
                // next branch. Book.author with inverse Author.books gives author_id in Book for
                // both.
                r.storage = Storage::KeyHere;
                r.column = r.name + "_id";
            } else if (r.toMany && !inv.toMany) {
                r.storage = Storage::KeyThere;
                r.column = inv.name + "_id";
            } else {
                // Equal flags would mean two key columns or none. With one keeper, both sides name
                // the keeper's column, as KeyHere on one and KeyThere on the other.
                if (r.keepsKey == inv.keepsKey)
                    throw std::logic_error("one side of a one-to-one pair must keep the key: " + r.name.toStdString());
                r.storage = r.keepsKey ? Storage::KeyHere : Storage::KeyThere;
                r.column = r.keepsKey ? r.name + "_id" : inv.name + "_id";
            }
        }
    }
}

static QString sqlType(AttributeType t)
{
    // With no default case, compilers that check enum switches can report a type missing here; the
    // return below covers values outside the enum.
    switch (t) {
    case AttributeType::String:
    case AttributeType::Uuid:
        return QStringLiteral("TEXT");
    case AttributeType::Date:
    case AttributeType::Double:
        return QStringLiteral("REAL");
    case AttributeType::Integer64:
    case AttributeType::Boolean:
        return QStringLiteral("INTEGER");
    case AttributeType::Binary:
        return QStringLiteral("BLOB");
    }
    return QStringLiteral("BLOB");
}

QStringList Model::createStatements() const
{
    using Storage = RelationshipDescription::Storage;
    QStringList sql;
    // Both sides of a many-to-many pair name the same join table, so the names already created are
    // remembered and the side met first creates it.
    QStringList joinTables;
    for (const auto& e : m_entities) {
        QStringList cols{QStringLiteral("rowid INTEGER PRIMARY KEY")};
        for (const auto& a : e.attributes)
            cols << QStringLiteral("\"%1\" %2").arg(a.name, sqlType(a.type));
        // A KeyThere relationship adds nothing here, because its column comes from the KeyHere
        // inverse in the destination's table.
        for (const auto& r : e.relationships)
            if (r.storage == Storage::KeyHere)
                cols << QStringLiteral("\"%1\" INTEGER").arg(r.column);
        sql << QStringLiteral("CREATE TABLE \"%1\" (%2)").arg(e.name, cols.join(", "));
        for (const auto& r : e.relationships) {
            if (r.storage == Storage::KeyHere)
                sql << QStringLiteral("CREATE INDEX \"%1_%2\" ON \"%1\"(\"%2\")").arg(e.name, r.column);
            if (r.storage == Storage::JoinTable && !joinTables.contains(r.joinTable)) {
                joinTables << r.joinTable;
                sql << QStringLiteral("CREATE TABLE \"%1\" (\"%2\" INTEGER NOT NULL, \"%3\" INTEGER NOT NULL, PRIMARY KEY (\"%2\", \"%3\")) WITHOUT ROWID")
                           .arg(r.joinTable, r.joinSelfColumn, r.joinOtherColumn);
                // The primary key begins with the self column and serves lookups from that side;
                // this index serves those from the other side.
                sql << QStringLiteral("CREATE INDEX \"%1_%2\" ON \"%1\"(\"%2\")").arg(r.joinTable, r.joinOtherColumn);
            }
        }
        // A derived function takes precedence over fold flags. An index on title in Book with
        // foldFlags 3 becomes "Book_title_fold3" over kovi_fold("title", 3). SQLite accepts an
        // index on a function only if the connection has it registered as deterministic.
        for (const auto& ix : e.indexes) {
            if (!ix.derived.isEmpty())
                sql << QStringLiteral("CREATE INDEX \"%1_%2_%3\" ON \"%1\"(kovi_%3(\"%2\"))").arg(e.name, ix.attribute, ix.derived);
            else if (ix.foldFlags == 0)
                sql << QStringLiteral("CREATE INDEX \"%1_%2\" ON \"%1\"(\"%2\")").arg(e.name, ix.attribute);
            else
                sql << QStringLiteral("CREATE INDEX \"%1_%2_fold%3\" ON \"%1\"(kovi_fold(\"%2\", %3))").arg(e.name, ix.attribute).arg(ix.foldFlags);
        }
    }
    return sql;
}

} // namespace kovi::os
