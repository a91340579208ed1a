#pragma once
// The stored images of PDF and SVG documents.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace kovi::ingest {

// PNG bytes of an image, keeping its alpha channel.
std::optional<QByteArray> pngData(const QImage& image);
// PNG of the first page of a PDF, long side 1600 (at most 4× the page).
std::optional<QByteArray> pdfFirstPagePreview(const QString& path);
// PNG of an SVG drawing on a transparent background, scaled the same way.
std::optional<QByteArray> svgPreview(const QString& path);
// min(4, 1600 / max(w, h)) for a document of natural size w × h.
double previewScale(double width, double height);

} // namespace kovi::ingest
