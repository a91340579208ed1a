/*
 * Saves what the capture server receives. An image is checked by validateImage, written to the
 * library folder by writeImageFile and then imported by path through saveImage; links and videos
 * go straight to the pipeline. The three saves share answerWhenSaved, which waits for the
 * pipeline's future and then replies with a clip id or an error.
 */
#include "IngestCaptureSink.h"

#include "ingest/FileImports.h"
#include "ingest/InterruptedImports.h"
#include "ingest/LinkImport.h"
#include "ingest/WebSaves.h"
#include "media/ImageValidation.h"
#include "platform/SafePath.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"

#include <QFile>
#include <QHash>

namespace kovi::app {

namespace {

enum class CaptureSaveError { failed = 1 };
constexpr const char* errorDomain(CaptureSaveError) { return "Kovi.Capture"; }

Error saveError(const QString& message) { return Error{CaptureSaveError::failed, message}; }

// The clip id behind an object ID, once the save has happened.
Result<QUuid> savedClip(const os::ObjectID& id, os::Context& context)
{
    // The cast is unchecked, so the ID must be that of a Clip; the OnSaved callback is its only
    // source here.
    auto* clip = static_cast<store::Clip*>(context.existingObject(id));
    if (!clip || !clip->id())
        return saveError(QStringLiteral("The clip was not saved."));
    return *clip->id();
}

} // namespace

IngestCaptureSink::IngestCaptureSink(QString storageRoot, os::Context& context, ingest::IngestPipeline& pipeline,
                                     const web::FetchEnvironment& fetch, Clock& clock)
    : m_root(std::move(storageRoot)),
      m_context(context),
      m_pipeline(pipeline),
      m_favicons(m_root, fetch, clock)
{
}

QString IngestCaptureSink::extensionForType(const QString& typeIdentifier)
{
    static const QHash<QString, QString> extensions{
        {QStringLiteral("public.jpeg"), QStringLiteral("jpeg")},
        {QStringLiteral("public.png"), QStringLiteral("png")},
        {QStringLiteral("com.compuserve.gif"), QStringLiteral("gif")},
        {QStringLiteral("org.webmproject.webp"), QStringLiteral("webp")},
        {QStringLiteral("public.tiff"), QStringLiteral("tiff")},
        {QStringLiteral("public.heic"), QStringLiteral("heic")},
        {QStringLiteral("public.avif"), QStringLiteral("avif")},
        {QStringLiteral("public.jpeg-2000"), QStringLiteral("jp2")},
        {QStringLiteral("public.jxl"), QStringLiteral("jxl")},
    };
    // An unlisted type falls back to "png", which affects only the name and not the bytes.
    return extensions.value(typeIdentifier, QStringLiteral("png"));
}

Result<QString> IngestCaptureSink::validateImage(const QByteArray& bytes)
{
    // Applies the limits meant for images from the network. Success yields the extension that fits
    // the detected type, so the caller need not rely on the one the sender claimed.
    const auto metadata = media::ImageValidation::validate(bytes, media::ImageValidation::network);
    if (!metadata.ok())
        return metadata.error();
    return extensionForType(metadata.value().typeIdentifier);
}

Result<QString> IngestCaptureSink::writeImageFile(const QByteArray& bytes, const QString& extension)
{
    // A fresh UUID keeps names from colliding, giving "<UUID>-web.jpeg" for a JPEG. The extension
    // is sanitized because it becomes part of a path.
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("-web.") +
                         ingest::sanitizedExtension(extension, QStringLiteral("png"));
    const auto path = joinSafe(m_root, name);
    if (!path)
        return saveError(QStringLiteral("The image's file name is not usable."));
    // Noted before it is written: a file whose clip never comes (a quit or
    // crash before the save) goes in the launch repair.
    if (!ingest::notePendingImportFile(m_root, *path))
        return saveError(QStringLiteral("The image's file couldn't be noted for the import."));
    QFile file(*path);
    // NewOnly refuses to overwrite an existing file. The flush pushes buffered bytes out now, so
    // that a full disk is reported here and not lost when the file closes.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        // Copied before remove(), which resets the file's error state.
        const QString reason = file.errorString();
        file.remove();
        return saveError(reason);
    }
    return *path;
}

void IngestCaptureSink::storeFavicon(const QByteArray& bytes, const QString& pageAddress)
{
    m_favicons.storeFavicon(bytes, pageAddress);
}

namespace {
// Gathers the fields that image and video saves have in common, so both describe their origin to
// the pipeline in the same way.
ingest::WebCapture webCapture(const std::optional<QUuid>& id, const std::optional<QString>& sourceURL,
                              const std::optional<QString>& collection, const std::optional<QString>& parentCollection,
                              const std::optional<QString>& title, const std::optional<QString>& note)
{
    ingest::WebCapture capture;
    capture.id = id;
    capture.sourceURL = sourceURL;
    capture.collection = collection;
    capture.parentCollection = parentCollection;
    capture.title = title;
    capture.note = note;
    return capture;
}
} // namespace

template <typename Start>
void IngestCaptureSink::answerWhenSaved(Start start, const QString& failure, servers::SaveDone done)
{
    // onSaved arrives on the GUI thread before the future's continuation,
    // which is queued there after it. A save that linked an existing clip, or
    // failed, makes no new clip: onSaved never comes and the answer says so.
    auto saved = std::make_shared<std::optional<os::ObjectID>>();
    // start runs before this function returns, which is why the callers' lambdas may capture their
    // arguments by reference. The shared pointer keeps the id alive for the two callbacks, which
    // can run later.
    QFuture<ingest::ImportOutcome> future = start([saved](const os::ObjectID& id) { *saved = id; });
    // Using m_guiContext runs the continuation on its thread and ties it to the sink's life: the
    // member is declared last and so destroyed first, after which no continuation touches
    // m_context.
    future.then(&m_guiContext, [this, saved, failure, done](ingest::ImportOutcome) {
        // An empty done is allowed and the save still happens. Even with an ID the answer can be
        // an error, when savedClip doesn't find the clip in the context.
        if (done)
            done(*saved ? savedClip(**saved, m_context) : Result<QUuid>(saveError(failure)));
    });
}

// Only the id is set in the import context; it is the one the caller chose for the new clip.
void IngestCaptureSink::saveLink(const QUrl& url, const QUuid& clipID, servers::SaveDone done)
{
    ingest::ImportContext importContext;
    importContext.id = clipID;
    answerWhenSaved([&](ingest::OnSaved onSaved) { return ingest::importLink(url, m_pipeline, importContext, onSaved); },
                    QStringLiteral("The link was not saved."), std::move(done));
}

// The image must already be on disk, since only c.filePath is passed on and not its bytes.
void IngestCaptureSink::saveImage(const servers::ImageCapture& c, servers::SaveDone done)
{
    const auto capture = webCapture(c.clipID, c.sourceURL, c.collection, c.parentCollection, c.title, c.note);
    answerWhenSaved(
        [&](ingest::OnSaved onSaved) { return ingest::saveWebImage(capture, c.filePath, m_pipeline, onSaved); },
        QStringLiteral("No new clip was made for the image."), std::move(done));
}

// Unlike an image, a video is handed over as bytes with its extension, and it carries no title.
void IngestCaptureSink::saveVideo(const servers::VideoCapture& c, servers::SaveDone done)
{
    const auto capture = webCapture(c.clipID, c.sourceURL, c.collection, c.parentCollection, std::nullopt, c.note);
    answerWhenSaved(
        [&](ingest::OnSaved onSaved) { return ingest::saveWebVideo(capture, c.extension, c.bytes, m_pipeline, onSaved); },
        QStringLiteral("No new clip was made for the video."), std::move(done));
}

} // namespace kovi::app
