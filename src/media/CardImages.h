#pragma once
// The images a new clip keeps in the store: its card thumbnail (long side
// at most the card size the grid draws, never enlarged) and its 48-pixel
// preview, both from one decode of the stored image. PNG when the image has
// transparent pixels, JPEG otherwise. Any thread.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace kovi::media {

struct CardImages {
    QByteArray card;
    QByteArray preview;
};

class DecodeAdmission;

// Nothing when the image can't be read or decoded. With an admission, the
// decode waits until its pixels fit the admission's budget.
std::optional<CardImages> makeCardImages(const QString& imagePath, DecodeAdmission* admission = nullptr);
// The same from pixels already in memory (a rendered document page), so the
// image written for the clip need not be decoded again.
std::optional<CardImages> makeCardImages(const QImage& image);

// The PNG a rendered document page or drawing is stored as: fast zlib and no
// row filters, since it is written once, on the import's critical path, and
// shown through its card images. Nothing for a null image.
std::optional<QByteArray> encodeStoredPNG(const QImage& image);

// The zlib level of PNG cards: they are written once per clip, on the import's
// critical path, so speed matters more than the last fifth of their size.
inline constexpr int kCardPNGCompression = 2;

} // namespace kovi::media
