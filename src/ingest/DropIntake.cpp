/*
 * Takes dropped or pasted data, settles on one route for it and starts the matching import.
 * dropRoute only inspects the data; importDroppedData then reads the payload of that route and
 * hands it to importFiles or importLink. Image bytes have no file of their own, so they first go
 * into a timestamped file in the pipeline's drop folder. A route whose payload proves unusable
 * ends in false and does not fall back to the next one.
 */
#include "DropIntake.h"

#include "FileImports.h"
#include "media/ImageValidation.h"
#include "InboxDoor.h"
#include "LinkImport.h"
#include "ClipboardIntake.h"
#include "store/ClipKinds.h"
#include "web/AddressRules.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUuid>

namespace kovi::ingest {

// Built once, on first use: the store's image extensions joined with those of its SVG kind.
const QSet<QString>& webURLImageExtensions()
{
    static const QSet<QString> extensions = [] {
        QSet<QString> s = store::imageExtensions();
        s.unite(store::kindRow(store::KindFilter::Svg).extensions);
        return s;
    }();
    return extensions;
}

namespace {

// Only the path is examined, so a query does not hide the extension, and a path ending in
// "Photo.PNG" is compared as "png".
bool isLinkToSave(const QUrl& url)
{
    return web::isWebAddress(url) && !webURLImageExtensions().contains(QFileInfo(url.path()).suffix().toLower());
}

std::optional<QUrl> droppedLink(const QMimeData* data)
{
    if (data->hasUrls()) {
        // The first web address decides alone. If it names an image the answer is no link, and
        // neither later addresses nor the text are tried.
        for (const QUrl& url : data->urls())
            if (web::isWebAddress(url))
                return isLinkToSave(url) ? std::optional<QUrl>(url) : std::nullopt;
    }
    if (data->hasText()) {
        // Strict parsing makes the URL invalid when the text holds characters a URL can't contain,
        // where the tolerant mode would try to repair it.
        const QUrl url(data->text().trimmed(), QUrl::StrictMode);
        if (isLinkToSave(url))
            return url;
    }
    return std::nullopt;
}

} // namespace

// The order matters because one drag can offer several forms at once: a local file that also
// carries image data is imported as the file.
DropRoute dropRoute(const QMimeData* data)
{
    if (!data)
        return DropRoute::nothing;
    if (!localFilePaths(data).isEmpty())
        return DropRoute::files;
    if (hasImportableImage(data))
        return DropRoute::imageData;
    if (droppedLink(data))
        return DropRoute::link;
    return DropRoute::nothing;
}

namespace {

// Image bytes of a drop and their extension: encoded bytes that pass the
// header check, or an image object of this process as PNG.
std::optional<std::pair<QByteArray, QString>> droppedImage(const QMimeData* data)
{
    // Encoded bytes that fail the check end the attempt; the image object below is tried only when
    // there are no encoded bytes.
    if (auto encoded = encodedImage(data)) {
        if (!media::ImageValidation::validate(encoded->bytes, media::ImageValidation::local).ok())
            return std::nullopt;
        return std::pair{encoded->bytes, encoded->extension};
    }
    if (auto image = inProcessImage(data))
        if (auto png = importablePNGData(*image))
            return std::pair{*png, QStringLiteral("png")};
    return std::nullopt;
}

// True means the import has started and ended will be called if given; on false it is never
// called.
bool saveDroppedImageData(const QByteArray& bytes, const QString& extension, IngestPipeline& pipeline,
                          OnSaved onSaved, const ImportContext& importContext,
                          std::function<void(const ImportReport&)> ended)
{
    // Image bytes come without a name: the clip is titled after the moment.
    const QString prefix = QStringLiteral("Image");
    const QDateTime now = QDateTime::currentDateTime();
    const QString folder = pipeline.dropFolder();
    if (folder.isEmpty())
        return false;
    const QString path = QDir(folder).filePath(unusedTimestampedName(folder, prefix, now, extension));
    QFile file(path);
    // A short write counts as a failure, so a truncated picture does not reach the import.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size()) {
        file.close();
        QFile::remove(path);
        return false;
    }
    // Closing flushes what is still buffered before the import reads the file.
    file.close();
    // The import copies the file into the library; the temporary copy goes
    // as soon as the import has ended, saved or not.
    importFiles({path}, pipeline, importContext, std::move(onSaved))
        .then(QCoreApplication::instance(), [path, ended](const ImportReport& report) {
            // The file goes first, so it has been dealt with by the time ended sees the report.
            QFile::remove(path);
            if (ended)
                ended(report);
        });
    return true;
}

} // namespace

bool importDroppedData(const QMimeData* data, IngestPipeline& pipeline, OnSaved onSaved,
                       const ImportContext& importContext, std::function<void(const ImportReport&)> ended)
{
    switch (dropRoute(data)) {
    case DropRoute::nothing: return false;
    case DropRoute::files: {
        QFuture<ImportReport> imported = importFiles(localFilePaths(data), pipeline, importContext, std::move(onSaved));
        // Without a receiver the future is simply dropped, which does not cancel the import.
        if (ended)
            imported.then(QCoreApplication::instance(), std::move(ended));
        return true;
    }
    case DropRoute::imageData:
        if (auto image = droppedImage(data))
            return saveDroppedImageData(image->first, image->second, pipeline, std::move(onSaved), importContext,
                                        std::move(ended));
        return false;
    case DropRoute::link:
        if (auto link = droppedLink(data)) {
            importLink(*link, pipeline, importContext, std::move(onSaved));
            return true;
        }
        return false;
    }
    return false;
}

} // namespace kovi::ingest
