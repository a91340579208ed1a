/*
 * Encodes PNG and GIF files through libpng and giflib one row at a time: a caller's function fills
 * a single reused buffer, which is handed to the library before the next row is asked for. The
 * flat writers only supply such a function with one constant colour. A failure comes back as false
 * and may leave a partial file at the path.
 */
#include "LargePictures.h"

#include <QFile>
#include <gif_lib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace kovi::test {

namespace {

// Lives in writePng, outside the function that calls setjmp, so its destructor also runs after
// libpng has jumped out on an error. info is still null when only its creation failed.
struct PngWrite {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWrite()
    {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file)
            std::fclose(file);
    }
};

// Only C calls and the row filler between setjmp and the end.
bool writeRows(PngWrite& w, int width, int height, bool interlaced, const PngRow& fill, std::vector<uint16_t>& samples,
               std::vector<png_byte>& bytes)
{
    // libpng reports an error by jumping back here, which skips destructors; the vectors therefore
    // belong to the caller.
    if (setjmp(png_jmpbuf(w.png)))
        return false;
    png_init_io(w.png, w.file);
    png_set_IHDR(w.png, w.info, png_uint_32(width), png_uint_32(height), 16, PNG_COLOR_TYPE_RGB_ALPHA,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(w.png, w.info);
    // With interlace handling libpng takes each pass's pixels from whole rows.
    const int passes = png_set_interlace_handling(w.png);
    // Adam7 makes seven passes, so fill is called seven times for each row and must give the same
    // pixels every time.
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y) {
            fill(y, samples.data());
            for (size_t i = 0; i < samples.size(); ++i) {
                bytes[i * 2] = png_byte(samples[i] >> 8); // big-endian samples
                bytes[i * 2 + 1] = png_byte(samples[i] & 0xff);
            }
            png_write_row(w.png, bytes.data());
        }
    png_write_end(w.png, nullptr);
    return true;
}

// The rows of an interlaced GIF in the order they are stored.
std::vector<int> gifRowOrder(int height, bool interlaced)
{
    std::vector<int> order;
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            order.push_back(y);
        return order;
    }
    // Height 10 gives 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9. giflib stores lines as they
    // come, so the writer must supply them in this order.
    for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < height; y += step)
            order.push_back(y);
    return order;
}

} // namespace

bool writePng(const QString& path, int width, int height, bool interlaced, const PngRow& row)
{
    PngWrite w;
    w.file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!w.file)
        return false;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!w.png)
        return false;
    w.info = png_create_info_struct(w.png);
    if (!w.info)
        return false;
    std::vector<uint16_t> samples(size_t(width) * 4);
    std::vector<png_byte> bytes(samples.size() * 2);
    return writeRows(w, width, height, interlaced, row, samples, bytes);
}

bool writeGif(const QString& path, int width, int height, bool interlaced, const QList<QColor>& palette,
              const GifRow& row)
{
    // A GIF colour table holds a power of two: five colours make eight entries, the spare ones
    // black.
    int entries = 2;
    while (entries < palette.size())
        entries *= 2;
    std::vector<GifColorType> colours(size_t(entries), GifColorType{0, 0, 0});
    int transparent = -1;
    for (int i = 0; i < palette.size(); ++i) {
        colours[size_t(i)] = {GifByteType(palette[i].red()), GifByteType(palette[i].green()),
                              GifByteType(palette[i].blue())};
        // With several fully transparent entries the last one wins.
        if (palette[i].alpha() == 0)
            transparent = i;
    }
    int error = 0;
    GifFileType* gif = EGifOpenFileName(QFile::encodeName(path).constData(), false, &error);
    if (!gif)
        return false;
    ColorMapObject* map = GifMakeMapObject(entries, colours.data());
    bool ok = map && EGifPutScreenDesc(gif, width, height, 8, 0, map) != GIF_ERROR;
    if (ok && transparent >= 0) {
        EGifSetGifVersion(gif, true);
        // The first byte's low bit says that the last byte is a transparent index; the two between
        // are a zero delay.
        const GifByteType control[4] = {0x01, 0, 0, GifByteType(transparent)};
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) != GIF_ERROR;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr) != GIF_ERROR;
    std::vector<GifPixelType> line(size_t(width), 0);
    for (int y : gifRowOrder(height, interlaced)) {
        if (!ok)
            break;
        row(y, line.data());
        ok = EGifPutLine(gif, line.data(), width) != GIF_ERROR;
    }
    // Closing comes before the && so that it also happens after a failure, because it releases
    // gif.
    ok = EGifCloseFile(gif, &error) != GIF_ERROR && ok;
    GifFreeMapObject(map);
    return ok;
}

bool writeFlatPng(const QString& path, int width, int height, bool interlaced, int seed)
{
    // Seed 66 gives 65802 % 65536 = 266; as 997 is odd, reds repeat only after 65536 seeds.
    const uint16_t colour[4] = {uint16_t(seed * 997 % 65536), 20000, 40000, 65535};
    return writePng(path, width, height, interlaced, [&](int, uint16_t* rgba) {
        for (int x = 0; x < width; ++x)
            std::copy(colour, colour + 4, rgba + size_t(x) * 4);
    });
}

bool writeFlatGif(const QString& path, int width, int height, int seed)
{
    // Seed 5 gives red 265 % 256 = 9, and reds repeat after 256 seeds.
    return writeGif(path, width, height, false, {QColor(seed * 53 % 256, 112, 76), Qt::black},
                    [&](int, uint8_t* indices) { std::fill(indices, indices + width, uint8_t(0)); });
}

} // namespace kovi::test
