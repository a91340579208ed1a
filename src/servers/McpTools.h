#pragma once
// The tool side of the AI-client endpoint: the eleven tools an AI client
// calls through "tools/call". Tools run on the GUI thread in the library's
// main context, in short steps; image thumbnails, video frames and image
// downloads run on this object's own workers, and saves wait for the ingest
// pipeline without blocking. Every outcome, failures included, is a tool
// result handed to the caller's done.
#include "CaptureSink.h"
#include "McpCollectionPages.h"
#include "McpJson.h"
#include "McpServices.h"

#include <QObject>
#include <QThreadPool>
#include <memory>

namespace kovi {
class Clock;
}
namespace kovi::os {
class Context;
}
namespace kovi::store {
class Clip;
class ClipCollection;
} // namespace kovi::store
namespace kovi::sync {
class LocalOriginals;
class UnavailableOriginalTransfer;
} // namespace kovi::sync

namespace kovi::servers {

struct McpToolParts {
    os::Context& context; // the main context (GUI thread)
    QString storageRoot;  // the library folder
    ClipSearch& search;
    CaptureSink& sink;    // the ingest pipeline's saves, as the capture endpoint uses them
    Clock& clock;         // GUI-thread timers of the save waits
    McpToolHooks hooks;
    // Makes originals local (fetched from the sync target when only it has
    // them); null: only files already in the library folder are read.
    sync::LocalOriginals* originals = nullptr;
};

class McpTools final : public QObject {
    Q_OBJECT
public:
    using Json = mcp::Json;
    using Done = std::function<void(Json result)>;

    explicit McpTools(McpToolParts parts, QObject* parent = nullptr);
    ~McpTools() override;

    // GUI thread. Runs the named tool; done gets its result exactly once,
    // on the GUI thread (at once for the tools that need no wait).
    void dispatch(const QString& name, const Json& arguments, Done done);

    static constexpr qint64 kLinkWaitMs = 20'000;
    static constexpr qint64 kImageWaitMs = 10'000;
    static constexpr qint64 kFrameByteBudget = 600'000;
    static constexpr qsizetype kOcrWindow = 4000;

private:
    // Search and clip reading.
    void searchClips(const Json& arguments, Done done);
    Json getClip(const Json& arguments);
    void getClipImage(const Json& arguments, Done done);
    void getClipFrames(const Json& arguments, Done done);
    void sampleFrames(const QUuid& clipID, const QString& path, std::optional<double> start, std::optional<double> end,
                      int count, int maxPixel, Done done);
    // Collections.
    Json listCollections();
    void getCollection(const Json& arguments, Done done);
    // One page of the membership, from the cursor's offset.
    Json collectionPage(store::ClipCollection& collection, bool includeSubcollections, const mcp::Membership& members,
                        const Json& arguments);
    // Saves.
    void saveLink(const Json& arguments, Done done);
    void saveImage(const Json& arguments, Done done);
    Json saveNote(const Json& arguments);
    // Validates, writes and saves image bytes through the pipeline.
    // Fetches the picture's bytes, checks and writes them on a worker, then
    // saves the clip from this thread.
    void storeImage(std::function<std::optional<QByteArray>()> fetchBytes, ImageCapture capture,
                    const Json& arguments, Done done);
    // Edits.
    Json addToCollection(const Json& arguments);
    Json setTags(const Json& arguments);

    // Files the clip into "collection_id" or the "collection" name; an
    // error result, or nothing. Without a target: missingMessage, if any.
    std::optional<Json> fileIntoRequestedCollection(store::Clip* clip, const Json& arguments,
                                                    const std::optional<QString>& missingMessage);
    // Ends a save's wait: the clip looked up again by id, filed and described.
    Json finishSave(const QUuid& clipID, const Json& arguments);
    // Waits for a pipeline save: the first of the save's end and the time limit
    // answers; a save that lands later is still filed as asked.
    SaveDone awaitSave(qint64 limitMs, Json arguments, QString failure, Done done,
                       std::function<void()> onFailure = {});

    McpToolParts m_parts;
    // Without parts.originals: a service that reads local files only.
    std::unique_ptr<sync::UnavailableOriginalTransfer> m_noTransfer;
    std::unique_ptr<sync::LocalOriginals> m_localOnly;
    sync::LocalOriginals& m_originals;
    mcp::CollectionPages m_pages;
    QThreadPool m_workers;
};

} // namespace kovi::servers
