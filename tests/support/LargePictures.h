#pragma once
// Pictures that weigh little and decode to a great deal, written row by row
// so that making them holds one row, never the picture.
#include <QColor>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

namespace kovi::test {

// Fills row y: width pixels of four 16-bit samples (RGBA).
using PngRow = std::function<void(int y, uint16_t* rgba)>;
// A PNG of 16 bits per channel with alpha, interlaced (Adam7) or not.
bool writePng(const QString& path, int width, int height, bool interlaced, const PngRow& row);

// Fills row y with width palette indices.
using GifRow = std::function<void(int y, uint8_t* indices)>;
// A GIF of one frame over the whole canvas; a palette entry with alpha 0 is
// the transparent one. Rows are asked for top to bottom.
bool writeGif(const QString& path, int width, int height, bool interlaced, const QList<QColor>& palette,
              const GifRow& row);

// One colour: well under a megabyte for tens of megapixels. Each seed gives
// another colour, so that each file is a picture of its own.
bool writeFlatPng(const QString& path, int width, int height, bool interlaced, int seed);
bool writeFlatGif(const QString& path, int width, int height, int seed);

} // namespace kovi::test
