/*
 * Fills the store's hooks, opens the store, and hands launch repairs, reference look-ups and new
 * notes on to the store's own functions. The hooks go in first so that they are in place for
 * whatever opening the store sets off, and sync hears of the store only once it is open. Clips and
 * collections are given out as ids or URI strings, not as store objects, and as nothing when there
 * is none.
 */
#include "LibraryStore.h"

#include "SyncEngineHost.h"
#include "collections/CollectionIcon.h"
#include "analysis/IngestProgress.h"
#include "media/ImageStore.h"
#include "store/ClipOperations.h"
#include "store/DeepLink.h"
#include "store/LaunchRepairs.h"
#include "store/Persistence.h"
#include "store/StoreHooks.h"

namespace kovi::app {

LibraryStore::LibraryStore(store::PersistenceController& persistence, analysis::IngestProgress& progress,
                           media::ImageStore& images, SyncEngineHost& sync)
    : m_persistence(persistence)
{
    store::StoreHooks& hooks = m_persistence.hooks();
    hooks.defaultIconName = collections::CollectionIcon::defaultIconName;
    progress.installStoreHook(hooks);
    // Images are evicted by the clip's URI string. The image store is held by reference, which is
    // why the destructor clears this hook.
    hooks.evictImages = [&images](const os::ObjectID& id) { images.evict(id.uriString()); };
    sync.installStoreHooks(hooks);
    m_persistence.openOrExit();
    sync.storeOpened();
}

LibraryStore::~LibraryStore()
{
    // The persistence controller outlives this object, so hooks that reach into the progress and
    // the image store must not stay in it. The default icon name may stay, being a plain function
    // that holds no object.
    store::StoreHooks& hooks = m_persistence.hooks();
    analysis::IngestProgress::removeStoreHook(hooks);
    hooks.evictImages = nullptr;
}

bool LibraryStore::openStore() { return m_persistence.cloudKitActive(); }

os::Context& LibraryStore::mainContext() const { return m_persistence.mainContext(); }
QString LibraryStore::storageRoot() { return m_persistence.root(); }
void LibraryStore::migrateSourceCollectionNames() { store::migrateSourceCollectionNames(mainContext()); }
void LibraryStore::repairCollectionHierarchy() { store::repairCollectionHierarchy(mainContext()); }
void LibraryStore::backfillClipIDs() { store::backfillClipIDs(mainContext()); }

std::optional<QUuid> LibraryStore::clipIDFromReference(const QString& reference)
{
    return store::DeepLink::clipID(reference);
}

std::optional<QString> LibraryStore::collectionFromReference(const QString& reference)
{
    if (const store::ClipCollection* collection = store::DeepLink::collection(reference, mainContext()))
        return collection->objectID().uriString();
    return std::nullopt;
}

std::optional<QString> LibraryStore::createNoteClip()
{
    auto note = store::createNoteClip(mainContext());
    if (!note.ok())
        return std::nullopt;
    return note.value()->objectID().uriString();
}

} // namespace kovi::app
