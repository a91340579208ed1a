// Saves of images and videos captured from web pages.
#include "WebSaves.h"

#include "AtomicFile.h"
#include "CollectionFiling.h"
#include "FileImports.h"
#include "InterruptedImports.h"
#include "PipelineSupport.h"
#include "platform/BackgroundPriority.h"
#include "platform/ThreadHandOff.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"

#include <QFileInfo>
#include <QtConcurrent>

namespace kovi::ingest {

namespace {

std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text)
{
    // Text of nothing but white space counts as absent; otherwise the trimmed form is returned,
    // not the original.
    if (!text)
        return std::nullopt;
    QString t = text->trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// A capture of a page already in the library, into a collection, files the
// existing clips there (in a context of its own); whether it did.
bool linkedExistingClip(const WebCapture& capture, const std::optional<QString>& source, IngestPipeline& pipeline)
{
    // False tells the callers to go on with a normal import. That is also the answer when the
    // context can't be opened, so the capture is not dropped here.
    if (!trimmedNonEmpty(capture.collection) || !source)
        return false;
    auto opened = pipeline.openWorkContext();
    if (!opened.ok())
        return false;
    os::Context& context = *opened.value();
    if (!clipExistsWithSourceURL(*source, context))
        return false;
    linkExistingClip(*source, capture.collection, capture.parentCollection, context);
    return true;
}

// The clip's fields every web capture sets.
detail::Configure configureCapture(const WebCapture& capture, const std::optional<QString>& source,
                                   const std::optional<QString>& title, const std::optional<QString>& note,
                                   std::function<void(store::Clip*)> kindSpecific)
{
    // Everything is captured by value, so the returned function does not depend on the arguments
    // still being alive.
    return [capture, source, title, note, kindSpecific](store::Clip* clip, os::Context& context) {
        // Runs first, so a title, source or note from the capture replaces one it may have set.
        kindSpecific(clip);
        if (title)
            clip->setTitle(*title);
        if (source)
            clip->setSourceURL(*source);
        if (note)
            clip->setNote(*note);
        // Uses the context that saves the clip, so the filing and the clip are stored together or
        // not at all.
        fileIntoCollection(capture.collection, capture.parentCollection, clip, context);
    };
}

// The capture's own id becomes the clip's id when it has one. No didPersist is set, so persistClip
// takes its announcing path and passes onSaved on.
ImportContext importContextOf(const WebCapture& capture) { return ImportContext{capture.id.value_or(QUuid::createUuid()), {}}; }

} // namespace

// Takes over the file at filePath, which must already be written: it ends up as the clip's stored
// image or is deleted.
QFuture<ImportOutcome> saveWebImage(const WebCapture& capture, const QString& filePath, IngestPipeline& pipeline,
                                    OnSaved onSaved)
{
    // The task keeps copies of the capture, path and callback but only a reference to the
    // pipeline, which must therefore outlive it.
    return QtConcurrent::run(&pipeline.workers(), platform::HandedOffCall([capture, filePath, &pipeline, onSaved] {
        platform::runThisThreadInBackground();
        // The file's note (made when it was written) ends with this import.
        PendingImportFiles pending(pipeline.storageRoot());
        pending.add(filePath);
        // The image keeps its source as given; an empty one is none.
        const std::optional<QString> source =
            capture.sourceURL && !capture.sourceURL->isEmpty() ? capture.sourceURL : std::nullopt;
        // The existing clips keep their own images, so the new file is surplus. This path reports
        // saved without calling onSaved, as no clip was made.
        if (linkedExistingClip(capture, source, pipeline)) {
            detail::removeFile(filePath);
            return ImportOutcome::saved;
        }
        // Only an empty title or note is dropped here; one of blanks is kept, unlike the video's
        // note, which is trimmed.
        const std::optional<QString> title =
            capture.title && !capture.title->isEmpty() ? capture.title : std::nullopt;
        const std::optional<QString> note = capture.note && !capture.note->isEmpty() ? capture.note : std::nullopt;
        const ImportOutcome outcome = detail::persistClip(
            pipeline, importContextOf(capture), filePath,
            configureCapture(capture, source, title, note,
                             [](store::Clip* clip) { clip->setKind(store::ClipKind::Image); }),
            onSaved);
        if (outcome != ImportOutcome::saved)
            detail::removeFile(filePath); // nothing refers to it
        return outcome;
    }));
}

// Stores two files for one clip: the video and a poster frame taken from it. The poster serves as
// the stored image from which persistClip makes the card images.
QFuture<ImportOutcome> saveWebVideo(const WebCapture& capture, const QString& extension, const QByteArray& data,
                                    IngestPipeline& pipeline, OnSaved onSaved)
{
    return QtConcurrent::run(&pipeline.workers(), platform::HandedOffCall([capture, extension, data, &pipeline, onSaved] {
        platform::runThisThreadInBackground();
        const std::optional<QString> source = trimmedNonEmpty(capture.sourceURL);
        // Asked before anything is written, so there is no file to remove on this path.
        if (linkedExistingClip(capture, source, pipeline))
            return ImportOutcome::saved;
        const QString videoName =
            detail::newFileUUID() + QStringLiteral("-web.") + sanitizedExtension(extension, QStringLiteral("mp4"));
        PendingImportFiles pending(pipeline.storageRoot());
        const auto videoPath = pipeline.storedFilePath(videoName);
        // The note comes before the write, and a refused note stops the chain before the file is
        // created.
        if (!videoPath || !pending.add(*videoPath) || !writeFileAtomically(*videoPath, data)) {
            detail::logError(pipeline, "Writing a web video failed: %1", videoName);
            return ImportOutcome::retry;
        }
        const auto& posterFrame = pipeline.services().posterFrame;
        // The frame is taken from the stored file, so the video has to be written first. Without a
        // posterFrame service there is no poster, which is handled like a video that yields none.
        const std::optional<QByteArray> poster = posterFrame ? posterFrame(*videoPath) : std::nullopt;
        const auto posterPath = pipeline.storedFilePath(detail::newFileUUID() + QStringLiteral("-poster.png"));
        // The order matters: the poster is checked before it is dereferenced, and its path is
        // noted before the write.
        if (!poster || poster->isEmpty() || !posterPath || !pending.add(*posterPath)
            || !writeFileAtomically(*posterPath, *poster)) {
            detail::logError(pipeline, "A web video's poster couldn't be made: %1", videoName);
            detail::removeFile(*videoPath);
            // With a poster in hand, only storing it failed, and a later try may succeed. Without
            // one, the video is reported as invalid.
            return poster && !poster->isEmpty() ? ImportOutcome::retry : ImportOutcome::invalid;
        }
        // The title passed on is nullopt, so a title in the capture is not used for videos.
        const ImportOutcome outcome = detail::persistClip(
            pipeline, importContextOf(capture), *posterPath,
            configureCapture(capture, source, std::nullopt, trimmedNonEmpty(capture.note),
                             [videoName](store::Clip* clip) {
                                 clip->setKind(store::ClipKind::Video);
                                 // persistClip records only the poster's file name, so the clip's
                                 // link to its video is made here.
                                 clip->setVideoFileName(videoName);
                             }),
            onSaved);
        if (outcome != ImportOutcome::saved) {
            // Nothing refers to the files of a save that failed.
            detail::removeFile(*videoPath);
            // Both files go, since the video and its poster are of use only through the clip that
            // names them.
            detail::removeFile(*posterPath);
        }
        return outcome;
    }));
}

} // namespace kovi::ingest
