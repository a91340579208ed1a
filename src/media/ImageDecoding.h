#pragma once
// Decodes of clip images at the sizes the views show: micro, card (with the
// tall-image crop and its uncropped companion) and detail. Pure functions that
// run on decode threads.
#include "media/Vips.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>
#include <variant>

namespace kovi::media {

// What a decode reads: the clip's file, or its stored card thumbnail.
struct FileSource {
    QString path;
};
struct AssetSource {
    std::optional<QByteArray> bytes;
    std::function<std::optional<QByteArray>()> load; // used when bytes is empty
};
using DecodeSource = std::variant<FileSource, AssetSource>;

// The input a source reads from; nothing when an asset has no bytes.
std::optional<ImageInput> resolve(const DecodeSource& source);

// The stored pixel size (before orientation) when both sides are known and positive.
std::optional<QSizeF> pixelSize(const ImageInput& input);

// The first image with its orientation applied, longer side at most n pixels.
QImage decodeThumbnail(const ImageInput& input, int n);

struct GridDecode {
    QImage card;
    QImage uncropped; // only for tall images: the whole image 360 pixels wide
};
std::optional<GridDecode> decodeGrid(const DecodeSource& source);

QImage decodeDetail(const DecodeSource& source);
QImage decodeMicro(const DecodeSource& source);

// The image scaled to 360 pixels wide, or itself when it is not wider.
QImage resizeToWidth(const QImage& image, int width);

// Cost of an image in a cache: the byte count of its RGBA bitmap.
qint64 cacheCost(const QImage& image);

} // namespace kovi::media
