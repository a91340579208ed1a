#pragma once
// Pieces the doors share: the persist step, clip file names and logging.
#include "IngestPipeline.h"
#include "media/CardImages.h"
#include "platform/Log.h"

#include <QSet>
#include <functional>

namespace kovi::os {
class Context;
class Object;
} // namespace kovi::os
namespace kovi::store {
class ClipCollection;
}

namespace kovi::ingest::detail {

// A fresh UUID in its upper-case text form.
QString newFileUUID();
void removeFile(const QString& path);

// Logs at error level in the "ingest" category with a private argument
// (the format ends in ": %1").
void logError(const char* format, const QString& privateArgument);
// The same for a line each file or save can bring: written once per interval
// of the pipeline's repeated errors, then summed up.
void logError(IngestPipeline& pipeline, const char* format, const QString& privateArgument);

// Fills in a new clip (kind, title, files, filing) in the context that saves it.
using Configure = std::function<void(store::Clip*, os::Context&)>;

// The persist step every import ends with, on the calling thread: makes the
// card thumbnail and preview of the stored image (unless the caller made
// them from pixels it already holds), inserts the clip (id,
// creation date, stored image file, thumbnails) in a context of its own,
// lets configure fill it in and saves; then the follow-ups (or the import
// context's didPersist). A failed save keeps nothing of the clip and is
// `retry`; the caller removes its files.
ImportOutcome persistClip(IngestPipeline& pipeline, const ImportContext& importContext,
                          const QString& storedImagePath, const Configure& configure, const OnSaved& onSaved,
                          std::optional<media::CardImages> cardImages = std::nullopt);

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
