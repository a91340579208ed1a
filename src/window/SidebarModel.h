#pragma once
// The collections sidebar, the collection header above the grid with its
// sub-collection chips, the collection menus, the deletion dialog and the
// drops on rows, chips and the heading. It reads the window's live lists,
// keeps the expanded parents and the badge counts (recounted only when the
// lists change), and runs its edits through CollectionActions. QML draws it.
#include "CollectionActions.h"
#include "CollectionMenus.h"
#include "LibraryData.h"
#include "platform/EntryRows.h"
#include "SidebarRules.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

class QQuickItem;

namespace kovi::window {

class SidebarModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
    Q_PROPERTY(QString allCount READ allCount NOTIFY itemsChanged)
    Q_PROPERTY(bool hasCollections READ hasCollections NOTIFY itemsChanged)
    Q_PROPERTY(QVariantMap header READ header NOTIFY headerChanged)
    Q_PROPERTY(bool headerVisible READ headerVisible NOTIFY headerChanged)
    Q_PROPERTY(QVariantMap deleteDialog READ deleteDialog NOTIFY deleteDialogChanged)
    Q_PROPERTY(bool deleteDialogOpen READ deleteDialogOpen NOTIFY deleteDialogChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadingChanged)
    Q_PROPERTY(QString collectionDrag READ collectionDrag NOTIFY collectionDragChanged)
public:
    struct Hooks {
        std::function<QString()> selected;                     // "" = All
        std::function<void(const QString&)> select;            // sets the selection
        std::function<void(const QString&)> toast;
        std::function<QString()> takePendingCardDrag;          // the dragged card's id, taken
        std::function<QString()> pendingCardDrag;              // the same, left in place ("" = none)
        std::function<QStringList(const QString& clipID)> draggedClipURIs;
        std::function<void()> openGate;                        // the grid animates its reflow
        std::function<void()> clipsDeleted;                    // after clips were deleted
        // Opens a collection sheet: "create", "edit", "newSub" with a collection URI.
        std::function<void(const QString& kind, const QString& uri)> openSheet;
        std::function<void()> newSmartCollection;
        std::function<void(const QString& uri)> download;
        std::function<QString(const QString& uri)> smartSummary;
        std::function<QString(const std::optional<QString>& iconName)> iconGlyph;
    };

    SidebarModel(LibraryData& data, std::unique_ptr<CollectionActions> actions, Hooks hooks, QObject* parent = nullptr);
    ~SidebarModel() override;

    // The rows' entries (uri, title, color, glyph, isChild, hasChildren,
    // isExpanded, smart, badge, index), and the same as an item model.
    QVariantList items() const { return m_items; }
    QAbstractItemModel* rows() { return &m_rows; }
    QString allCount() const { return formattedCount(int(m_data.clips().size())); }
    bool hasCollections() const { return !m_data.collections().empty(); }
    QVariantMap header() const { return m_header; }
    bool headerVisible() const { return !m_header.isEmpty(); }
    QVariantMap deleteDialog() const { return m_deleteDialog; }
    bool deleteDialogOpen() const { return !m_pendingDelete.isEmpty(); }
    bool downloading() const { return m_downloading; }
    void setDownloading(bool on);
    QString collectionDrag() const { return m_collectionDrag; }

    const QSet<QString>& expanded() const { return m_expanded; }
    int badgeCount(const QString& uri) const { return m_counts.value(uri); }
    CollectionActions* actions() const { return m_actions.get(); }

    Q_INVOKABLE void toggleExpanded(const QString& uri);
    Q_INVOKABLE void expand(const QString& uri);
    // Selects a collection ("" = All), expanding its parent.
    Q_INVOKABLE void select(const QString& uri);
    Q_INVOKABLE void startNewCollection();
    Q_INVOKABLE void startNewSmartCollection();

    Q_INVOKABLE QVariantList rowMenu(const QString& uri) const;
    Q_INVOKABLE QVariantList chipMenu(const QString& uri) const;
    Q_INVOKABLE QVariantList headerMenu() const;
    Q_INVOKABLE void runMenuAction(const QString& action, const QString& uri, const QString& argument);

    Q_INVOKABLE void requestDelete(const QString& uri);
    // "only", "items" or "cancel".
    Q_INVOKABLE void answerDelete(const QString& answer);

    // Drops. `target` is "all", "heading", "row" or "chip".
    Q_INVOKABLE bool accepts(const QString& target, const QString& uri, bool collectionDrag) const;
    Q_INVOKABLE bool dropCards(const QString& collectionURI);
    Q_INVOKABLE bool dropCollection(const QString& targetURI, bool nest);
    // Moves the row at `from` of the listed rows before the row at `to`.
    Q_INVOKABLE void reorder(int from, int to);
    // A drag at height `y` of a row `height` high: "before" or "after" (a
    // reorder between rows), "onto" (nest or file) or "" (refused).
    Q_INVOKABLE QString rowDropPlacement(const QString& uri, double y, double height, bool collectionDrag) const;
    // Drops there: reorders, nests the dragged collection or files the cards.
    Q_INVOKABLE bool dropOnRow(const QString& uri, double y, double height, bool collectionDrag);
    // Drags a collection (sidebar row or chip); returns when the drag ended.
    Q_INVOKABLE void startCollectionDrag(const QString& uri, QQuickItem* source);
    // The drag's state around the system drag: which collection is dragged.
    void beginCollectionDrag(const QString& uri);
    void endCollectionDrag();

    // The collections the menus and sheets need.
    MenuCollection menuCollection(const QString& uri) const;
    QList<MenuCollection> topLevel() const;
    const CollectionInfo* info(const QString& uri) const;

    // Recounts and rebuilds the rows (after the lists changed).
    void rebuild();
    // Rebuilds the header after the selection changed.
    void refreshHeader();

signals:
    void itemsChanged();
    void headerChanged();
    void deleteDialogChanged();
    void downloadingChanged();
    void collectionDragChanged();

private:
    static DropTarget rowTarget(const CollectionInfo& c);
    DragKind currentDrag(bool collectionDrag) const;
    // Whether the card being dragged can be filed there: the collection and
    // at least one of the clips it carries are still in the library. A row
    // that cannot file it neither highlights nor takes the drop.
    bool cardsFileInto(const QString& collectionURI) const;
    DropPosition rowDropPosition(const QString& uri, double y, double height, bool collectionDrag) const;
    void buildItems();
    void toast(const std::optional<QString>& text);
    void report(const ActionOutcome& outcome);

    LibraryData& m_data;
    std::unique_ptr<CollectionActions> m_actions;
    Hooks m_hooks;
    QSet<QString> m_expanded;
    QHash<QString, int> m_counts;
    std::weak_ptr<const std::vector<ClipSnapshot>> m_countedClips; // the list m_counts was made from
    std::vector<CollectionInfo> m_countedCollections;
    QVariantList m_items;
    platform::EntryRows m_rows{QStringLiteral("uri")};
    QStringList m_rowURIs, m_rowParents;
    QVariantMap m_header;
    QString m_pendingDelete;
    QVariantMap m_deleteDialog;
    bool m_downloading = false;
    QString m_collectionDrag;
};

} // namespace kovi::window
