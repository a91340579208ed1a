#pragma once
// The card context menu and the selection's bulk actions: the menu's items
// (rebuilt each time it opens from the window's state), adding and removing
// clips from collections, copying, deleting one card or the whole selection
// with one save, and the bulk delete dialog. QML draws the menu and dialog.
#include "CollectionActions.h"
#include "LibraryData.h"

#include <QObject>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace kovi::window {

class CardActionsModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool confirmBulkDelete READ confirmBulkDelete NOTIFY bulkDeleteChanged)
    Q_PROPERTY(QString bulkDeleteTitle READ bulkDeleteTitle NOTIFY bulkDeleteChanged)
    Q_PROPERTY(QString bulkDeleteButton READ bulkDeleteButton NOTIFY bulkDeleteChanged)
public:
    struct Hooks {
        std::function<const QSet<QString>&()> selection;
        std::function<void()> clearSelection;
        std::function<QString()> selectedCollection;
        std::function<void(const QString&)> toast;
        std::function<void()> openGate;
        std::function<void(const QStringList&)> forgetRatios; // deleted clips
        std::function<void()> clipsDeleted;
        std::function<bool(const QString& uri)> canQuickLook;
        std::function<void(const QString& uri)> quickLook;
        std::function<void(const QStringList& clipURIs)> openFilingSheet;
        std::function<void(const QStringList& clipURIs)> exportZip;
        // Copies a clip's content (image, file or text); returns the toast.
        std::function<QString(const QString& uri)> copyClip;
    };

    CardActionsModel(LibraryData& data, CollectionActions* actions, Hooks hooks, QObject* parent = nullptr);

    // The clips an action on this card applies to: the selection when the
    // card is selected, else the card alone. URIs of clips that are gone are left out.
    QStringList actionClips(const QString& uri) const;

    // The menu of one card, as items for QML (text, symbol, action, argument,
    // enabled, destructive, divider, children, checked, mixed).
    Q_INVOKABLE QVariantList cardMenu(const QString& uri) const;
    Q_INVOKABLE void run(const QString& action, const QString& uri, const QString& argument);

    // "Title", "Title (1 of 2)" with its mark ("checkmark", "minus" or "").
    static std::pair<QString, QString> membershipLabel(const QString& title, int members, int targets);
    // A remove row: "Parent › Title", with "(n of m)" when only some targets are in it.
    static QString removeRowTitle(const QString& title, const std::optional<QString>& parentTitle, int members,
                                  int targets);

    bool confirmBulkDelete() const { return m_confirmBulkDelete; }
    QString bulkDeleteTitle() const;
    QString bulkDeleteButton() const;
    Q_INVOKABLE void requestBulkDelete();
    Q_INVOKABLE void answerBulkDelete(bool confirmed);
    Q_INVOKABLE void fileSelection();
    Q_INVOKABLE void exportSelection();
    // Deletes every selected card with one save and clears the selection.
    void deleteSelectedClips();

signals:
    void bulkDeleteChanged();

private:
    int memberCount(const QStringList& clipURIs, const QString& collectionURI) const;
    const CollectionInfo* info(const QString& uri) const;
    QString collectionTitle(const CollectionInfo& c) const;
    QVariantList addToCollectionMenu(const QStringList& targets) const;
    QVariantList removeEntries(const QStringList& targets) const;
    void toast(const std::optional<QString>& text);
    void deleteCard(const QString& uri);

    LibraryData& m_data;
    CollectionActions* m_actions;
    Hooks m_hooks;
    bool m_confirmBulkDelete = false;
    mutable QStringList m_countedTargets;
    mutable QHash<QString, int> m_memberCounts;
    mutable bool m_countsStale = true;
};

} // namespace kovi::window
