/*
 * Turns the id of an image request into a pixmap, from a file if the decoded id is an absolute
 * path and from the icon theme otherwise.
 */
#include "BrowserIconProvider.h"

#include <QFileInfo>
#include <QIcon>
#include <QUrl>

namespace kovi::firstrun {

BrowserIconProvider::BrowserIconProvider() : QQuickImageProvider(QQuickImageProvider::Pixmap) {}

QPixmap BrowserIconProvider::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize)
{
    // An invalid size means the caller asked for none; otherwise the longer side sets a square
    // request.
    const int side = requestedSize.isValid() ? std::max(requestedSize.width(), requestedSize.height()) : 64;
    const QString name = QUrl::fromPercentEncoding(id.toUtf8());
    QIcon icon = QFileInfo(name).isAbsolute() ? QIcon(name) : QIcon::fromTheme(name);
    QPixmap pixmap = icon.isNull() ? QPixmap() : icon.pixmap(side, side);
    if (size)
        *size = pixmap.size();
    return pixmap;
}

} // namespace kovi::firstrun
