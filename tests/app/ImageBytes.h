#pragma once
// Small encoded images for the file doors, which check an image's header.
#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace kovi::app::test {

inline QByteArray imageBytes(const char* format = "PNG")
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace kovi::app::test
