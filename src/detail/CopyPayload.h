#pragma once
// What Copy puts on the clipboard for a clip: a note's title and text, the
// file of a video or document, or the image of every other clip (the local
// file only, nothing is downloaded), with the toast for each outcome.
#include "store/ClipModel.h"

#include <QImage>
#include <QString>
#include <QUrl>

class QMimeData;

namespace kovi::os { class Context; }

namespace kovi::detail {

struct CopyPayload {
    enum class Kind { Nothing, Text, File, Image };
    Kind kind = Kind::Nothing;
    QString text;      // Text: the text
    QString path;      // File: the local file; Image: the image file to read
    QString toast;     // shown after a successful copy
    QString failure;   // shown when the payload cannot be made (or Kind::Nothing)
};

// Decides the payload without reading any image (cheap, GUI thread).
CopyPayload copyPayload(const store::Clip& clip, const os::Context& context);

// The image of an image payload and its PNG encoding, read and encoded off
// the GUI thread; a null image when the file cannot be decoded.
struct ClipboardImage {
    QImage image;
    QByteArray png;
};
ClipboardImage readClipboardImage(const QString& path);

// The clipboard data of a payload; an image payload needs its read image (a
// null image gives nothing).
QMimeData* mimeDataFor(const CopyPayload& payload, const ClipboardImage& image = {});

// A link as "text/uri-list" and plain text.
QMimeData* linkMimeData(const QUrl& url);
// Plain text only.
QMimeData* textMimeData(const QString& text);

} // namespace kovi::detail
