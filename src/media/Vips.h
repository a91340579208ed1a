#pragma once
// The one place that talks to libvips: start-up with the safety settings,
// header reads, shrink-on-load thumbnails, conversion to QImage and encoding.
// Every decode is bounded by the header's pixel count before pixels are read.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>
#include <variant>

namespace vips { class VImage; }

namespace kovi::media {

// Starts libvips once per process: untrusted loaders (ImageMagick, PDF, SVG,
// FITS, raw and the like) are refused, the operation cache is off so decoded
// pixels are never kept behind our back. Safe to call from any thread.
void ensureVips();

// Images whose header promises more pixels than this are refused before any
// pixel is decoded (the biggest phone and camera images are well below).
inline constexpr double kMaxSourcePixels = 500'000'000.0;

// Where image bytes come from: a file path or bytes in memory.
using ImageInput = std::variant<QString, QByteArray>;

struct ImageHeader {
    int width = 0;  // stored pixel size, before the orientation is applied
    int height = 0;
    int pages = 1;  // frames of an animation or pages of a document
    QString loader; // the libvips loader that accepted the bytes
    bool hasColorProfile = false; // an embedded ICC profile
    int orientation = 1;          // EXIF orientation 1–8 (5–8 swap width and height)
    bool interlaced = false;      // an interlaced PNG or a progressive JPEG
    double pixelsPerInch = 0;     // the density the file states; 0 when it states none (or one beyond the next)
};
inline constexpr double kMaxStatedPixelsPerInch = 100'000;

// Reads only the header. Nothing for unreadable input or a refused loader.
std::optional<ImageHeader> readHeader(const ImageInput& input);

// The memory a thumbnail() of such an image at maxPixelSize holds at its
// peak, in bytes: what a decode admission charges for it. Pictures whose
// loader holds them whole (HEIF and AVIF, BMP, small interlaced PNGs and
// GIFs, progressive JPEGs, animated WebP) cost their full size; the others
// are read row by row and cost about what their result holds.
qint64 decodeCost(const ImageHeader& header, int maxPixelSize);

// No image is decoded whole beyond this: a decode that would hold more is
// refused (a HEIF image then gives its embedded thumbnail when it has one).
// Four 24-megapixel photographs held as RGBA: a 48-megapixel HEIF photo fits.
inline constexpr qint64 kMaxDecodeBytes = 4 * 24'000'000LL * 4;

// Decodes the first image downsampled so that its longer side is at most
// maxPixelSize (never enlarged), with the orientation applied and, when the
// image carries a colour profile, its colours converted to sRGB.
// Nothing on failure or when the source is too large. Pictures beyond the
// largest photographs are read top to bottom and averaged down as their rows
// arrive (PNGs row by row or, interlaced, pass by pass; GIFs row by row;
// TIFFs through libvips' sequential read), never held whole.
// A header already read for the same input may be passed to save a read.
std::optional<vips::VImage> thumbnail(const ImageInput& input, int maxPixelSize,
                                      const std::optional<ImageHeader>& knownHeader = std::nullopt);

// 8-bit sRGB with 3 or 4 bands (alpha kept when present).
vips::VImage toSRGB8(const vips::VImage& image);
// Copies pixels into a QImage (RGB888 or RGBA8888). Null on failure.
QImage toQImage(const vips::VImage& image);
vips::VImage fromQImage(const QImage& image);
// An 8-bit sRGB image over a copy of interleaved pixel bytes. Throws vips::VError.
vips::VImage imageFromPixels(const void* data, size_t size, int width, int height, int bands);

// True when the image has an alpha band and any pixel is not fully opaque.
bool hasTransparentPixels(const vips::VImage& image);

// Encoders; quality is 0…1. Metadata is stripped. Nothing on failure.
std::optional<QByteArray> encodeJPEG(const vips::VImage& image, double quality);
std::optional<QByteArray> encodePNG(const vips::VImage& image, int compression = 6);

} // namespace kovi::media
