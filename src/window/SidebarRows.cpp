/*
 * Keeps a list of entry maps as a flat item model and compares a new list with the held one, so
 * views are reset only when the uris or their order differ.
 */
#include "SidebarRows.h"

namespace kovi::window {

namespace {
QString uriOf(const QVariant& entry) { return entry.toMap().value(QStringLiteral("uri")).toString(); }
} // namespace

void SidebarRows::setEntries(const QVariantList& entries)
{
    bool sameRows = entries.size() == m_entries.size();
    // Rows match by uri and place alone: going from a, b to b, a resets, while a new badge does
    // not.
    for (qsizetype i = 0; sameRows && i < entries.size(); ++i)
        sameRows = uriOf(entries[i]) == uriOf(m_entries[i]);
    if (!sameRows) {
        beginResetModel();
        m_entries = entries;
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i] == m_entries[i])
            continue;
        // Stored before the signal, because views read data() while handling it.
        m_entries[i] = entries[i];
        emit dataChanged(index(int(i)), index(int(i)), {EntryRole});
    }
}

int SidebarRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_entries.size()); }

QVariant SidebarRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    switch (role) {
    case EntryRole: return m_entries[index.row()];
    case UriRole: return uriOf(m_entries[index.row()]);
    default: return {};
    }
}

QHash<int, QByteArray> SidebarRows::roleNames() const { return {{EntryRole, "rowEntry"}, {UriRole, "uri"}}; }

} // namespace kovi::window
