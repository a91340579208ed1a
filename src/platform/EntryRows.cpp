#include "EntryRows.h"

namespace kovi::platform {

bool EntryRows::sameKeys(const QVariantList& entries) const
{
    if (m_keyField.isEmpty())
        return true;
    if (entries.size() != m_entries.size())
        return false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (keyOf(entries[i]) != keyOf(m_entries[i]))
            return false;
    }
    return true;
}

void EntryRows::setEntries(const QVariantList& entries)
{
    const qsizetype before = m_entries.size();
    if (!sameKeys(entries)) {
        beginResetModel();
        m_entries = entries;
        endResetModel();
    } else {
        const qsizetype common = std::min(before, entries.size());
        for (qsizetype i = 0; i < common; ++i) {
            if (entries[i] == m_entries[i])
                continue;
            m_entries[i] = entries[i];
            emit dataChanged(index(int(i)), index(int(i)), {EntryRole});
        }
        if (entries.size() > before) {
            beginInsertRows({}, int(before), int(entries.size()) - 1);
            m_entries.append(entries.mid(before));
            endInsertRows();
        } else if (entries.size() < before) {
            beginRemoveRows({}, int(entries.size()), int(before) - 1);
            m_entries.resize(entries.size());
            endRemoveRows();
        }
    }
    if (m_entries.size() != before)
        emit countChanged();
}

int EntryRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant EntryRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    switch (role) {
    case EntryRole: return m_entries[index.row()];
    case KeyRole: return m_keyField.isEmpty() ? QVariant() : keyOf(m_entries[index.row()]);
    default: return {};
    }
}

QHash<int, QByteArray> EntryRows::roleNames() const
{
    QHash<int, QByteArray> names{{EntryRole, "rowEntry"}};
    if (!m_keyField.isEmpty())
        names.insert(KeyRole, m_keyField.toUtf8());
    return names;
}

} // namespace kovi::platform
