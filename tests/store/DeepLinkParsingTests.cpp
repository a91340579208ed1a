/*
 * Checks how clip and collection references are built and read as plain text, without opening a
 * library. Each builder's output is fed back through the matching parser, and then lists of
 * accepted and refused spellings mark out the format. Parsers return an empty optional for a
 * refusal, so a bad reference never yields an id. Limits are checked in UTF-8 bytes, just below
 * and just above for clips and exactly at the limit for collections.
 */
#include "store/DeepLinkParsing.h"

#include <gtest/gtest.h>

using namespace kovi::store;

// Lets GoogleTest print strings readably when a comparison fails. It is found by
// argument-dependent lookup, so it has to stay in the global namespace, where QString lives, and
// not move into the unnamed one below.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Upper case because built links use it; the parser takes either case. kId is made from this
// string, so it must be defined after it.
const QString kUpper = "0F8FAD5B-D9CB-469F-A165-70867728950E";
const QUuid kId = QUuid::fromString(kUpper);
const QString kCollectionURI = "x-coredata://5A1C0B8E-1111-4000-8000-00000000ABCD/ClipCollection/p12";

} // namespace

TEST(DeepLinkClip, BuildsTheCanonicalLink)
{
    const QUrl link = clipLink(kId);
    EXPECT_EQ(link.toString(), "kovi://clip?id=" + kUpper);
    EXPECT_EQ(link.toString(QUrl::FullyEncoded), "kovi://clip?id=" + kUpper);
    EXPECT_EQ(clipIDFromReference(link.toString()), kId);
}

TEST(DeepLinkClip, AcceptsBareUUIDsAndLinksOfEitherScheme)
{
    // The scheme is matched without regard to case, and the item name is compared after decoding:
    // "%69d" is "id".
    for (const QString& ref : {kUpper, kUpper.toLower(), "kovi://clip?id=" + kUpper, "kovi://clip?id=" + kUpper.toLower(),
                               "BRIMVALE://clip?id=" + kUpper, "Kovi://clip?id=" + kUpper,
                               QString("kovi://clip?%69d=") + kUpper})
        EXPECT_EQ(clipIDFromReference(ref), kId) << ref.toStdString();
}

TEST(DeepLinkClip, RefusesEverythingElse)
{
    // The reference must have the exact shape, with nothing added: no braces, spaces, second item,
    // port, user, path or fragment, not even an empty "#" or a lone "/". The "Clip" entry needs
    // care, because QUrl lower-cases hosts and host() alone wouldn't show the difference.
    const QString refs[] = {
        "",
        "{" + kUpper + "}",
        kUpper.left(35),
        kUpper + " ",
        QString(kUpper).remove('-'),
        "kovi://Clip?id=" + kUpper,
        "kovi://collection?id=" + kUpper,
        "https://clip?id=" + kUpper,
        "kovi:clip?id=" + kUpper,
        "kovi://clip?id=" + kUpper + "&x=1",
        "kovi://clip?id=" + kUpper + "&id=" + kUpper,
        "kovi://clip?id=" + kUpper + "#top",
        "kovi://clip?id=" + kUpper + "#",
        "kovi://clip:80?id=" + kUpper,
        "kovi://user@clip?id=" + kUpper,
        "kovi://user:pw@clip?id=" + kUpper,
        "kovi://clip/path?id=" + kUpper,
        "kovi://clip/?id=" + kUpper,
        "kovi://clip?ID=" + kUpper,
        "kovi://clip?id",
        "kovi://clip?id=",
        "kovi://clip?",
        "kovi://clip",
        "kovi://clip?id=not-a-uuid",
        "kovi://clip?id=%zz",
        "kovi://clip?id=" + kUpper + " ",
    };
    for (const QString& ref : refs)
        EXPECT_EQ(clipIDFromReference(ref), std::nullopt) << ref.toStdString();
}

namespace {

// A valid clip link padded by percent-encoding: every encoded character of
// the item name and value adds two bytes.
QString encodedLink(const QString& scheme, int encodedNameChars, int encodedValueChars)
{
    // Encodes the first count characters and copies the rest. The characters used here are ASCII
    // letters, digits and hyphens, whose codes have two hex digits, so each "%XX" is exactly three
    // bytes.
    auto encode = [](const QString& text, int count) {
        QString out;
        for (int i = 0; i < text.size(); ++i)
            out += i < count ? "%" + QString::number(text.at(i).unicode(), 16).toUpper() : QString(text.at(i));
        return out;
    };
    return scheme + "://clip?" + encode("id", encodedNameChars) + "=" + encode(kUpper, encodedValueChars);
}

} // namespace

TEST(DeepLinkClip, LengthLimitIs128UTF8Bytes)
{
    // 4 for the scheme, 8 for "://clip?", 6 for "%69%64", 1 for "=" and 36 × 3 = 108 for the id
    // make 127. The other link has 8 + 8 + 4 + 1 + 108 = 129. Unencoded links have 51 or 55 bytes
    // and encoding adds two at a time, so such a link can't have exactly 128.
    const QString at127 = encodedLink("kovi", 2, 36);
    const QString at129 = encodedLink("brimvale", 1, 36);
    ASSERT_EQ(at127.toUtf8().size(), 127);
    ASSERT_EQ(at129.toUtf8().size(), 129);
    EXPECT_EQ(clipIDFromReference(at127), kId);
    EXPECT_EQ(clipIDFromReference(at129), std::nullopt);
    // The longer scheme isn't what fails above: with the name unencoded this link has 127 bytes
    // and is accepted.
    EXPECT_EQ(clipIDFromReference(encodedLink("brimvale", 0, 36)), kId);
}

TEST(DeepLinkCollection, LinkRoundTripsTheObjectURI)
{
    const QUrl link = collectionLink(kCollectionURI);
    EXPECT_EQ(link.scheme(), "kovi");
    EXPECT_EQ(link.host(), "collection");
    EXPECT_EQ(link.toString(), "kovi://collection?id=" + kCollectionURI);
    for (const QString& text : {link.toString(), link.toString(QUrl::FullyEncoded)})
        EXPECT_EQ(collectionObjectURIFromReference(text), kCollectionURI) << text.toStdString();

    // Characters that delimit query items survive the trip.
    const QString odd = "x-coredata://S/ClipCollection/p1&x=1+2%20";
    // "&", "=" and "+" are escaped so that they can't split or alter the item. The "%" is escaped
    // as well, turning "%20" into "%2520"; otherwise it would come back as a space.
    EXPECT_EQ(collectionLink(odd).toString(QUrl::FullyEncoded), "kovi://collection?id=x-coredata://S/ClipCollection/p1%26x%3D1%2B2%2520");
    EXPECT_EQ(collectionObjectURIFromReference(collectionLink(odd).toString(QUrl::FullyEncoded)), odd);
    EXPECT_EQ(collectionObjectURIFromReference(collectionLink(odd).toString()), odd);
}

TEST(DeepLinkCollection, AcceptsBareURIsAndLinksOfEitherScheme)
{
    // Only the shape is judged here: the last entry names no row and still passes. Whether the
    // object exists is a question for the library.
    const QString refs[] = {
        kCollectionURI,
        "kovi://collection?id=" + kCollectionURI,
        "BrimVale://collection?id=" + kCollectionURI,
        "kovi://collection?id=" + QString(kCollectionURI).replace(":", "%3A").replace("/", "%2F"),
        "x-coredata://S/ClipCollection",
    };
    for (const QString& ref : refs)
        EXPECT_TRUE(collectionObjectURIFromReference(ref).has_value()) << ref.toStdString();
}

TEST(DeepLinkCollection, RefusesOtherEntitiesAndMalformedLinks)
{
    // Unlike a link's scheme, "x-coredata" and the entity name are case-sensitive. A link's id is
    // decoded first and then held to the same rules, so "xEF%2FClipCollection%2Fp12" fails
    // although it contains the entity name.
    const QString refs[] = {
        "",
        "X-COREDATA://5A1C/ClipCollection/p1",
        "x-coredata://5A1C0B8E-1111-4000-8000-00000000ABCD/Clip/p12",
        "kovi://collection?id=x-coredata://5A1C/Tag/p3",
        "x-coredata://S/",
        "x-coredata://S",
        "x-coredata://S/clipcollection/p1",
        "x-coredata://S/ClipCollection/p1 2",
        "kovi://Collection?id=" + kCollectionURI,
        "kovi://clip?id=" + kCollectionURI,
        "kovi://collection?id=" + kCollectionURI + "&id=" + kCollectionURI,
        "kovi://collection?id=" + kCollectionURI + "#f",
        "kovi://collection/p?id=" + kCollectionURI,
        "kovi://collection:1?id=" + kCollectionURI,
        "kovi://collection?uri=" + kCollectionURI,
        "https://collection?id=" + kCollectionURI,
        "ClipCollection/p1",
        // A link's id is an object URI as a bare reference is.
        "kovi://collection?id=ClipCollection/p1",
        "kovi://collection?id=xEF%2FClipCollection%2Fp12",
        "kovi://collection?id=https://S/ClipCollection/p1",
    };
    for (const QString& ref : refs)
        EXPECT_EQ(collectionObjectURIFromReference(ref), std::nullopt) << ref.toStdString();
}

TEST(DeepLinkCollection, LengthLimitIs1024UTF8Bytes)
{
    QString at1024 = kCollectionURI + "/";
    // The padding is worked out from the length before the append. Everything is ASCII, so
    // characters and bytes agree. One more "a" goes over the limit and is refused, not cut short.
    at1024 += QString(1024 - at1024.size(), 'a');
    ASSERT_EQ(at1024.toUtf8().size(), 1024);
    EXPECT_EQ(collectionObjectURIFromReference(at1024), at1024);
    EXPECT_EQ(collectionObjectURIFromReference(at1024 + "a"), std::nullopt);
}

TEST(DeepLink, AcceptedSchemes)
{
    // Both schemes are read, but new links are written with "kovi" only.
    EXPECT_EQ(acceptedLinkSchemes(), (QSet<QString>{"kovi", "brimvale"}));
}
