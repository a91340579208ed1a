#pragma once
// A picture of dark text on white, drawn in DejaVu Sans, for tests that run
// the real text recognition.
#include <QImage>
#include <QPainter>
#include <QString>

namespace kovi::test {

inline QImage renderedText(const QSize& size, const QRect& box, int pixelSize, const QString& text,
                           int flags = Qt::AlignLeft | Qt::AlignVCenter)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(box, flags, text);
    return image;
}

} // namespace kovi::test
