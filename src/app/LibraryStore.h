#pragma once
// The library's store in the running application: made with what the store
// calls in the subsystems above it (the ingest progress, the image store,
// sync), which it puts into the store's hooks before opening the store. Also
// serves the launch repairs, the reference look-ups and new notes.
#include "roles/LibraryStoreRole.h"

namespace kovi::media {
class ImageStore;
}
namespace kovi::os {
class Context;
}
namespace kovi::store {
class PersistenceController;
}

namespace kovi::analysis {
class IngestProgress;
}

namespace kovi::app {

class SyncEngineHost;

class LibraryStore final : public LibraryStoreRole {
public:
    // Opens the store, or exits the process when it cannot be opened.
    LibraryStore(store::PersistenceController& persistence, analysis::IngestProgress& progress, media::ImageStore& images,
                 SyncEngineHost& sync);
    // Takes the ingest progress and the image store out of the store's hooks.
    ~LibraryStore() override;

    store::PersistenceController& persistence() const { return m_persistence; }

    // The store is open from construction on: says whether sync is active.
    bool openStore() override;
    QString storageRoot() override;
    void migrateSourceCollectionNames() override;
    void repairCollectionHierarchy() override;
    void backfillClipIDs() override;
    std::optional<QUuid> clipIDFromReference(const QString& reference) override;
    std::optional<QString> collectionFromReference(const QString& reference) override;
    std::optional<QString> createNoteClip() override;

private:
    os::Context& mainContext() const;

    store::PersistenceController& m_persistence;
};

} // namespace kovi::app
