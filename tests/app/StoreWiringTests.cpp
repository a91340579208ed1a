// The production services reach the library store: collection links resolve
// in the main context, and a new note comes back as its object URI.
#include "app/PendingServices.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "store/CollectionOperations.h"
#include "store/DeepLinkParsing.h"
#include "store/Persistence.h"
#include "support/TempRoot.h"
#include "web/BoundedDownload.h"
#include "web/HostResolver.h"
#include "web/PinnedHostProxy.h"

#include <gtest/gtest.h>

using namespace kovi;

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
    app::PendingServices services(persistence, fetch, *defaults, clock, events);
    const QString link = store::collectionLink(uri).toString(QUrl::FullyEncoded);
    EXPECT_EQ(services.collectionFromReference(link), uri);
    EXPECT_EQ(services.collectionFromReference(uri), uri);

    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(services.clipIDFromReference(store::clipLink(id).toString()), id);
    EXPECT_FALSE(services.clipIDFromReference(QStringLiteral("kovi://clip?id=nope")).has_value());

    const auto note = services.createNoteClip();
    ASSERT_TRUE(note.has_value());
    EXPECT_TRUE(note->startsWith(QStringLiteral("x-coredata://")));
    EXPECT_TRUE(note->contains(QStringLiteral("/Clip/p")));

    ASSERT_TRUE(store::deleteCollection(collection.value(), ctx).ok());
    EXPECT_FALSE(services.collectionFromReference(link).has_value()) << "a deleted collection does not resolve";
}
