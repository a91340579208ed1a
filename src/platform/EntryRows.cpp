/*
 * Brings the rows in line with a new list by the smallest fitting model signals, so that views
 * keep their delegates. setEntries picks the way: by place without a key field, by key when the
 * keys of both lists are usable, else a full reset. Both updating ways use change for a row that
 * stays, and m_entries is altered between the matching begin and end calls, as QAbstractItemModel
 * requires.
 */
#include "EntryRows.h"

#include <QSet>

namespace kovi::platform {

bool EntryRows::keysUnique(const QVariantList& entries) const
{
    QSet<QString> seen;
    for (const QVariant& entry : entries) {
        // An entry that is no map or lacks the field yields an empty key, which counts as
        // unusable.
        const QString key = keyOf(entry).toString();
        if (key.isEmpty() || seen.contains(key))
            return false;
        seen.insert(key);
    }
    return true;
}

void EntryRows::setEntries(const QVariantList& entries)
{
    const qsizetype before = m_entries.size();
    // The old list is checked too, since a reset may have left repeated keys in it.
    if (m_keyField.isEmpty())
        updateByPlace(entries);
    else if (keysUnique(entries) && keysUnique(m_entries))
        updateByKey(entries);
    else {
        beginResetModel();
        m_entries = entries;
        endResetModel();
    }
    if (m_entries.size() != before)
        emit countChanged();
}

// Going from 5 entries to 3 compares rows 0 to 2 and removes rows 3 to 4; from 3 to 5 it inserts
// rows 3 to 4. The last row in the begin calls is inclusive.
void EntryRows::updateByPlace(const QVariantList& entries)
{
    const qsizetype before = m_entries.size();
    const qsizetype common = std::min(before, entries.size());
    for (qsizetype i = 0; i < common; ++i)
        change(i, entries[i]);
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

// The rows whose keys the new list still has stay (moved to their new
// places), the others go and the new keys come in as rows of their own: a
// row's delegate lives as long as its key does (a drag over it, its hover).
void EntryRows::updateByKey(const QVariantList& entries)
{
    QSet<QString> wanted;
    for (const QVariant& entry : entries)
        wanted.insert(keyOf(entry).toString());
    // Backwards, so that a removal doesn't shift the rows still to be looked at.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        if (wanted.contains(keyOf(m_entries[i]).toString()))
            continue;
        beginRemoveRows({}, int(i), int(i));
        m_entries.removeAt(i);
        endRemoveRows();
    }
    // After each step, rows 0 to i match the new list. With A B C becoming C A D, B has gone
    // already, C moves to row 0, A then stands right and D is inserted at row 2. Keys are unique
    // and unwanted ones are gone, so no rows are left over at the end.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QVariant key = keyOf(entries[i]);
        if (i < m_entries.size() && keyOf(m_entries[i]) == key) {
            change(i, entries[i]);
            continue;
        }
        qsizetype from = -1;
        // Rows before i are settled, so the search starts after it. The move thus always goes
        // upwards, where beginMoveRows takes the target row as it is.
        for (qsizetype j = i + 1; j < m_entries.size() && from < 0; ++j)
            if (keyOf(m_entries[j]) == key)
                from = j;
        if (from >= 0) {
            beginMoveRows({}, int(from), int(from), {}, int(i));
            m_entries.move(from, i);
            endMoveRows();
            change(i, entries[i]);
        } else {
            beginInsertRows({}, int(i), int(i));
            m_entries.insert(i, entries[i]);
            endInsertRows();
        }
    }
}

void EntryRows::change(qsizetype row, const QVariant& entry)
{
    // An equal entry sends no signal, so its delegate isn't refreshed for nothing.
    if (m_entries[row] == entry)
        return;
    m_entries[row] = entry;
    // EntryRole is enough: updateByKey calls this for rows whose key is the same, and without a
    // key field KeyRole has no value.
    emit dataChanged(index(int(row)), index(int(row)), {EntryRole});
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
    // Delegates can read the key under the field's own name.
    if (!m_keyField.isEmpty())
        names.insert(KeyRole, m_keyField.toUtf8());
    return names;
}

} // namespace kovi::platform
