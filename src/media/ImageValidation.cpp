/*
 * Judges an image by its container header and returns its metadata or the first rule it breaks.
 * Bytes and open descriptors take the same path: emptiness and encoded size are settled first,
 * then data starting with "BM" goes to Qt's reader and the rest to libvips through a source. A
 * path is only opened here and its descriptor handed on. The libvips branch sniffs the loader,
 * opens the first page, and walks the frames adding up their pixels.
 */
#include "ImageValidation.h"

#include "Vips.h"
#include "platform/FileSystemError.h"

#include <vips/vips.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QHash>
#include <limits>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovi::media::ImageValidation {

namespace {

// Owns a GObject reference.
template <typename T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    // Takes over the caller's reference without adding one. Null is accepted, so the result of a
    // failed open can be wrapped first and tested through p afterwards.
    explicit Ref(T* ptr) : p(ptr) {}
    // A copy would release the same reference a second time.
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref()
    {
        if (p)
            g_object_unref(p);
    }
};

bool isBmpSignature(QByteArrayView head)
{
    return head.size() >= 2 && head[0] == 'B' && head[1] == 'M';
}

// BMP goes to Qt's reader (libvips would hand it to a loader kept blocked):
// the header gives the size; no pixel is decoded here.
Result<Metadata> probeBmp(QIODevice* device, const Limits& limits)
{
    QImageReader reader(device, "bmp");
    if (!reader.canRead())
        return makeError(ValidationError::unsupportedFormat);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() < 1 || size.height() < 1)
        return makeError(ValidationError::invalidDimensions);
    // Widened to 64 bits before multiplying, so the product of two int sides cannot overflow.
    const qint64 w = size.width(), h = size.height();
    if (w > limits.maxDimension || h > limits.maxDimension)
        return makeError(ValidationError::dimensionLimit);
    if (w * h > limits.maxPixels)
        return makeError(ValidationError::pixelLimit);
    return Metadata{QStringLiteral("com.microsoft.bmp"), w, h, 1};
}

Error unreadable(int err) { return fileSystemError(err, QStringLiteral("The file couldn't be read")); }

// Opens one page of the source for its header; pixels are read only when
// asked for, which the validator never does.
VipsImage* openPage(VipsSource* source, int page)
{
    // The "page" option is passed only for later pages: loaders of single-picture formats do not
    // have it and would fail on it. The caller owns the returned reference.
    VipsImage* image = page == 0
        ? vips_image_new_from_source(source, "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr)
        : vips_image_new_from_source(source, "", "access", VIPS_ACCESS_SEQUENTIAL, "page", page, nullptr);
    if (!image)
        vips_error_clear();
    return image;
}

// Loaders whose pages may differ in size; the others report one canvas size
// for every frame of an animation.
bool pagesVary(const QString& loader)
{
    return loader == QLatin1String("tiffload") || loader == QLatin1String("heifload");
}

// The loader's nickname ("pngload") from the class name the sniffer gives.
QString loaderBaseName(const char* className)
{
    // A nickname such as "pngload_source" loses its suffix and becomes "pngload", so the type
    // lookup and pagesVary need one name per format, not one per kind of input.
    const char* nickname = vips_nickname_find(g_type_from_name(className));
    QString loader = QString::fromLatin1(nickname ? nickname : className);
    for (const char* suffix : {"_source", "_buffer"})
        if (loader.endsWith(QLatin1String(suffix)))
            loader.chop(int(std::strlen(suffix)));
    return loader;
}

Result<Metadata> probe(VipsSource* source, const Limits& limits)
{
    ensureVips();
    const char* loaderName = vips_foreign_find_load_source(source);
    if (!loaderName) {
        vips_error_clear();
        return makeError(ValidationError::unsupportedFormat);
    }
    const QString loader = loaderBaseName(loaderName);
    Ref<VipsImage> first(openPage(source, 0));
    if (!first.p)
        return makeError(ValidationError::unsupportedFormat);

    // libvips reports 1 when the header carries no page count, so still images pass through the
    // same loop as animations.
    const qint64 count = vips_image_get_n_pages(first.p);
    if (count < 1)
        return makeError(ValidationError::unsupportedFormat);
    // Checked before the loop, which may open a page for each frame; the limit therefore also
    // bounds that work.
    if (count > limits.maxFrames)
        return makeError(ValidationError::frameLimit);

    std::optional<QString> type = typeIdentifierForLoader(loader);
    // One HEIF loader reads both HEIC and AVIF, so the compression field tells them apart. The
    // string belongs to the image and must not be freed; without the field the type stays HEIC.
    if (type && *type == QLatin1String("public.heic")) {
        const char* compression = nullptr;
        if (vips_image_get_typeof(first.p, "heif-compression")
            && vips_image_get_string(first.p, "heif-compression", &compression) == 0 && compression
            && std::strcmp(compression, "av1") == 0)
            type = QStringLiteral("public.avif");
    }
    if (!type)
        return makeError(ValidationError::unsupportedFormat);

    const bool vary = count > 1 && pagesVary(loader);
    qint64 total = 0;
    Metadata meta{*type, 0, 0, count};
    for (qint64 i = 0; i < count; ++i) {
        qint64 width = 0, height = 0;
        // Frames of equal size reuse the first header but still count in full: 200 frames of 1000
        // × 1000 total 200,000,000 pixels, over the network limit of 160,000,000 and under the
        // local 250,000,000.
        if (i == 0 || !vary) {
            width = vips_image_get_width(first.p);
            height = vips_image_get_height(first.p);
        } else {
            // Released at the end of each turn, so at most one page is open besides the first.
            Ref<VipsImage> page(openPage(source, int(i)));
            if (!page.p)
                return makeError(ValidationError::invalidDimensions);
            width = vips_image_get_width(page.p);
            height = vips_image_get_height(page.p);
        }
        if (width < 1 || height < 1)
            return makeError(ValidationError::invalidDimensions);
        if (width > limits.maxDimension || height > limits.maxDimension)
            return makeError(ValidationError::dimensionLimit);
        const qint64 pixels = width * height;
        if (pixels > limits.maxPixels)
            return makeError(ValidationError::pixelLimit);
        // Compares by subtraction, because adding first could already overflow the signed total.
        if (total > std::numeric_limits<qint64>::max() - pixels)
            return makeError(ValidationError::animationPixelLimit);
        total += pixels;
        if (i == 0) {
            meta.width = width;
            meta.height = height;
        }
    }
    // A single frame answers only to maxPixels; the sum matters from two frames on.
    if (count > 1 && total > limits.maxAnimationPixels)
        return makeError(ValidationError::animationPixelLimit);
    return meta;
}

} // namespace

Result<Metadata> validate(const QByteArray& data, const Limits& limits)
{
    if (data.isEmpty())
        return makeError(ValidationError::empty);
    if (qint64(data.size()) > limits.maxEncodedBytes)
        return makeError(ValidationError::encodedSize);
    if (data.startsWith("bplist"))
        return makeError(ValidationError::unsupportedFormat);
    if (isBmpSignature(data)) {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        return probeBmp(&buffer, limits);
    }
    ensureVips();
    // libvips does not copy this memory, so data must outlive the source and the images opened
    // from it; both are gone when this function returns.
    Ref<VipsSource> source(vips_source_new_from_memory(data.constData(), size_t(data.size())));
    if (!source.p) {
        vips_error_clear();
        return makeError(ValidationError::unsupportedFormat);
    }
    return probe(source.p, limits);
}

Result<Metadata> validateFile(const QString& path, const Limits& limits)
{
    // One descriptor for the attribute check and the header read, so the file
    // examined is the file whose attributes were read. A symbolic link is
    // not a regular file.
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW makes a link as the last path component fail with ELOOP, which becomes a refusal
    // below. O_NONBLOCK keeps the open from waiting on a FIFO, which the regular-file check then
    // turns away.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP)
            return makeError(ValidationError::unsupportedFormat);
        return unreadable(err);
    }
    // Closes the descriptor once validateOpenFile has returned, since that function leaves it open
    // for its caller.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    return validateOpenFile(fd, limits);
}

Result<Metadata> validateOpenFile(int fd, const Limits& limits)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return unreadable(errno);
    if (!S_ISREG(st.st_mode))
        return makeError(ValidationError::unsupportedFormat);
    if (st.st_size < 1)
        return makeError(ValidationError::empty);
    if (qint64(st.st_size) > limits.maxEncodedBytes)
        return makeError(ValidationError::encodedSize);
    char magic[2] = {0, 0};
    // pread leaves the descriptor's offset alone. A one-byte file yields fewer than two bytes and
    // goes on to libvips.
    if (::pread(fd, magic, 2, 0) == 2 && isBmpSignature(QByteArrayView(magic, 2))) {
        QFile file;
        // DontCloseHandle leaves the descriptor to the caller when file is destroyed. The seek is
        // needed because the caller may hand over a descriptor that is not at its start.
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) || !file.seek(0))
            return unreadable(EIO);
        return probeBmp(&file, limits);
    }
    ensureVips();
    // libvips duplicates the descriptor, so releasing the source does not close the caller's.
    Ref<VipsSource> source(vips_source_new_from_descriptor(fd));
    if (!source.p) {
        vips_error_clear();
        return makeError(ValidationError::unsupportedFormat);
    }
    return probe(source.p, limits);
}

} // namespace kovi::media::ImageValidation
