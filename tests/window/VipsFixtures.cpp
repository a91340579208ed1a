/*
 * Encodes a generated image in memory and hands back its bytes.
 */
#include "VipsFixtures.h"

#include "media/Vips.h"

#include <vips/vips8>

namespace kovi::window::test {

QByteArray jpeg(int w, int h, int orientation)
{
    media::ensureVips();
    // Metadata is set on a private copy.
    vips::VImage image = vips::VImage::black(w, h, vips::VImage::option()->set("bands", 3)).copy();
    if (orientation != 1)
        image.set("orientation", orientation);
    void* buffer = nullptr;
    size_t size = 0;
    image.write_to_buffer(".jpg", &buffer, &size);
    // QByteArray copies the bytes, so the buffer must still be freed.
    QByteArray out(static_cast<const char*>(buffer), qsizetype(size));
    g_free(buffer);
    return out;
}

} // namespace kovi::window::test
