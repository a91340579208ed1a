// HEIF pictures for the tests, written by libvips (Qt has no HEIF writer).
// Kept apart: GLib's headers clash with Qt's keyword macros.
#include "HeifBytes.h"

#include "media/Vips.h"

#include <vips/vips8>

namespace kovi::test {

QByteArray heifBytes(int width, int height)
{
    media::ensureVips();
    VipsBlob* blob = vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)).heifsave_buffer();
    size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    QByteArray bytes(static_cast<const char*>(data), qsizetype(size));
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

} // namespace kovi::test
