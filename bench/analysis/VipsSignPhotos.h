#pragma once
// A second kind of photos with text, made apart from the painted ones in
// tests/support/TextPhotos: the text is laid out by libvips (Pango) in
// DejaVu styles the painted photos do not use, on plates rotated and sheared
// by an affine warp onto textures libvips computes (cloudy blotches, stone
// cells, fine grain, stripes), lit by a gradient, blurred, with noise, and
// saved as JPEG by libvips. Text heights run from 20 to 150 pixels.
#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

namespace kovi::bench {

struct SignPhoto {
    QByteArray jpeg;    // without a density of its own (see withJpegDensity)
    QString text;       // what the sign says, its lines split by '\n'
    int textHeight = 0; // the font's pixel size
    QString background; // the texture's name
};

// The same photos, in the same order, for the same seed.
class VipsSignPhotos {
public:
    explicit VipsSignPhotos(quint32 seed);
    SignPhoto next();

private:
    QRandomGenerator m_rng;
    int m_index = 0;
};

// The JPEG with its JFIF header (added when it has none) stating dpi dots
// per inch, or (dpi 0) an aspect ratio only, as writers without a density
// store it. The bytes unchanged when they are not a JPEG.
QByteArray withJpegDensity(QByteArray jpeg, int dpi);

} // namespace kovi::bench
