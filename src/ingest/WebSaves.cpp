// Saves of images and videos captured from web pages.
#include "AtomicFile.h"
#include "DropPipeline.h"
#include "PipelineSupport.h"
#include "WorkerThreads.h"
#include "platform/Clock.h"
#include "store/ClipModel.h"

#include <QFileInfo>
#include <QtConcurrent>

namespace kovi::ingest::DropPipeline {

namespace {

bool hasCollection(const std::optional<QString>& collection)
{
    return collection && !collection->trimmed().isEmpty();
}

std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString t = text->trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

} // namespace

void saveWebImage(const std::optional<QString>& collection, const std::optional<QString>& sourceURL,
                  os::Context& context, const std::optional<QString>& parentCollection, const QString& filePath,
                  const std::optional<QUuid>& id, const QString& fileName, const std::optional<QString>& title,
                  const std::optional<QString>& note, OnSaved onSaved, OnAnalyzed onAnalyzed)
{
    const bool hasSource = sourceURL && !sourceURL->isEmpty();
    // A blank collection title is no collection: the capture is saved, not
    // dropped in favour of a link that would file nothing.
    if (hasCollection(collection) && hasSource && clipExistsWithSourceURL(*sourceURL, context)) {
        linkExistingClip(*sourceURL, collection, parentCollection, context);
        detail::removeFile(filePath);
        return;
    }
    detail::FilingUndo filing(context);
    auto* clip = context.insert<store::Clip>();
    clip->setId(id.value_or(QUuid::createUuid()));
    clip->setKind(store::ClipKind::Image);
    clip->setFileName(fileName);
    if (title && !title->isEmpty())
        clip->setTitle(*title);
    if (hasSource) {
        clip->setSourceURL(*sourceURL);
        detail::startFaviconPrefetch(*sourceURL);
    }
    if (note && !note->isEmpty())
        clip->setNote(*note);
    filing.file(collection, parentCollection, clip);
    clip->setCreatedAt(Clock::shared().now());
    if (Status s = context.save(); !s) {
        filing.undo();
        context.deleteObject(clip);
        detail::logError("Web image save failed: %1", s.error().description());
        return;
    }
    const os::ObjectID objectID = clip->objectID();
    if (onSaved)
        onSaved(objectID);
    detail::startAnalysis(objectID, context, filePath, std::move(onAnalyzed));
}

QFuture<void> saveWebVideo(const std::optional<QString>& collection, const std::optional<QString>& sourceURL,
                           os::Context& context, const std::optional<QString>& parentCollection,
                           const QString& extension, const QByteArray& data, const std::optional<QString>& note,
                           const std::optional<QUuid>& id, OnSaved onSaved, OnAnalyzed onAnalyzed)
{
    return QtConcurrent::run(detail::workerPool(), [=, &context] {
        lowerThreadPriority();
        const std::optional<QString> source = trimmedNonEmpty(sourceURL);
        if (hasCollection(collection) && source) {
            const bool linked = detail::performAndWait(context, [&] {
                if (!clipExistsWithSourceURL(*source, context))
                    return false;
                linkExistingClip(*source, collection, parentCollection, context);
                return true;
            });
            if (linked)
                return;
        }
        const QString videoName = detail::newFileUUID() + QStringLiteral("-web.")
            + sanitizedExtension(extension, QStringLiteral("mp4"));
        const auto videoPath = detail::storedFilePath(videoName, context);
        if (!videoPath || !writeFileAtomically(*videoPath, data))
            return;
        const std::optional<QByteArray> poster = services().posterFrame(*videoPath);
        const QString posterName = detail::newFileUUID() + QStringLiteral("-poster.png");
        const auto posterPath = detail::storedFilePath(posterName, context);
        if (!poster || poster->isEmpty() || !posterPath || !writeFileAtomically(*posterPath, *poster)) {
            detail::removeFile(*videoPath);
            return;
        }
        const std::optional<QString> trimmedNote = trimmedNonEmpty(note);
        const bool saved = detail::performAndWait(context, [&] {
            detail::FilingUndo filing(context);
            auto* clip = context.insert<store::Clip>();
            clip->setId(id.value_or(QUuid::createUuid()));
            clip->setKind(store::ClipKind::Video);
            clip->setFileName(posterName);
            clip->setVideoFileName(videoName);
            if (source) {
                clip->setSourceURL(*source);
                detail::startFaviconPrefetch(*source);
            }
            if (trimmedNote)
                clip->setNote(*trimmedNote);
            filing.file(collection, parentCollection, clip);
            clip->setCreatedAt(Clock::shared().now());
            if (Status s = context.save(); !s) {
                filing.undo();
                context.deleteObject(clip);
                detail::logError("Web video save failed: %1", s.error().description());
                return false;
            }
            detail::startVideoUploadIfNeeded(clip, context);
            const os::ObjectID objectID = clip->objectID();
            if (onSaved)
                onSaved(objectID);
            detail::startAnalysis(objectID, context, *posterPath, onAnalyzed);
            return true;
        });
        if (!saved) {
            // Nothing refers to the files of a save that failed.
            detail::removeFile(*videoPath);
            detail::removeFile(*posterPath);
        }
    });
}

} // namespace kovi::ingest::DropPipeline
