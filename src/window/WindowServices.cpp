/*
 * Gathers a window's parts from the shared singletons and leaves the other fields at their
 * defaults.
 */
#include "WindowServices.h"

#include "media/ImageStore.h"
#include "store/Persistence.h"

namespace kovi::window {

WindowServices::Parts WindowServices::sharedParts()
{
    Parts p;
    auto& persistence = store::PersistenceController::shared();
    p.store = &persistence.container();
    p.images = &media::ImageStore::shared();
    p.defaults = &Defaults::shared();
    p.clock = &Clock::shared();
    p.events = &Events::shared();
    p.storageRoot = persistence.root();
    p.aspectRatioFile = media::aspectRatioCachePath();
    // Reads the setting at each call, so a first item saved after this returns still counts.
    p.firstItemSaved = [] { return Defaults::shared().boolValue(QStringLiteral("setup.firstItem")); };
    return p;
}

} // namespace kovi::window
