#include "Vips.h"

#include "RowAveraging.h"
#include "platform/Log.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QThread>
#include <memory>
#include <libheif/heif.h>
#include <malloc.h>
#include <vips/vips8>
#include <vips/vector.h> // after vips8, which it needs

#include <atomic>
#include <cmath>
#include <mutex>

using vips::VImage;

namespace kovi::media {

namespace {

std::once_flag g_vipsOnce;

// libheif sets up its colour conversions on first use without a lock, so the
// first HEIF decode of the process runs alone; later ones run in parallel.
std::mutex g_firstHeifDecode;
std::atomic<bool> g_heifWarm{false};

// libvips reads "[...]" at the end of a file name as loader options; clip
// files never end that way, so such names are refused instead of parsed.
bool isPlainPath(const QString& path) { return !path.isEmpty() && !path.endsWith(u']'); }

// libvips's start writes VIPSHOME into the environment without any lock when
// it is unset, and the first decode may start it on a worker thread while
// another thread reads the environment (every new QThread does): getenv then
// walks a moving table and crashes. Its guess is made here instead, while the
// program is still loading and has one thread; the start later finds it set
// and writes nothing. The guess is the one the start would make itself.
[[maybe_unused]] const bool g_vipsHomeSet = [] {
    vips_guess_prefix("kovi", "VIPSHOME");
    return true;
}();

// Keeps the bytes of an in-memory input alive for as long as the blob.
VipsBlob* blobFor(const QByteArray& bytes)
{
    return vips_blob_new(nullptr, bytes.constData(), size_t(bytes.size()));
}

} // namespace

void ensureVips()
{
    std::call_once(g_vipsOnce, [] {
        if (VIPS_INIT("kovi") != 0) {
            KOVI_LOG_ERROR("media") << "libvips failed to start:" << vips_error_buffer();
            return;
        }
        heif_init(nullptr);
        // Decode buffers of ordinary pictures (up to tens of megabytes) are
        // reused from the heaps: mapping and unmapping each one costs page
        // faults and, with many decode threads, address-space locks and TLB
        // flushes on every core. Larger ones are mapped on their own. A heap
        // gives back what lies free at its end beyond 1 MB: each thread's
        // heap keeps its own free end, and with dozens of decode, loader and
        // analysis threads a larger allowance held hundreds of megabytes
        // beyond the image caches during a long fling.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 20);
        vips_block_untrusted_set(TRUE);
        // No run-time generated vector code (liborc): freeing it races with
        // other pipelines and crashed long scrolls of the grid, where many
        // thumbnail decodes start and end at once.
        vips_vector_set_enabled(FALSE);
        vips_cache_set_max(0);
        vips_cache_set_max_mem(0);
        vips_cache_set_max_files(0);
        // Card decodes run four at a time; each libvips pipeline gets a share
        // of the cores instead of all of them.
        if (qEnvironmentVariableIsEmpty("VIPS_CONCURRENCY"))
            vips_concurrency_set(std::max(1, QThread::idealThreadCount() / 4));
    });
}

namespace {

// BMP is read by Qt's reader: libvips would hand it to a loader kept blocked.
constexpr const char* kBmpLoader = "qt-bmp";

std::unique_ptr<QIODevice> openBmp(const ImageInput& input)
{
    std::unique_ptr<QIODevice> device;
    if (auto path = std::get_if<QString>(&input)) {
        if (!isPlainPath(*path))
            return nullptr;
        device = std::make_unique<QFile>(*path);
    } else {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(std::get<QByteArray>(input));
        device = std::move(buffer);
    }
    if (!device->open(QIODevice::ReadOnly) || device->peek(2) != QByteArrayLiteral("BM"))
        return nullptr;
    return device;
}

std::optional<ImageHeader> bmpHeader(QIODevice* device)
{
    QImageReader reader(device, "bmp");
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    ImageHeader h;
    h.width = size.width();
    h.height = size.height();
    h.loader = QString::fromLatin1(kBmpLoader);
    return h;
}

std::optional<VImage> bmpThumbnail(const ImageInput& input, int maxPixelSize)
{
    auto device = openBmp(input);
    if (!device)
        return std::nullopt;
    QImageReader reader(device.get(), "bmp");
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (image.width() > maxPixelSize || image.height() > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    try {
        return fromQImage(image);
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

// Pictures beyond the largest photographs whose loader cannot shrink while
// decoding (a 100-megapixel PNG of a few hundred kilobytes) are read top to
// bottom and averaged down by whole factors as their rows arrive: only a
// window of rows is held at a time, never the whole picture, where the
// general thumbnail held two and a half times as much for such a file (and
// libvips' own sequential read of a PNG twice as much as ours), and loaders
// that compose the whole picture first (interlaced PNG, GIF) held it all.
// The small result is then reduced, turned upright and brought to sRGB as
// the general path does.
constexpr double kStreamedSourcePixels = 24'000'000.0;

bool loaderIs(const ImageHeader& header, const char* name)
{
    return header.loader.contains(QLatin1String(name), Qt::CaseInsensitive);
}

enum class DecodePath {
    general,     // libvips' thumbnail, shrinking on load where the loader can
    streamed,    // libvips' sequential read averaged down (TIFF)
    averagedPng, // our row-by-row (an interlaced one pass-by-pass) read of a PNG
    averagedGif, // our row-by-row read of a GIF's first frame
};

DecodePath decodePath(const ImageHeader& header, int maxPixelSize)
{
    const bool large = double(header.width) * header.height > kStreamedSourcePixels
        && std::max(header.width, header.height) >= 2 * maxPixelSize;
    if (!large)
        return DecodePath::general;
    if (loaderIs(header, "gif"))
        return DecodePath::averagedGif;
    if (loaderIs(header, "png"))
        return DecodePath::averagedPng;
    if (loaderIs(header, "tiff"))
        return DecodePath::streamed;
    return DecodePath::general;
}

// The whole-factor average of the bounded paths: about the wanted size.
int averagingFactor(const ImageHeader& header, int maxPixelSize)
{
    return std::max(1, std::max(header.width, header.height) / maxPixelSize);
}

// Whether the loader holds every pixel before the first row comes out.
bool decodesWhole(const ImageHeader& header)
{
    return header.loader == QLatin1String(kBmpLoader) || loaderIs(header, "heif") || loaderIs(header, "gif")
        || (loaderIs(header, "png") && header.interlaced) || (loaderIs(header, "jpeg") && header.interlaced)
        || (loaderIs(header, "webp") && header.pages > 1);
}

VImage sequentialImage(const ImageInput& input)
{
    const auto sequential = VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL);
    if (auto path = std::get_if<QString>(&input))
        return VImage::new_from_file(path->toUtf8().constData(), sequential);
    const QByteArray& bytes = std::get<QByteArray>(input);
    return VImage::new_from_buffer(bytes.constData(), size_t(bytes.size()), "", sequential);
}

// The bounded paths: the caller keeps the input alive until the result is in memory.
std::optional<VImage> averagedThumbnail(const ImageInput& input, int maxPixelSize, const ImageHeader& header,
                                        DecodePath path)
{
    const int factor = averagingFactor(header, maxPixelSize);
    VImage averaged;
    if (path == DecodePath::streamed) {
        // Averaged as stored, not premultiplied: premultiplying every source
        // pixel took five times as long and more memory, and only the card
        // pixels along the edge of a transparent area can differ.
        averaged = sequentialImage(input).shrink(factor, factor);
    } else {
        auto read = path == DecodePath::averagedPng ? averagedPng(input, factor) : averagedGif(input, factor);
        if (!read)
            return std::nullopt;
        read->set("orientation", header.orientation);
        averaged = *read;
    }
    VImage out =
        averaged.thumbnail_image(maxPixelSize, VImage::option()->set("height", maxPixelSize)->set("size", VIPS_SIZE_DOWN));
    if (header.hasColorProfile)
        out = out.icc_transform("srgb", VImage::option()->set("embedded", true));
    return out.autorot().copy_memory();
}

// A HEIF image too large to decode whole gives its embedded thumbnail when
// it has one; nothing otherwise.
std::optional<VImage> embeddedHeifThumbnail(const ImageInput& input, int maxPixelSize, const ImageHeader& header)
{
    if (!loaderIs(header, "heif"))
        return std::nullopt;
    const auto options = VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("thumbnail", true);
    VImage thumb;
    if (auto path = std::get_if<QString>(&input)) {
        thumb = VImage::new_from_file(path->toUtf8().constData(), options);
    } else {
        const QByteArray& bytes = std::get<QByteArray>(input);
        thumb = VImage::new_from_buffer(bytes.constData(), size_t(bytes.size()), "", options);
    }
    // Without a thumbnail the loader gives the image itself.
    if (qint64(thumb.width()) * thumb.height() >= qint64(header.width) * header.height)
        return std::nullopt;
    return thumb.thumbnail_image(maxPixelSize, VImage::option()->set("height", maxPixelSize)->set("size", VIPS_SIZE_DOWN))
        .autorot()
        .copy_memory();
}

} // namespace

std::optional<ImageHeader> readHeader(const ImageInput& input)
{
    ensureVips();
    if (auto bmp = openBmp(input))
        return bmpHeader(bmp.get());
    try {
        VImage image;
        const char* loader = nullptr;
        if (auto path = std::get_if<QString>(&input)) {
            if (!isPlainPath(*path))
                return std::nullopt;
            const QByteArray p = path->toUtf8();
            loader = vips_foreign_find_load(p.constData());
            if (!loader)
                return std::nullopt;
            image = VImage::new_from_file(p.constData(), VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        } else {
            const QByteArray& bytes = std::get<QByteArray>(input);
            if (bytes.isEmpty())
                return std::nullopt;
            loader = vips_foreign_find_load_buffer(bytes.constData(), size_t(bytes.size()));
            if (!loader)
                return std::nullopt;
            image = VImage::new_from_buffer(bytes.constData(), size_t(bytes.size()), "",
                                            VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        }
        ImageHeader h;
        h.width = image.width();
        h.height = image.height();
        h.pages = std::max(1, vips_image_get_n_pages(image.get_image()));
        h.loader = QString::fromLatin1(loader);
        h.hasColorProfile = image.get_typeof(VIPS_META_ICC_NAME) != 0;
        h.orientation = vips_image_get_orientation(image.get_image());
        h.interlaced = image.get_typeof("interlaced") != 0 && image.get_int("interlaced") != 0;
        // Loaders name the unit only when the file gives a density, which
        // may be anything a damaged file holds.
        const double pixelsPerInch = image.xres() * 25.4;
        if (image.get_typeof(VIPS_META_RESOLUTION_UNIT) != 0 && std::isfinite(pixelsPerInch) && pixelsPerInch > 0
            && pixelsPerInch <= kMaxStatedPixelsPerInch)
            h.pixelsPerInch = pixelsPerInch;
        // Loaders of animations report the height of one frame only when
        // asked for one page, which is what new_from_file does by default.
        return h;
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

qint64 decodeCost(const ImageHeader& header, int maxPixelSize)
{
    const qint64 pixels = qint64(std::max(0, header.width)) * std::max(0, header.height);
    maxPixelSize = std::max(1, maxPixelSize);
    const DecodePath path = decodePath(header, maxPixelSize);
    // An RGBA buffer of every pixel beside the decoder's own planes (libheif's
    // YUV, a GIF's canvas and frame), or a progressive JPEG's coefficients.
    if (path == DecodePath::general && decodesWhole(header))
        return pixels * (loaderIs(header, "jpeg") ? 4 : 7);
    // The rest hold their result and the copies made of it (grey, RGBA,
    // smaller sizes), and the bounded paths their sums or shrunk rows
    // besides: the general path streams rows through a loader that shrinks
    // while reading, or through libvips' own shrink.
    const double scale = std::min(1.0, double(maxPixelSize) / std::max(header.width, header.height));
    const qint64 result = qint64(double(pixels) * scale * scale) + 1;
    qint64 held = result * 12;
    if (path != DecodePath::general) {
        const int factor = averagingFactor(header, maxPixelSize);
        held += (qint64(header.width) / factor + 1) * (qint64(header.height) / factor + 1) * 8;
    }
    return held;
}

std::optional<VImage> thumbnail(const ImageInput& input, int maxPixelSize, const std::optional<ImageHeader>& knownHeader)
{
    ensureVips();
    if (maxPixelSize < 1)
        return std::nullopt;
    const auto header = knownHeader ? knownHeader : readHeader(input);
    if (!header || header->width < 1 || header->height < 1)
        return std::nullopt;
    if (double(header->width) * double(header->height) > kMaxSourcePixels)
        return std::nullopt;
    const DecodePath bounded = decodePath(*header, maxPixelSize);
    const bool tooLargeWhole = bounded == DecodePath::general && decodesWhole(*header)
        && decodeCost(*header, maxPixelSize) > kMaxDecodeBytes;
    if (tooLargeWhole)
        KOVI_LOG_DEBUG("media") << "too large to decode whole:" << header->width << "x" << header->height
                                << header->loader;
    if (header->loader == QLatin1String(kBmpLoader))
        return tooLargeWhole ? std::nullopt : bmpThumbnail(input, maxPixelSize);
    std::unique_lock<std::mutex> heifLock(g_firstHeifDecode, std::defer_lock);
    const bool heif = header->loader.contains(QLatin1String("heif"), Qt::CaseInsensitive);
    if (heif && !g_heifWarm.load())
        heifLock.lock();
    try {
        auto options = [&] {
            auto* o = VImage::option()->set("height", maxPixelSize)->set("size", VIPS_SIZE_DOWN);
            // Wide-gamut photos keep their look; untagged images are taken as sRGB.
            if (header->hasColorProfile)
                o->set("export_profile", "srgb");
            return o;
        };
        VImage out;
        if (tooLargeWhole)
            return embeddedHeifThumbnail(input, maxPixelSize, *header);
        auto path = std::get_if<QString>(&input);
        if (bounded != DecodePath::general) {
            auto averaged = averagedThumbnail(input, maxPixelSize, *header, bounded);
            if (!averaged)
                return std::nullopt;
            out = *averaged;
        } else if (path) {
            out = VImage::thumbnail(path->toUtf8().constData(), maxPixelSize, options()).copy_memory();
        } else {
            const QByteArray& bytes = std::get<QByteArray>(input);
            VipsBlob* blob = blobFor(bytes);
            try {
                // Rendered here, while the bytes are certainly alive.
                out = VImage::thumbnail_buffer(blob, maxPixelSize, options()).copy_memory();
            } catch (...) {
                vips_area_unref(VIPS_AREA(blob));
                throw;
            }
            vips_area_unref(VIPS_AREA(blob));
        }
        if (heif)
            g_heifWarm.store(true);
        return out;
    } catch (const vips::VError& e) {
        KOVI_LOG_DEBUG("media") << "thumbnail failed:" << e.what();
        vips_error_clear();
        return std::nullopt;
    }
}

VImage toSRGB8(const VImage& image)
{
    VImage img = image;
    const VipsInterpretation want = VIPS_INTERPRETATION_sRGB;
    if (img.interpretation() != want || img.format() != VIPS_FORMAT_UCHAR) {
        if (img.interpretation() == VIPS_INTERPRETATION_MULTIBAND || img.interpretation() == VIPS_INTERPRETATION_B_W
            || img.interpretation() == VIPS_INTERPRETATION_GREY16 || img.interpretation() == VIPS_INTERPRETATION_CMYK
            || img.interpretation() == VIPS_INTERPRETATION_RGB16 || img.interpretation() == VIPS_INTERPRETATION_scRGB
            || img.interpretation() == VIPS_INTERPRETATION_LAB || img.interpretation() == VIPS_INTERPRETATION_XYZ
            || img.interpretation() == VIPS_INTERPRETATION_sRGB)
            img = img.colourspace(want);
        if (img.format() != VIPS_FORMAT_UCHAR)
            img = img.cast(VIPS_FORMAT_UCHAR);
    }
    if (img.bands() == 1)
        img = VImage::bandjoin({img, img, img});
    else if (img.bands() == 2)
        img = VImage::bandjoin({img[0], img[0], img[0], img[1]});
    else if (img.bands() > 4)
        img = img.extract_band(0, VImage::option()->set("n", 4));
    return img;
}

QImage toQImage(const VImage& image)
{
    try {
        const VImage img = toSRGB8(image);
        size_t size = 0;
        void* mem = img.write_to_memory(&size);
        const int w = img.width(), h = img.height(), bands = img.bands();
        if (!mem || size != size_t(w) * size_t(h) * size_t(bands)) {
            g_free(mem);
            return {};
        }
        const auto format = bands == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
        return QImage(static_cast<uchar*>(mem), w, h, qsizetype(w) * bands, format, g_free, mem);
    } catch (const vips::VError&) {
        vips_error_clear();
        return {};
    }
}

VImage fromQImage(const QImage& image)
{
    ensureVips();
    const bool alpha = image.hasAlphaChannel();
    const QImage rgb = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const int bands = alpha ? 4 : 3;
    // Rows are copied straight into the image's own memory: a QImage pads its
    // rows, and a second, packed copy of a rendered page cost as much as
    // encoding it.
    VipsImage* raw = vips_image_new_memory();
    vips_image_init_fields(raw, rgb.width(), rgb.height(), bands, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                           VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
    VImage out(raw);
    if (vips_image_write_prepare(raw) != 0)
        throw vips::VError();
    const size_t rowBytes = size_t(rgb.width()) * bands;
    for (int y = 0; y < rgb.height(); ++y)
        memcpy(VIPS_IMAGE_ADDR(raw, 0, y), rgb.constScanLine(y), rowBytes);
    return out;
}

VImage imageFromPixels(const void* data, size_t size, int width, int height, int bands)
{
    ensureVips();
    VipsImage* raw = vips_image_new_from_memory_copy(data, size, width, height, bands, VIPS_FORMAT_UCHAR);
    if (!raw)
        throw vips::VError();
    VImage image(raw);
    return image.copy(VImage::option()->set("interpretation", bands <= 2 ? VIPS_INTERPRETATION_B_W
                                                                          : VIPS_INTERPRETATION_sRGB));
}

bool hasTransparentPixels(const VImage& image)
{
    try {
        if (!image.has_alpha())
            return false;
        const VImage img = toSRGB8(image);
        if (img.bands() != 4)
            return false;
        return VImage(img[3]).min() < 255.0;
    } catch (const vips::VError&) {
        vips_error_clear();
        return true; // an image we cannot inspect is treated as transparent
    }
}

std::optional<QByteArray> encodeJPEG(const VImage& image, double quality)
{
    try {
        VImage img = toSRGB8(image);
        if (img.bands() == 4)
            img = img.extract_band(0, VImage::option()->set("n", 3));
        const int q = std::clamp(int(std::lround(quality * 100.0)), 1, 100);
        void* buf = nullptr;
        size_t size = 0;
        img.write_to_buffer(".jpg", &buf, &size, VImage::option()->set("Q", q)->set("strip", true));
        QByteArray out(static_cast<const char*>(buf), qsizetype(size));
        g_free(buf);
        return out;
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

std::optional<QByteArray> encodePNG(const VImage& image, int compression)
{
    try {
        const VImage img = toSRGB8(image);
        void* buf = nullptr;
        size_t size = 0;
        img.write_to_buffer(".png", &buf, &size,
                            VImage::option()->set("compression", compression)->set("strip", true));
        QByteArray out(static_cast<const char*>(buf), qsizetype(size));
        g_free(buf);
        return out;
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

} // namespace kovi::media
