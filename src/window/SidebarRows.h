#pragma once
// The sidebar's rows as an item model: one row per collection shown, its
// entry the map the row draws (uri, title, color, glyph, isChild,
// hasChildren, isExpanded, smart, badge, index). A new list with the same
// collections in the same places changes only the rows whose entry changed,
// so the rows' delegates stay; another list replaces them all.
#include <QAbstractListModel>
#include <QVariantList>

namespace kovi::window {

class SidebarRows final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { EntryRole = Qt::UserRole + 1, UriRole };

    using QAbstractListModel::QAbstractListModel;

    void setEntries(const QVariantList& entries);
    const QVariantList& entries() const { return m_entries; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QVariantList m_entries;
};

} // namespace kovi::window
