// The executable's definitions of the module's functions: each calls the
// module's own through the table. Without the module, each fails as a decode
// of unreadable input fails (nothing, a null image, an error).
#include "MediaCodecsModule.h"

#include "MediaCodecs.h"

#include <functional>

namespace kovi::codecs {
namespace {

// Field is a pointer to a data member of the table, and that member holds the address of the
// module's function. So codecs->*Field reads the function pointer out of the table, and
// std::invoke then calls it with the arguments as they came, references included. A wrong argument
// type therefore fails to compile here rather than at run time.
template <auto Field, typename... Args>
auto callOr(auto failed, Args&&... args)
{
    // The first forwarder to get here loads the module, so that one call also pays for the load.
    // Later calls only read the stored pointer.
    const MediaCodecs* codecs = mediaCodecs();
    // The decltype is never evaluated; it only names what the table's function returns. Converting
    // the failure to it lets a caller hand in a plain Error where the function returns a Result,
    // and gives both return statements the one type that auto deduction demands.
    if (!codecs)
        return decltype(std::invoke(codecs->*Field, std::forward<Args>(args)...))(std::move(failed));
    return std::invoke(codecs->*Field, std::forward<Args>(args)...);
}

// Nothing, a null image, false, zero, an empty list.
template <auto Field, typename... Args>
auto call(Args&&... args)
{
    using R = decltype(std::invoke(std::declval<const MediaCodecs&>().*Field, std::forward<Args>(args)...));
    // A void function has no failure value to build or pass to callOr, so it gets its own branch,
    // which does nothing when there is no table. The branch must be chosen at compile time, as the
    // other one would not compile for void.
    if constexpr (std::is_void_v<R>) {
        if (const MediaCodecs* codecs = mediaCodecs())
            std::invoke(codecs->*Field, std::forward<Args>(args)...);
    } else {
        // R{} is the value-initialised result: an empty optional, a null QImage, a null shared_ptr
        // or 0. A return type added to the table must therefore be constructible from {} and mean
        // failure in that state; otherwise its forwarder needs callOr with an explicit failure.
        return callOr<Field>(R{}, std::forward<Args>(args)...);
    }
}

} // namespace
} // namespace kovi::codecs

using kovi::codecs::call;
using kovi::codecs::callOr;
using kovi::codecs::MediaCodecs;

namespace kovi::media {

// Without the module this returns quietly, so a return from it does not prove that anything was
// set up.
void ensureVips() { call<&MediaCodecs::ensureVips>(); }
std::optional<ImageHeader> readHeader(const ImageInput& input) { return call<&MediaCodecs::readHeader>(input); }
std::optional<QSizeF> pixelSize(const ImageInput& input) { return call<&MediaCodecs::pixelSize>(input); }
// A cost of 0 is also the answer when the module is absent; the decode that follows then fails by
// itself.
qint64 decodeCost(const ImageHeader& header, int maxPixelSize)
{
    return call<&MediaCodecs::decodeCost>(header, maxPixelSize);
}
QImage decodeThumbnail(const ImageInput& input, int n) { return call<&MediaCodecs::decodeThumbnail>(input, n); }
std::optional<GridDecode> decodeGrid(const DecodeSource& source) { return call<&MediaCodecs::decodeGrid>(source); }
QImage decodeDetail(const DecodeSource& source) { return call<&MediaCodecs::decodeDetail>(source); }
QImage decodeMicro(const DecodeSource& source) { return call<&MediaCodecs::decodeMicro>(source); }

std::optional<QByteArray> makePreviewData(const QString& filePath, double quality)
{
    return call<&MediaCodecs::makePreviewData>(filePath, quality);
}
std::optional<QByteArray> makeThumbnailData(const QString& filePath, double quality)
{
    return call<&MediaCodecs::makeThumbnailData>(filePath, quality);
}
std::optional<QByteArray> makeJPEGThumbnail(const QString& filePath, int longSide, double quality)
{
    return call<&MediaCodecs::makeJPEGThumbnail>(filePath, longSide, quality);
}
std::optional<QByteArray> reencodeAsJPEG(const QByteArray& bytes, double quality)
{
    return call<&MediaCodecs::reencodeAsJPEG>(bytes, quality);
}

namespace ImageValidation {
// The three validators name their failure because a Result has to say why it failed. The error is
// an ordinary argument, so it is built on each call, also when the module is there and it goes
// unused.
Result<Metadata> validate(const QByteArray& data, const Limits& limits)
{
    return callOr<&MediaCodecs::validate>(makeError(ValidationError::unsupportedFormat), data, limits);
}
Result<Metadata> validateFile(const QString& path, const Limits& limits)
{
    return callOr<&MediaCodecs::validateFile>(makeError(ValidationError::unsupportedFormat), path, limits);
}
Result<Metadata> validateOpenFile(int fd, const Limits& limits)
{
    return callOr<&MediaCodecs::validateOpenFile>(makeError(ValidationError::unsupportedFormat), fd, limits);
}
} // namespace ImageValidation

std::optional<QByteArray> VideoFrames::posterFrameData(const QString& path)
{
    return call<&MediaCodecs::posterFrameData>(path);
}
// A missing module reads to the caller like a video that cannot be read: the same failure code,
// with the text description() gives for it.
Result<VideoFrames::Info> VideoFrames::info(const QString& path)
{
    return callOr<&MediaCodecs::videoInfo>(Error{Failure::unreadable, description(Failure::unreadable)}, path);
}
Result<VideoFrames::Sampling> VideoFrames::sampleData(const QString& path, std::optional<double> start,
                                                      std::optional<double> end, int count, int maxPixel,
                                                      qint64 maxBytes)
{
    return callOr<&MediaCodecs::sampleVideo>(Error{Failure::unreadable, description(Failure::unreadable)}, path,
                                             start, end, count, maxPixel, maxBytes);
}

// The two overloads need two table fields, since one field holds one function of one signature.
// The same goes for the clipImagePixels pair below.
std::optional<CardImages> makeCardImages(const QString& imagePath, DecodeAdmission* admission)
{
    return call<&MediaCodecs::makeCardImagesOfFile>(imagePath, admission);
}
std::optional<CardImages> makeCardImages(const QImage& image) { return call<&MediaCodecs::makeCardImagesOfImage>(image); }
std::optional<QByteArray> encodeStoredPNG(const QImage& image) { return call<&MediaCodecs::encodeStoredPNG>(image); }

// The members of DecodedImage are defined here too, so code that uses the class links without the
// codec libraries. The non-static ones pass *this as the first argument, because the table holds
// plain functions.
std::optional<DecodedImage> DecodedImage::decode(const ImageInput& input, int maxPixelSize,
                                                 const std::optional<ImageHeader>& knownHeader)
{
    return call<&MediaCodecs::decodeImage>(input, maxPixelSize, knownHeader);
}
// Width and height are 0 without the module, so code that divides by them has to check first.
int DecodedImage::width() const { return call<&MediaCodecs::decodedWidth>(*this); }
int DecodedImage::height() const { return call<&MediaCodecs::decodedHeight>(*this); }
std::optional<DecodedImage> DecodedImage::scaledDown(int maxPixelSize) const
{
    return call<&MediaCodecs::decodedScaledDown>(*this, maxPixelSize);
}
std::optional<QByteArray> DecodedImage::encoded(double quality) const
{
    return call<&MediaCodecs::decodedEncoded>(*this, quality);
}
QImage DecodedImage::grayscale() const { return call<&MediaCodecs::decodedGrayscale>(*this); }
QImage DecodedImage::rgb() const { return call<&MediaCodecs::decodedRgb>(*this); }
std::optional<std::vector<DominantColors::Pixel>> DecodedImage::countedPixels() const
{
    return call<&MediaCodecs::decodedCountedPixels>(*this);
}

} // namespace kovi::media

namespace kovi::analysis {

// The pointer is null when the module is absent. The functions below take the engines by
// reference, so the caller must test the pointer before it dereferences it.
std::shared_ptr<TesseractEngines> makeTesseractEngines(const QString& language, const QString& dataPath)
{
    return call<&MediaCodecs::makeTesseractEngines>(language, dataPath);
}
std::optional<OcrReading> readText(TesseractEngines& engines, const QImage& image, const std::function<bool()>& pause)
{
    return call<&MediaCodecs::readText>(engines, image, pause);
}
// This takes the void branch of call, while the count below falls back to 0.
void releaseIdleEngines(TesseractEngines& engines) { call<&MediaCodecs::releaseIdleEngines>(engines); }
int idleEngineCount(TesseractEngines& engines) { return call<&MediaCodecs::idleEngineCount>(engines); }

std::optional<std::vector<float>> clipImagePixels(const QString& path)
{
    return call<&MediaCodecs::clipImagePixelsOfFile>(path);
}
std::optional<std::vector<float>> clipImagePixels(const QImage& image)
{
    return call<&MediaCodecs::clipImagePixelsOfImage>(image);
}
std::optional<std::vector<float>> clipImagePixelsViaThumbnail(const QString& path)
{
    return call<&MediaCodecs::clipImagePixelsViaThumbnail>(path);
}

} // namespace kovi::analysis

namespace kovi::servers {

std::optional<QByteArray> mcp::thumbnailJPEG(const QString& path, int maxPixel)
{
    return call<&MediaCodecs::mcpThumbnailJPEG>(path, maxPixel);
}
std::optional<QString> probeVideoExtension(const QByteArray& bytes)
{
    return call<&MediaCodecs::probeVideoExtension>(bytes);
}

} // namespace kovi::servers

namespace kovi::web {

// Without the module the caller gets a value-initialised ImageCheck, so a change to that type's
// default or zero state changes what is reported in that case.
ImageCheck checkNetworkImage(const QByteArray& bytes) { return call<&MediaCodecs::checkNetworkImage>(bytes); }

} // namespace kovi::web
