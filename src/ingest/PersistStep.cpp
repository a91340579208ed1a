// The persist step and the small helpers the doors share.
#include "PipelineSupport.h"
#include "platform/Clock.h"
#include "platform/objectstore/Context.h"
#include "media/CardImages.h"
#include "store/ClipModel.h"
#include "store/ClipOperations.h"

#include <QFile>
#include <QFileInfo>

namespace kovi::ingest::detail {

QString newFileUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

void removeFile(const QString& path)
{
    // QFile::remove warns about an empty name. Its result is ignored, so a file that is already
    // gone is no error.
    if (!path.isEmpty())
        QFile::remove(path);
}

void logError(const char* format, const QString& privateArgument)
{
    KOVI_LOG_ERROR("ingest").noquote() << QString::fromLatin1(format).arg(log::redact(privateArgument));
}

void logError(IngestPipeline& pipeline, const char* format, const QString& privateArgument)
{
    // Told apart by the format alone: the summary names no file.
    QString what = QString::fromLatin1(format);
    // The last four characters are the placeholder: "Import save failed: %1" becomes "Import save
    // failed", so failures with different arguments count as the same repeated error.
    if (what.endsWith(QLatin1String(": %1")))
        what.chop(4);
    if (pipeline.repeatedErrors().admit(what))
        logError(format, privateArgument);
}

// Makes the card images before opening a context or taking the lock, so that the slow decoding can
// run beside other imports. The clip is then filled in, saved under the lock and announced after
// it is released.
ImportOutcome persistClip(IngestPipeline& pipeline, const ImportContext& importContext,
                          const QString& storedImagePath, const Configure& configure, const OnSaved& onSaved,
                          std::optional<media::CardImages> cardImages)
{
    // The card thumbnail and preview are saved with the clip: the grid never
    // shows a new clip without them.
    if (!cardImages)
        cardImages = media::makeCardImages(storedImagePath, &pipeline.decodeAdmission());
    auto opened = pipeline.openWorkContext();
    if (!opened.ok()) {
        logError(pipeline, "Import save failed: %1", opened.error().description());
        return ImportOutcome::retry;
    }
    os::Context& context = *opened.value();
    auto* clip = context.insert<store::Clip>();
    clip->setId(importContext.id);
    clip->setCreatedAt(pipeline.clock().now());
    clip->setFileName(QFileInfo(storedImagePath).fileName());
    // Runs after the id, date and file name are set, so configure sees them and may replace them,
    // and before the save, so its changes are stored together with the clip.
    configure(clip, context);
    // The entity name check is what makes the static_cast valid. An id of another entity, or one
    // whose object is no longer found, is passed over and the clip is saved without this filing.
    if (importContext.collection && importContext.collection->entityName() == QLatin1String(store::ClipCollection::entityName))
        if (auto* target = static_cast<store::ClipCollection*>(context.existingObject(*importContext.collection)))
            target->addClip(clip);
    if (cardImages) {
        clip->setPreviewData(cardImages->preview);
        store::setAssetImageData(clip, cardImages->card, context);
    }
    // Only the save itself is serialized between workers.
    QMutexLocker saving(&pipeline.saveLock());
    if (Status s = context.save(); !s) {
        // The context goes with everything it held (the clip, new collections).
        logError(pipeline, "Import save failed: %1", s.error().description());
        return ImportOutcome::retry;
    }
    // The follow-ups run without the lock, so a slow one does not hold up other saves.
    saving.unlock();
    // didPersist takes the place of the announcement: onSaved is not used then. The clip belongs
    // to the context opened above, so the callback must take what it needs before it returns.
    if (importContext.didPersist) {
        importContext.didPersist(clip, storedImagePath);
        return ImportOutcome::saved;
    }
    pipeline.announceSaved(
        IngestPipeline::SavedClip{clip->objectID(), clip->id().value_or(QUuid()), clip->sourceURL(),
                                  clip->videoFileName(), storedImagePath},
        onSaved);
    return ImportOutcome::saved;
}

} // namespace kovi::ingest::detail
