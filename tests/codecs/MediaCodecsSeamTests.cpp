// The public media functions as the kovi executable has them: forwarders that
// load libkovi_media_codecs.so on first use. This binary links no codec
// library. ThroughModule runs where the built module is found; WithoutModule
// runs from a folder whose module file cannot be loaded.
#include "analysis/TesseractOcr.h"
#include "analysis/clip/ClipImagePreprocess.h"
#include "codecs/MediaCodecsModule.h"
#include "media/DecodedImage.h"
#include "media/ImageDecoding.h"
#include "media/ImageValidation.h"
#include "media/VideoFrames.h"
#include "support/RenderedText.h"
#include "support/TempRoot.h"
#include "web/ImageCheck.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::media;

namespace {

// Encodes in memory through Qt's own PNG writer, so the input does not depend on the codecs under
// test. The buffer writes straight into the returned array and must be open before the save.
QByteArray pngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A new QImage has undefined pixels until it is filled. The format has no alpha, so the image is
// opaque, which the JPEG check below relies on.
QImage solid(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// The picture comes from ffmpeg's test source, so no input file is needed: 10 frames a second for
// 3 seconds gives 30 frames. Both sides are even, as yuv420p halves the colour planes. A missing
// ffmpeg, a timeout or a nonzero exit code gives false.
bool writeVideo(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=96x64:rate=10", "-t",
                  "3", "-pix_fmt", "yuv420p", "-c:v", "libx264", path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

// HEIF goes through libvips' own loadable module and libheif.
bool writeHeic(const QString& png, const QString& heic)
{
    QProcess vips;
    // The vips tool picks the output format from the file's suffix, so a plain copy to a .heic
    // name does the conversion.
    vips.start(QStringLiteral("vips"), {QStringLiteral("copy"), png, heic});
    return vips.waitForFinished(60000) && vips.exitCode() == 0;
}

} // namespace

TEST(ThroughModule, DecodesImagesFromFilesAndBytes)
{
    // Stops here if the module did not load, and prints the path tried, since the checks below
    // would otherwise fail without showing the cause.
    ASSERT_NE(codecs::mediaCodecs(), nullptr) << qPrintable(codecs::mediaCodecsPath());
    test::TempRoot root;
    const QString path = root.file(QStringLiteral("wide.png"));
    ASSERT_TRUE(solid(400, 200, QColor(220, 30, 30)).save(path));

    const auto header = readHeader(ImageInput(path));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->width, 400);
    EXPECT_EQ(header->height, 200);
    EXPECT_TRUE(header->loader.contains(QStringLiteral("png"), Qt::CaseInsensitive)) << qPrintable(header->loader);

    // Made in the module, copied, scaled and read out here.
    auto decoded = DecodedImage::decode(ImageInput(path), 100);
    ASSERT_TRUE(decoded.has_value());
    const DecodedImage copy = *decoded;
    // The original goes away before the copy is used, so the copy must keep the pixels alive by
    // itself.
    decoded.reset();
    // The limit applies to the longer side: 400 × 200 with a limit of 100 becomes 100 × 50.
    EXPECT_EQ(copy.width(), 100);
    EXPECT_EQ(copy.height(), 50);
    const auto smaller = copy.scaledDown(40);
    ASSERT_TRUE(smaller.has_value());
    EXPECT_EQ(smaller->width(), 40);
    const QImage rgb = smaller->rgb();
    ASSERT_FALSE(rgb.isNull());
    // The scaled image is 40 × 20, so (10, 10) lies inside it. The tolerance of 3 leaves room for
    // rounding in the conversions.
    EXPECT_NEAR(rgb.pixelColor(10, 10).red(), 220, 3);
    EXPECT_NEAR(rgb.pixelColor(10, 10).green(), 30, 3);
    const auto jpeg = copy.encoded(0.7);
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_TRUE(jpeg->startsWith("\xFF\xD8")) << "an opaque image is kept as JPEG";

    const QImage thumb = decodeThumbnail(ImageInput(pngBytes(solid(64, 32, Qt::blue))), 16);
    EXPECT_EQ(thumb.size(), QSize(16, 8));
    const auto metadata = ImageValidation::validate(pngBytes(solid(30, 20, Qt::green)), ImageValidation::local);
    ASSERT_TRUE(metadata.ok());
    // Only bytes are passed in, with no file name, so the type has to come from the content.
    EXPECT_EQ(metadata.value().typeIdentifier, QStringLiteral("public.png"));
    EXPECT_EQ(metadata.value().width, 30);
    EXPECT_TRUE(web::checkNetworkImage(pngBytes(solid(30, 20, Qt::green))).ok);
    // Data that is no image gives an empty result, the same answer a caller gets when the module
    // is absent.
    EXPECT_FALSE(readHeader(ImageInput(QByteArray("not an image"))).has_value());

    const QString heic = root.file(QStringLiteral("photo.heic"));
    ASSERT_TRUE(writeHeic(path, heic));
    // The HEIF file was made from the 400 × 200 image, so a limit of 64 gives 64 × 32.
    const auto heicImage = DecodedImage::decode(ImageInput(heic), 64);
    ASSERT_TRUE(heicImage.has_value());
    EXPECT_EQ(heicImage->width(), 64);
    EXPECT_EQ(heicImage->height(), 32);
}

TEST(ThroughModule, ReadsAVideosInfoAndPoster)
{
    test::TempRoot root;
    const QString path = root.file(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(writeVideo(path));

    const auto info = VideoFrames::info(path);
    ASSERT_TRUE(info.ok()) << qPrintable(info.error().description());
    EXPECT_EQ(info.value().width, 96);
    EXPECT_EQ(info.value().height, 64);
    // The container's duration need not be exactly 3 seconds, hence the margin.
    EXPECT_NEAR(info.value().duration, 3.0, 0.2);
    const auto poster = VideoFrames::posterFrameData(path);
    ASSERT_TRUE(poster.has_value());
    // The poster arrives as encoded image bytes. Decoding them with Qt proves they are readable,
    // and the size shows that the frame was not scaled.
    const QImage posterImage = QImage::fromData(*poster);
    EXPECT_EQ(posterImage.size(), QSize(96, 64));

    const auto missing = VideoFrames::info(root.file(QStringLiteral("missing.mp4")));
    ASSERT_FALSE(missing.ok());
    // failure() turns the general error back into the video code's own kind, which is what callers
    // can tell apart.
    EXPECT_EQ(VideoFrames::failure(missing.error()), VideoFrames::Failure::unreadable);
}

TEST(ThroughModule, RecognisesTextWithEnginesMadeInTheModule)
{
    const QImage image = test::renderedText(QSize(900, 160), QRect(20, 40, 860, 80), 48,
                                            QStringLiteral("Quarterly Sales Dashboard"));
    analysis::TesseractOcr ocr;
    EXPECT_EQ(ocr.keptEngines(), 0) << "nothing is started before the first recognition";
    const auto lines = ocr.recognizeLines(image);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(*lines, QStringList{QStringLiteral("Quarterly Sales Dashboard")});
    // The engine is kept after the call for the next recognition. It is idle by now, so
    // releaseIdle can drop it and the count returns to 0.
    EXPECT_EQ(ocr.keptEngines(), 1);
    ocr.releaseIdle();
    EXPECT_EQ(ocr.keptEngines(), 0);
}

TEST(WithoutModule, EveryEntryFailsAsADecodeFailsAndTheLogSaysSoOnce)
{
    // Static, because Qt's message handler is a plain function pointer: the lambda may not capture
    // anything, but it can still reach a static variable.
    static QStringList messages;
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        messages << message;
    });
    test::TempRoot root;
    const QString path = root.file(QStringLiteral("image.png"));
    // Qt writes this file without the module, so the image calls below get a valid PNG and their
    // failure comes from the missing codecs.
    ASSERT_TRUE(solid(40, 20, Qt::red).save(path));

    EXPECT_FALSE(readHeader(ImageInput(path)).has_value());
    EXPECT_FALSE(pixelSize(ImageInput(path)).has_value());
    EXPECT_FALSE(DecodedImage::decode(ImageInput(path), 16).has_value());
    EXPECT_TRUE(decodeThumbnail(ImageInput(path), 16).isNull());
    EXPECT_FALSE(decodeGrid(FileSource{path}).has_value());
    const auto validated = ImageValidation::validateFile(path, ImageValidation::local);
    ASSERT_FALSE(validated.ok());
    // The absent module shows up as an ordinary format error, so callers need no extra case for
    // it.
    EXPECT_EQ(ImageValidation::validationError(validated.error()), ImageValidation::ValidationError::unsupportedFormat);
    const auto info = VideoFrames::info(path);
    ASSERT_FALSE(info.ok());
    // The same kind that a missing video file gives when the module is present.
    EXPECT_EQ(VideoFrames::failure(info.error()), VideoFrames::Failure::unreadable);
    EXPECT_FALSE(VideoFrames::posterFrameData(path).has_value());
    EXPECT_FALSE(web::checkNetworkImage(pngBytes(solid(4, 4, Qt::red))).ok);
    EXPECT_FALSE(analysis::clipImagePixels(path).has_value());
    analysis::TesseractOcr ocr;
    EXPECT_FALSE(ocr.recognizeLines(solid(40, 20, Qt::white)).has_value());
    // Releasing must also work when no engine could ever be made.
    ocr.releaseIdle();
    EXPECT_EQ(ocr.keptEngines(), 0);

    // The earlier handler is put back before the check, so later messages no longer go into the
    // list.
    qInstallMessageHandler(previous);
    // Many entries were tried above, but only one message may mention the module. Other log lines
    // are filtered out and do not affect the count.
    EXPECT_EQ(messages.filter(QStringLiteral("media codecs module")).size(), 1) << qPrintable(messages.join('\n'));
}
