#pragma once
// A third kind of photos with text, made apart from the painted ones
// (tests/support/TextPhotos, QPainter) and the libvips ones
// (VipsSignPhotos): glyphs rasterised by FreeType itself and laid by hand
// onto grounds with little texture (a plain painted wall, a sheet of paper,
// a sky), the sign turned a few degrees, then a slight blur, light falling
// off across the picture and mild sensor noise, all computed here pixel by
// pixel; saved as JPEG by Qt. Most of such a picture's pixels sit in a few
// grey levels, as in a screenshot. Text heights run from 20 to 150 pixels.
#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

namespace kovi::bench {

struct FlatPhoto {
    QByteArray jpeg;    // without a density of its own (see withJpegDensity)
    QString text;       // what the sign says, its lines split by '\n'
    int textHeight = 0; // the glyphs' pixel size as drawn
    QString ground;     // "wall", "paper" or "sky"
};

// The same photos, in the same order, for the same seed.
class FlatGroundPhotos {
public:
    explicit FlatGroundPhotos(quint32 seed);
    FlatPhoto next();

private:
    QRandomGenerator m_rng;
    int m_index = 0;
};

} // namespace kovi::bench
