#pragma once
// The images a new clip keeps in the store: its card thumbnail (long side
// at most the card size the grid draws, never enlarged) and its 48-pixel
// preview, both from one decode of the stored image. PNG when the image has
// transparent pixels, JPEG otherwise. Any thread.
#include <QByteArray>
#include <QString>
#include <optional>

namespace kovi::media {

struct CardImages {
    QByteArray card;
    QByteArray preview;
};

// Nothing when the image can't be read or decoded.
std::optional<CardImages> makeCardImages(const QString& imagePath);

} // namespace kovi::media
