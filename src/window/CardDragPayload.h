#pragma once
// What a card dragged out of the window carries: the clip's own file when it
// is on this device (a document for PDF/SVG clips, the video for videos);
// else its stored thumbnail as a JPEG file named after the original; else a
// link's address; else text. X11 has no promised file names, so thumbnail
// data is written to a real file in a private temporary folder.
#include "ClipSnapshot.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

class QMimeData;

namespace kovi::window {

struct CardDragPayload {
    enum class Type { File, ThumbnailData, Link, Text };
    Type type = Type::Text;
    QString filePath;       // File
    QByteArray jpegData;    // ThumbnailData
    QString suggestedName;  // File, ThumbnailData
    QUrl url;               // Link
    QString text;           // Text; the clip ID string for files and thumbnails
};

// The file a card offers by kind, or nothing (links and notes).
std::optional<QString> dragFilePath(const ClipSnapshot& clip, const QString& storageRoot);

// Chooses the payload. thumbnail is read only when the file is missing.
CardDragPayload cardDragPayload(const ClipSnapshot& clip, const QString& storageRoot,
                                const std::function<std::optional<QByteArray>()>& thumbnail);

// Mime data for a payload; thumbnail data is written as a file into
// privateFolder (created 0700 when missing). Nothing when that fails.
QMimeData* mimeDataFor(const CardDragPayload& payload, const QString& privateFolder);

} // namespace kovi::window
