#pragma once
// The library store as the application entry sees it: whether it syncs, the
// launch repairs, reading references and making a note clip.
#include <QString>
#include <QUuid>
#include <optional>

namespace kovi::app {

class LibraryStoreRole {
public:
    virtual ~LibraryStoreRole() = default;

    // The shared persistence controller, whose store is open before launch
    // begins: whether sync is active for it.
    virtual bool openStore() = 0;
    // The library folder; "inbox" lies inside it.
    virtual QString storageRoot() = 0;
    virtual void migrateSourceCollectionNames() = 0;
    virtual void repairCollectionHierarchy() = 0;
    virtual void backfillClipIDs() = 0;
    // The clip `id` a reference (a clip link or a bare UUID) names.
    virtual std::optional<QUuid> clipIDFromReference(const QString& reference) = 0;
    // The object-ID text of the live collection a reference names in the
    // main context.
    virtual std::optional<QString> collectionFromReference(const QString& reference) = 0;
    // Creates a note clip in the main context and saves it; the new clip's
    // object-URI text, or nothing when the save failed.
    virtual std::optional<QString> createNoteClip() = 0;
};

} // namespace kovi::app
