/*
 * Draws synthetic photographs of signs whose wording is known. For each photo a random background
 * is painted, a flat plate of text is rendered on its own, and the plate is then warped onto the
 * background, shaded, blurred and given grain, in that order. One random generator, held by the
 * series, is passed by reference to the helpers that draw, so a draw added, removed or moved
 * changes what follows for a given seed. The photo's number alone picks the wording and the
 * picture size.
 */
#include "TextPhotos.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>
#include <algorithm>

namespace kovi::test {

namespace {

// A scene without text: a sky-to-ground gradient, soft shapes (walls,
// windows, foliage) and sensor noise.
QImage scene(QRandomGenerator& rng, QSize size)
{
    // A new QImage holds undefined pixels; the opaque gradient over its whole rectangle sets them
    // before the translucent shapes blend in.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    const int hue = rng.bounded(360);
    sky.setColorAt(0, QColor::fromHsv(hue, 60 + rng.bounded(80), 200 + rng.bounded(55)));
    // The ground's hue lies a third of the colour circle from the sky's, and the remainder keeps
    // it within 0 to 359: hue 300 gives 60.
    sky.setColorAt(1, QColor::fromHsv((hue + 120) % 360, 80 + rng.bounded(100), 60 + rng.bounded(100)));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 40; ++i) {
        QColor c = QColor::fromHsv(rng.bounded(360), rng.bounded(200), 40 + rng.bounded(200));
        c.setAlpha(60 + rng.bounded(150));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // The left and top edges start as low as -100, so shapes also hang over the picture's
        // borders, where the painter clips them.
        const QRectF r(rng.bounded(size.width()) - 100, rng.bounded(size.height()) - 100, 40 + rng.bounded(400),
                       40 + rng.bounded(300));
        if (i % 3 == 0)
            p.drawEllipse(r);
        else
            p.drawRect(r);
    }
    p.end();
    return image;
}

// A sign: lines of text on a plate, with a margin.
QImage sign(QRandomGenerator& rng, const QString& text, int pixelSize)
{
    static const char* families[] = {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Condensed", "DejaVu Sans Mono"};
    QFont font(QString::fromLatin1(families[rng.bounded(int(std::size(families)))]));
    font.setPixelSize(pixelSize);
    font.setBold(rng.bounded(2) == 1);
    const QFontMetrics metrics(font);
    const QStringList lines = text.split(QLatin1Char('\n'));
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const int margin = pixelSize;
    // The margin is one text height on each side: with 20 pixel text the plate is 40 pixels wider
    // than its longest line.
    QImage plate(width + 2 * margin, int(lines.size()) * metrics.lineSpacing() + 2 * margin,
                 QImage::Format_ARGB32_Premultiplied);
    // Ink and plate are picked as a pair so that the text stays legible: light ink on a plate of
    // value 60 to 119, or ink of value 30 to 89 on one of 200 to 254.
    const bool dark = rng.bounded(2) == 1;
    const QColor background = dark ? QColor::fromHsv(rng.bounded(360), 150, 60 + rng.bounded(60))
                                   : QColor::fromHsv(rng.bounded(360), rng.bounded(60), 200 + rng.bounded(55));
    const QColor ink = dark ? QColor(240, 235, 220) : QColor::fromHsv(rng.bounded(360), 180, 30 + rng.bounded(60));
    plate.fill(background);
    QPainter p(&plate);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(ink);
    // drawText takes the baseline, not the top of the line, hence the ascent added to the margin.
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(margin, margin + metrics.ascent() + i * metrics.lineSpacing(), lines[i]);
    return plate;
}

// A box blur of the given radius, a camera's softness.
QImage blurred(const QImage& image, int radius)
{
    if (radius <= 0)
        return image;
    // RGB32 stores each pixel as one QRgb, which the scan line casts below rely on.
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    const int w = out.width();
    const int h = out.height();
    // A square blur splits into a row pass and a column pass: radius 2 reads 5 + 5 pixels for each
    // result instead of 25.
    const auto pass = [&](bool horizontal) {
        // This copy shares its pixels until out's first scanLine call detaches them, so the pass
        // reads unblurred neighbours while it writes.
        const QImage in = out;
        for (int y = 0; y < h; ++y) {
            auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < w; ++x) {
                int r = 0, g = 0, b = 0, n = 0;
                for (int d = -radius; d <= radius; ++d) {
                    // Past the border the edge pixel repeats: at x = 0 with radius 2 the columns
                    // read are 0, 0, 0, 1 and 2.
                    const int sx = horizontal ? std::clamp(x + d, 0, w - 1) : x;
                    const int sy = horizontal ? y : std::clamp(y + d, 0, h - 1);
                    const QRgb c = reinterpret_cast<const QRgb*>(in.constScanLine(sy))[sx];
                    r += qRed(c);
                    g += qGreen(c);
                    b += qBlue(c);
                    ++n;
                }
                dst[x] = qRgb(r / n, g / n, b / n);
            }
        }
    };
    pass(true);
    pass(false);
    return out;
}

} // namespace

TextPhotoSeries::TextPhotoSeries(quint32 seed) : m_rng(seed) {}

TextPhoto TextPhotoSeries::next()
{
    QRandomGenerator& rng = m_rng;
    const int i = m_index++;
    static const char* texts[] = {
        "FRESH BREAD\nOPEN DAILY",
        "Coffee Tea Cake\nTake away",
        "MENU\nSoup of the day 4.50\nGrilled cheese 6.00\nGarden salad 5.50",
        "PLATFORM 3\nNorth Station",
        "NO PARKING\nTow away zone",
        "Organic apples\n2.99 per kg",
        "City Library\nQuiet please",
        "EMERGENCY EXIT",
        "Harbour Street",
        "Summer sale\nEverything must go",
        "Welcome to the\nMountain Lodge",
        "Best pizza in town\nHot slices",
        "Keep off the grass",
        "Museum of Modern Art\nTickets",
        "Farmers market\nEvery Saturday",
        "Bicycle repair\nWorkshop",
    };
    // The 16 texts repeat in order. Since 16 and 3 share no factor, each text meets both picture
    // sizes within 48 photos.
    const QString text = QString::fromLatin1(texts[i % int(std::size(texts))]);
    // Phone photos as the analysis reads them (at most 2.5 MP) and smaller
    // pictures saved from the web.
    const QSize size = i % 3 == 2 ? QSize(800, 600) : QSize(1900, 1300);
    QImage image = scene(rng, size);
    const int pixelSize = size.width() < 1000 ? 14 + rng.bounded(10) : 22 + rng.bounded(40);
    const QImage plate = sign(rng, text, pixelSize);
    // The plate's corners, moved apart as a camera at an angle sees them.
    const double scale = std::min({1.0, 0.8 * size.width() / double(plate.width()),
                                   0.7 * size.height() / double(plate.height())});
    // The plate is never enlarged and fills at most 80% of the width and 70% of the height: 1000 x
    // 300 on an 800 x 600 picture is scaled by 0.64 to 640 x 192.
    const double w = plate.width() * scale;
    const double h = plate.height() * scale;
    const double x = rng.bounded(std::max(1.0, size.width() - w));
    const double y = rng.bounded(std::max(1.0, size.height() - h));
    // Moves a corner by up to 8% of the plate's extent either way, about 51 pixels for a width of
    // 640.
    const auto jitter = [&](double extent) { return (rng.generateDouble() - 0.5) * 0.16 * extent; };
    const QPolygonF corners{QPointF(x + jitter(w), y + jitter(h)), QPointF(x + w + jitter(w), y + jitter(h)),
                            QPointF(x + w + jitter(w), y + h + jitter(h)), QPointF(x + jitter(w), y + h + jitter(h))};
    QTransform perspective;
    // Both polygons must list their corners in the same order, clockwise from the top left, or the
    // text would come out mirrored or twisted.
    const QPolygonF plateCorners{QPointF(0, 0), QPointF(plate.width(), 0), QPointF(plate.width(), plate.height()),
                                 QPointF(0, plate.height())};
    if (!QTransform::quadToQuad(plateCorners, corners, perspective))
        perspective = QTransform::fromTranslate(x, y).scale(scale, scale);
    {
        // The block ends this painter before the blur reads the image.
        QPainter p(&image);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        p.setTransform(perspective);
        p.drawImage(0, 0, plate);
        // Uneven light: a shadow across part of the scene.
        p.resetTransform();
        QLinearGradient light(0, 0, size.width(), size.height() * rng.generateDouble());
        light.setColorAt(0, QColor(0, 0, 0, rng.bounded(90)));
        light.setColorAt(1, QColor(255, 255, 255, rng.bounded(50)));
        p.fillRect(image.rect(), light);
    }
    // The blur comes before the noise, as it would otherwise average the grain away.
    image = blurred(image, 1 + rng.bounded(2));
    // Sensor noise.
    for (int yy = 0; yy < image.height(); ++yy) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(yy));
        for (int xx = 0; xx < image.width(); ++xx) {
            // One offset from -8 to 8 serves all three channels, so the grain changes brightness
            // rather than tint. Without the clamp, 250 + 8 would wrap round to 2 in qRgb.
            const int n = int(rng.bounded(17)) - 8;
            const QRgb c = line[xx];
            line[xx] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                            std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    return {image, text};
}

} // namespace kovi::test
