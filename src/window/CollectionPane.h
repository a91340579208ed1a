#pragma once
// The library window's collections: which one is open (the grid shows its
// clips, the title names it once its header has scrolled away), the sidebar
// and the collection header, the card actions, the collection and
// smart-collection sheets with the explainer in front of the latter, and
// the ZIP downloads of a collection or of the selection.
#include "CardActionsModel.h"
#include "CollectionZip.h"
#include "CollectionZipDownload.h"
#include "SidebarModel.h"
#include "SmartExplainerGate.h"
#include "WindowContext.h"
#include "collections/CollectionSheet.h"
#include "collections/SmartCollectionSheet.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

namespace kovi::window {

class CollectionPane : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The library window makes its collection pane")
    Q_PROPERTY(QString selectedCollectionURI READ selectedCollectionURI WRITE selectCollection NOTIFY selectedCollectionChanged)
    Q_PROPERTY(QString windowTitle READ windowTitle NOTIFY windowTitleChanged)
    Q_PROPERTY(bool collectionHeaderHidden READ collectionHeaderHidden NOTIFY windowTitleChanged)
    Q_PROPERTY(kovi::window::SidebarModel* sidebar READ sidebar NOTIFY partsChanged)
    Q_PROPERTY(kovi::window::CardActionsModel* cardActions READ cardActions NOTIFY partsChanged)
    Q_PROPERTY(kovi::collections::CollectionSheet* collectionSheet READ collectionSheet NOTIFY partsChanged)
    Q_PROPERTY(kovi::collections::SmartCollectionSheet* smartCollectionSheet READ smartCollectionSheet NOTIFY partsChanged)
    Q_PROPERTY(kovi::window::SmartExplainerGate* smartExplainer READ smartExplainer NOTIFY partsChanged)
public:
    explicit CollectionPane(WindowContext& context, QObject* parent = nullptr);
    ~CollectionPane() override;

    // New services: the parts over the old lists go first (release), the
    // new ones are made over the new lists (build).
    void release();
    void build();

    QString selectedCollectionURI() const { return m_selectedCollection; }
    // The sidebar's selection ("" = All).
    Q_INVOKABLE void selectCollection(const QString& uri);
    // The open collection's title; none for All or a collection that is gone.
    std::optional<QString> selectedCollectionTitle() const;

    QString windowTitle() const;
    // The collection header scrolled: its bottom edge is at `maxY` in the
    // grid viewport, whose top inset is `gridTopInset`. Ignored while the grid
    // is zoomed or a hero flight runs.
    Q_INVOKABLE void collectionHeaderMoved(double maxY, double gridTopInset = 0);
    bool collectionHeaderHidden() const { return m_collectionHeaderHidden; }

    SidebarModel* sidebar() const { return m_sidebar.get(); }
    CardActionsModel* cardActions() const { return m_cardActions.get(); }
    collections::CollectionSheet* collectionSheet() const { return m_sheet.get(); }
    collections::SmartCollectionSheet* smartCollectionSheet() const { return m_smartSheet.get(); }
    // The smart collections explainer in front of the smart-collection sheet.
    SmartExplainerGate* smartExplainer() const { return m_smartExplainer.get(); }
    // The search field's "Save as Smart Collection", through the explainer.
    void requestSmartSave(const QString& text, const QList<search::SearchToken>& tokens,
                          const std::optional<QString>& scope);

    // ZIP downloads: a collection (header menu) or the selection.
    Q_INVOKABLE void saveZip(const QUrl& destination);
    Q_INVOKABLE void cancelZip();

signals:
    void selectedCollectionChanged();
    void windowTitleChanged();
    void partsChanged();
    // The save dialog for a prepared ZIP download, with the proposed file name.
    void zipSaveRequested(const QString& proposedName, const QUrl& folder);

private:
    void buildSmartSheet(const WindowServices::Parts& parts);
    // The search field's "Save as Smart Collection" and the sidebar's bolt.
    void openSmartSheet(const QString& text, const QList<search::SearchToken>& tokens, const std::optional<QString>& scope);
    void smartCollectionSaved(const QString& uri, bool updated);
    bool zipBusy() const;
    void requestSelectionZip(QList<ZipSource> sources);
    void requestCollectionZip(const QString& collectionURI);
    void saveCollectionZip(const QString& destination);

    WindowContext& m_ctx;
    QString m_selectedCollection;
    bool m_collectionHeaderHidden = false;
    std::unique_ptr<SidebarModel> m_sidebar;
    std::unique_ptr<CardActionsModel> m_cardActions;
    std::unique_ptr<collections::CollectionSheet> m_sheet;
    std::unique_ptr<collections::SmartCollectionSheet> m_smartSheet;
    std::unique_ptr<SmartExplainerGate> m_smartExplainer;
    // The selection's ZIP is written here; a collection's goes through the
    // data side's collection export (fetching originals through the
    // services' local originals).
    CollectionZipWriter m_zip;
    std::unique_ptr<CollectionZipDownload> m_collectionZip;
    QList<ZipSource> m_pendingZip;
    QString m_pendingZipCollection; // the collection whose ZIP waits for the save dialog
};

} // namespace kovi::window
