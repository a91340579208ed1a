// Preview and card-thumbnail bytes: PNG only for real transparency.
// GLib (through libvips) comes before Qt, whose "signals" macro it would trip on.
#include <vips/vips8>

#include "media/ImageEncoders.h"
#include "media/CardImages.h"
#include "media/ImageSizing.h"
#include "media/Vips.h"

#include "Fixtures.h"
#include "support/TempRoot.h"

#include <QBuffer>
#include <QPainter>
#include <gtest/gtest.h>

using namespace kovi::media;

namespace {

bool isPNG(const QByteArray& b) { return b.startsWith("\x89PNG"); }
bool isJPEG(const QByteArray& b) { return b.startsWith("\xFF\xD8\xFF"); }

// Bytes that can't be decoded give a null image of size 0 × 0, so the size checks in the tests
// fail on them.
QImage decoded(const QByteArray& bytes)
{
    QImage image;
    image.loadFromData(bytes);
    return image;
}

QByteArray pngBytes(const QImage& image)
{
    QByteArray out;
    QBuffer buffer(&out);
    // The format is named in `save` because a buffer has no suffix to tell it by. The bytes land
    // directly in `out`.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

} // namespace

TEST(ImageEncodersTest, ChoosesPNGOnlyForRealTransparency)
{
    kovi::test::TempRoot root;
    QImage opaque(300, 200, QImage::Format_RGBA8888);
    opaque.fill(QColor(10, 120, 200, 255)); // has an alpha channel, all opaque
    QImage translucent = opaque;
    // Alpha 254 in a single pixel is the least transparency there can be, so a check that samples
    // pixels or allows a margin would miss it. Writing the pixel detaches this copy and leaves
    // `opaque` as it was.
    translucent.setPixelColor(150, 100, QColor(10, 120, 200, 254)); // one pixel
    const QString opaquePath = test::writeImage(root.file("opaque.png"), opaque);
    const QString translucentPath = test::writeImage(root.file("translucent.png"), translucent);
    const QString jpegPath = test::writeSolid(root.file("photo.jpg"), 300, 200, Qt::darkGreen);

    struct Case {
        QString path;
        bool png;
    };
    for (const Case& c : {Case{opaquePath, false}, Case{translucentPath, true}, Case{jpegPath, false}}) {
        SCOPED_TRACE(c.path.toStdString());
        const auto preview = makePreviewData(c.path);
        const auto thumb = makeThumbnailData(c.path);
        ASSERT_TRUE(preview && thumb);
        EXPECT_EQ(isPNG(*preview), c.png);
        EXPECT_EQ(isPNG(*thumb), c.png);
        EXPECT_EQ(isJPEG(*preview), !c.png);
        // The longer side becomes 48 and the other follows: 200 × 48 / 300 = 32.
        EXPECT_EQ(decoded(*preview).size(), QSize(48, 32));
        EXPECT_EQ(decoded(*thumb).size(), QSize(300, 200)); // never enlarged
    }
}

TEST(ImageEncodersTest, ThumbnailSizeFollowsTheStoredRule)
{
    kovi::test::TempRoot root;
    const QString wide = test::writeSolid(root.file("wide.jpg"), 3000, 1000, Qt::gray);
    const auto thumb = makeThumbnailData(wide);
    ASSERT_TRUE(thumb);
    // Both sides are halved, which keeps the 3:1 shape.
    EXPECT_EQ(decoded(*thumb).size(), QSize(1500, 500));

    // The orientation is applied: stored 400 × 100, upright 100 × 400.
    const QString turned = test::writeOrientedJPEG(root.file("turned.jpg"), 400, 100, 6);
    const auto preview = makePreviewData(turned);
    ASSERT_TRUE(preview);
    // Upright, the height is the longer side: 400 becomes 48 and 100 × 48 / 400 = 12. Without the
    // turn the size would be 48 × 12.
    EXPECT_EQ(decoded(*preview).size(), QSize(12, 48));
    // The stored pixel size is read before the orientation.
    EXPECT_EQ(imageFilePixelSize(turned), QSizeF(400, 100));
}

TEST(ImageEncodersTest, UnreadableInputYieldsNothing)
{
    kovi::test::TempRoot root;
    // The suffix promises a JPEG, so the refusal has to come from the content.
    const QString text = root.write("notes.jpg", "not an image at all");
    EXPECT_FALSE(makePreviewData(text));
    EXPECT_FALSE(makeThumbnailData(text));
    EXPECT_FALSE(makeThumbnailData(root.file("missing.png")));
    EXPECT_FALSE(imageDataPixelSize("garbage"));
}

TEST(ImageEncodersTest, ReencodesOnlyOpaquePNG)
{
    QImage opaque(40, 30, QImage::Format_RGBA8888);
    opaque.fill(QColor(200, 10, 10, 255));
    QImage translucent = opaque;
    // One fully transparent corner is enough to refuse the JPEG, which could not keep it.
    translucent.setPixelColor(0, 0, QColor(200, 10, 10, 0));
    QImage rgb(40, 30, QImage::Format_RGB888);
    rgb.fill(Qt::blue);

    const auto fromOpaque = reencodeAsJPEG(pngBytes(opaque));
    ASSERT_TRUE(fromOpaque);
    EXPECT_TRUE(isJPEG(*fromOpaque));
    EXPECT_EQ(decoded(*fromOpaque).size(), QSize(40, 30));
    EXPECT_TRUE(reencodeAsJPEG(pngBytes(rgb)).has_value());
    EXPECT_FALSE(reencodeAsJPEG(pngBytes(translucent)));
    EXPECT_FALSE(reencodeAsJPEG(*fromOpaque)); // JPEG bytes are left alone
    // Starts like a PNG but holds no image, so passing the signature must still end in an empty
    // result.
    EXPECT_FALSE(reencodeAsJPEG(QByteArray("\x89PNG garbage")));
}

TEST(ImageEncodersTest, GreyImagesBecomeRGB)
{
    kovi::test::TempRoot root;
    QImage grey(64, 32, QImage::Format_Grayscale8);
    grey.fill(QColor(90, 90, 90));
    const QString greyPath = test::writeImage(root.file("grey.jpg"), grey);
    const auto preview = makePreviewData(greyPath);
    ASSERT_TRUE(preview && isJPEG(*preview));
    const QImage p = decoded(*preview);
    EXPECT_EQ(p.size(), QSize(48, 24));
    // JPEG is lossy, so the grey may drift by a few levels. A channel order or range mistake would
    // be far larger.
    EXPECT_NEAR(p.pixelColor(10, 10).red(), 90, 3);

    // Grey with alpha, one translucent pixel: PNG that keeps it.
    const QString ga = test::writeGreyAlphaPNG(root.file("ga.png"), 40, 20, 120);
    const auto thumb = makeThumbnailData(ga);
    ASSERT_TRUE(thumb && isPNG(*thumb));
    const QImage t = decoded(*thumb);
    EXPECT_EQ(t.size(), QSize(40, 20));
    // Exact, since PNG is lossless and a 40 × 20 image is not resized. Any scaling would have
    // blended this pixel with its neighbours.
    EXPECT_EQ(t.pixelColor(0, 0).alpha(), 120);
    EXPECT_EQ(t.pixelColor(5, 5).alpha(), 255);
}

TEST(ImageEncodersTest, RealAlphaOfDecodedImages)
{
    // RGB32 stores a fourth byte per pixel, but it is not alpha and must not be read as such.
    QImage rgb(4, 4, QImage::Format_RGB32);
    rgb.fill(Qt::white);
    EXPECT_FALSE(hasRealAlpha(rgb));
    QImage argb(4, 4, QImage::Format_ARGB32);
    argb.fill(QColor(1, 2, 3, 255));
    EXPECT_FALSE(hasRealAlpha(argb));
    // The last pixel in scan order, so a scan that stops early is caught.
    argb.setPixelColor(3, 3, QColor(1, 2, 3, 200));
    EXPECT_TRUE(hasRealAlpha(argb));
}

TEST(ImageEncodersTest, StoredThumbnailIsNeverReplaced)
{
    const QByteArray old("old"), fresh("new");
    // An empty result means there is nothing to write: either a thumbnail is stored already or, as
    // in the next check, there is no new one.
    EXPECT_FALSE(assetImageDataToStore(old, fresh));
    EXPECT_FALSE(assetImageDataToStore(std::nullopt, std::nullopt));
    EXPECT_EQ(assetImageDataToStore(std::nullopt, fresh), fresh);
}

TEST(ImageEncodersTest, CardImagesFromPixelsMatchThoseFromTheWrittenFile)
{
    kovi::test::TempRoot root;
    QImage page(1131, 1600, QImage::Format_RGB32); // a rendered document page
    // A gradient gives each sampled point its own colour, so a shifted, flipped or wrongly scaled
    // card shows up where a flat fill would hide it.
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            page.setPixelColor(x, y, QColor(255 * x / page.width(), 255 * y / page.height(), 200));
    QImage drawing(800, 400, QImage::Format_ARGB32_Premultiplied);
    drawing.fill(Qt::transparent);
    drawing.setPixelColor(10, 10, Qt::red);
    QImage largeDrawing(1600, 1200, QImage::Format_ARGB32_Premultiplied); // reduced, with transparent pixels
    largeDrawing.fill(Qt::transparent);
    QPainter painter(&largeDrawing);
    painter.fillRect(0, 0, 600, 1200, QColor(20, 160, 60));
    // Ended before the image is copied into the list below, so that the painting is complete and
    // nothing still holds the image.
    painter.end();

    for (const QImage& image : {page, drawing, largeDrawing}) {
        SCOPED_TRACE(image.width());
        // Named by width, which differs for the three images (1131, 800 and 1600), so each has a
        // file of its own.
        const QString path = test::writeImage(root.file(QStringLiteral("%1.png").arg(image.width())), image);
        const auto fromPixels = makeCardImages(image);
        const auto fromFile = makeCardImages(path);
        ASSERT_TRUE(fromPixels && fromFile);
        EXPECT_EQ(isPNG(fromPixels->card), isPNG(fromFile->card));
        EXPECT_EQ(isPNG(fromPixels->preview), isPNG(fromFile->preview));
        EXPECT_EQ(decoded(fromPixels->card).size(), decoded(fromFile->card).size());
        EXPECT_EQ(decoded(fromPixels->preview).size(), decoded(fromFile->preview).size());
        const QImage got = decoded(fromPixels->card), want = decoded(fromFile->card);
        // The points lie a few pixels inside the edges, and one image serves to place them because
        // the sizes were compared just before.
        for (const QPoint at : {QPoint(3, 3), QPoint(got.width() / 2, got.height() / 2),
                                QPoint(got.width() / 4, got.height() - 4), QPoint(got.width() - 4, 3)}) {
            const QColor a = got.pixelColor(at), b = want.pixelColor(at);
            EXPECT_NEAR(a.alpha(), b.alpha(), 8) << at.x() << "," << at.y();
            // Where the pixel is fully transparent its colour carries no meaning, and the two
            // paths may differ there.
            if (b.alpha() > 0) {
                EXPECT_NEAR(a.red(), b.red(), 8) << at.x() << "," << at.y();
                EXPECT_NEAR(a.green(), b.green(), 8);
                EXPECT_NEAR(a.blue(), b.blue(), 8);
            }
        }
    }
    // A null image gives no cards.
    EXPECT_FALSE(makeCardImages(QImage()));
}

// Pictures a little over the card size take a shorter decode than the others;
// every kind of picture must still give the card the general path gives:
// the same size (orientation applied) and the same colours.
TEST(ImageEncodersTest, CardsOfPicturesJustOverTheCardSizeMatchTheGeneralPath)
{
    kovi::test::TempRoot root;
    struct Case {
        const char* name;
        QString path;
    };
    // The 1500 × 1000 photo appears with orientation 1 and 6, the second being a quarter turn. The
    // others bring an alpha channel, an embedded profile that has to be converted, and a portrait
    // shape.
    const Case cases[] = {
        {"photo", test::writeOrientedJPEG(root.file(QStringLiteral("photo.jpg")), 1500, 1000, 1)},
        {"rotated photo", test::writeOrientedJPEG(root.file(QStringLiteral("rotated.jpg")), 1500, 1000, 6)},
        {"grey with alpha", test::writeGreyAlphaPNG(root.file(QStringLiteral("grey.png")), 1500, 1000, 0)},
        {"wide-gamut photo", test::writeP3JPEG(root.file(QStringLiteral("p3.jpg")), 1500, 1000, QColor(200, 60, 40))},
        {"screenshot", test::writeSolid(root.file(QStringLiteral("shot.png")), 1200, 1900, QColor(30, 120, 200))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cards = makeCardImages(c.path);
        ASSERT_TRUE(cards);
        const auto header = readHeader(c.path);
        ASSERT_TRUE(header);
        // The reference is built here step by step: the size rule applied to the header's
        // dimensions, then the general thumbnail at that size.
        const auto general = thumbnail(c.path, thumbnailPixelSizeForImage(header->width, header->height), header);
        ASSERT_TRUE(general);
        const QImage card = decoded(cards->card);
        // This tells a forgotten turn from a right one, since the rotated photo must come out
        // portrait.
        EXPECT_EQ(card.size(), QSize(general->width(), general->height()));
        const QImage expected = toQImage(*general);
        // Opposite corners, far from the line where red meets blue. In the rotated photo red ends
        // up at the top and blue at the bottom, so a turn the wrong way swaps the two colours.
        for (const QPoint at : {QPoint(2, 2), QPoint(card.width() - 3, card.height() - 3)}) {
            const QColor got = card.pixelColor(at), want = expected.pixelColor(at);
            EXPECT_NEAR(got.red(), want.red(), 8) << at.x() << "," << at.y();
            EXPECT_NEAR(got.green(), want.green(), 8);
            EXPECT_NEAR(got.blue(), want.blue(), 8);
        }
    }
}

// Previews of opaque cards are reduced on a shorter path than the general
// one; whatever the shape, they must keep the general path's size and
// colours (a long strip keeps a pixel across).
TEST(ImageEncodersTest, PreviewsMatchTheGeneralPathAtEveryShape)
{
    // In the strips the short side would round to nothing: 3 × 48 / 1024 is about 0.14 and 5 × 48
    // / 1000 is 0.24. The preview must still be one pixel across there.
    const QSize shapes[] = {{1024, 683}, {724, 1024}, {1024, 1024}, {1024, 3}, {5, 1000}, {300, 200}, {150, 100}};
    for (const QSize shape : shapes) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(shape.width()).arg(shape.height()).toStdString());
        QImage card(shape, QImage::Format_RGB32); // at most the card size: kept as it is
        for (int y = 0; y < card.height(); ++y)
            for (int x = 0; x < card.width(); ++x)
                card.setPixelColor(x, y, QColor(255 * x / card.width(), 255 * y / card.height(), 90));
        const auto cards = makeCardImages(card);
        ASSERT_TRUE(cards);
        const QImage preview = decoded(cards->preview);
        // The reference starts from the decoded card, not from the original pixels, so the loss of
        // the card's own encoding is left out and only the reduction is compared.
        const auto general = encodeJPEG(fromQImage(decoded(cards->card)).thumbnail_image(kPreviewPixelSize),
                                        kPreviewQuality);
        ASSERT_TRUE(general);
        const QImage expected = decoded(*general);
        // Must stop on a difference, because the points below are placed by the preview's size and
        // could lie outside `expected`.
        ASSERT_EQ(preview.size(), expected.size());
        // The outermost pixels are included, where a reduction that handles its borders
        // differently would show. For a preview one pixel high, all three points fall on row 0.
        for (const QPoint at : {QPoint(0, 0), QPoint(preview.width() / 2, preview.height() / 2),
                                QPoint(preview.width() - 1, preview.height() - 1)}) {
            const QColor got = preview.pixelColor(at), want = expected.pixelColor(at);
            EXPECT_NEAR(got.red(), want.red(), 10) << at.x() << "," << at.y();
            EXPECT_NEAR(got.green(), want.green(), 10);
            EXPECT_NEAR(got.blue(), want.blue(), 10);
        }
    }
}
