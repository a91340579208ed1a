// Links into the running application and the command line that carries them.
#include "Fakes.h"
#include "app/ForwardRequest.h"
#include "app/LinkRouter.h"
#include "integration/OpenRequest.h"
#include "platform/Events.h"
#include "store/DeepLinkParsing.h"

#include <QSet>

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::app;
using namespace kovi::app::test;
using kovi::integration::OpenRequest;

// Follows a request from outside into the running application. parseCommandLine sorts arguments
// into the links and files of a ForwardRequest, whose JSON form must survive a round trip. A
// LinkRouter takes a link, has the services resolve its reference, stores the target in
// OpenRequest and then calls back to bring the window forward. The router is run over two tables
// of links, first with a fake that knows two fixed links, then with the store's own parsers. Each
// row gets its own services, events and requests, so nothing pending leaks into the next.
TEST(LinkRouter, RoutesByHostAndIgnoresWhatDoesNotParse)
{
    const QUuid clip = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    const QString collection = QStringLiteral("x-coredata://S/ClipCollection/p7");
    // With front the window comes forward and nothing is pending; the two open values bring it
    // forward as well and leave one target pending.
    enum Expect { nothing, front, openClip, openCollection };
    struct Case {
        QString url;
        Expect expect;
    };
    const Case cases[] = {
        {"kovi://open", front},
        {"brimvale://open", front},
        {"kovi://clip?id=6F9619FF-8B86-D011-B42D-00C04FC964FF", openClip},
        {"kovi://collection?id=x-coredata://S/ClipCollection/p7", openCollection},
        // The parsers refuse these (the fake knows only the two links above).
        {"kovi://clip?id=not-a-uuid", nothing},
        {"kovi://clip", nothing},
        {"kovi://collection?id=x-coredata://S/Clip/p7", nothing},
        // Hosts outside the table, compared exactly.
        {"kovi://Open", nothing},
        {"kovi://CLIP?id=6F9619FF-8B86-D011-B42D-00C04FC964FF", nothing},
        {"kovi://settings", nothing},
        {"kovi:open", nothing},
        {"kovi://", nothing},
        {"", nothing},
        {"not a link", nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        FakeServices services;
        // The keys are whole links, so the router must hand over the link as it came and not an id
        // cut out of it.
        services.clipRefs["kovi://clip?id=6F9619FF-8B86-D011-B42D-00C04FC964FF"] = clip;
        services.collectionRefs["kovi://collection?id=x-coredata://S/ClipCollection/p7"] = collection;
        int fronts = 0;
        Events events;
        OpenRequest requests(events);
        LinkRouter router(services, requests, [&] { ++fronts; });
        // Connected before the link is handled, so a post made during the call is counted. No
        // event loop runs in between: routing must be finished when handleOpenURL returns.
        QSignalSpy posted(&events, &Events::openRequestChanged);

        router.handleOpenURL(c.url);

        EXPECT_EQ(fronts, c.expect == nothing ? 0 : 1);
        EXPECT_EQ(posted.count(), (c.expect == openClip || c.expect == openCollection) ? 1 : 0);
        // Both pending values are compared in every row, so a clip link that also left a
        // collection pending would fail, and the other way round.
        EXPECT_EQ(requests.pendingClipID(), c.expect == openClip ? std::optional<QUuid>(clip) : std::nullopt);
        EXPECT_EQ(requests.pendingCollectionID(),
                  c.expect == openCollection ? std::optional<QString>(collection) : std::nullopt);
    }
}

TEST(LinkRouter, RequestIsStoredBeforeTheWindowIsBroughtForward)
{
    FakeServices services;
    const QUuid clip = QUuid::createUuid();
    // "A" is no UUID and needn't be one, since the fake answers by the link's text.
    services.clipRefs["kovi://clip?id=A"] = clip;
    std::optional<QUuid> seen;
    Events events;
    OpenRequest requests(events);
    // The callback copies the pending clip at the very moment the window is called forward. With
    // the two steps swapped it would read nullopt, and a window looking for its target as it comes
    // forward would find none.
    LinkRouter router(services, requests, [&] { seen = requests.pendingClipID(); });
    router.handleOpenURL("kovi://clip?id=A");
    EXPECT_EQ(seen, clip);
}

TEST(LinkRouter, RawHostKeepsLetterCase)
{
    EXPECT_EQ(LinkRouter::rawHost("kovi://Clip?id=1"), "Clip");
    EXPECT_EQ(LinkRouter::rawHost("kovi://user:pw@open:80/x"), "open");
    EXPECT_EQ(LinkRouter::rawHost("kovi:open"), "");
}

// Relative paths are joined to the folder passed in and tidied: ../up/c.pdf from /work becomes
// /up/c.pdf. In this table reopen is true when neither links nor files are left and there is no
// error, so a lone https link, once dropped, ends like an empty command line.
TEST(CommandLine, SortsLinksFilesAndCommands)
{
    struct Case {
        QStringList args;
        QStringList links;
        // A file URL becomes a plain path with its escapes decoded, so x%20y.png turns into x
        // y.png. After a bare -- an argument that starts with a dash is taken as a file.
        QStringList files;
        bool reopen;
        bool error;
    };
    const Case cases[] = {
        {{}, {}, {}, true, false},
        {{"kovi://clip?id=1"}, {"kovi://clip?id=1"}, {}, false, false},
        {{"BRIMVALE://open"}, {"BRIMVALE://open"}, {}, false, false},
        {{"add", "a.png", "/abs/b.mov"}, {}, {"/work/a.png", "/abs/b.mov"}, false, false},
        {{"add", "../up/c.pdf"}, {}, {"/up/c.pdf"}, false, false},
        {{"add"}, {}, {}, false, true},
        {{"file:///tmp/x%20y.png"}, {}, {"/tmp/x y.png"}, false, false},
        {{"photo.jpg", "kovi://open"}, {"kovi://open"}, {"/work/photo.jpg"}, false, false},
        {{"https://example.com/"}, {}, {}, true, false}, // not ours: warned and dropped
        {{"--", "-odd.png"}, {}, {"/work/-odd.png"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CommandLine cl = parseCommandLine(c.args, "/work");
        EXPECT_EQ(cl.request.links, c.links);
        EXPECT_EQ(cl.request.files, c.files);
        EXPECT_EQ(cl.request.reopen, c.reopen);
        // Compares only whether there is an error, leaving its wording free.
        EXPECT_EQ(!cl.error.isEmpty(), c.error);
    }
    EXPECT_TRUE(parseCommandLine({"--help"}, "/").help);
    // The same link has no error in the table above: a foreign link earns a warning and the
    // command line stays usable.
    EXPECT_FALSE(parseCommandLine({"https://example.com/"}, "/").warnings.isEmpty());

    // Started by the session bus: no window is asked for. Started by a
    // restart: the predecessor's process id, and the window as usual.
    const CommandLine background = parseCommandLine({"--background"}, "/");
    EXPECT_TRUE(background.background);
    // False although there are neither links nor files, unlike the empty command line in the
    // table.
    EXPECT_FALSE(background.request.reopen);
    EXPECT_TRUE(background.warnings.isEmpty());
    const CommandLine restarted = parseCommandLine({"--restart-of=4321"}, "/");
    EXPECT_EQ(restarted.restartOf, 4321);
    EXPECT_TRUE(restarted.request.reopen);
    EXPECT_TRUE(restarted.warnings.isEmpty());
}

TEST(ForwardRequest, RoundTripsAndRefusesMalformedMessages)
{
    // A space and a non-ASCII letter make sure that paths come back from the JSON form unchanged.
    const ForwardRequest r{{"kovi://open"}, {"/a b.png", "/ü.pdf"}, false};
    EXPECT_EQ(ForwardRequest::fromJson(r.toJson()), r);

    // Covers text that is no JSON object, values of the wrong type and a message cut off before
    // its closing brace. One wrong item in a list refuses the whole message; it is not skipped.
    const char* bad[] = {
        "",
        "[]",
        "{\"links\":\"kovi://open\"}",
        "{\"links\":[1]}",
        "{\"files\":[null]}",
        "{\"reopen\":\"yes\"}",
        "{\"links\":[]",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ForwardRequest::fromJson(text).has_value());
    }
    // Absent keys are no fault: each field then keeps its default.
    EXPECT_EQ(ForwardRequest::fromJson("{}"), ForwardRequest{});
}

namespace {
// Services that parse references with the store's own parsers; a collection
// "exists" when its object URI is in `live`.
class ParsingServices : public FakeServices {
public:
    QSet<QString> live;
    std::optional<QUuid> clipIDFromReference(const QString& reference) override
    {
        // Needs the full qualification. The bare name would find this member first, and the method
        // would call itself without end.
        return kovi::store::clipIDFromReference(reference);
    }
    std::optional<QString> collectionFromReference(const QString& reference) override
    {
        // The link is parsed first and the resulting URI looked up second. Both failures come out
        // as nullopt, so to the router a collection that is gone looks the same as a malformed
        // link.
        auto uri = kovi::store::collectionObjectURIFromReference(reference);
        if (uri && live.contains(*uri))
            return uri;
        return std::nullopt;
    }
};
} // namespace

TEST(LinkRouter, RealLinksRouteAndMalformedOnesDoNothing)
{
    const QString uuid = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    const QUuid clip = QUuid::fromString(uuid);
    const QString coll = QStringLiteral("x-coredata://4C1D2E3F-0000-4000-8000-000000000001/ClipCollection/p7");
    // Differs from the collection above only in its last digit. Just p7 is put in live, so this
    // one is well formed but resolves to nothing.
    const QString gone = QStringLiteral("x-coredata://4C1D2E3F-0000-4000-8000-000000000001/ClipCollection/p8");
    enum Expect { nothing, front, openClip, openCollection };
    struct Case {
        QString url;
        Expect expect;
    };
    // A clip id may be in lower case, as it is compared as a QUuid and not as text, and a
    // collection id may be percent-encoded or bare. A second query item, fragment, port, path or
    // user name makes a clip link void, and so does an id of 35 characters instead of 36.
    const Case cases[] = {
        {"kovi://open", front},
        {"kovi://clip?id=" + uuid, openClip},
        {"kovi://clip?id=" + uuid.toLower(), openClip},
        {"BRIMVALE://clip?id=" + uuid, openClip},
        {"kovi://collection?id=" + QString::fromLatin1(QUrl::toPercentEncoding(coll)), openCollection},
        {"brimvale://collection?id=" + coll, openCollection},
        // Malformed clip links.
        {"kovi://clip?id=" + uuid + "&x=1", nothing},
        {"kovi://clip?id=" + uuid + "#f", nothing},
        {"kovi://clip:80?id=" + uuid, nothing},
        {"kovi://clip/path?id=" + uuid, nothing},
        {"kovi://me@clip?id=" + uuid, nothing},
        {"kovi://clip?ID=" + uuid, nothing},
        {"kovi://clip?id=" + uuid.left(35), nothing},
        {"kovi://clip?id=", nothing},
        {"https://clip?id=" + uuid, nothing},
        // Collections that do not resolve or are no collections.
        {"kovi://collection?id=" + gone, nothing},
        {"kovi://collection?id=x-coredata://4C1D2E3F-0000-4000-8000-000000000001/Clip/p7", nothing},
        {"kovi://collection?id=" + coll + "&more=1", nothing},
        {"kovi://collection?id=" + coll + QString(1024, QChar('a')), nothing},
    };
    for (const auto& c : cases) {
        // Shortened because one row carries more than 1024 characters.
        SCOPED_TRACE(c.url.left(120).toStdString());
        ParsingServices services;
        services.live = {coll};
        int fronts = 0;
        Events events;
        OpenRequest requests(events);
        LinkRouter router(services, requests, [&] { ++fronts; });
        QSignalSpy posted(&events, &Events::openRequestChanged);

        router.handleOpenURL(c.url);

        EXPECT_EQ(fronts, c.expect == nothing ? 0 : 1);
        EXPECT_EQ(posted.count(), (c.expect == openClip || c.expect == openCollection) ? 1 : 0);
        // Upper and lower case links must both give this same id, and refused links must leave
        // nothing behind.
        EXPECT_EQ(requests.pendingClipID(), c.expect == openClip ? std::optional<QUuid>(clip) : std::nullopt);
        EXPECT_EQ(requests.pendingCollectionID(),
                  c.expect == openCollection ? std::optional<QString>(coll) : std::nullopt);
    }
}
