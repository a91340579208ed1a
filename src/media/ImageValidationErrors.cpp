// The validation errors and the type names of the loaders.
#include "ImageValidation.h"

#include <QHash>

namespace kovi::media::ImageValidation {

// The switch has no default, so a compiler that checks switches over enums can point out a new
// ValidationError left without a text. A value that matches no case leaves the switch and gives an
// empty string.
QString description(ValidationError error)
{
    switch (error) {
    case ValidationError::empty: return QStringLiteral("The image is empty.");
    case ValidationError::encodedSize: return QStringLiteral("The encoded image is too large.");
    case ValidationError::unsupportedFormat: return QStringLiteral("The data isn't a supported image.");
    case ValidationError::invalidDimensions: return QStringLiteral("The image has invalid dimensions.");
    case ValidationError::dimensionLimit: return QStringLiteral("The image dimensions are too large.");
    case ValidationError::pixelLimit: return QStringLiteral("The image contains too many pixels.");
    case ValidationError::frameLimit: return QStringLiteral("The animation contains too many frames.");
    case ValidationError::animationPixelLimit: return QStringLiteral("The animation is too large to decode safely.");
    }
    return {};
}

// Stores the text beside the code, so whoever shows the error needs no second call of
// description(), while validationError() can still get the code back.
Error makeError(ValidationError error)
{
    return Error{error, description(error)};
}

std::optional<ValidationError> validationError(const Error& error)
{
    return error.codeIn(ValidationError::empty, ValidationError::animationPixelLimit);
}

// The match is exact and case-sensitive: "pngload" is found, "PngLoad" is not. A loader without an
// entry gives nullopt, so a caller can tell it from a known type.
std::optional<QString> typeIdentifierForLoader(const QString& loader)
{
    // Built once, on the first call, which the language makes thread-safe; being const, it is only
    // read after that.
    static const QHash<QString, QString> table{
        {QStringLiteral("jpegload"), QStringLiteral("public.jpeg")},
        {QStringLiteral("pngload"), QStringLiteral("public.png")},
        {QStringLiteral("gifload"), QStringLiteral("com.compuserve.gif")},
        {QStringLiteral("webpload"), QStringLiteral("org.webmproject.webp")},
        {QStringLiteral("tiffload"), QStringLiteral("public.tiff")},
        {QStringLiteral("heifload"), QStringLiteral("public.heic")},
        {QStringLiteral("jp2kload"), QStringLiteral("public.jpeg-2000")},
        {QStringLiteral("jxlload"), QStringLiteral("public.jxl")},
        {QStringLiteral("radload"), QStringLiteral("public.radiance")},
        {QStringLiteral("ppmload"), QStringLiteral("public.pbm")},
    };
    const auto it = table.constFind(loader);
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace kovi::media::ImageValidation
