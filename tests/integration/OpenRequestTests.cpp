// Open requests: one pending request at a time, the later one wins, and the
// notification sees the new request.
#include "integration/OpenRequest.h"
#include "platform/Events.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::integration;

TEST(OpenRequest, TheLaterRequestReplacesTheEarlierOfEitherKind)
{
    Events events;
    OpenRequest requests(events);
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QString c1 = "x-coredata://S/ClipCollection/p1";
    const QString c2 = "x-coredata://S/ClipCollection/p2";

    // Fills the clip slot first, so the next request has to empty it as well as fill its own. The
    // checks look at both slots after each change of kind.
    requests.openClip(a);
    requests.openCollection(c1);
    EXPECT_EQ(requests.pendingCollectionID(), c1);
    EXPECT_FALSE(requests.pendingClipID().has_value());

    requests.openClip(a);
    EXPECT_EQ(requests.pendingClipID(), a);
    EXPECT_FALSE(requests.pendingCollectionID().has_value());

    requests.openClip(b);
    EXPECT_EQ(requests.pendingClipID(), b);

    requests.openCollection(c1);
    requests.openCollection(c2);
    EXPECT_EQ(requests.pendingCollectionID(), c2);
}

TEST(OpenRequest, EachRequestPostsOnceWithTheSlotsAlreadySet)
{
    Events events;
    OpenRequest requests(events);
    // Sent before the spy and the lambda are attached, so it is not counted. It leaves a
    // collection pending that openClip() must clear.
    requests.openCollection("x-coredata://S/ClipCollection/p1");
    const QUuid id = QUuid::createUuid();
    std::optional<QUuid> clipSeen;
    // Starts with a value on purpose: the last check can pass only if the lambda ran and copied an
    // empty slot over it.
    std::optional<QString> collectionSeen = QString("unset");
    QSignalSpy spy(&events, &Events::openRequestChanged);
    auto c = QObject::connect(&events, &Events::openRequestChanged, [&] {
        clipSeen = requests.pendingClipID();
        collectionSeen = requests.pendingCollectionID();
    });
    requests.openClip(id);
    QObject::disconnect(c);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(clipSeen, id);
    EXPECT_FALSE(collectionSeen.has_value());
}

TEST(OpenRequest, ARequestIsTakenOnce)
{
    Events events;
    OpenRequest requests(events);
    const QUuid id = QUuid::createUuid();
    requests.openClip(id);
    EXPECT_EQ(requests.takePendingClipID(), id);
    EXPECT_FALSE(requests.takePendingClipID().has_value());
}

TEST(OpenRequest, OpensOnlyClipObjectURIs)
{
    Events events;
    OpenRequest requests(events);
    struct Case {
        const char* identifier;
        bool opens;
    };
    // Several rejected rows differ from the accepted first row in one place: the entity name,
    // "t42" instead of "p42", no store part, or a trailing segment.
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
        // Empties the slot left by the previous row. Without this, the rejected second row would
        // still find the URI that the first row left pending.
        requests.takePendingClipObjectURI();
        // A new spy for each row starts its count at zero, so the expected count is 1 or 0 and not
        // a running total.
        QSignalSpy spy(&events, &Events::desktopSearchOpenClip);
        requests.openClipObject(c.identifier);
        EXPECT_EQ(spy.count(), c.opens ? 1 : 0);
        EXPECT_EQ(requests.pendingClipObjectURI().has_value(), c.opens);
    }
}
