#include "ServiceProvider.h"

#include "AppServices.h"
#include "platform/Log.h"

#include <QFileInfo>

namespace kovi::app {

namespace {
ImportKind kindForExtension(const QString& ext)
{
    const QString e = ext.toLower();
    if (e == QLatin1String("mov") || e == QLatin1String("mp4") || e == QLatin1String("m4v"))
        return ImportKind::video;
    if (e == QLatin1String("svg") || e == QLatin1String("pdf"))
        return ImportKind::document;
    return ImportKind::image;
}
} // namespace

int ServiceProvider::importFiles(const QStringList& paths)
{
    QStringList accepted;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isAbsolute() || !info.isFile() || !info.isReadable()) {
            KOVI_LOG_WARN("ingest") << "not a readable file, not imported:" << log::redact(path);
            continue;
        }
        accepted << path;
    }
    if (accepted.isEmpty())
        return 0;
    m_services.donateSystemCaptureUsed(1);
    for (const QString& path : accepted)
        m_services.importFile(kindForExtension(QFileInfo(path).suffix()), path);
    return int(accepted.size());
}

} // namespace kovi::app
