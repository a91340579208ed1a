#pragma once
// Test pictures as JPEG files whose JFIF header states a density, as cameras
// and scanners write them.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

namespace kovi::test {

// The image as a JPEG file whose JFIF header states dpi dots per inch, or
// (dpi 0) an aspect ratio only, as writers without a density store it.
inline bool saveJpegStating(const QImage& image, int dpi, const QString& path, int quality = 80)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", quality) || jpeg.size() < 18 || jpeg.mid(6, 5) != QByteArray("JFIF\0", 5))
        return false;
    const int density = dpi > 0 ? dpi : 1;
    jpeg[13] = char(dpi > 0 ? 1 : 0);
    for (const int at : {14, 16}) {
        jpeg[at] = char(density >> 8);
        jpeg[at + 1] = char(density & 0xFF);
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size();
}

} // namespace kovi::test
