#pragma once
// Pieces the pipeline's files share: running work on a context's thread,
// the worker pool, clip file paths and the follow-ups after a save.
#include "DropPipeline.h"
#include "platform/Log.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"

#include <QMetaObject>
#include <QSemaphore>
#include <QThreadPool>
#include <optional>
#include <type_traits>

namespace kovi::ingest::detail {

// Admits one waiting call at a time to the context threads, so that their
// event loops run other events (input, painting) between two calls instead
// of a queue of them at once.
QSemaphore& contextGate();

// Runs fn on the context's thread and waits for it: at once when already
// there, else by a blocking queued call.
template <typename F>
auto performAndWait(os::Context& context, F&& fn) -> std::invoke_result_t<F>
{
    using R = std::invoke_result_t<F>;
    if (context.isOnCurrentThread())
        return fn();
    QSemaphoreReleaser gate;
    contextGate().acquire();
    gate = QSemaphoreReleaser(contextGate());
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(&context, std::forward<F>(fn), Qt::BlockingQueuedConnection);
    } else {
        std::optional<R> result;
        QMetaObject::invokeMethod(&context, [&] { result.emplace(fn()); }, Qt::BlockingQueuedConnection);
        return std::move(*result);
    }
}

// Runs fn on the context's thread later.
void performLater(os::Context& context, std::function<void()> fn);

// The pool that finishes imports (posters, previews, copies); one thread per core.
QThreadPool* workerPool();
// The pool that runs inbox items, which wait for the pool above and the store.
QThreadPool* inboxPool();

// A fresh UUID in its upper-case text form.
QString newFileUUID();
// The path of a clip file in the context's storage root, or nothing for an
// unsafe name.
std::optional<QString> storedFilePath(const QString& name, os::Context& context);
void removeFile(const QString& path);

// Logs at error level in the "ingest" category with a private argument.
void logError(const char* format, const QString& privateArgument);

// What a save's default follow-ups need to know of the new clip.
void startVideoUploadIfNeeded(store::Clip* clip, os::Context& context);
void startFaviconPrefetch(const QString& sourceURL);
void startAnalysis(const os::ObjectID& id, os::Context& context, const QString& imagePath,
                   DropPipeline::OnAnalyzed onAnalyzed);

// The persist step; on the context's thread.
using Configure = std::function<void(store::Clip*)>;
DropPipeline::ImportOutcome persistClip(os::Context& context, const DropPipeline::ImportContext& importContext,
                                        const QString& storedImagePath, const Configure& configure,
                                        const DropPipeline::OnSaved& onSaved,
                                        const DropPipeline::OnAnalyzed& onAnalyzed);

// Blocking forms of the video, document and link imports, for callers that
// already run on a worker thread (the inbox).
DropPipeline::ImportOutcome importVideoFileNow(const QString& sourcePath, os::Context& context,
                                               const DropPipeline::ImportContext& importContext,
                                               const DropPipeline::OnAnalyzed& onAnalyzed,
                                               const DropPipeline::OnSaved& onSaved);
DropPipeline::ImportOutcome importDocumentFileNow(const QString& sourcePath, os::Context& context,
                                                  const DropPipeline::ImportContext& importContext,
                                                  const DropPipeline::OnAnalyzed& onAnalyzed,
                                                  const DropPipeline::OnSaved& onSaved);
DropPipeline::ImportOutcome importLinkNow(const QUrl& link, os::Context& context,
                                          const DropPipeline::ImportContext& importContext,
                                          const DropPipeline::OnAnalyzed& onAnalyzed,
                                          const DropPipeline::OnSaved& onSaved);

// Collections created in a context by one operation, so that a failed save
// can take back exactly what that operation added.
class FilingUndo {
public:
    explicit FilingUndo(os::Context& context);
    // Files the clip as fileIntoCollection does and remembers what changed.
    void file(const std::optional<QString>& collection, const std::optional<QString>& parent, store::Clip* clip);
    // Takes back the memberships and collections this object added.
    void undo();

private:
    os::Context& m_context;
    QSet<os::Object*> m_unsavedBefore;
    QList<QPair<store::ClipCollection*, store::Clip*>> m_added;
};

} // namespace kovi::ingest::detail
