#pragma once
// The two small encoded images a clip keeps in the store: the preview of at
// most 48 pixels (Clip.previewData) and the card thumbnail
// (ClipAsset.imageData). PNG when the picture really uses transparency, JPEG
// otherwise. Stateless; safe on any thread.
#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <optional>

namespace kovi::media {

// Qualities the callers use.
inline constexpr double kPreviewQuality = 0.6;
inline constexpr double kThumbnailQuality = 0.7;

// The preview: longer side at most 48 pixels, orientation applied.
std::optional<QByteArray> makePreviewData(const QString& filePath, double quality = kPreviewQuality);
// The card thumbnail, sized by thumbnailPixelSizeForImage.
std::optional<QByteArray> makeThumbnailData(const QString& filePath, double quality = kThumbnailQuality);
// A JPEG decoded straight at longSide pixels on its longer side (never
// enlarged) from the file, orientation applied; nothing when the file is
// missing or not a readable image.
std::optional<QByteArray> makeJPEGThumbnail(const QString& filePath, int longSide, double quality);
// JPEG bytes for a stored PNG that needs no transparency; nothing for
// anything else (the caller keeps the PNG).
std::optional<QByteArray> reencodeAsJPEG(const QByteArray& bytes, double quality = kThumbnailQuality);

// True when any pixel is not fully opaque; an image without an alpha channel
// is opaque, and an image that cannot be inspected counts as transparent.
bool hasRealAlpha(const QImage& image);

// The stored pixel size of image bytes or a file, before orientation.
std::optional<QSizeF> imageDataPixelSize(const QByteArray& bytes);
std::optional<QSizeF> imageFilePixelSize(const QString& filePath);

// What a stored thumbnail should become: the new bytes when the clip has
// none yet, nothing when the existing thumbnail is kept (a stored thumbnail is
// never replaced) or there are no new bytes. The store applies the result to
// the clip's asset.
std::optional<QByteArray> assetImageDataToStore(const std::optional<QByteArray>& existing,
                                                const std::optional<QByteArray>& bytes);

} // namespace kovi::media
