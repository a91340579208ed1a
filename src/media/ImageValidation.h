#pragma once
// Checks image bytes and image files from outside before anything decodes or
// stores them. Only the container's header is read (type, frame count, each
// frame's pixel size); pixels are never decoded. Stateless; any thread.
// The limit profiles below are the one place the image limits are set: the
// web's image check and every ingest door use them.
#include "platform/Result.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace kovi::media::ImageValidation {

struct Limits {
    qint64 maxEncodedBytes = 0;    // largest data or file size (inclusive)
    qint64 maxDimension = 0;       // largest width and height of any frame
    qint64 maxPixels = 0;          // largest width × height of one frame
    qint64 maxFrames = 0;          // largest number of frames
    qint64 maxAnimationPixels = 0; // largest sum of frame pixels of a multi-frame image
    bool operator==(const Limits&) const = default;
};

// Content the user brings from this machine.
inline constexpr Limits local{104'857'600, 20'000, 100'000'000, 240, 250'000'000};
// Content from the loopback servers and the web.
inline constexpr Limits network{26'214'400, 16'384, 80'000'000, 240, 160'000'000};

struct Metadata {
    QString typeIdentifier; // the container's type, such as "public.jpeg"
    qint64 width = 0;       // frame 0
    qint64 height = 0;      // frame 0
    qint64 frameCount = 0;  // at least 1
    bool operator==(const Metadata&) const = default;
};

enum class ValidationError {
    empty = 1,
    encodedSize,
    unsupportedFormat,
    invalidDimensions,
    dimensionLimit,
    pixelLimit,
    frameLimit,
    animationPixelLimit,
};

inline constexpr const char* kErrorDomain = "ImagePayloadValidator";
constexpr const char* errorDomain(ValidationError) { return kErrorDomain; }
// "The image is empty." and the other texts shown for each refusal.
QString description(ValidationError error);
// The Error a refusal is reported as (domain kErrorDomain, code the case).
Error makeError(ValidationError error);
// The refusal an error stands for; nothing for other errors (a file that
// could not be examined).
std::optional<ValidationError> validationError(const Error& error);

// Validates bytes. Errors are always refusals.
Result<Metadata> validate(const QByteArray& data, const Limits& limits);
// Validates a file. Errors are refusals, or the file system's own error when
// the file's attributes cannot be read (domain "FileSystem").
Result<Metadata> validateFile(const QString& path, const Limits& limits);
// Validates the regular file open on the descriptor (read by offset; the
// descriptor's offset may move).
Result<Metadata> validateOpenFile(int fd, const Limits& limits);

// The uniform type identifier of a header loader, or nothing when what that
// loader reads is not an image type.
std::optional<QString> typeIdentifierForLoader(const QString& loader);

} // namespace kovi::media::ImageValidation
