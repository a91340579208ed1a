/*
 * Prints object identities as x-coredata URIs and parses the permanent form back into its parts,
 * without checking that the store, entity or row exists.
 */
#include "ObjectID.h"

#include "Model.h"

namespace kovi::os {

QString ObjectID::entityName() const { return m_entity ? m_entity->name : QString(); }

QString ObjectID::uriString() const
{
    if (!m_entity)
        return {};
    if (m_rowId == 0)
        return QStringLiteral("x-coredata:///%1/t%2").arg(m_entity->name, m_tempId.toString(QUuid::WithoutBraces).toUpper());
    return QStringLiteral("x-coredata://%1/%2/p%3").arg(m_storeId, m_entity->name).arg(m_rowId);
}

std::optional<ObjectURIParts> parseObjectURI(const QString& uri)
{
    static const QString prefix = QStringLiteral("x-coredata://");
    if (!uri.startsWith(prefix))
        return std::nullopt;
    const QStringList parts = uri.mid(prefix.size()).split('/');
    if (parts.size() != 3)
        return std::nullopt;
    const QString& store = parts[0];
    const QString& entity = parts[1];
    const QString& key = parts[2];
    // A temporary URI has an empty store part and is refused here. At most 18 digits may follow
    // the "p", so the number always fits a qint64.
    if (store.isEmpty() || entity.isEmpty() || key.size() < 2 || key[0] != 'p' || key.size() > 19)
        return std::nullopt;
    // isLetterOrNumber() accepts letters of any script, so the second test limits the name to
    // ASCII.
    for (const QChar c : store)
        if (!(c.isLetterOrNumber() || c == '-') || c.unicode() >= 0x80)
            return std::nullopt;
    for (const QChar c : entity)
        if (!(c.isLetterOrNumber() || c == '_') || c.unicode() >= 0x80)
            return std::nullopt;
    for (int i = 1; i < key.size(); ++i)
        if (key[i] < '0' || key[i] > '9')
            return std::nullopt;
    // Refusing a leading zero leaves one spelling per row, "p7" but not "p07", and rules out row
    // 0.
    if (key[1] == '0')
        return std::nullopt;
    bool ok = false;
    const qint64 row = key.mid(1).toLongLong(&ok);
    if (!ok || row <= 0)
        return std::nullopt;
    return ObjectURIParts{store, entity, row};
}

} // namespace kovi::os
