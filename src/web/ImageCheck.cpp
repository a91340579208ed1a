// glib (through libvips) uses "signals" as a name, so it comes before Qt.
#include <vips/vips.h>

#include "ImageCheck.h"

#include "media/Vips.h"

#include <QBuffer>
#include <QImageReader>

namespace kovi::web {

namespace {

bool withinLimits(ImageCheck& c)
{
    if (c.frames < 1 || c.frames > kNetworkImageMaxFrames)
        return false;
    if (c.width < 1 || c.height < 1)
        return false;
    if (c.width > kNetworkImageMaxSide || c.height > kNetworkImageMaxSide)
        return false;
    const qint64 pixels = qint64(c.width) * c.height;
    if (pixels > kNetworkImageMaxPixels)
        return false;
    if (c.frames > 1 && pixels * c.frames > kNetworkImageMaxAnimationPixels)
        return false;
    return true;
}

// Raster formats read through libvips; vector, document and scientific
// loaders are not images from the web's point of view.
bool isImageLoader(const char* loader)
{
    static const char* const allowed[] = {"VipsForeignLoadJpegBuffer", "VipsForeignLoadPngBuffer",
                                          "VipsForeignLoadNsgifBuffer", "VipsForeignLoadWebpBuffer",
                                          "VipsForeignLoadTiffBuffer",  "VipsForeignLoadHeifBuffer",
                                          "VipsForeignLoadJp2kBuffer"};
    for (const char* name : allowed)
        if (qstrcmp(loader, name) == 0)
            return true;
    return false;
}

ImageCheck viaVips(const QByteArray& bytes, const char* loader)
{
    ImageCheck c;
    // "VipsForeignLoadPngBuffer" -> "png"
    c.format = QString::fromLatin1(loader).remove(QLatin1String("VipsForeignLoad")).remove(QLatin1String("Buffer")).toLower();
    VipsImage* image = vips_image_new_from_buffer(bytes.constData(), size_t(bytes.size()), "", "access",
                                                  VIPS_ACCESS_SEQUENTIAL, "fail", TRUE, nullptr);
    if (!image)
        return c;
    c.width = vips_image_get_width(image);
    c.height = vips_image_get_height(image);
    c.frames = vips_image_get_n_pages(image);
    g_object_unref(image);
    c.ok = withinLimits(c);
    return c;
}

// Icons and bitmaps, which libvips does not read, through Qt's readers.
ImageCheck viaQt(const QByteArray& bytes)
{
    ImageCheck c;
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    if (format != "ico" && format != "bmp" && format != "cur")
        return c;
    c.format = QString::fromLatin1(format);
    const QSize size = reader.size();
    c.width = size.width();
    c.height = size.height();
    c.frames = std::max(1, reader.imageCount());
    c.ok = withinLimits(c);
    return c;
}

} // namespace

ImageCheck checkNetworkImage(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > kNetworkImageMaxBytes || bytes.startsWith("bplist"))
        return {};
    media::ensureVips();
    // Icons and bitmaps go to Qt even when libvips has a catch-all loader
    // (such as its ImageMagick one) that claims them; every other format
    // such a loader claims is refused there.
    const char* loader = vips_foreign_find_load_buffer(bytes.constData(), size_t(bytes.size()));
    if (!loader || !isImageLoader(loader)) {
        vips_error_clear();
        return viaQt(bytes);
    }
    return viaVips(bytes, loader);
}

} // namespace kovi::web
