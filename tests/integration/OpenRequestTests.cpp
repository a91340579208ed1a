// Open requests: one pending request at a time, the later one wins, and the
// notification sees the new request.
#include "integration/OpenRequest.h"
#include "integration/SpotlightIndexer.h"
#include "platform/Events.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::integration;

namespace {
void clear()
{
    OpenRequest::takePendingClipID();
    OpenRequest::takePendingCollectionID();
}
} // namespace

TEST(OpenRequest, TheLaterRequestReplacesTheEarlierOfEitherKind)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QString c1 = "x-coredata://S/ClipCollection/p1";
    const QString c2 = "x-coredata://S/ClipCollection/p2";

    clear();
    OpenRequest::openClip(a);
    OpenRequest::openCollection(c1);
    EXPECT_EQ(OpenRequest::pendingCollectionID(), c1);
    EXPECT_FALSE(OpenRequest::pendingClipID().has_value());

    OpenRequest::openClip(a);
    EXPECT_EQ(OpenRequest::pendingClipID(), a);
    EXPECT_FALSE(OpenRequest::pendingCollectionID().has_value());

    OpenRequest::openClip(b);
    EXPECT_EQ(OpenRequest::pendingClipID(), b);

    OpenRequest::openCollection(c1);
    OpenRequest::openCollection(c2);
    EXPECT_EQ(OpenRequest::pendingCollectionID(), c2);
    clear();
}

TEST(OpenRequest, EachRequestPostsOnceWithTheSlotsAlreadySet)
{
    clear();
    OpenRequest::openCollection("x-coredata://S/ClipCollection/p1");
    const QUuid id = QUuid::createUuid();
    std::optional<QUuid> clipSeen;
    std::optional<QString> collectionSeen = QString("unset");
    QSignalSpy spy(&Events::shared(), &Events::openRequestChanged);
    auto c = QObject::connect(&Events::shared(), &Events::openRequestChanged, [&] {
        clipSeen = OpenRequest::pendingClipID();
        collectionSeen = OpenRequest::pendingCollectionID();
    });
    OpenRequest::openClip(id);
    QObject::disconnect(c);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(clipSeen, id);
    EXPECT_FALSE(collectionSeen.has_value());
    clear();
}

TEST(OpenRequest, ARequestIsTakenOnce)
{
    clear();
    const QUuid id = QUuid::createUuid();
    OpenRequest::openClip(id);
    EXPECT_EQ(OpenRequest::takePendingClipID(), id);
    EXPECT_FALSE(OpenRequest::takePendingClipID().has_value());
}

TEST(SpotlightIndexer, OpensOnlyClipObjectURIs)
{
    struct Case {
        const char* identifier;
        bool opens;
    };
    const Case cases[] = {
        {"x-coredata://7A1B-22/Clip/p42", true},
        {"x-coredata://7A1B-22/ClipCollection/p42", false},
        {"x-coredata://7A1B-22/Clip/t42", false},
        {"x-coredata:///Clip/p42", false},
        {"kovi://clip?id=6F9619FF-8B86-D011-B42D-00C04FC964FF", false},
        {"", false},
        {"x-coredata://7A1B-22/Clip/p42/extra", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        SpotlightIndexer::takePendingClipObjectID();
        QSignalSpy spy(&Events::shared(), &Events::spotlightOpenClip);
        SpotlightIndexer::openClip(c.identifier);
        EXPECT_EQ(spy.count(), c.opens ? 1 : 0);
        EXPECT_EQ(SpotlightIndexer::pendingClipObjectID().has_value(), c.opens);
    }
    SpotlightIndexer::takePendingClipObjectID();
}
