#pragma once
// The stored images of PDF and SVG documents.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace kovi::ingest {

// PNG bytes of an image, keeping its alpha channel.
std::optional<QByteArray> pngData(const QImage& image);
// The first page of a PDF, long side 1600 (at most 4× the page); null when
// the file can't be read.
QImage pdfFirstPageImage(const QString& path);
// An SVG drawing on a transparent background, scaled the same way.
QImage svgImage(const QString& path);
// The same as PNG bytes.
std::optional<QByteArray> pdfFirstPagePreview(const QString& path);
std::optional<QByteArray> svgPreview(const QString& path);
// min(4, 1600 / max(w, h)) for a document of natural size w × h.
double previewScale(double width, double height);

} // namespace kovi::ingest
