/*
 * Turns a clip into clipboard data in two steps, so that the slow image work stays apart from the
 * decision. copyPayload() looks only at the clip's fields and at whether the file exists. For an
 * image payload its path then goes through readClipboardImage(), and mimeDataFor() joins both
 * results; text and file payloads need no middle step.
 */
#include "CopyPayload.h"

#include "DetailRules.h"
#include "store/Persistence.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>

namespace kovi::detail {

CopyPayload copyPayload(const store::Clip& clip, const os::Context& context)
{
    CopyPayload p;
    if (clip.isNote()) {
        const auto text = clip.titleAndNote();
        if (!text) {
            p.failure = QStringLiteral("Nothing to copy");
            return p;
        }
        p.kind = CopyPayload::Kind::Text;
        p.text = *text;
        p.toast = QStringLiteral("Copied text");
        return p;
    }
    if (const auto media = clip.mediaFileName()) {
        const QString noun = kindWord(clip); // "video" or "document": the clip has a media file
        const auto path = store::fileInStorageRoot(*media, context);
        // isFile() is false for a missing path and for a folder alike, so a file that has gone
        // from the disk ends in the failure text.
        if (!path || !QFileInfo(*path).isFile()) {
            p.failure = QStringLiteral("Couldn't copy ") + noun;
            return p;
        }
        p.kind = CopyPayload::Kind::File;
        p.path = *path;
        p.toast = QStringLiteral("Copied ") + noun;
        return p;
    }
    const auto path = store::fileInStorageRoot(clip.fileName().value_or(QString()), context);
    if (!path || !QFileInfo(*path).isFile()) {
        p.failure = QStringLiteral("Couldn't copy");
        return p;
    }
    p.kind = CopyPayload::Kind::Image;
    p.path = *path;
    p.toast = QStringLiteral("Copied to clipboard");
    // Set beside a usable payload because a damaged file shows up only when readClipboardImage()
    // decodes it, after this function has returned.
    p.failure = QStringLiteral("Couldn't copy");
    return p;
}

ClipboardImage readClipboardImage(const QString& path)
{
    ClipboardImage out;
    QImageReader reader(path);
    // Turns the pixels by the orientation stored in the file before the PNG is made, so both forms
    // of the image stand upright.
    reader.setAutoTransform(true);
    out.image = reader.read();
    if (out.image.isNull())
        return out;
    QBuffer buffer(&out.png);
    buffer.open(QIODevice::WriteOnly);
    out.image.save(&buffer, "PNG");
    return out;
}

// The returned object has no parent: the caller owns it until it is handed on, for example to
// QClipboard::setMimeData(), which takes ownership.
QMimeData* mimeDataFor(const CopyPayload& payload, const ClipboardImage& image)
{
    switch (payload.kind) {
    case CopyPayload::Kind::Nothing:
        return nullptr;
    case CopyPayload::Kind::Text:
        return textMimeData(payload.text);
    case CopyPayload::Kind::File: {
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(payload.path)});
        data->setText(payload.path);
        return data;
    }
    case CopyPayload::Kind::Image: {
        if (image.image.isNull())
            return nullptr;
        auto* data = new QMimeData;
        // Offered twice: the ready PNG bytes for programs that ask for that format, and the QImage
        // for Qt to convert to others.
        data->setData(QStringLiteral("image/png"), image.png);
        data->setImageData(image.image);
        return data;
    }
    }
    return nullptr;
}

QMimeData* linkMimeData(const QUrl& url)
{
    auto* data = new QMimeData;
    data->setUrls({url});
    data->setText(url.toString(QUrl::FullyEncoded));
    return data;
}

QMimeData* textMimeData(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

} // namespace kovi::detail
