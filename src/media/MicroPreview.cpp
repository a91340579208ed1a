/*
 * Shrinks a preview to the micro size when it is larger and softens it with a 3 x 3 box blur, done
 * as one pass along the rows and one along the columns. The passes work in place on a converted
 * copy, so the caller's image stays as it was.
 */
#include "MicroPreview.h"

#include "ImageSizing.h"

#include <algorithm>
#include <vector>

namespace kovi::media {

namespace {

// One pass of a box blur of the given radius along rows (or columns when
// transposed), edges clamped, on premultiplied ARGB.
void boxBlur(QImage& image, int radius, bool alongColumns)
{
    const int w = image.width();
    const int h = image.height();
    const int length = alongColumns ? h : w;
    const int lines = alongColumns ? w : h;
    const int window = 2 * radius + 1;
    // Holds the line's original pixels: at() writes the results into the image while the window
    // still needs the old values behind it.
    std::vector<QRgb> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> QRgb& {
            return alongColumns ? reinterpret_cast<QRgb*>(image.scanLine(i))[l]
                                : reinterpret_cast<QRgb*>(image.scanLine(l))[i];
        };
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = at(i);
        int sum[4] = {0, 0, 0, 0};
        auto add = [&](QRgb p, int sign) {
            sum[0] += sign * qAlpha(p);
            sum[1] += sign * qRed(p);
            sum[2] += sign * qGreen(p);
            sum[3] += sign * qBlue(p);
        };
        auto clamped = [&](int i) { return line[size_t(std::clamp(i, 0, length - 1))]; };
        for (int i = -radius; i <= radius; ++i)
            add(clamped(i), 1);
        // The window slides, so the cost per pixel doesn't grow with the radius. With radius 1 and
        // values 30, 60, 90 the sum starts as 30 + 30 + 60 = 120 and gives 40; adding 90 and
        // taking off 30 makes 180, which gives 60.
        for (int i = 0; i < length; ++i) {
            at(i) = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
            add(clamped(i + radius + 1), 1);
            add(clamped(i - radius), -1);
        }
    }
}

} // namespace

QImage softenedMicro(const QImage& micro)
{
    if (micro.isNull())
        return micro;
    QImage soft = micro.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    boxBlur(soft, 1, false);
    boxBlur(soft, 1, true);
    return soft;
}

QImage microFromPreview(const QImage& preview)
{
    if (preview.isNull())
        return preview;
    const QImage micro = std::max(preview.width(), preview.height()) > kMicroPixelSize
        ? preview.scaled(kMicroPixelSize, kMicroPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        : preview;
    return softenedMicro(micro);
}

} // namespace kovi::media
