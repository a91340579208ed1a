#include "ServiceProvider.h"

#include "roles/IngestDoorsRole.h"
#include "roles/UpdatesAndTipsRole.h"
#include "media/ImageValidation.h"
#include "platform/Log.h"
#include "store/ClipKinds.h"

#include <QFileInfo>

namespace kovi::app {

namespace {
ImportKind kindForExtension(const QString& ext)
{
    const QString e = ext.toLower();
    if (store::videoExtensions().contains(e))
        return ImportKind::video;
    if (store::documentExtensions().contains(e))
        return ImportKind::document;
    return ImportKind::image;
}

// Why the file cannot be imported; empty when it can be handed to an import.
// Images are checked here by their header, so that a file of no image type
// is refused to the requester instead of failing later out of sight.
QString refusalReason(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isAbsolute() || !info.isFile() || !info.isReadable())
        return QStringLiteral("not a readable file");
    if (kindForExtension(info.suffix()) != ImportKind::image)
        return {};
    const auto checked = media::ImageValidation::validateFile(path, media::ImageValidation::local);
    return checked.ok() ? QString() : checked.error().description();
}
} // namespace

int ServiceProvider::importFiles(const QStringList& paths, QStringList* refused)
{
    QStringList accepted;
    for (const QString& path : paths) {
        const QString reason = refusalReason(path);
        if (!reason.isEmpty()) {
            KOVI_LOG_WARN("ingest") << "not imported:" << log::redact(path) << reason;
            if (refused)
                *refused << path + QStringLiteral(": ") + reason;
            continue;
        }
        accepted << path;
    }
    if (accepted.isEmpty())
        return 0;
    m_tips.donateSystemCaptureUsed(1);
    for (const QString& path : accepted)
        m_ingest.importFile(kindForExtension(QFileInfo(path).suffix()), path);
    return int(accepted.size());
}

} // namespace kovi::app
