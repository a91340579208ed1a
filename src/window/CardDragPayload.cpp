/*
 * Turns a clip into what a drag from its card carries. cardDragPayload picks the richest form
 * available, trying the original file, then thumbnail bytes, then a link, then plain text, and
 * mimeDataFor turns that choice into Qt drag data. Only the thumbnail form writes to disk, since
 * the drop target is given a file URL for it.
 */
#include "CardDragPayload.h"

#include "platform/SafePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <functional>

namespace kovi::window {

// Names the file without checking that it exists. Links and notes have none, and an image clip
// prefers its document file over its image file.
std::optional<QString> dragFilePath(const ClipSnapshot& clip, const QString& storageRoot)
{
    std::optional<QString> name;
    switch (clip.clipKind()) {
    case store::ClipKind::Video: name = clip.videoFileName; break;
    case store::ClipKind::Link:
    case store::ClipKind::Note: return std::nullopt;
    case store::ClipKind::Image: name = clip.documentFileName ? clip.documentFileName : clip.fileName; break;
    }
    if (!name)
        return std::nullopt;
    return joinSafe(storageRoot, *name);
}

CardDragPayload cardDragPayload(const ClipSnapshot& clip, const QString& storageRoot,
                                const std::function<std::optional<QByteArray>()>& thumbnail)
{
    CardDragPayload p;
    const auto path = dragFilePath(clip, storageRoot);
    if (path && QFile::exists(*path)) {
        p.type = CardDragPayload::Type::File;
        p.filePath = *path;
        p.suggestedName = QFileInfo(*path).fileName();
        p.text = clip.id;
        return p;
    }
    // The original is named but not on disk. The loader is called only at this point, so a drag
    // with its file present never reads the thumbnail.
    if (path) {
        if (auto bytes = thumbnail ? thumbnail() : std::nullopt) {
            p.type = CardDragPayload::Type::ThumbnailData;
            p.jpegData = *bytes;
            // Only the last suffix is replaced: "trip.day.png" becomes "trip.day.jpg".
            p.suggestedName = QFileInfo(*path).completeBaseName() + QStringLiteral(".jpg");
            p.text = clip.id;
            return p;
        }
    }
    if (clip.clipKind() == store::ClipKind::Link && clip.sourceURL) {
        const QUrl url(*clip.sourceURL, QUrl::StrictMode);
        // A bare "page/1" parses as a valid relative URL, so the scheme is tested as well; such a
        // source is dragged as text instead.
        if (url.isValid() && !url.scheme().isEmpty()) {
            p.type = CardDragPayload::Type::Link;
            p.url = url;
            return p;
        }
    }
    p.type = CardDragPayload::Type::Text;
    if (clip.clipKind() == store::ClipKind::Note)
        p.text = clip.titleAndNote().value_or(clip.id);
    else if (clip.clipKind() == store::ClipKind::Link && clip.sourceURL)
        p.text = *clip.sourceURL;
    else
        p.text = clip.id;
    return p;
}

// The caller owns the returned object. Null means the thumbnail file could not be written.
QMimeData* mimeDataFor(const CardDragPayload& payload, const QString& privateFolder)
{
    auto* mime = new QMimeData;
    switch (payload.type) {
    case CardDragPayload::Type::File:
        mime->setUrls({QUrl::fromLocalFile(payload.filePath)});
        mime->setText(payload.text);
        break;
    case CardDragPayload::Type::ThumbnailData: {
        QDir().mkpath(privateFolder);
        // Limits the folder to its owner, also when it already existed with wider permissions.
        QFile::setPermissions(privateFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const auto path = joinSafe(privateFolder, payload.suggestedName);
        QFile file(path.value_or(QString()));
        // The path is tested first, so an empty name is never opened. A short write counts as
        // failure, which keeps a cut-off image from being offered.
        if (!path || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(payload.jpegData) != payload.jpegData.size()) {
            delete mime;
            return nullptr;
        }
        mime->setUrls({QUrl::fromLocalFile(*path)});
        mime->setData(QStringLiteral("image/jpeg"), payload.jpegData);
        mime->setText(payload.text);
        break;
    }
    case CardDragPayload::Type::Link:
        mime->setUrls({payload.url});
        mime->setText(payload.url.toString());
        break;
    case CardDragPayload::Type::Text: mime->setText(payload.text); break;
    }
    return mime;
}

} // namespace kovi::window
