#pragma once
// The Tags tab: every tag with its item count, filtered by text and scope and
// sorted by a column; renaming in place (a rename onto another tag's title
// asks to merge), merging, deleting chosen or unused tags, the duplicates
// sheet and forgetting the remembered merges. One row per shown tag.
#include "TagEditing.h"
#include "platform/objectstore/ObjectID.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <optional>

namespace kovi::settings {

class TagDuplicatesSheetModel;
class TagMergeSheetModel;

class TagsSettingsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY viewChanged)
    Q_PROPERTY(int scope READ scopeIndex WRITE setScopeIndex NOTIFY viewChanged)
    Q_PROPERTY(QStringList scopeNames READ scopeNames CONSTANT)
    Q_PROPERTY(QString sortColumn READ sortColumn NOTIFY viewChanged)
    Q_PROPERTY(bool sortAscending READ sortAscending NOTIFY viewChanged)
    Q_PROPERTY(int tagCount READ tagCount NOTIFY viewChanged)
    Q_PROPERTY(int unusedCount READ unusedCount NOTIFY viewChanged)
    Q_PROPERTY(int selectionCount READ selectionCount NOTIFY selectionChanged)
    Q_PROPERTY(QString mergeButtonTitle READ mergeButtonTitle NOTIFY selectionChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY viewChanged)
    Q_PROPERTY(int rememberedMerges READ rememberedMerges NOTIFY viewChanged)
    Q_PROPERTY(int revertToken READ revertToken NOTIFY revertTokenChanged)
public:
    enum class Scope { all, usedOnce, unused };
    enum Roles { IdRole = Qt::UserRole + 1, TitleRole, ItemCountRole, SelectedRole };

    explicit TagsSettingsModel(TagEditing editing, QObject* parent = nullptr);
    ~TagsSettingsModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString filter() const { return m_filter; }
    void setFilter(const QString& filter);
    Scope scope() const { return m_scope; }
    int scopeIndex() const { return int(m_scope); }
    void setScope(Scope scope);
    void setScopeIndex(int index);
    static QStringList scopeNames();
    QString sortColumn() const { return m_sortColumn; }
    bool sortAscending() const { return m_sortAscending; }
    int tagCount() const { return int(m_allTags.size()); }
    int unusedCount() const;
    int selectionCount() const { return int(m_selection.size()); }
    QString mergeButtonTitle() const;
    QString status() const { return m_status; }
    QString summaryText() const;
    QString statusLine() const { return m_status.isEmpty() ? summaryText() : m_status; }
    int rememberedMerges() const { return m_rememberedMerges; }
    int revertToken() const { return m_revertToken; }
    // The titles of the shown rows, in order.
    QStringList rowTitles() const;
    // The ID text of the tag with this title, or empty (tests, screenshots).
    QString idOfTitle(const QString& title) const;

    // The tab came on screen.
    Q_INVOKABLE void refresh();
    // Clicking a column header: "title" or "items"; the same column again
    // reverses the order.
    Q_INVOKABLE void sortBy(const QString& column);
    Q_INVOKABLE void setSelected(const QString& id, bool selected);
    Q_INVOKABLE void selectOnly(const QString& id);
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE QStringList selectedIDs() const;

    // Opens the merge sheet for these tags, most used first (mergeSheetOpened).
    Q_INVOKABLE void openMerge(const QStringList& ids);
    Q_INVOKABLE void openMergeForSelection() { openMerge(selectedIDs()); }
    Q_INVOKABLE void openDuplicates();
    Q_INVOKABLE void rename(const QString& id, const QString& text);
    Q_INVOKABLE void confirmPendingMerge();
    Q_INVOKABLE void cancelPendingMerge();
    // Asks before deleting these tags (deleteQuestion).
    Q_INVOKABLE void confirmDelete(const QStringList& ids);
    Q_INVOKABLE void deleteTags();
    Q_INVOKABLE void cancelDelete() { m_tagsToDelete.clear(); }
    Q_INVOKABLE void deleteUnused();
    Q_INVOKABLE void forgetRememberedMerges();
    // A sheet's result line.
    Q_INVOKABLE void sheetFinished(const QString& text);

    Q_INVOKABLE QString deleteUnusedTitle() const;
    Q_INVOKABLE QString forgetTitle() const;

signals:
    void viewChanged();
    void selectionChanged();
    void revertTokenChanged();
    void mergeSheetOpened(QObject* sheet);
    void duplicatesSheetOpened(QObject* sheet);
    void mergeQuestion(const QString& title, const QString& message);
    void deleteQuestion(const QString& title, const QString& message);

private:
    void reload();
    void rebuildRows();
    void setStatus(const QString& status);
    void fail(const QString& prefix, const Error& error);
    void raiseRevertToken();
    void refreshRememberedMerges();
    QList<store::Tag*> tagsWithIDs(const QStringList& ids) const;
    void merge(store::Tag* source, store::Tag* target);

    TagEditing m_editing;
    QList<store::Tag*> m_allTags; // fetch order
    QList<store::Tag*> m_rows;
    QString m_filter;
    Scope m_scope = Scope::all;
    QString m_sortColumn = QStringLiteral("title");
    bool m_sortAscending = true;
    QSet<QString> m_selection;
    QString m_status;
    std::optional<std::pair<os::ObjectID, os::ObjectID>> m_pendingMerge;
    int m_revertToken = 0;
    QList<os::ObjectID> m_tagsToDelete;
    int m_rememberedMerges = 0;
    QPointer<QObject> m_sheet;
};

} // namespace kovi::settings
