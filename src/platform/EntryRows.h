#pragma once
// A list of entries (the maps rows draw) as an item model, so that a new list
// keeps the delegates of the rows it shares with the old one. Rows match by
// place: a changed entry changes its row, a longer or shorter list inserts or
// removes rows at the end. With a key field (the sidebar's "uri"), rows are
// the things their keys name: a row whose key stays keeps its delegate (moved
// where the key now is), a key gone removes its row, a new key inserts one.
// Keys that are empty or repeated replace all the rows.
#include <QAbstractListModel>
#include <QVariantList>

namespace kovi::platform {

class EntryRows final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    // The entry's role is "rowEntry"; a key field is also a role of its own.
    enum Role { EntryRole = Qt::UserRole + 1, KeyRole };

    explicit EntryRows(QString keyField = {}, QObject* parent = nullptr)
        : QAbstractListModel(parent), m_keyField(std::move(keyField))
    {
    }

    void setEntries(const QVariantList& entries);
    const QVariantList& entries() const { return m_entries; }
    int count() const { return int(m_entries.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QVariant keyOf(const QVariant& entry) const { return entry.toMap().value(m_keyField); }
    bool keysUnique(const QVariantList& entries) const;
    void updateByPlace(const QVariantList& entries);
    void updateByKey(const QVariantList& entries);
    void change(qsizetype row, const QVariant& entry);

    QString m_keyField;
    QVariantList m_entries;
};

} // namespace kovi::platform
