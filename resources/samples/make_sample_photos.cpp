// Paints the three sample photos the empty library offers ("Workspace
// Moodboard", "Highland Sunrise", "Colorful Facade") and writes them as
// JPEG files into the folder given on the command line. Everything is drawn
// here; the pictures are deterministic, so running it again gives the same
// files.
//
//   cmake --build build --target kovi_make_sample_photos
//   build/src/window/kovi_make_sample_photos resources/samples
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>
#include <QtMath>

#include <cmath>
#include <functional>
#include <random>

namespace {

// The scenes are laid out in absolute pixels of this canvas, and shadow() makes its layers in the
// same size, so a painter on an image of another size would get shadows cut off at these bounds.
constexpr int W = 1600;
constexpr int H = 1067;

// A cheap blur: scale down and back up with smooth filtering.
QImage blurred(const QImage& image, int factor)
{
    // The small size is rounded to whole pixels, so its ratio shifts slightly: at factor 12, 1600
    // x 1067 becomes 133 x 89. Ignoring the ratio on the way back gives exactly the original size.
    // The factor must not be zero.
    const QImage small = image.scaled(image.size() / factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return small.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Film grain and a soft vignette, so the flat shapes read like a photograph.
void finish(QImage& image, unsigned seed, double grain)
{
    // A fixed seed per picture makes the grain repeat from run to run.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, grain);
    const double cx = image.width() / 2.0, cy = image.height() / 2.0;
    const double maxR = std::hypot(cx, cy);
    for (int y = 0; y < image.height(); ++y) {
        // Reading a row as QRgb needs a 32-bit image format. Callers end their painter first, as
        // the pixels are changed here directly.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The distance runs from 0 at the centre to 1 at the corners, so the factor below
            // falls from 1 to 0.72. Halfway out it is still about 0.94, which keeps the darkening
            // near the edges.
            const double r = std::hypot(x - cx, y - cy) / maxR;
            const double v = 1.0 - 0.28 * std::pow(r, 2.2);
            // One noise value serves all three channels, so the grain changes brightness and adds
            // no coloured specks. The clamp is needed because qRgb keeps only the low 8 bits: 256
            // would turn into 0.
            const double n = noise(rng);
            auto channel = [&](int c) { return std::clamp(int(c * v + n), 0, 255); };
            line[x] = qRgb(channel(qRed(line[x])), channel(qGreen(line[x])), channel(qBlue(line[x])));
        }
    }
}

// A soft drop shadow under a shape, painted before the shape itself.
void shadow(QPainter& p, const std::function<void(QPainter&)>& shape, QPointF offset, int blur, int alpha)
{
    // The layer covers the whole canvas, so the blur works in canvas pixels however the shape is
    // turned. A new QImage has undefined contents and must be cleared first.
    QImage layer(W, H, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        // The inner block ends this painter before blurred() reads the layer.
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.setTransform(p.transform());
        // The offset is applied after the caller's transform and so turns with the shape: (10, 14)
        // on a card turned by -4 degrees lands at about (11.0, 13.3) on the canvas.
        lp.translate(offset);
        lp.setPen(Qt::NoPen);
        // The shape callback should only draw outlines; a brush set inside it would replace the
        // shadow colour.
        lp.setBrush(QColor(40, 28, 16, alpha));
        shape(lp);
    }
    // The layer already holds the transformed shape. Drawing it under the caller's transform would
    // move and turn the shadow a second time.
    const QTransform saved = p.transform();
    p.resetTransform();
    p.drawImage(0, 0, blurred(layer, blur));
    p.setTransform(saved);
}

// --- Workspace Moodboard --------------------------------------------------

void woodDesk(QPainter& p, std::mt19937& rng)
{
    QLinearGradient base(0, 0, W, H);
    base.setColorAt(0, QColor(214, 186, 150));
    base.setColorAt(1, QColor(190, 156, 118));
    p.fillRect(0, 0, W, H, base);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 140; ++i) {
        const double y = u(rng) * H;
        const double amp = 3 + u(rng) * 8;
        QPainterPath grain;
        grain.moveTo(0, y);
        // The wavelength is drawn anew at each point, which makes the line wander unevenly instead
        // of following a clean sine. The index i shifts the phase from line to line.
        for (int x = 0; x <= W; x += 40)
            grain.lineTo(x, y + amp * std::sin(x / (120.0 + 80 * u(rng)) + i));
        p.setPen(QPen(QColor(150, 110, 72, 18 + int(u(rng) * 30)), 1 + u(rng) * 3));
        p.drawPath(grain);
    }
}

// Moves the origin to the centre of rect, so the card turns about its middle and the face gets a
// rectangle centred on (0, 0): a 460 x 560 card becomes (-230, -280, 460, 560). The shadow goes
// first, under the same transform, and restore() drops whatever pen, brush or font the face has
// set.
void card(QPainter& p, QRectF rect, double angle, const std::function<void(QPainter&, QRectF)>& face)
{
    p.save();
    p.translate(rect.center());
    p.rotate(angle);
    const QRectF local(-rect.width() / 2, -rect.height() / 2, rect.width(), rect.height());
    shadow(p, [&](QPainter& s) { s.drawRoundedRect(local, 6, 6); }, QPointF(10, 14), 12, 120);
    face(p, local);
    p.restore();
}

void paperFace(QPainter& p, QRectF r, QColor color)
{
    // Faces that start with this paper rely on the pen staying off afterwards and set only a brush
    // for their own shapes.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(r, 6, 6);
}

void swatchStrip(QPainter& p, QRectF r, QColor hue)
{
    paperFace(p, r, QColor(250, 248, 243));
    // The 60 pixels leave room for the top margin and the two bars at the bottom. On a strip 420
    // high a chip step is 90, the last chip ends at 368 and the first bar starts at 388.
    const double chip = (r.height() - 60) / 4.0;
    for (int i = 0; i < 4; ++i) {
        // The factors are 166, 144, 122 and 100, so the chips darken downwards and the last one is
        // the hue itself.
        QColor c = hue.lighter(100 + (3 - i) * 22);
        p.setBrush(c);
        p.drawRect(QRectF(r.left() + 14, r.top() + 14 + i * chip, r.width() - 28, chip - 6));
    }
    p.setBrush(QColor(90, 90, 90));
    p.drawRect(QRectF(r.left() + 14, r.bottom() - 32, r.width() * 0.5, 6));
    p.drawRect(QRectF(r.left() + 14, r.bottom() - 20, r.width() * 0.3, 5));
}

void photoFace(QPainter& p, QRectF r)
{
    paperFace(p, r, QColor(252, 252, 250));
    // The lower border is wider than the others, like that of an instant print.
    const QRectF pic = r.adjusted(18, 18, -18, -70);
    QLinearGradient sky(pic.topLeft(), pic.bottomLeft());
    sky.setColorAt(0, QColor(120, 170, 210));
    sky.setColorAt(1, QColor(236, 214, 180));
    p.fillRect(pic, sky);
    QPainterPath sea;
    sea.addRect(pic.adjusted(0, pic.height() * 0.62, 0, 0));
    p.fillPath(sea, QColor(46, 104, 140));
    p.setBrush(QColor(250, 228, 170));
    p.drawEllipse(QPointF(pic.left() + pic.width() * 0.7, pic.top() + pic.height() * 0.45), 22, 22);
    QPainterPath hill;
    // The hill's foot lies at 0.64 of the height, just below the horizon at 0.62, so no strip of
    // sky shows under it. On the 460 x 560 card that is about 9 pixels.
    hill.moveTo(pic.left(), pic.top() + pic.height() * 0.64);
    hill.cubicTo(pic.left() + pic.width() * 0.2, pic.top() + pic.height() * 0.35, pic.left() + pic.width() * 0.4,
                 pic.top() + pic.height() * 0.5, pic.left() + pic.width() * 0.55, pic.top() + pic.height() * 0.64);
    hill.closeSubpath();
    p.fillPath(hill, QColor(70, 96, 80));
}

void typeFace(QPainter& p, QRectF r)
{
    paperFace(p, r, QColor(34, 36, 44));
    // Qt picks another family if this one is not installed, and the letters then look different.
    QFont f(QStringLiteral("DejaVu Serif"));
    // A size in pixels does not depend on the screen's resolution: a card 300 high gets letters of
    // 126 pixels.
    f.setPixelSize(int(r.height() * 0.42));
    f.setBold(true);
    p.setFont(f);
    // Text takes its colour from the pen, which is turned off again below so that the bars get no
    // outline.
    p.setPen(QColor(244, 196, 120));
    p.drawText(r.adjusted(0, -20, 0, 0), Qt::AlignCenter, QStringLiteral("Aa"));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 200, 206));
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(r.left() + 28, r.bottom() - 58 + i * 14, r.width() * (0.7 - i * 0.15), 5));
}

void linenFace(QPainter& p, QRectF r, QColor color)
{
    paperFace(p, r, color);
    p.setPen(QPen(color.darker(112), 1));
    for (double y = r.top() + 4; y < r.bottom(); y += 5)
        p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
    p.setPen(Qt::NoPen);
}

void tape(QPainter& p, QPointF at, double angle, QColor color)
{
    p.save();
    p.translate(at);
    p.rotate(angle);
    // The colour is passed by value, so the caller's stays opaque. At 190 of 255 the card shows
    // faintly through the tape.
    color.setAlpha(190);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(-60, -16, 120, 32));
    p.restore();
}

// Draws the pencil along its own x axis with the point at the origin: tip from 0 to 40, body to
// 400, metal end to 420. So "at" is where the point lies, and the pencil turns about it. One plain
// rectangle of the full length serves as its shadow.
void pencil(QPainter& p, QPointF at, double angle)
{
    p.save();
    p.translate(at);
    p.rotate(angle);
    shadow(p, [](QPainter& s) { s.drawRect(QRectF(0, -9, 420, 18)); }, QPointF(8, 10), 8, 110);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(236, 178, 42));
    p.drawRect(QRectF(40, -9, 360, 18));
    p.setBrush(QColor(250, 224, 186));
    QPainterPath tip;
    tip.moveTo(40, -9);
    tip.lineTo(0, 0);
    tip.lineTo(40, 9);
    tip.closeSubpath();
    p.drawPath(tip);
    p.setBrush(QColor(50, 50, 50));
    p.drawEllipse(QPointF(6, 0), 5, 3);
    p.setBrush(QColor(190, 190, 196));
    p.drawRect(QRectF(400, -9, 20, 18));
    p.restore();
}

void plant(QPainter& p, QPointF at)
{
    shadow(p, [&](QPainter& s) { s.drawEllipse(at, 150, 150); }, QPointF(14, 18), 14, 130);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(198, 112, 82));
    p.drawEllipse(at, 140, 140);
    p.setBrush(QColor(92, 66, 48));
    p.drawEllipse(at, 116, 116);
    // Nine leaves in steps of 40 degrees close the circle. Each is 170 long and so reaches past
    // the pot's rim at 140; the extra 7 degrees keep the leaves off the axes.
    for (int i = 0; i < 9; ++i) {
        p.save();
        p.translate(at);
        p.rotate(i * 40 + 7);
        QPainterPath leaf;
        leaf.moveTo(0, 0);
        leaf.cubicTo(40, -30, 130, -30, 170, 0);
        leaf.cubicTo(130, 30, 40, 30, 0, 0);
        p.fillPath(leaf, i % 2 ? QColor(64, 132, 84) : QColor(88, 156, 96));
        p.setPen(QPen(QColor(40, 96, 60), 2));
        p.drawLine(QPointF(10, 0), QPointF(160, 0));
        p.setPen(Qt::NoPen);
        p.restore();
    }
}

QImage moodboard()
{
    // The new image has undefined contents until the desk fills the whole canvas. After that the
    // order of calls is the stacking order: the small swatch card lies on the linen, and tape,
    // plant and pencil come on top.
    QImage image(W, H, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    std::mt19937 rng(7);
    woodDesk(p, rng);
    card(p, QRectF(120, 110, 460, 560), -4, [](QPainter& q, QRectF r) { photoFace(q, r); });
    card(p, QRectF(640, 90, 170, 420), 3, [](QPainter& q, QRectF r) { swatchStrip(q, r, QColor(208, 96, 70)); });
    card(p, QRectF(840, 130, 170, 420), -2, [](QPainter& q, QRectF r) { swatchStrip(q, r, QColor(64, 126, 150)); });
    card(p, QRectF(1050, 100, 380, 300), 5, [](QPainter& q, QRectF r) { typeFace(q, r); });
    card(p, QRectF(620, 580, 420, 330), 2, [](QPainter& q, QRectF r) { linenFace(q, r, QColor(232, 206, 160)); });
    card(p, QRectF(700, 640, 260, 200), -6, [](QPainter& q, QRectF r) { swatchStrip(q, r, QColor(222, 170, 60)); });
    card(p, QRectF(220, 720, 300, 240), 7, [](QPainter& q, QRectF r) { linenFace(q, r, QColor(176, 190, 166)); });
    tape(p, QPointF(350, 120), -8, QColor(240, 150, 150));
    tape(p, QPointF(1240, 110), 12, QColor(150, 200, 220));
    tape(p, QPointF(830, 590), -4, QColor(246, 214, 120));
    plant(p, QPointF(1300, 760));
    pencil(p, QPointF(560, 980), -12);
    p.end();
    finish(image, 11, 5.0);
    return image;
}

// --- Highland Sunrise -----------------------------------------------------

// A ridge line made of a few sine waves of random phase.
QPainterPath ridge(double baseY, double amplitude, std::mt19937& rng)
{
    std::uniform_real_distribution<double> u(0, 1);
    // Since t runs from 0 to about pi, each frequency counts half waves across the width: one to
    // two and a half broad ones, with finer ones laid over them.
    const double f1 = 1.0 + u(rng) * 1.5, f2 = 3.0 + u(rng) * 3, f3 = 9 + u(rng) * 8;
    const double p1 = u(rng) * 6.28, p2 = u(rng) * 6.28, p3 = u(rng) * 6.28;
    QPainterPath path;
    path.moveTo(0, H);
    for (int x = 0; x <= W; x += 8) {
        const double t = double(x) / W * 3.14159;
        // The weights add up to 0.98, so the line stays within the amplitude on either side of
        // baseY. The sum is subtracted because y grows downwards.
        const double y = baseY - amplitude * (0.6 * std::sin(t * f1 + p1) + 0.3 * std::sin(t * f2 + p2)
                                               + 0.08 * std::sin(t * f3 + p3));
        path.lineTo(x, y);
    }
    // Closing along the bottom edge makes the path cover everything below the ridge, so each layer
    // hides what was painted there before.
    path.lineTo(W, H);
    path.closeSubpath();
    return path;
}

QImage sunrise()
{
    QImage image(W, H, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient ends at 70 percent of the height; below that its last colour carries on, mostly
    // behind the hills.
    QLinearGradient sky(0, 0, 0, H * 0.7);
    sky.setColorAt(0.0, QColor(44, 58, 110));
    sky.setColorAt(0.35, QColor(150, 112, 150));
    sky.setColorAt(0.62, QColor(242, 146, 96));
    sky.setColorAt(0.85, QColor(255, 204, 130));
    sky.setColorAt(1.0, QColor(255, 228, 170));
    p.fillRect(0, 0, W, H, sky);
    // The sun's centre is about 21 pixels above the mean line of the farthest ridge, so the hills
    // painted later can cover its lower part.
    const QPointF sun(W * 0.62, H * 0.58);
    QRadialGradient glow(sun, 520);
    glow.setColorAt(0, QColor(255, 244, 200, 230));
    glow.setColorAt(0.15, QColor(255, 214, 140, 150));
    // The glow is fully transparent at its radius, so filling the whole canvas with it leaves no
    // visible rim.
    glow.setColorAt(1, QColor(255, 180, 120, 0));
    p.fillRect(0, 0, W, H, glow);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 248, 222));
    p.drawEllipse(sun, 46, 46);
    // Thin clouds lit from below.
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 7; ++i) {
        const double y = H * (0.12 + 0.07 * i) + u(rng) * 20;
        const double x = u(rng) * W * 0.8;
        // The gradient spans exactly the 700 pixels of the ellipse below, so the cloud fades out
        // at both tips. Lower clouds are a little denser, with a middle alpha from 70 up to 118.
        QLinearGradient band(x, y, x + 700, y);
        band.setColorAt(0, QColor(255, 190, 160, 0));
        band.setColorAt(0.5, QColor(255, 176, 150, 70 + i * 8));
        band.setColorAt(1, QColor(255, 190, 160, 0));
        p.setBrush(band);
        p.drawEllipse(QRectF(x, y, 700, 14 + u(rng) * 10));
    }
    // Layers of hills: far ones pale and hazy, near ones dark.
    const QColor far(168, 134, 160), near(28, 40, 48);
    const int layers = 6;
    for (int i = 0; i < layers; ++i) {
        // Runs from 0 for the farthest layer to 1 for the nearest, which needs at least two
        // layers. At i = 1 it is 0.2, and red becomes 168 - 140 * 0.2 = 140.
        const double t = double(i) / (layers - 1);
        QColor c;
        c.setRgbF(far.redF() + (near.redF() - far.redF()) * t, far.greenF() + (near.greenF() - far.greenF()) * t,
                  far.blueF() + (near.blueF() - far.blueF()) * t);
        // Ridges move down and grow rougher towards the viewer: the base goes from 640 to about
        // 1040 and the amplitude from 40 to 150.
        const QPainterPath hill = ridge(H * (0.60 + 0.075 * i), 40 + 22 * i, rng);
        p.fillPath(hill, c);
        // Mist in the valley before the next layer.
        QLinearGradient mist(0, H * (0.60 + 0.075 * i), 0, H * (0.60 + 0.075 * i) + 90);
        // The mist thickens over 90 pixels below the ridge's mean line, while the next ridge's
        // lies 80 below, so it is densest where the next layer begins. The nearest layer gets
        // none.
        mist.setColorAt(0, QColor(255, 222, 190, 0));
        mist.setColorAt(1, QColor(255, 222, 190, i < layers - 1 ? 70 : 0));
        p.fillPath(hill, mist);
    }
    // A few pines on the nearest ridge.
    for (int i = 0; i < 16; ++i) {
        // The spacing of 95 with at most 40 of jitter keeps neighbouring trees at least 55 pixels
        // apart and the last one inside the canvas.
        const double x = 60 + i * 95 + u(rng) * 40;
        const double base = H * 0.98 - u(rng) * 40;
        const double h = 70 + u(rng) * 60;
        QPainterPath tree;
        tree.moveTo(x, base - h);
        tree.lineTo(x - h * 0.22, base);
        tree.lineTo(x + h * 0.22, base);
        tree.closeSubpath();
        p.fillPath(tree, QColor(18, 26, 30));
    }
    p.end();
    // The softening comes before the grain, since blurring afterwards would average the grain
    // away.
    QImage soft = blurred(image, 2);
    finish(soft, 29, 4.0);
    return soft;
}

// --- Colorful Facade ------------------------------------------------------

void window(QPainter& p, QRectF r, QColor shutter, bool open, bool balcony)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(246, 242, 232));
    // The frame is painted as a full rectangle and the glass covers its middle. The larger lower
    // margin forms the sill.
    p.drawRect(r.adjusted(-10, -10, 10, 14)); // stone frame
    QLinearGradient glass(r.topLeft(), r.bottomRight());
    glass.setColorAt(0, QColor(64, 82, 98));
    glass.setColorAt(1, QColor(28, 36, 46));
    p.setBrush(glass);
    p.drawRect(r);
    p.setBrush(QColor(150, 180, 200, 60));
    p.drawRect(QRectF(r.left() + 4, r.top() + 4, r.width() * 0.35, r.height() * 0.5));
    p.setPen(QPen(QColor(240, 238, 230), 4));
    p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
    p.drawLine(QPointF(r.left(), r.top() + r.height() * 0.4), QPointF(r.right(), r.top() + r.height() * 0.4));
    p.setPen(Qt::NoPen);
    // Open shutters stand as two leaves on the wall, outside the frame. Otherwise a single leaf
    // covers the left half and the right half of the glass stays visible.
    const double sw = open ? r.width() * 0.42 : r.width() * 0.5;
    auto louvres = [&](QRectF s) {
        p.setBrush(shutter);
        p.drawRect(s);
        p.setPen(QPen(shutter.darker(130), 2));
        for (double y = s.top() + 8; y < s.bottom(); y += 9)
            p.drawLine(QPointF(s.left() + 3, y), QPointF(s.right() - 3, y));
        p.setPen(Qt::NoPen);
    };
    if (open) {
        louvres(QRectF(r.left() - 10 - sw, r.top() - 6, sw, r.height() + 10));
        louvres(QRectF(r.right() + 10, r.top() - 6, sw, r.height() + 10));
    } else {
        louvres(QRectF(r.left(), r.top(), sw, r.height()));
    }
    if (balcony) {
        p.setBrush(QColor(60, 60, 64));
        // The rail starts 34 pixels above the window's lower edge and is 48 high, so it ends 14
        // below, level with the bottom of the frame.
        const QRectF rail(r.left() - 24, r.bottom() - 34, r.width() + 48, 48);
        p.drawRect(QRectF(rail.left(), rail.top(), rail.width(), 5));
        p.drawRect(QRectF(rail.left() - 6, rail.bottom(), rail.width() + 12, 10));
        for (double x = rail.left(); x <= rail.right(); x += 12)
            p.drawRect(QRectF(x, rail.top(), 3, rail.height()));
        p.setBrush(QColor(216, 62, 80));
        // Five flowers have four gaps, hence the division by 4; the first and last sit 18 pixels
        // in from the ends of the rail.
        for (int i = 0; i < 5; ++i)
            p.drawEllipse(QPointF(rail.left() + 18 + i * (rail.width() - 36) / 4, rail.top() - 6), 9, 8);
    }
}

QImage facade()
{
    QImage image(W, H, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 160);
    sky.setColorAt(0, QColor(96, 160, 222));
    sky.setColorAt(1, QColor(170, 208, 236));
    p.fillRect(0, 0, W, H, sky);
    struct House { double x, w, top; QColor wall, shutter; };
    // Each house starts where the one before it ends (-20 + 380 = 360), so no sky shows between
    // the walls. The first and last run past the canvas edges.
    const House houses[] = {
        {-20, 380, 90, QColor(236, 112, 88), QColor(46, 110, 86)},
        {360, 330, 130, QColor(248, 206, 92), QColor(52, 96, 150)},
        {690, 360, 70, QColor(84, 162, 176), QColor(232, 232, 226)},
        {1050, 300, 110, QColor(200, 110, 160), QColor(60, 120, 90)},
        {1350, 290, 80, QColor(150, 196, 110), QColor(170, 70, 60)},
    };
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> u(0, 1);
    for (const House& h : houses) {
        QLinearGradient wall(h.x, 0, h.x + h.w, 0);
        wall.setColorAt(0, h.wall.darker(108));
        wall.setColorAt(0.3, h.wall);
        wall.setColorAt(1, h.wall.darker(112));
        p.fillRect(QRectF(h.x, h.top, h.w, H - h.top), wall);
        // Cornice and its shadow.
        p.fillRect(QRectF(h.x - 6, h.top - 16, h.w + 12, 18), QColor(240, 236, 226));
        p.fillRect(QRectF(h.x, h.top + 2, h.w, 14), QColor(0, 0, 0, 40));
        // The houses 380 and 360 wide get three columns, the others two.
        const int columns = h.w > 340 ? 3 : 2;
        const double cellW = h.w / columns;
        for (int row = 0; row < 4; ++row) {
            for (int col = 0; col < columns; ++col) {
                // The width leaves wall for open shutters. In the narrowest cell, 120, a window is
                // 50.4 wide, and the gap of 69.6 to the next holds two leaves with their margins,
                // about 62.
                const double ww = std::min(cellW * 0.42, 90.0);
                const double wh = 150;
                const QRectF r(h.x + col * cellW + (cellW - ww) / 2, h.top + 70 + row * 230, ww, wh);
                // Integer division picks the middle of three columns and the right one of two.
                if (row == 3 && col == columns / 2) {
                    // The door on the ground floor.
                    p.setBrush(h.shutter.darker(140));
                    p.setPen(Qt::NoPen);
                    // The door reaches 60 pixels below the canvas, so its lower rounded corners
                    // are cut off and only the upper ones show.
                    p.drawRoundedRect(QRectF(r.left() - 6, r.top() - 20, ww + 12, H - r.top() + 80), 40, 40);
                    continue;
                }
                // The chance for a balcony is drawn only in the second row from the top. Adding or
                // removing a draw here changes the random choices for the windows that follow.
                window(p, r, h.shutter, u(rng) < 0.55, row == 1 && u(rng) < 0.7);
            }
        }
        // A drain pipe between houses.
        p.fillRect(QRectF(h.x + h.w - 10, h.top, 8, H - h.top), QColor(120, 118, 112));
    }
    // Morning light falling diagonally across the fronts.
    QLinearGradient light(0, 0, W, H);
    // The warm light fades out at 60 percent of the diagonal, and a cool shade takes over towards
    // the lower right corner. It is painted last so that it tints sky, walls and windows alike.
    light.setColorAt(0, QColor(255, 236, 200, 50));
    light.setColorAt(0.6, QColor(255, 236, 200, 0));
    light.setColorAt(1, QColor(20, 30, 60, 60));
    p.fillRect(0, 0, W, H, light);
    p.end();
    finish(image, 53, 5.0);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv); // fonts for the type card
    const QStringList args = app.arguments();
    // The count includes the program name. Options that Qt itself handles, such as -platform, have
    // already been removed from the list.
    if (args.size() != 2) {
        QTextStream(stderr) << "usage: kovi_make_sample_photos FOLDER\n";
        return 2;
    }
    const QDir folder(args[1]);
    // The three pictures are painted before the first is written, so a bad folder is noticed only
    // after that work.
    const std::pair<const char*, QImage> photos[] = {
        {"Workspace Moodboard", moodboard()}, {"Highland Sunrise", sunrise()}, {"Colorful Facade", facade()}};
    for (const auto& [name, image] : photos) {
        const QString path = folder.filePath(QString::fromLatin1(name) + QStringLiteral(".jpg"));
        // Saving replaces an existing file but does not create a missing folder. The first failure
        // ends the run with 1, and pictures already written stay in place.
        if (!image.save(path, "JPEG", 85)) {
            QTextStream(stderr) << "cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
