#pragma once
// Browser icons for QML ("image://browsericon/<icon>"): the icon theme's icon
// of that name, or the file when the .desktop file names a path. An unknown
// icon gives an empty image; the views then draw a globe.
#include <QQuickImageProvider>

namespace kovi::firstrun {

class BrowserIconProvider : public QQuickImageProvider {
public:
    static inline const QString kProviderId = QStringLiteral("browsericon");
    BrowserIconProvider();
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace kovi::firstrun
