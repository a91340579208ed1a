/*
 * Fetches a link's preview and, once it has arrived, moves to a pipeline worker that writes the
 * image file and then saves a clip pointing at it. The caller's future is fed by one shared
 * promise, which the failed fetch and the worker both complete through the same lambda. The value
 * from holdOpen travels along in the callbacks until the save is over.
 */
#include "LinkImport.h"

#include "AtomicFile.h"
#include "FileImports.h"
#include "InterruptedImports.h"
#include "PipelineSupport.h"
#include "platform/BackgroundPriority.h"
#include "platform/ThreadHandOff.h"
#include "store/ClipModel.h"
#include "store/LinkPreviewFile.h"
#include "web/NoteHosts.h"

#include <QtConcurrent>

namespace kovi::ingest {

bool isNoteHost(const QString& host) { return web::isNoteHost(host); }

namespace {

// Writes the preview's image and saves the link clip; on a worker.
ImportOutcome saveLink(const QUrl& link, const LinkPreviewData& preview, IngestPipeline& pipeline,
                       const ImportContext& importContext, const OnSaved& onSaved)
{
    const QString name = store::linkPreviewFileName(
        detail::newFileUUID(), sanitizedExtension(preview.ext, QStringLiteral("png")), preview.drawnCard);
    // The path is noted before the file exists, and the || chain stops at the first failure, so
    // nothing is written unless the note was accepted.
    PendingImportFiles pending(pipeline.storageRoot());
    const auto path = pipeline.storedFilePath(name);
    if (!path || !pending.add(*path) || !writeFileAtomically(*path, preview.imageData)) {
        detail::logError(pipeline, "Writing a link's preview image failed: %1", name);
        return ImportOutcome::retry;
    }
    const QString absolute = link.toString(QUrl::FullyEncoded);
    // Also guards the dereference in the lambda below: keepNote is true only when there is a
    // description.
    const bool keepNote = preview.description && isNoteHost(link.host());
    const ImportOutcome outcome = detail::persistClip(
        pipeline, importContext, *path,
        [&](store::Clip* clip, os::Context&) {
            clip->setKind(store::ClipKind::Link);
            clip->setTitle(preview.title);
            clip->setSourceURL(absolute);
            if (keepNote)
                clip->setNote(*preview.description);
        },
        onSaved);
    // The image was written before the clip, so without a saved clip it would stay behind with
    // nothing naming it.
    if (outcome != ImportOutcome::saved)
        detail::removeFile(*path);
    return outcome;
}

} // namespace

QFuture<ImportOutcome> importLink(const QUrl& link, IngestPipeline& pipeline, const ImportContext& importContext,
                                  OnSaved onSaved)
{
    const auto& fetch = pipeline.services().fetchLinkPreview;
    // Without a fetch service the answer is an already finished future, and the pipeline is not
    // held.
    if (!fetch)
        return QtFuture::makeReadyFuture(ImportOutcome::retry);
    auto held = pipeline.holdOpen();
    QPromise<ImportOutcome> promise;
    QFuture<ImportOutcome> result = promise.future();
    promise.start();
    // QPromise can be moved but not copied, while finish is copied into the worker's task, so the
    // promise lives behind a shared pointer.
    auto shared = std::make_shared<QPromise<ImportOutcome>>(std::move(promise));
    // The fetch ends on its own thread; the save continues on the pipeline's workers.
    fetch(link).then([link, &pipeline, importContext, onSaved, shared, held](QFuture<LinkPreviewData> fetched) {
        auto finish = [shared](ImportOutcome outcome) {
            shared->addResult(outcome);
            shared->finish();
        };
        // result() below needs a stored value, so a fetch that ended without one is answered with
        // retry first.
        if (fetched.isCanceled() || fetched.resultCount() < 1) {
            finish(ImportOutcome::retry);
            return;
        }
        const LinkPreviewData preview = fetched.result();
        QThreadPool& workers = pipeline.workers();
        platform::startHandedOff(workers, [link, preview, &pipeline, importContext, onSaved, finish, held] {
            platform::runThisThreadInBackground();
            finish(saveLink(link, preview, pipeline, importContext, onSaved));
        });
    });
    return result;
}

} // namespace kovi::ingest
