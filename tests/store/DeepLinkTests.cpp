// Links to clips and collections, resolved against a library.
#include "StoreFixture.h"

#include "store/DeepLink.h"

using namespace kovi;
using namespace kovi::store;

namespace {

class DeepLinkTest : public test::StoreTest {};

TEST_F(DeepLinkTest, ClipLinksRoundTripAndNeedAnId)
{
    Clip* clip = newClip("c");
    // A clip inserted directly, without the id that a link needs, so clipURL has nothing to build
    // from.
    auto* anonymous = ctx().insert<Clip>();
    save();
    const auto url = DeepLink::clipURL(*clip);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->toString(), "kovi://clip?id=" + clip->id()->toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(DeepLink::clip(url->toString(), ctx()), clip);
    EXPECT_EQ(DeepLink::clip(clip->id()->toString(QUuid::WithoutBraces).toLower(), ctx()), clip);
    EXPECT_FALSE(DeepLink::clipURL(*anonymous).has_value());
    // The deletion isn't saved, yet the clip stops having a link at once, although its id was
    // usable a moment ago.
    ctx().deleteObject(clip);
    EXPECT_FALSE(DeepLink::clipURL(*clip).has_value());
}

TEST_F(DeepLinkTest, CollectionLinksResolveOnlyLiveCollectionsOfThisLibrary)
{
    ClipCollection* main = newCollection("Main");
    ClipCollection* sub = newCollection("Sub", main);
    EXPECT_FALSE(DeepLink::collectionURL(*sub).has_value()); // not saved yet
    Clip* clip = newClip("c");
    save();
    // Made after the save, since an unsaved collection has no link. The same URL is used again at
    // the end of the test, when its collection is gone.
    const auto url = DeepLink::collectionURL(*sub);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(DeepLink::collection(url->toString(), ctx()), sub);
    EXPECT_EQ(DeepLink::collection(url->toString().replace("kovi://", "BRIMVALE://"), ctx()), sub);
    EXPECT_EQ(DeepLink::collection(sub->objectID().uriString(), ctx()), sub);

    // Another entity, another library, an unknown row: nothing.
    EXPECT_EQ(DeepLink::collection(clip->objectID().uriString(), ctx()), nullptr);
    // Swaps only the library identifier and leaves entity and row intact, so a null result must
    // come from the library check and not from a missing row.
    QString otherStore = sub->objectID().uriString();
    otherStore.replace(controller->container().identifier(), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(DeepLink::collection(otherStore, ctx()), nullptr);
    // Here library and entity are right and only the row doesn't exist.
    EXPECT_EQ(collectionForEntityID(QStringLiteral("x-coredata://%1/ClipCollection/p999").arg(controller->container().identifier()), ctx()), nullptr);

    EXPECT_EQ(DeepLink::collectionPath(*sub), QStringLiteral("Main / Sub"));
    EXPECT_EQ(DeepLink::collectionPath(*main), QStringLiteral("Main"));
    // Without a title the subcollection adds neither a part nor a dangling " / " to the path.
    sub->setTitle(std::nullopt);
    EXPECT_EQ(DeepLink::collectionPath(*sub), QStringLiteral("Main"));

    ctx().deleteObject(sub);
    // The link is still well formed, but its row has been deleted, so resolving it gives null.
    save();
    EXPECT_EQ(DeepLink::collection(url->toString(), ctx()), nullptr);
}

} // namespace
