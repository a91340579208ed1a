#include "AnalysisMedia.h"

#include "media/DecodeAdmission.h"
#include "media/DecodedImage.h"
#include "media/ImageEncoders.h"
#include "media/ImageSizing.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kovi::analysis {

namespace {

// The longest side the decode needs for every product asked of it.
int decodeLongSide(const media::ImageHeader& header, const AnalysisMedia::Needs& needs)
{
    int side = media::DominantColors::kAnalysisPixelSize;
    if (needs.preview)
        side = std::max(side, media::kPreviewPixelSize);
    if (header.width <= 0 || header.height <= 0) {
        // Size unknown until decoded: room for the CLIP input up to 2:1.
        side = std::max(side, 2 * needs.clipShortSide);
        return needs.thumbnail ? std::max(side, media::thumbnailPixelSizeForImage(1024, 1024)) : side;
    }
    const int longSide = std::max(header.width, header.height);
    if (needs.textPixels > 0) {
        const double scale = std::min(1.0, std::sqrt(needs.textPixels / (double(header.width) * double(header.height))));
        side = std::max(side, int(std::lround(longSide * scale)));
    }
    if (needs.clipShortSide > 0) {
        const int shortSide = std::min(header.width, header.height);
        side = std::max(side, int(std::ceil(double(longSide) * std::min(1.0, double(needs.clipShortSide) / shortSide))));
    }
    if (needs.thumbnail)
        side = std::max(side, media::thumbnailPixelSizeForImage(header.width, header.height));
    return std::max(1, std::min(side, longSide));
}

std::optional<QByteArray> encodedAt(const media::DecodedImage& image, int maxPixelSize, double quality)
{
    const auto scaled = image.scaledDown(maxPixelSize);
    return scaled ? scaled->encoded(quality) : std::nullopt;
}

} // namespace

AnalysisMedia::Measures MediaStoreAnalysisMedia::measure(const QString& imagePath, const Needs& needs)
{
    Measures out;
    const media::ImageInput input(imagePath);
    const auto header = media::readHeader(input);
    if (!header)
        return out;
    const int side = decodeLongSide(*header, needs);
    // Held until the products are made: they are copies of the decode's size.
    media::DecodeAdmission::Ticket admitted;
    if (m_admission)
        admitted = m_admission->admit(media::decodeCost(*header, side));
    const auto image = media::DecodedImage::decode(input, side, header);
    if (!image)
        return out;
    // One colour copy serves both: the recogniser reads a photo's text by
    // colour where grey loses it (a picture with alpha is read in grey).
    QImage colour = needs.textPixels > 0 || needs.clipShortSide > 0 ? image->rgb() : QImage();
    if (needs.textPixels > 0) {
        // The colour copy is handed over rather than shared while its density
        // is set: setting it on a shared image copies every pixel.
        const bool inColour = colour.format() == QImage::Format_RGB888;
        QImage text = inColour ? std::exchange(colour, QImage()) : image->grayscale();
        // The recogniser judges text sizes by the density the file states,
        // at the size decoded.
        const int storedWidth = header->orientation >= 5 ? header->height : header->width;
        if (header->pixelsPerInch > 0 && storedWidth > 0 && !text.isNull()) {
            const double dotsPerMeter = header->pixelsPerInch / 0.0254 * text.width() / storedWidth;
            text.setDotsPerMeterX(std::max(1, int(std::lround(dotsPerMeter))));
            text.setDotsPerMeterY(std::max(1, int(std::lround(dotsPerMeter))));
        }
        if (inColour)
            colour = text;
        out.textImage = std::move(text);
    }
    if (needs.clipShortSide > 0)
        out.clipImage = colour;
    if (needs.thumbnail) {
        const bool known = header->width > 0 && header->height > 0;
        const int side = known ? media::thumbnailPixelSizeForImage(header->width, header->height)
                               : media::thumbnailPixelSizeForImage(1024, 1024);
        out.thumbnail = encodedAt(*image, side, media::kThumbnailQuality);
    }
    // The preview and the colours come from one small copy.
    const auto small = image->scaledDown(media::DominantColors::kAnalysisPixelSize);
    if (!small)
        return out;
    if (needs.preview)
        out.preview = encodedAt(*small, media::kPreviewPixelSize, media::kPreviewQuality);
    if (const auto pixels = small->countedPixels())
        out.colors = media::DominantColors::analyze(*pixels);
    return out;
}

} // namespace kovi::analysis
