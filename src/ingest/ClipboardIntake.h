#pragma once
// What the user copied, taken into the library. The clipboard's contents are
// read in a fixed order of preference: local files, then an image, then a web
// link (a URL object, or the text when it is an http(s) address). Encoded
// image bytes are validated from their header before anything decodes them.
//
#include "IngestPipeline.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class QMimeData;
class QObject;

namespace kovi::ingest {

// --- Routing shared by the doors ---------------------------------------------

// Calls done on receiver's thread once every future has ended (at once for
// none), with whether any of them yielded `saved`.
void whenImportsEnd(const QList<QFuture<ImportOutcome>>& imports, QObject* receiver,
                    std::function<void(bool anySaved)> done);

// --- Reading clipboard and drag contents -------------------------------------

// An image in its encoded form, as a clipboard or a drag offers it.
struct EncodedImage {
    QByteArray bytes;
    QString mimeType;  // "image/png"
    QString extension; // "png"
};

// The image types taken, in order: PNG, JPEG, HEIC, GIF, TIFF, WebP, BMP;
// with the file-name extension of each.
const QList<std::pair<QString, QString>>& imageMimeTypes();
// Local file paths among the URLs, in their order.
QStringList localFilePaths(const QMimeData* data);
// Whether the contents offer an image: one of the image types, or an image
// object placed there by this process (never decoded from foreign bytes).
bool hasImportableImage(const QMimeData* data);
// The bytes of the first image type offered, unvalidated.
std::optional<EncodedImage> encodedImage(const QMimeData* data);
// An image object set by this process: only when no encoded image type is
// offered, so that a foreign clipboard is never decoded through Qt.
std::optional<QImage> inProcessImage(const QMimeData* data);

// --- Clipboard intake ----------------------------------------------------------

// Whether the contents hold files, an image or a web link. No side effects.
bool clipboardHasImportableContent(const QMimeData* data);
// The first web link among the URL objects, else the trimmed text when it is one.
std::optional<QUrl> clipboardWebLink(const QMimeData* data);
// PNG bytes of an image within the local limits: every side 1 to 20,000
// pixels, at most 100,000,000 pixels, and the PNG passes validation.
std::optional<QByteArray> importablePNGData(const QImage& image);

// Imports what the contents hold, the first kind that applies: every local
// file (routed by extension, read where it lies); else an image, written into
// the inbox under a new UUID name and imported from there; else a web link.
// Called on the GUI thread. `finished`, when given, is called there once the
// imports have ended, with whether a clip was saved.
void importFromClipboard(const QMimeData* data, IngestPipeline& pipeline, std::function<void(bool saved)> finished = {});

} // namespace kovi::ingest
