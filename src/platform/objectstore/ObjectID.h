#pragma once
// The identity of one stored object. A saved object has a permanent ID, printed
// as "x-coredata://<store UUID>/<Entity>/p<row id>"; an object not saved yet
// has a temporary ID, printed as "x-coredata:///<Entity>/t<UUID>".
#include <QHash>
#include <QString>
#include <QUuid>
#include <optional>

namespace kovi::os {

struct EntityDescription;

class ObjectID {
public:
    ObjectID() = default;
    ObjectID(const EntityDescription* entity, QString storeId, qint64 rowId)
        : m_entity(entity), m_storeId(std::move(storeId)), m_rowId(rowId) {}
    ObjectID(const EntityDescription* entity, QUuid tempId) : m_entity(entity), m_tempId(tempId) {}

    bool isValid() const { return m_entity != nullptr; }
    bool isTemporary() const { return m_entity && m_rowId == 0; }
    const EntityDescription* entity() const { return m_entity; }
    QString entityName() const;
    qint64 rowId() const { return m_rowId; }
    const QString& storeIdentifier() const { return m_storeId; }
    QString uriString() const;

    bool operator==(const ObjectID& o) const
    {
        return m_entity == o.m_entity && m_rowId == o.m_rowId && (m_rowId != 0 || m_tempId == o.m_tempId);
    }
    bool operator!=(const ObjectID& o) const { return !(*this == o); }

    friend size_t qHash(const ObjectID& id, size_t seed = 0)
    {
        return qHashMulti(seed, id.m_entity, id.m_rowId, id.m_rowId ? QUuid() : id.m_tempId);
    }

private:
    const EntityDescription* m_entity = nullptr;
    QString m_storeId;
    qint64 m_rowId = 0;
    QUuid m_tempId;
};

// The parts of a permanent object URI, parsed strictly: scheme "x-coredata",
// a non-empty store identifier, exactly two path components, and a row key
// that is "p" followed by digits only (no sign, no leading zero).
struct ObjectURIParts {
    QString storeId;
    QString entityName;
    qint64 rowId = 0;
};
std::optional<ObjectURIParts> parseObjectURI(const QString& uri);

} // namespace kovi::os
