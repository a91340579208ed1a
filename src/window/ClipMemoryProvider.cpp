/*
 * Answers image requests with pictures the image store already holds, or with a plain grey one for
 * ids that begin with "warming/". The functions source and warmingSource build the addresses that
 * requestImage takes apart, so both sides must change together.
 */
#include "ClipMemoryProvider.h"

#include <algorithm>

#include "ClipImageProvider.h"
#include "media/ImageStore.h"

#include <QUrl>

namespace kovi::window {

ClipMemoryProvider::ClipMemoryProvider(media::ImageStore& images)
    : QQuickImageProvider(QQuickImageProvider::Image), m_images(images)
{
}

QString ClipMemoryProvider::source(const QString& objectURI)
{
    // Encoding turns a slash inside the URI into %2F, so requestImage can take the text before the
    // first slash as the whole URI.
    return QStringLiteral("image://") + providerId() + QLatin1Char('/')
        + QString::fromLatin1(QUrl::toPercentEncoding(objectURI));
}

QImage ClipMemoryProvider::inMemory(media::ImageStore& images, const QString& objectURI)
{
    if (QImage shown = images.cachedImage(objectURI); !shown.isNull())
        return shown;
    return images.microCache().object(objectURI);
}

QString ClipMemoryProvider::warmingSource(int width, int height)
{
    return QStringLiteral("image://%1/warming/%2x%3").arg(providerId()).arg(width).arg(height);
}

QImage ClipMemoryProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    if (id.startsWith(QLatin1String("warming/"))) {
        // The id "warming/640x360" gives the sides 640 and 360. A side that is no number reads as
        // 0 and is raised to 1; 5000 is cut to 2048.
        const QStringList sides = id.mid(8).split(QLatin1Char('x'));
        const int width = sides.size() == 2 ? std::clamp(sides[0].toInt(), 1, 2048) : 1;
        const int height = sides.size() == 2 ? std::clamp(sides[1].toInt(), 1, 2048) : 1;
        QImage warming(width, height, QImage::Format_RGB32);
        warming.fill(QColor(128, 128, 128));
        if (size)
            *size = warming.size();
        return warming;
    }
    const QString uri = QUrl::fromPercentEncoding(id.section(QLatin1Char('/'), 0, 0).toLatin1());
    QImage image = inMemory(m_images, uri);
    if (image.isNull()) {
        // Nothing in memory: a clear pixel, so that what is drawn under it shows.
        image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has uninitialized pixels, so it is clear only once filled.
        image.fill(Qt::transparent);
    } else if (requestedSize.isValid()) {
        image = scaledToCover(image, requestedSize);
    }
    if (size)
        *size = image.size();
    return image;
}

} // namespace kovi::window
