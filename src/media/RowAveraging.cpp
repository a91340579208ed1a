/*
 * Averages a PNG or the first frame of a GIF down by a whole factor while its rows are being
 * decoded. Each entry point opens the input as a QIODevice, lets libpng or giflib pull bytes from
 * it through a callback, and checks the size before a grid is made. withGrid then picks the sum
 * type, the row readers feed CellGrid::addRow in whatever order the file stores its rows, and
 * result() divides the sums once the last row is in. Errors from the decoders, from libvips and
 * from mapping the grid all end as nullopt.
 */
#include "RowAveraging.h"

#include <QBuffer>
#include <QFile>
#include <gif_lib.h>
#include <png.h>
#include <vips/vips8>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <vector>

using vips::VImage;

namespace kovi::media {

namespace {

// Sums cannot overflow: 255 * 4096^2 < 2^32.
constexpr int kMaxFactor = 4096;

// Gives both kinds of input one interface, so the decoder callbacks need only a QIODevice. Null
// means it could not be opened, for instance because the file doesn't exist.
std::unique_ptr<QIODevice> openInput(const ImageInput& input)
{
    std::unique_ptr<QIODevice> device;
    if (auto path = std::get_if<QString>(&input)) {
        device = std::make_unique<QFile>(*path);
    } else {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(std::get<QByteArray>(input));
        device = std::move(buffer);
    }
    if (!device->open(QIODevice::ReadOnly))
        return nullptr;
    return device;
}

// Memory mapped on its own, zero-filled, and given back to the system as
// soon as it goes: a grid of tens of megabytes never stays behind in a
// decode thread's heap.
template <typename T>
class MappedArray {
public:
    // At least one byte is asked for, as mmap refuses a length of zero and a grid without weighted
    // alpha makes m_opaque with a count of 0.
    explicit MappedArray(size_t count) : m_bytes(std::max<size_t>(1, count * sizeof(T)))
    {
        void* p = ::mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure as MAP_FAILED, not as null. Throwing here means the destructor
        // never runs on an address that was not mapped.
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        m_data = static_cast<T*>(p);
    }
    ~MappedArray() { ::munmap(m_data, m_bytes); }
    // A copy would hold the same address, and the second destructor would unmap memory that is
    // already gone.
    MappedArray(const MappedArray&) = delete;
    MappedArray& operator=(const MappedArray&) = delete;
    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }

private:
    size_t m_bytes;
    T* m_data = nullptr;
};

// Each cell of the result sums the samples of the source pixels it covers,
// in 16 bits where a cell of 255s fits (factors up to 16), else 32.
// With weighted alpha (a GIF's pixels are either opaque or transparent) the
// colour of a cell is the mean of its opaque pixels only, so that the
// colours behind transparent ones do not bleed in.
template <typename Sum>
class CellGrid {
public:
    // The cell counts round up, so a partial cell at the right or bottom edge is kept: width 10
    // with factor 4 gives 3 cells, the last 2 pixels wide. The sums need no clearing, since the
    // mapping starts as zeros.
    CellGrid(int width, int height, int bands, int factor, bool weightedAlpha)
        : m_width(width), m_height(height), m_bands(bands), m_factor(factor), m_weighted(weightedAlpha),
          m_cellsX((width + factor - 1) / factor), m_cellsY((height + factor - 1) / factor),
          m_sums(size_t(m_cellsX) * m_cellsY * bands), m_opaque(weightedAlpha ? size_t(m_cellsX) * m_cellsY : 0)
    {
    }

    // n pixels of row y at columns x0, x0 + step, …, interleaved samples.
    void addRow(int y, const uint8_t* pixels, int x0, int step, int n)
    {
        // Rows off the canvas are dropped, as a GIF frame may reach beyond it.
        if (y < 0 || y >= m_height)
            return;
        const size_t rowCells = size_t(y / m_factor) * m_cellsX;
        for (int i = 0; i < n; ++i) {
            const int x = x0 + i * step;
            // Columns only grow with i, so the rest of the row lies outside too.
            if (x >= m_width)
                break;
            const size_t cell = rowCells + size_t(x / m_factor);
            const uint8_t* p = pixels + size_t(i) * m_bands;
            Sum* sum = &m_sums[cell * m_bands];
            if (m_weighted) {
                const int alpha = m_bands - 1;
                // A transparent pixel adds nothing to the cell, neither colour nor count. It still
                // lowers the cell's alpha, because result() divides alpha by the whole area.
                if (p[alpha] == 0)
                    continue;
                for (int b = 0; b < alpha; ++b)
                    sum[b] += p[b];
                sum[alpha] += p[alpha];
                ++m_opaque[cell];
            } else {
                for (int b = 0; b < m_bands; ++b)
                    sum[b] += p[b];
            }
        }
    }

    // Call it after the last addRow: it divides whatever has been summed so far. It leaves the
    // sums as they are.
    VImage result() const
    {
        VipsImage* raw = vips_image_new_memory();
        vips_image_init_fields(raw, m_cellsX, m_cellsY, m_bands, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                               m_bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
        // The VImage takes over the reference from here, so the image is released even when the
        // next step throws.
        VImage out(raw);
        // Allocates the pixel memory, so it has to come before VIPS_IMAGE_ADDR is used.
        if (vips_image_write_prepare(raw) != 0)
            throw vips::VError();
        for (int cy = 0; cy < m_cellsY; ++cy) {
            // An edge cell is divided by the pixels it really covers, not by the full factor
            // squared, which would darken the border. With height 10 and factor 4 the last row of
            // cells is min(4, 10 - 8) = 2 high.
            const int cellHeight = std::min(m_factor, m_height - cy * m_factor);
            auto* row = static_cast<uint8_t*>(VIPS_IMAGE_ADDR(raw, 0, cy));
            for (int cx = 0; cx < m_cellsX; ++cx) {
                const int cellWidth = std::min(m_factor, m_width - cx * m_factor);
                const uint32_t area = uint32_t(cellWidth) * uint32_t(cellHeight);
                const size_t cell = size_t(cy) * m_cellsX + cx;
                const Sum* sum = &m_sums[cell * m_bands];
                uint8_t* out = row + size_t(cx) * m_bands;
                if (m_weighted) {
                    const int alpha = m_bands - 1;
                    const uint32_t opaque = m_opaque[cell];
                    // Colour is divided by the opaque pixels, alpha by all of them, and adding
                    // half the divisor rounds to nearest. Take a cell of 4 pixels, two of them
                    // opaque with reds 200 and 100: red is (300 + 1) / 2 = 150, alpha (510 + 2) /
                    // 4 = 128. A cell with no opaque pixel becomes all zeros, which also avoids a
                    // division by zero.
                    for (int b = 0; b < alpha; ++b)
                        out[b] = opaque ? uint8_t((sum[b] + opaque / 2) / opaque) : 0;
                    out[alpha] = uint8_t((uint64_t(sum[alpha]) + area / 2) / area);
                } else {
                    for (int b = 0; b < m_bands; ++b)
                        out[b] = uint8_t((uint32_t(sum[b]) + area / 2) / area);
                }
            }
        }
        return out;
    }

private:
    // Members are initialised in the order declared here. The cell counts must stay above the two
    // arrays, whose sizes are computed from them.
    const int m_width, m_height, m_bands, m_factor;
    const bool m_weighted;
    const int m_cellsX, m_cellsY;
    MappedArray<Sum> m_sums;
    MappedArray<uint32_t> m_opaque;
};

// Runs read with the grid of the narrowest sums that cannot overflow.
template <typename Read>
auto withGrid(int width, int height, int bands, int factor, bool weightedAlpha, Read read)
{
    // At factor 16 a full cell sums to at most 255 * 256 = 65280, which fits in 16 bits; at 17 it
    // could reach 255 * 289 = 73695. Both branches must return the same type, so the callers'
    // lambdas spell out theirs.
    if (factor <= 16) {
        CellGrid<uint16_t> grid(width, height, bands, factor, weightedAlpha);
        return read(grid);
    }
    CellGrid<uint32_t> grid(width, height, bands, factor, weightedAlpha);
    return read(grid);
}

// The lower bound keeps the cell divisions from dividing by zero, the upper one keeps the 32-bit
// sums within their range.
int boundedFactor(int factor) { return std::clamp(factor, 1, kMaxFactor); }

// --- PNG ---------------------------------------------------------------------

void readFromDevice(png_structp png, png_bytep data, size_t length)
{
    auto* device = static_cast<QIODevice*>(png_get_io_ptr(png));
    // libpng takes a return from this callback to mean that all the bytes were delivered, so a
    // short or failed read must leave through png_error, which doesn't return.
    if (device->read(reinterpret_cast<char*>(data), qint64(length)) != qint64(length))
        png_error(png, "the file ends early");
}

// libpng requires that an error handler never returns. This one drops the message and jumps to the
// latest setjmp, in readPngHeader or readPngRows, which then returns false.
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// An empty handler keeps libpng from printing warnings to stderr, as its default one does.
void pngWarning(png_structp, png_const_charp) {}

// Frees the libpng structures on every way out of averagedPng, also when only the first of the two
// could be created. The profile in PngLayout goes with them.
struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngRead() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// What the rows turn into: the picture's size and its 8-bit bands.
struct PngLayout {
    int width = 0, height = 0, bands = 0;
    bool interlaced = false;
    png_bytep profile = nullptr; // the iCCP chunk's profile, owned by libpng
    png_uint_32 profileSize = 0;
};

// Everything between the two setjmp calls runs C code and the grid's
// methods only: a longjmp from libpng skips no C++ destructor.
bool readPngHeader(PngRead& r, PngLayout& layout)
{
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    png_read_info(r.png, r.info);
    png_charp name = nullptr;
    int compression = 0;
    // Without an iCCP chunk this leaves the profile null and its size 0, which averagedPng checks
    // before attaching it.
    png_get_iCCP(r.png, r.info, &name, &compression, &layout.profile, &layout.profileSize);
    const png_uint_32 width = png_get_image_width(r.png, r.info);
    const png_uint_32 height = png_get_image_height(r.png, r.info);
    const int colorType = png_get_color_type(r.png, r.info);
    const int depth = png_get_bit_depth(r.png, r.info);
    // These transformations bring every colour type to 8 bits per sample, as addRow reads one byte
    // for each. A palette becomes RGB, and a tRNS chunk adds an alpha band, so a palette picture
    // with one has 4 bands and a grey one 2.
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(r.png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(r.png);
    if (png_get_valid(r.png, r.info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(r.png);
    if (depth == 16)
        png_set_strip_16(r.png);
    // Applies the transformations to the info struct. The channels and depth read below, and the
    // row size averagedPng asks for, are right only after this call.
    png_read_update_info(r.png, r.info);
    layout.width = int(width);
    layout.height = int(height);
    layout.bands = png_get_channels(r.png, r.info);
    layout.interlaced = png_get_interlace_type(r.png, r.info) == PNG_INTERLACE_ADAM7;
    return png_get_bit_depth(r.png, r.info) == 8 && layout.bands >= 1 && layout.bands <= 4;
}

// Without libpng's interlace handling each pass comes as a picture of its
// own: its rows hold every pixel of the pass, which the grid puts in place.
template <typename Grid>
bool readPngRows(PngRead& r, const PngLayout& layout, std::vector<uint8_t>& row, Grid& grid)
{
    // The jump target has to be set again, because the one from readPngHeader died when that
    // function returned. The row buffer and the grid belong to the caller, so a jump back here
    // leaves both intact.
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    const int passes = layout.interlaced ? 7 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int cols = layout.interlaced ? int(PNG_PASS_COLS(png_uint_32(layout.width), pass)) : layout.width;
        const int rows = layout.interlaced ? int(PNG_PASS_ROWS(png_uint_32(layout.height), pass)) : layout.height;
        // Small pictures lack some passes: the second one starts at column 4, so a picture 4
        // pixels wide has no columns in it. Calling png_read_row for such a pass would use up a
        // row of the next one.
        if (cols == 0 || rows == 0)
            continue; // libpng skips empty passes too
        // Pixel i of a pass row belongs at column x0 + i * step. In the second pass x0 is 4 and
        // step 8, so its pixels go to columns 4, 12, 20 and so on.
        const int x0 = layout.interlaced ? int(PNG_PASS_START_COL(pass)) : 0;
        const int step = layout.interlaced ? 1 << PNG_PASS_COL_SHIFT(pass) : 1;
        for (int i = 0; i < rows; ++i) {
            png_read_row(r.png, row.data(), nullptr);
            const int y = layout.interlaced ? int(PNG_ROW_FROM_PASS_ROW(png_uint_32(i), pass)) : i;
            grid.addRow(y, row.data(), x0, step, cols);
        }
    }
    // Reads on to the end chunk, so a file cut off after its last row still counts as a failure.
    png_read_end(r.png, nullptr);
    return true;
}

// --- GIF ---------------------------------------------------------------------

int readGif(GifFileType* gif, GifByteType* data, int length)
{
    auto* device = static_cast<QIODevice*>(gif->UserData);
    // A short count or -1 is handed on as it is; giflib compares it with the length it asked for
    // and fails the call.
    return int(device->read(reinterpret_cast<char*>(data), length));
}

struct GifRead {
    GifFileType* gif = nullptr;
    ~GifRead()
    {
        int error = 0;
        if (gif)
            DGifCloseFile(gif, &error);
    }
};

// The rows of an interlaced frame come in four passes: every 8th row from
// 0, every 8th from 4, every 4th from 2, every 2nd from 1.
int interlacedRow(int index, int height)
{
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        // Counts the rows of this pass, rounded up. For height 10 the passes hold 2, 1, 2 and 5
        // rows, so index 4 skips the first two passes, is left with 1, and lands on row 2 + 1 * 4
        // = 6.
        const int count = height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
        if (index < count)
            return kStart[pass] + index * kStep[pass];
        index -= count;
    }
    return -1;
}

// The rows of the frame just described, each put in its place on the canvas.
template <typename Grid>
bool readGifFrame(GifFileType* gif, const ColorMapObject& map, int transparent, int canvasWidth, Grid& grid)
{
    const GifImageDesc& frame = gif->Image;
    // One row of indices and one of RGBA is all that is held here. averagedGif has already checked
    // that the frame is at least 1 x 1 and not too large.
    std::vector<GifPixelType> indices(size_t(frame.Width));
    std::vector<uint8_t> rgba(size_t(frame.Width) * 4);
    for (int i = 0; i < frame.Height; ++i) {
        if (DGifGetLine(gif, indices.data(), frame.Width) == GIF_ERROR)
            return false;
        for (int x = 0; x < frame.Width; ++x) {
            const int index = indices[size_t(x)];
            uint8_t* p = &rgba[size_t(x) * 4];
            // An index beyond the colour map counts as transparent, which also keeps the lookup
            // below inside the map. A transparent value of -1 matches no index, as indices are
            // never negative.
            if (index == transparent || index >= map.ColorCount) {
                p[0] = p[1] = p[2] = p[3] = 0;
            } else {
                const GifColorType& c = map.Colors[index];
                p[0] = c.Red;
                p[1] = c.Green;
                p[2] = c.Blue;
                p[3] = 255;
            }
        }
        const int y = frame.Interlace ? interlacedRow(i, frame.Height) : i;
        // Only the columns of the frame that lie on the canvas.
        const int first = std::max(0, -frame.Left);
        // On a canvas 100 wide, a frame 20 wide at column 90 gives min(20, 10) - 0 = 10 columns. A
        // frame wholly to the right gives zero or less, and its rows are decoded but not added.
        const int count = std::min(frame.Width, canvasWidth - frame.Left) - first;
        if (count > 0)
            grid.addRow(frame.Top + y, &rgba[size_t(first) * 4], frame.Left + first, 1, count);
    }
    return true;
}

} // namespace

std::optional<VImage> averagedPng(const ImageInput& input, int factor)
{
    ensureVips();
    auto device = openInput(input);
    if (!device)
        return std::nullopt;
    // Declared after the device and so destroyed before it: libpng holds a bare pointer to the
    // device.
    PngRead r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!r.png)
        return std::nullopt;
    r.info = png_create_info_struct(r.png);
    if (!r.info)
        return std::nullopt;
    png_set_read_fn(r.png, device.get(), readFromDevice);
    // The same ceiling on decompressed chunk data libvips keeps.
    png_set_chunk_malloc_max(r.png, 8 << 20);
    PngLayout layout;
    // The product is taken in double, since two large int sides could overflow.
    if (!readPngHeader(r, layout) || layout.width < 1 || layout.height < 1
        || double(layout.width) * layout.height > kMaxSourcePixels)
        return std::nullopt;
    // Sized for a full-width row, which also holds the shorter rows of the interlace passes.
    std::vector<uint8_t> row(png_get_rowbytes(r.png, r.info));
    try {
        return withGrid(layout.width, layout.height, layout.bands, boundedFactor(factor), false,
                        [&](auto& grid) -> std::optional<VImage> {
                            if (!readPngRows(r, layout, row, grid))
                                return std::nullopt;
                            VImage out = grid.result();
                            // The profile belongs to libpng and is freed with r on return, so the
                            // image gets its own copy.
                            if (layout.profile && layout.profileSize > 0)
                                vips_image_set_blob_copy(out.get_image(), VIPS_META_ICC_NAME, layout.profile,
                                                         layout.profileSize);
                            return out;
                        });
    } catch (const vips::VError&) {
        // libvips keeps its error text in a shared buffer; clearing it keeps this failure out of a
        // later message.
        vips_error_clear();
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<VImage> averagedGif(const ImageInput& input, int factor)
{
    ensureVips();
    auto device = openInput(input);
    if (!device)
        return std::nullopt;
    GifRead r;
    int error = 0;
    r.gif = DGifOpen(device.get(), readGif, &error);
    if (!r.gif)
        return std::nullopt;
    const int width = r.gif->SWidth, height = r.gif->SHeight;
    if (width < 1 || height < 1 || double(width) * height > kMaxSourcePixels)
        return std::nullopt;
    int transparent = -1;
    // Walks the records up to the first image and returns from there, so later frames are never
    // read. Extensions before it are consumed on the way.
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(r.gif, &type) == GIF_ERROR)
            return std::nullopt;
        if (type == TERMINATE_RECORD_TYPE)
            return std::nullopt; // no frame
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(r.gif, &code, &block) == GIF_ERROR)
                return std::nullopt;
            // The block's first byte is its length, so the test makes sure that byte 4, the
            // transparent index, exists. Bit 0 of the flags says whether that index applies; when
            // it is clear, an index from an earlier extension is dropped.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
                transparent = (block[1] & 0x01) ? block[4] : -1;
            // All sub-blocks must be read before the next record type can be; block turns null
            // after the last one.
            while (block) {
                if (DGifGetExtensionNext(r.gif, &block) == GIF_ERROR)
                    return std::nullopt;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(r.gif) == GIF_ERROR)
            return std::nullopt;
        const GifImageDesc& frame = r.gif->Image;
        // A frame's own colour map takes precedence over the file's global one; with neither, the
        // indices mean nothing and the read fails.
        const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : r.gif->SColorMap;
        if (!map || frame.Width < 1 || frame.Height < 1 || double(frame.Width) * frame.Height > kMaxSourcePixels)
            return std::nullopt;
        // The canvas outside the first frame is transparent.
        try {
            // The grid has the size of the canvas, not of the frame, so a smaller frame keeps its
            // place.
            return withGrid(width, height, 4, boundedFactor(factor), true, [&](auto& grid) -> std::optional<VImage> {
                if (!readGifFrame(r.gif, *map, transparent, width, grid))
                    return std::nullopt;
                return grid.result();
            });
        } catch (const vips::VError&) {
            vips_error_clear();
            return std::nullopt;
        } catch (const std::bad_alloc&) {
            return std::nullopt;
        }
    }
}

} // namespace kovi::media
