/*
 * Describes the boundary between the program and its codec module as a single list of functions,
 * from which the table type is generated. Each row of the list gives a field name, the function
 * behind it and its exact signature; expanding the list with a different macro yields different
 * code from the same rows, so the sides cannot drift apart in names or types. The two constants
 * and the entry type at the end say how the table is reached: by file name, then by symbol name,
 * then by a call that returns it.
 */
#pragma once
// The entry points of the media codecs module (libkovi_media_codecs.so): every
// function of Kovi's that calls libvips, FFmpeg, libheif or tesseract. The
// module fills one MediaCodecs table with its own definitions; the executable
// defines the same public functions as forwarders through the table, so that
// it links none of those libraries and loads them only on first use.
#include "analysis/TesseractOcr.h"
#include "analysis/clip/ClipImagePreprocess.h"
#include "media/CardImages.h"
#include "media/DecodedImage.h"
#include "media/ImageDecoding.h"
#include "media/ImageEncoders.h"
#include "media/ImageValidation.h"
#include "media/VideoFrames.h"
#include "media/Vips.h"
#include "servers/McpThumbnail.h"
#include "servers/VideoProbe.h"
#include "web/ImageCheck.h"

#include <cstddef>
#include <type_traits>

// X(field, definition, signature): the table's field, the definition the
// module puts there, and its type (a function type, or a pointer to a member
// function).
#define KOVI_MEDIA_CODEC_ENTRIES(X)                                                                                   \
    X(ensureVips, kovi::media::ensureVips, void())                                                                    \
    X(readHeader, kovi::media::readHeader, std::optional<kovi::media::ImageHeader>(const kovi::media::ImageInput&))   \
    X(decodeCost, kovi::media::decodeCost, qint64(const kovi::media::ImageHeader&, int))                            \
    X(pixelSize, kovi::media::pixelSize, std::optional<QSizeF>(const kovi::media::ImageInput&))                      \
    X(decodeThumbnail, kovi::media::decodeThumbnail, QImage(const kovi::media::ImageInput&, int))                    \
    X(decodeGrid, kovi::media::decodeGrid,                                                                            \
      std::optional<kovi::media::GridDecode>(const kovi::media::DecodeSource&))                                       \
    X(decodeDetail, kovi::media::decodeDetail, QImage(const kovi::media::DecodeSource&))                             \
    X(decodeMicro, kovi::media::decodeMicro, QImage(const kovi::media::DecodeSource&))                               \
    X(makePreviewData, kovi::media::makePreviewData, std::optional<QByteArray>(const QString&, double))              \
    X(makeThumbnailData, kovi::media::makeThumbnailData, std::optional<QByteArray>(const QString&, double))          \
    X(makeJPEGThumbnail, kovi::media::makeJPEGThumbnail, std::optional<QByteArray>(const QString&, int, double))     \
    X(reencodeAsJPEG, kovi::media::reencodeAsJPEG, std::optional<QByteArray>(const QByteArray&, double))             \
    X(validate, kovi::media::ImageValidation::validate,                                                               \
      kovi::Result<kovi::media::ImageValidation::Metadata>(const QByteArray&,                                         \
                                                           const kovi::media::ImageValidation::Limits&))              \
    X(validateFile, kovi::media::ImageValidation::validateFile,                                                       \
      kovi::Result<kovi::media::ImageValidation::Metadata>(const QString&, const kovi::media::ImageValidation::Limits&)) \
    X(validateOpenFile, kovi::media::ImageValidation::validateOpenFile,                                               \
      kovi::Result<kovi::media::ImageValidation::Metadata>(int, const kovi::media::ImageValidation::Limits&))         \
    X(posterFrameData, kovi::media::VideoFrames::posterFrameData, std::optional<QByteArray>(const QString&))         \
    X(videoInfo, kovi::media::VideoFrames::info, kovi::Result<kovi::media::VideoFrames::Info>(const QString&))       \
    X(sampleVideo, kovi::media::VideoFrames::sampleData,                                                              \
      kovi::Result<kovi::media::VideoFrames::Sampling>(const QString&, std::optional<double>, std::optional<double>,  \
                                                       int, int, qint64))                                             \
    X(makeCardImagesOfFile, kovi::media::makeCardImages,                                                              \
      std::optional<kovi::media::CardImages>(const QString&, kovi::media::DecodeAdmission*))                          \
    X(makeCardImagesOfImage, kovi::media::makeCardImages, std::optional<kovi::media::CardImages>(const QImage&))     \
    X(encodeStoredPNG, kovi::media::encodeStoredPNG, std::optional<QByteArray>(const QImage&))                       \
    X(decodeImage, kovi::media::DecodedImage::decode,                                                                 \
      std::optional<kovi::media::DecodedImage>(const kovi::media::ImageInput&, int,                                   \
                                               const std::optional<kovi::media::ImageHeader>&))                       \
    X(decodedWidth, kovi::media::DecodedImage::width, int (kovi::media::DecodedImage::*)() const)                    \
    X(decodedHeight, kovi::media::DecodedImage::height, int (kovi::media::DecodedImage::*)() const)                  \
    X(decodedScaledDown, kovi::media::DecodedImage::scaledDown,                                                       \
      std::optional<kovi::media::DecodedImage> (kovi::media::DecodedImage::*)(int) const)                            \
    X(decodedEncoded, kovi::media::DecodedImage::encoded,                                                             \
      std::optional<QByteArray> (kovi::media::DecodedImage::*)(double) const)                                        \
    X(decodedGrayscale, kovi::media::DecodedImage::grayscale, QImage (kovi::media::DecodedImage::*)() const)         \
    X(decodedRgb, kovi::media::DecodedImage::rgb, QImage (kovi::media::DecodedImage::*)() const)                     \
    X(decodedCountedPixels, kovi::media::DecodedImage::countedPixels,                                                 \
      std::optional<std::vector<kovi::media::DominantColors::Pixel>> (kovi::media::DecodedImage::*)() const)         \
    X(makeTesseractEngines, kovi::analysis::makeTesseractEngines,                                                     \
      std::shared_ptr<kovi::analysis::TesseractEngines>(const QString&, const QString&))                              \
    X(readText, kovi::analysis::readText,                                                                             \
      std::optional<kovi::analysis::OcrReading>(kovi::analysis::TesseractEngines&, const QImage&,                     \
                                                const std::function<bool()>&))                                       \
    X(releaseIdleEngines, kovi::analysis::releaseIdleEngines, void(kovi::analysis::TesseractEngines&))               \
    X(idleEngineCount, kovi::analysis::idleEngineCount, int(kovi::analysis::TesseractEngines&))                      \
    X(clipImagePixelsOfFile, kovi::analysis::clipImagePixels, std::optional<std::vector<float>>(const QString&))     \
    X(clipImagePixelsOfImage, kovi::analysis::clipImagePixels, std::optional<std::vector<float>>(const QImage&))     \
    X(clipImagePixelsViaThumbnail, kovi::analysis::clipImagePixelsViaThumbnail,                                       \
      std::optional<std::vector<float>>(const QString&))                                                              \
    X(mcpThumbnailJPEG, kovi::servers::mcp::thumbnailJPEG, std::optional<QByteArray>(const QString&, int))           \
    X(probeVideoExtension, kovi::servers::probeVideoExtension, std::optional<QString>(const QByteArray&))            \
    X(checkNetworkImage, kovi::web::checkNetworkImage, kovi::web::ImageCheck(const QByteArray&))

namespace kovi::codecs {

// A function type becomes a pointer to such a function; a pointer to a member
// function stays as it is.
template <typename T>
using EntryPointer = std::conditional_t<std::is_function_v<T>, std::add_pointer_t<T>, T>;

// Built from the list, so a new codec function gets its field by gaining a row there. Field names
// must be unique because they become members, while a definition may appear twice: makeCardImages
// and clipImagePixels are overloaded, and each overload has its own field, told apart by its
// signature. sizeof grows with each pointer added, but swapping two rows of the same kind moves
// fields without changing it, so module and executable have to be rebuilt together after any edit
// to the list.
struct MediaCodecs {
    // The module and the executable come from one build; a table of another
    // size is from another build and is not used.
    std::size_t size = sizeof(MediaCodecs);
// Turns one row into one member. The ensureVips row, with signature void(), becomes a void (*)()
// field, while the decodedWidth row already names a pointer to a const member function and keeps
// that type. The signature is taken as a variadic tail because the preprocessor splits arguments
// at commas outside parentheses, so a return type such as a template with two arguments would
// otherwise break apart. The definition is ignored in this expansion; it matters where the table
// is filled.
#define KOVI_MEDIA_CODEC_FIELD(field, definition, ...) EntryPointer<__VA_ARGS__> field = nullptr;
    // Expands to all the fields in list order, after size. Each starts as nullptr, so a row the
    // module did not fill stays null and must not be called through.
    KOVI_MEDIA_CODEC_ENTRIES(KOVI_MEDIA_CODEC_FIELD)
#undef KOVI_MEDIA_CODEC_FIELD
};

// A bare file name without a directory, so the code that loads the module has to settle where it
// is looked for. It has to match the name the build gives the library.
inline constexpr char kMediaCodecsFileName[] = "libkovi_media_codecs.so";
// The symbol to look up in the loaded module. A lookup by string finds the name exactly as
// exported, so the function needs C linkage; with C++ linkage its symbol would be mangled and this
// text would not match. The lookup carries no type either: the address has to be cast to
// MediaCodecsEntry below, and the compiler cannot check that the module's function really takes no
// arguments and returns a pointer to a const table. Change the function and the alias together.
inline constexpr char kMediaCodecsEntryName[] = "kovi_media_codecs";
using MediaCodecsEntry = const MediaCodecs* (*)();

} // namespace kovi::codecs
