/*
 * Checks the image validator through its two entrances, bytes in memory and a file on disk,
 * against the local and the network limits. Most cases hand it a tiny picture, a bare PNG header
 * or plain filler and compare the refusal that comes back; the rest check the refusal texts and
 * the metadata of accepted images. The bounds are written out as literal numbers, so a changed
 * limit or text fails here.
 */
#include "IngestFixture.h"
#include "media/ImageValidation.h"

#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::ingest;
namespace V = kovi::media::ImageValidation;
using VE = V::ValidationError;

namespace {

// Gives nullopt for an accepted image and also for an error that isn't a validation refusal, so
// nullopt alone doesn't prove success: check ok() as well.
std::optional<VE> refusal(const Result<V::Metadata>& r)
{
    return r.ok() ? std::nullopt : V::validationError(r.error());
}

} // namespace

TEST(ImageValidation, RefusalTextsAreTheUsersWords)
{
    const std::pair<VE, const char*> cases[] = {
        {VE::empty, "The image is empty."},
        {VE::encodedSize, "The encoded image is too large."},
        {VE::unsupportedFormat, "The data isn't a supported image."},
        {VE::invalidDimensions, "The image has invalid dimensions."},
        {VE::dimensionLimit, "The image dimensions are too large."},
        {VE::pixelLimit, "The image contains too many pixels."},
        {VE::frameLimit, "The animation contains too many frames."},
        {VE::animationPixelLimit, "The animation is too large to decode safely."},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(V::description(error), QString::fromUtf8(text));
        // The refusal must survive the trip through the general Error type: same text, and the
        // same enum value when read back.
        const Error e = V::makeError(error);
        EXPECT_EQ(e.description(), QString::fromUtf8(text));
        EXPECT_EQ(V::validationError(e), error);
    }
    // An error from another domain maps to no refusal, which is how callers tell a failed read
    // from a refused image.
    EXPECT_FALSE(V::validationError(Error{QStringLiteral("FileSystem"), 2, {}}));
}

TEST(ImageValidation, CasesOfData)
{
    // An expected value of nullopt means that the data must be accepted.
    struct Case {
        const char* name;
        QByteArray data;
        V::Limits limits;
        std::optional<VE> expected;
    };
    const QByteArray png = test::imageBytes("PNG", 30, 20);
    // Limits are inclusive and tested in pairs: 20000 × 5000 is 100,000,000 pixels and passes, one
    // more row is refused. Each refused case breaks one limit alone: 20001 × 1 has few pixels, and
    // 241 frames of 4 × 4 hold only 3,856. Animations count pixels over all frames: 10 × 5000 ×
    // 5000 is 250,000,000, accepted locally but not under network, and an eleventh frame is too
    // much for local too. The filler of 'x' is no image at any length, so encodedSize for it shows
    // that size is judged before format.
    const Case cases[] = {
        {"empty", {}, V::local, VE::empty},
        {"one byte over network size", QByteArray(26'214'401, 'x'), V::network, VE::encodedSize},
        {"exactly network size passes the size check", QByteArray(26'214'400, 'x'), V::network, VE::unsupportedFormat},
        {"one byte over local size", QByteArray(104'857'601, 'x'), V::local, VE::encodedSize},
        {"binary property list", QByteArray("bplist00") + png, V::local, VE::unsupportedFormat},
        {"short bytes", QByteArray("bpl"), V::local, VE::unsupportedFormat},
        {"plain text", QByteArray("hello, this is not an image"), V::local, VE::unsupportedFormat},
        {"truncated header", png.left(12), V::local, VE::unsupportedFormat},
        {"PDF document", QByteArray("%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n"), V::local, VE::unsupportedFormat},
        {"local pixel limit exactly", test::pngHeaderOnly(20000, 5000), V::local, std::nullopt},
        {"local pixel limit exceeded", test::pngHeaderOnly(20000, 5001), V::local, VE::pixelLimit},
        {"local dimension exceeded", test::pngHeaderOnly(20001, 1), V::local, VE::dimensionLimit},
        {"network within pixels", test::pngHeaderOnly(16384, 4882), V::network, std::nullopt},
        {"network dimension exceeded", test::pngHeaderOnly(16385, 1), V::network, VE::dimensionLimit},
        {"240 frames", test::gifBytes(4, 4, 240), V::network, std::nullopt},
        {"241 frames", test::gifBytes(4, 4, 241), V::local, VE::frameLimit},
        {"241 frames under network", test::gifBytes(4, 4, 241), V::network, VE::frameLimit},
        {"10 big frames local", test::gifBytes(5000, 5000, 10), V::local, std::nullopt},
        {"10 big frames network", test::gifBytes(5000, 5000, 10), V::network, VE::animationPixelLimit},
        {"11 big frames local", test::gifBytes(5000, 5000, 11), V::local, VE::animationPixelLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = V::validate(c.data, c.limits);
        if (c.expected) {
            // Comes first because error() is read next; a failure here ends the whole test,
            // leaving later cases unrun.
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(refusal(r), c.expected) << r.error().description().toStdString();
        } else {
            // The message is only built when the check fails, so error() isn't called on an
            // accepted result.
            EXPECT_TRUE(r.ok()) << r.error().description().toStdString();
        }
    }
}

TEST(ImageValidation, MetadataNamesTheContainerAndFrameZero)
{
    const auto png = V::validate(test::imageBytes("PNG", 30, 20), V::local);
    ASSERT_TRUE(png.ok());
    EXPECT_EQ(png.value(), (V::Metadata{QStringLiteral("public.png"), 30, 20, 1}));

    const auto jpeg = V::validate(test::imageBytes("JPEG", 7, 5), V::network);
    ASSERT_TRUE(jpeg.ok());
    EXPECT_EQ(jpeg.value(), (V::Metadata{QStringLiteral("public.jpeg"), 7, 5, 1}));

    const auto gif = V::validate(test::gifBytes(12, 9, 3), V::local);
    ASSERT_TRUE(gif.ok());
    // Width and height are those of one frame: 9 high, not 27 for the three together.
    EXPECT_EQ(gif.value(), (V::Metadata{QStringLiteral("com.compuserve.gif"), 12, 9, 3}));
}

TEST(ImageValidation, FilesAreJudgedByTheirAttributesThenTheirHeader)
{
    test::TempRoot dir;
    EXPECT_EQ(refusal(V::validateFile(dir.write("zero.png", {}), V::local)), VE::empty);
    // A folder is refused as an unsupported format, not reported as a file system error.
    EXPECT_EQ(refusal(V::validateFile(dir.path(), V::local)), VE::unsupportedFormat);
    EXPECT_EQ(refusal(V::validateFile(dir.write("big.png", QByteArray(26'214'401, 'x')), V::network)), VE::encodedSize);
    // The file form has no property-list check: the decoder alone decides.
    EXPECT_EQ(refusal(V::validateFile(dir.write("list.png", QByteArray("bplist00junk")), V::local)),
              VE::unsupportedFormat);
    EXPECT_EQ(refusal(V::validateFile(dir.write("huge.png", test::pngHeaderOnly(20001, 1)), V::local)),
              VE::dimensionLimit);
    // A file named like a text table is still not an image.
    EXPECT_EQ(refusal(V::validateFile(dir.write("table.csv", QByteArray("1,2,3\n4,5,6\n")), V::local)),
              VE::unsupportedFormat);

    const auto ok = V::validateFile(dir.write("fine.jpg", test::imageBytes("JPEG", 9, 4)), V::local);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.value().width, 9);

    // A missing file is not a refusal: its error is the file system's.
    const auto missing = V::validateFile(dir.file("missing.png"), V::local);
    ASSERT_FALSE(missing.ok());
    EXPECT_FALSE(V::validationError(missing.error()));

    // A symbolic link is not a regular file.
    const QString link = dir.file("link.jpg");
    // The target was accepted above, so the refusal can only come from the link itself.
    ASSERT_TRUE(QFile::link(dir.file("fine.jpg"), link));
    EXPECT_EQ(refusal(V::validateFile(link, V::local)), VE::unsupportedFormat);
}
