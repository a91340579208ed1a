/*
 * Reads the contents of a clipboard or drag and passes the first kind that applies to the matching
 * importer. The reading functions only look at the mime data and return nothing when it does not
 * fit; importFromClipboard tries them in order and starts the import. Pasted images make a detour:
 * they are written as a file into the inbox folder and imported from there. The ends of image and
 * link imports are gathered by whenImportsEnd, which counts down a shared record until the last
 * future has ended.
 */
#include "ClipboardIntake.h"

#include "AtomicFile.h"
#include "DocumentPreview.h"
#include "FileImports.h"
#include "media/ImageValidation.h"
#include "InboxDoor.h"
#include "LinkImport.h"
#include "platform/objectstore/Context.h"
#include "web/AddressRules.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMimeData>
#include <QUuid>
#include <memory>

namespace kovi::ingest {

namespace {
const QString kQtImage = QStringLiteral("application/x-qt-image");
} // namespace

void whenImportsEnd(const QList<QFuture<ImportOutcome>>& imports, QObject* receiver,
                    std::function<void(bool anySaved)> done)
{
    struct Pending {
        int left = 0;
        bool saved = false;
        std::function<void(bool)> done;
    };
    // The watchers share this record, and the last to finish reports. With three imports ending as
    // saved, retry and cancelled, left goes 3, 2, 1, 0 and done gets true.
    auto pending = std::make_shared<Pending>(Pending{int(imports.size()), false, std::move(done)});
    if (imports.isEmpty()) {
        // Queued, so that done runs after this function has returned, as it does when there are
        // futures to wait for.
        QMetaObject::invokeMethod(receiver, [pending] { if (pending->done) pending->done(false); },
                                  Qt::QueuedConnection);
        return;
    }
    for (const QFuture<ImportOutcome>& future : imports) {
        // A watcher reports the end of a future also when it was cancelled.
        auto* watcher = new QFutureWatcher<ImportOutcome>(receiver);
        QObject::connect(watcher, &QFutureWatcherBase::finished, receiver, [watcher, pending] {
            const QFuture<ImportOutcome> f = watcher->future();
            // A cancelled future may hold no result, and asking it for one is not allowed; it
            // counts as not saved.
            if (f.resultCount() > 0 && f.result() == ImportOutcome::saved)
                pending->saved = true;
            watcher->deleteLater();
            if (--pending->left == 0 && pending->done)
                pending->done(pending->saved);
        });
        // Set after connecting, so the end of a future that has already finished is not missed.
        watcher->setFuture(future);
    }
}

const QList<std::pair<QString, QString>>& imageMimeTypes()
{
    static const QList<std::pair<QString, QString>> types{
        {QStringLiteral("image/png"), QStringLiteral("png")},   {QStringLiteral("image/jpeg"), QStringLiteral("jpg")},
        {QStringLiteral("image/heic"), QStringLiteral("heic")}, {QStringLiteral("image/gif"), QStringLiteral("gif")},
        {QStringLiteral("image/tiff"), QStringLiteral("tiff")}, {QStringLiteral("image/webp"), QStringLiteral("webp")},
        {QStringLiteral("image/bmp"), QStringLiteral("bmp")},
    };
    return types;
}

QStringList localFilePaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths << url.toLocalFile();
    return paths;
}

static bool offersEncodedImage(const QMimeData* data)
{
    for (const auto& [mime, extension] : imageMimeTypes())
        if (data->hasFormat(mime))
            return true;
    return false;
}

static bool offersForeignImageType(const QMimeData* data)
{
    // Any image type counts here, also ones absent from imageMimeTypes: image/svg+xml beside the
    // Qt image is enough to rule that out. The Qt type itself starts with "application/" and does
    // not match.
    for (const QString& format : data->formats())
        if (format.startsWith(QLatin1String("image/")))
            return true;
    return false;
}

std::optional<QImage> inProcessImage(const QMimeData* data)
{
    // The platform clipboard lists "application/x-qt-image" beside the image
    // types of another program; reading it would decode those bytes unchecked.
    if (!data || !data->formats().contains(kQtImage) || offersForeignImageType(data))
        return std::nullopt;
    const QVariant value = data->imageData();
    if (!value.canConvert<QImage>())
        return std::nullopt;
    QImage image = value.value<QImage>();
    if (image.isNull())
        return std::nullopt;
    return image;
}

bool hasImportableImage(const QMimeData* data)
{
    if (!data)
        return false;
    // Judged by the listed formats alone, without fetching or decoding, so true does not promise
    // that the bytes will pass validation.
    return offersEncodedImage(data) || (data->formats().contains(kQtImage) && !offersForeignImageType(data));
}

std::optional<EncodedImage> encodedImage(const QMimeData* data)
{
    if (!data)
        return std::nullopt;
    for (const auto& [mime, extension] : imageMimeTypes()) {
        if (!data->hasFormat(mime))
            continue;
        const QByteArray bytes = data->data(mime);
        // A type may be listed and yet deliver nothing; the next one in order is tried.
        if (bytes.isEmpty())
            continue;
        return EncodedImage{bytes, mime, extension};
    }
    return std::nullopt;
}

std::optional<QUrl> clipboardWebLink(const QMimeData* data)
{
    if (!data)
        return std::nullopt;
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls())
            if (web::isWebAddress(url))
                return url;
    }
    if (!data->hasText())
        return std::nullopt;
    const QString text = data->text().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Strict parsing turns text with inner spaces or other illegal characters into an invalid URL
    // instead of repairing it, so ordinary prose is not taken for a link.
    const QUrl url(text, QUrl::StrictMode);
    if (!web::isWebAddress(url))
        return std::nullopt;
    return url;
}

bool clipboardHasImportableContent(const QMimeData* data)
{
    if (!data)
        return false;
    return !localFilePaths(data).isEmpty() || hasImportableImage(data) || clipboardWebLink(data).has_value();
}

std::optional<QByteArray> importablePNGData(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    const qint64 width = image.width();
    const qint64 height = image.height();
    // The area limit is the tighter one for large squares: 20,000 x 5,000 is exactly 100,000,000
    // and passes, while 20,000 x 20,000 has allowed sides but four times the pixels and fails.
    if (width < 1 || height < 1 || width > 20'000 || height > 20'000 || width * height > 100'000'000)
        return std::nullopt;
    std::optional<QByteArray> png = pngData(image);
    if (!png)
        return std::nullopt;
    if (!media::ImageValidation::validate(*png, media::ImageValidation::local).ok())
        return std::nullopt;
    return png;
}

namespace {

// Bytes of the pasted image ready for the inbox, with their extension:
// encoded bytes that pass the header check keep their format; an image
// object of this process becomes PNG.
std::optional<std::pair<QByteArray, QString>> pastedImageFile(const QMimeData* data)
{
    if (auto encoded = encodedImage(data)) {
        // Rejected bytes end the search for an image: neither a later type nor the Qt image is
        // tried in their place.
        if (!media::ImageValidation::validate(encoded->bytes, media::ImageValidation::local).ok())
            return std::nullopt;
        return std::pair{encoded->bytes, encoded->extension};
    }
    if (auto image = inProcessImage(data)) {
        if (auto png = importablePNGData(*image))
            return std::pair{*png, QStringLiteral("png")};
    }
    return std::nullopt;
}

} // namespace

void importFromClipboard(const QMimeData* data, IngestPipeline& pipeline, std::function<void(bool saved)> finished)
{
    // The application object is the receiver, so callbacks run on its thread and do not depend on
    // a window staying open.
    QObject* receiver = QCoreApplication::instance();
    auto report = [&](const QList<QFuture<ImportOutcome>>& imports) {
        if (finished)
            whenImportsEnd(imports, receiver, finished);
    };
    if (!data) {
        report({});
        return;
    }

    // 1. Files, read where they lie, in their order.
    const QStringList files = localFilePaths(data);
    // Files settle the matter: an image or link offered beside them is ignored, even when no file
    // gets saved.
    if (!files.isEmpty()) {
        QFuture<ImportReport> imported = importFiles(files, pipeline);
        if (finished)
            imported.then(receiver, [finished](const ImportReport& r) { finished(r.saved > 0); });
        return;
    }

    // 2. An image, through the inbox.
    if (hasImportableImage(data)) {
        if (auto file = pastedImageFile(data)) {
            const QString inbox = inboxFolder(pipeline);
            QDir().mkpath(inbox);
            // A name an earlier paste of this second already made a clip of
            // would read as that clip again: each paste takes a name of its own.
            IngestPipeline* owner = &pipeline;
            // A failed lookup counts as a free name, so a store error does not block the paste.
            const auto madeBefore = [owner](const QString& candidate) {
                const Result<bool> exists = clipExists(inboxItemID(candidate), owner->mainContext());
                return exists.ok() && exists.value();
            };
            const QString path = QDir(inbox).filePath(unusedTimestampedName(
                inbox, QStringLiteral("Pasted Image"), QDateTime::currentDateTime(), file->second, madeBefore));
            // The atomic write keeps a half-written image from appearing under its final name,
            // where an inbox run could pick it up.
            if (!writeFileAtomically(path, file->first)) {
                report({});
                return;
            }
            const QList<QFuture<void>> inboxImports = processInbox(pipeline);
            if (finished) {
                // The inbox names its clip after the file; whether that clip
                // exists tells whether the pasted image was saved.
                QList<QFuture<ImportOutcome>> ends;
                // The inbox futures carry no result, so each is given a filler outcome just to be
                // counted; the resulting flag is ignored below.
                for (QFuture<void> f : inboxImports)
                    ends << f.then([] { return ImportOutcome::retry; });
                // The pipeline is held by pointer here, so it has to outlive the imports.
                whenImportsEnd(ends, receiver, [owner, path, finished](bool) {
                    const Result<bool> exists = clipExists(inboxItemID(path), owner->mainContext());
                    finished(exists.ok() && exists.value());
                });
            }
            return;
        }
    }

    // 3. A web link, imported away from this thread.
    if (auto link = clipboardWebLink(data)) {
        // Reached also when an image was offered but could not be prepared.
        report({importLink(*link, pipeline, ImportContext{})});
        return;
    }
    report({});
}

} // namespace kovi::ingest
