#pragma once
// The description of an object model: entities with typed attributes and
// relationships with inverses. The SQLite schema is derived from it: one table
// per entity named after it, one column per attribute, a to-one relationship
// as "<name>_id", and a many-to-many pair as a join table named after both sides.
#include <QList>
#include <QString>
#include <deque>
#include <functional>

namespace kovi::os {

class Object;
struct EntityDescription;

enum class AttributeType { String, Uuid, Date, Integer64, Double, Boolean, Binary };

enum class DeleteRule { Nullify, Cascade };

struct AttributeDescription {
    QString name;
    AttributeType type = AttributeType::String;
};

struct RelationshipDescription {
    QString name;
    QString destination;
    QString inverse;
    bool toMany = false;
    DeleteRule deleteRule = DeleteRule::Nullify;
    // For a one-to-one pair: this side keeps the key column.
    bool keepsKey = false;

    // Filled in by Model::finalize().
    enum class Storage { KeyHere, KeyThere, JoinTable };
    Storage storage = Storage::KeyHere;
    int index = -1;
    const EntityDescription* entity = nullptr;
    const EntityDescription* destinationEntity = nullptr;
    const RelationshipDescription* inverseRelationship = nullptr;
    QString column;          // KeyHere: the column on this entity; KeyThere: the column on the destination
    QString joinTable;       // JoinTable
    QString joinSelfColumn;  // JoinTable: the column holding this entity's row id
    QString joinOtherColumn; // JoinTable: the column holding the destination's row id
};

// An index on one attribute, optionally over its folded form.
struct IndexDescription {
    QString attribute;
    int foldFlags = 0;
    QString derived; // a derived function's name: index kovi_<derived>(attribute)
};

struct EntityDescription {
    QString name;
    QList<AttributeDescription> attributes;
    QList<RelationshipDescription> relationships;
    QList<IndexDescription> indexes;
    std::function<Object*()> factory;

    int index = -1; // position in the model

    int attributeIndex(const QString& attribute) const;
    const RelationshipDescription* relationship(const QString& relationship) const;
};

// Schema migrations: called with the open connection's handle and the
// version found; returns false on failure. Registered per target version.
class Connection;
using Migration = std::function<bool(Connection&)>;

class Model {
public:
    Model(QString name, int version) : m_name(std::move(name)), m_version(version) {}

    EntityDescription& addEntity(EntityDescription entity);
    void addMigration(int toVersion, Migration migration);
    // Resolves destinations, inverses and storage. Call once after the last entity.
    void finalize();

    const QString& name() const { return m_name; }
    int version() const { return m_version; }
    const EntityDescription* entity(const QString& name) const;
    const std::deque<EntityDescription>& entities() const { return m_entities; }
    const QList<QPair<int, Migration>>& migrations() const { return m_migrations; }

    // The SQL that creates the schema of this model.
    QStringList createStatements() const;

private:
    QString m_name;
    int m_version;
    std::deque<EntityDescription> m_entities;
    QList<QPair<int, Migration>> m_migrations;
};

} // namespace kovi::os
