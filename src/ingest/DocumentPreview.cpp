// Document previews.
#include "DocumentPreview.h"
#include "media/CardImages.h"

#include <QPainter>
#include <QPdfDocument>
#include <QSvgRenderer>
#include <cmath>

namespace kovi::ingest {

// A 612 × 792 page gets 1600 / 792, about 2.02, so its long side becomes 1600. A 100 × 50 drawing
// would get 16 and is held to 4, ending at 400 × 200. Both callers rule out sides that are not
// positive before they divide here.
double previewScale(double width, double height)
{
    return std::min(4.0, 1600.0 / std::max(width, height));
}

std::optional<QByteArray> pngData(const QImage& image)
{
    // The renderers report failure as a null image, which becomes "no data" here instead of an
    // encoding attempt.
    if (image.isNull())
        return std::nullopt;
    return media::encodeStoredPNG(image);
}

QImage pdfFirstPageImage(const QString& path)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None)
        return {};
    if (document.pageCount() < 1)
        return {};
    const QSizeF page = document.pagePointSize(0);
    // The negated comparison also refuses NaN, which "<= 0" would let through.
    if (!(page.width() > 0) || !(page.height() > 0))
        return {};
    const double scale = previewScale(page.width(), page.height());
    // A 1 × 5000 page has scale 0.32 and its width rounds to 0; the lower bound keeps it one pixel
    // wide.
    const QSize size(std::max(1, int(std::lround(page.width() * scale))),
                     std::max(1, int(std::lround(page.height() * scale))));
    // The page is paper: drawn on white, as a PDF viewer shows it (the
    // renderer leaves the page's background transparent).
    const QImage rendered = document.render(0, size);
    if (rendered.isNull())
        return {};
    QImage paper(rendered.size(), QImage::Format_RGB32);
    // A new QImage has undefined pixels until it is filled.
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, rendered);
    painter.end();
    return paper;
}

QImage svgImage(const QString& path)
{
    QSvgRenderer renderer;
    if (!renderer.load(path) || !renderer.isValid())
        return {};
    QSizeF natural = renderer.defaultSize();
    if (!(natural.width() > 0) || !(natural.height() > 0))
        return {};
    const double scale = previewScale(natural.width(), natural.height());
    const double width = natural.width() * scale;
    const double height = natural.height() * scale;
    // Sizes are cut down here, not rounded: 300 × 700 scales to 685.7 × 1600 and gives 685
    // columns. A side below one pixel fails instead of being widened.
    const QSize pixels{int(width), int(height)};
    if (pixels.width() < 1 || pixels.height() < 1)
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (!painter.isActive())
        return {};
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    renderer.render(&painter, QRectF(0, 0, width, height));
    painter.end();
    return image;
}

std::optional<QByteArray> pdfFirstPagePreview(const QString& path) { return pngData(pdfFirstPageImage(path)); }

std::optional<QByteArray> svgPreview(const QString& path) { return pngData(svgImage(path)); }

} // namespace kovi::ingest
