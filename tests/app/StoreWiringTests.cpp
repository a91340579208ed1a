// The production services reach the library store: they open it themselves
// with their hooks in place, collection links resolve in the main context, and
// a new note comes back as its object URI.
#include "app/CoreServices.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "platform/synctarget/MemorySyncTarget.h"
#include "store/CollectionOperations.h"
#include "store/DeepLinkParsing.h"
#include "store/Persistence.h"
#include "store/StoreHooks.h"
#include "support/TempRoot.h"
#include "web/BoundedDownload.h"
#include "web/HostResolver.h"
#include "web/PinnedHostProxy.h"

#include <gtest/gtest.h>

using namespace kovi;

// Builds the production services on a real store in a temporary folder and checks what passes
// between the two. The first test opens the store itself, then sends links, object URIs and a new
// note through the services' library. The second leaves the opening to the services and compares
// the store's hooks while they live and after they are gone. In both, the store, proxy, defaults,
// clock and events are declared before the services and so outlive them.
TEST(StoreWiring, LinksAndNotesGoThroughTheLibraryStore)
{
    kovi::test::TempRoot root;
    auto defaults = Defaults::inMemory();
    ManualClock clock;
    store::PersistenceController persistence({root.file("lib"), {}, {}}, *defaults, clock);
    ASSERT_TRUE(persistence.open().ok());
    auto& ctx = persistence.mainContext();

    auto collection = store::findOrCreateCollection(QStringLiteral("Moodboard"), nullptr, ctx);
    ASSERT_TRUE(collection.ok());
    ASSERT_TRUE(ctx.save().ok());
    const QString uri = collection.value()->objectID().uriString();

    Events events;
    web::PinnedHostProxy proxy(web::HostResolver::system());
    const web::FetchEnvironment fetch = web::FetchEnvironment::overSystem(proxy);
    app::CoreServices services({persistence, fetch, *defaults, clock, events});
    app::LibraryStore& library = services.library;
    const QString link = store::collectionLink(uri).toString(QUrl::FullyEncoded);
    // The link and the bare object URI are two spellings of one reference, and both must lead to
    // the same URI.
    EXPECT_EQ(library.collectionFromReference(link), uri);
    EXPECT_EQ(library.collectionFromReference(uri), uri);

    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(library.clipIDFromReference(store::clipLink(id).toString()), id);
    // The scheme and host are right, so only the unreadable id can cause the refusal.
    EXPECT_FALSE(library.clipIDFromReference(QStringLiteral("kovi://clip?id=nope")).has_value());

    const auto note = library.createNoteClip();
    ASSERT_TRUE(note.has_value());
    EXPECT_TRUE(note->startsWith(QStringLiteral("x-coredata://")));
    EXPECT_TRUE(note->contains(QStringLiteral("/Clip/p")));

    // The link text is unchanged and still well formed, so the lookup has to ask the store and not
    // just parse the link.
    ASSERT_TRUE(store::deleteCollection(collection.value(), ctx).ok());
    EXPECT_FALSE(library.collectionFromReference(link).has_value()) << "a deleted collection does not resolve";
}

TEST(StoreWiring, TheCoreServicesOpenTheStoreWithTheirHooksAndTakeThemOutWhenTheyGo)
{
    kovi::test::TempRoot root;
    auto defaults = Defaults::inMemory();
    defaults->setValue(QStringLiteral("iCloudSyncEnabled"), true);
    ManualClock clock;
    // Not opened here, so the isOpen check below can only be met by the services.
    store::PersistenceController persistence({root.file("lib"), {}, {}}, *defaults, clock);
    Events events;
    web::PinnedHostProxy proxy(web::HostResolver::system());
    const web::FetchEnvironment fetch = web::FetchEnvironment::overSystem(proxy);
    platform::MemorySyncTarget cloud;
    // A reference, not a copy, so the same name shows the hooks as they are at each later check.
    const store::StoreHooks& hooks = persistence.hooks();
    struct Hook {
        const char* name;
        // A plain function pointer is enough, as the lambdas capture nothing. Each reports whether
        // its hook holds a callable.
        bool (*installed)(const store::StoreHooks&);
    };
    const Hook serviceHooks[] = {
        {"discardProgress", [](const store::StoreHooks& h) { return bool(h.discardProgress); }},
        {"evictImages", [](const store::StoreHooks& h) { return bool(h.evictImages); }},
        {"isSyncActive", [](const store::StoreHooks& h) { return bool(h.isSyncActive); }},
        {"startMirroring", [](const store::StoreHooks& h) { return bool(h.startMirroring); }},
        {"originalsDeleted", [](const store::StoreHooks& h) { return bool(h.originalsDeleted); }},
    };
    {
        // The factory hands out a forwarding target over the local cloud object, which is declared
        // outside this block so that it outlives the services.
        app::CoreServices services(
            {persistence, fetch, *defaults, clock, events},
            {{[&cloud] { return std::make_unique<platform::ForwardingSyncTarget>(cloud); }, [] { return false; }}, {}});
        EXPECT_TRUE(persistence.isOpen()) << "open before any service is made on it";
        for (const Hook& hook : serviceHooks)
            EXPECT_TRUE(hook.installed(hooks)) << hook.name;
    }
    // The services have been destroyed but the store has not. A hook left behind would let the
    // store call into an object that no longer exists.
    for (const Hook& hook : serviceHooks)
        EXPECT_FALSE(hook.installed(hooks)) << hook.name << " outlives its service";
}
