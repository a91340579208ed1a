/*
 * Puts together the services an ingest pipeline calls while importing, makes the pipeline from
 * them, and passes inbox, file and clipboard imports into it. What interrupted imports left is
 * removed before the pipeline exists, so no running import's file can be taken for a leftover.
 * Link previews run on the host's own thread pool, which the pipeline's services refer to, so the
 * destructor ends the pipeline before it waits for the pool. The callbacks refer to the
 * constructor's arguments, which must outlive the pipeline.
 */
#include "IngestHost.h"

#include "analysis/ClipAnalyzer.h"
#include "ingest/ClipboardIntake.h"
#include "ingest/FileImports.h"
#include "ingest/InboxDoor.h"
#include "ingest/IngestPipeline.h"
#include "ingest/InterruptedImports.h"
#include "media/VideoFrames.h"
#include "store/Persistence.h"
#include "sync/ExportWorkspace.h"
#include "sync/OriginalSync.h"
#include "sync/OriginalTransfer.h"
#include "web/FaviconCache.h"
#include "web/LinkPreview.h"

#include <QDir>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace kovi::app {

namespace {
ingest::IngestServices ingestServices(store::PersistenceController& persistence, const web::FetchEnvironment& fetch,
                                      Clock& clock, sync::OriginalTransfer& originals, QThreadPool& webWorkers)
{
    // Held by the callback below: captured by value, the cache lives until the last copy of that
    // lambda goes, long after this function has returned.
    auto favicons = std::make_shared<web::FaviconCache>(persistence.root(), fetch, clock);
    ingest::IngestServices services;
    services.prefetchFavicon = [favicons](const QString& page) { favicons->prefetchFaviconTask(page); };
    services.isSyncActive = [&originals] { return originals.syncActive(); };
    services.uploadVideoOriginal = [&originals](const QUuid& id, const QString& path, const QString& name) {
        sync::UploadRequest request;
        request.role = sync::OriginalSync::Role::video;
        request.clipID = id;
        request.path = path;
        request.fileName = name;
        request.evictAfterUpload = true;
        originals.upload(request);
    };
    services.fetchLinkPreview = [&webWorkers, &fetch](const QUrl& link) {
        return web::LinkPreview::fetch(link, webWorkers, fetch).then([](const web::LinkPreview::Result& r) {
            // The last field is true only when there are image bytes and they are not the page's
            // OG image; a preview without an image gives false either way.
            return ingest::LinkPreviewData{r.imageData, r.ext, r.title, r.description,
                                           !r.usedOGImage && !r.imageData.isEmpty()};
        });
    };
    services.posterFrame = [](const QString& path) { return media::VideoFrames::posterFrameData(path); };
    return services;
}
} // namespace

IngestHost::IngestHost(store::PersistenceController& persistence, const web::FetchEnvironment& fetch,
                       Defaults& defaults, Clock& clock, sync::OriginalTransfer& originals,
                       analysis::ClipAnalyzer& analyzer, media::DecodeAdmission& decodeAdmission)
{
    // Before any import starts: what imports a crash cut short left behind.
    ingest::removeInterruptedImportFiles(persistence.root(), persistence.mainContext());
    // And the working folders of exports killed midway, off the GUI thread.
    (void)QtConcurrent::run(&m_webWorkers, [] { sync::ExportWorkspace::removeAbandoned(QDir::tempPath()); });
    auto analyze = [&analyzer](const os::ObjectID& clipID, const QString&) { analyzer.analyzeNewClip(clipID); };
    auto services = ingestServices(persistence, fetch, clock, originals, m_webWorkers);
    // Has to be set before the services are moved into the pipeline.
    services.decodeAdmission = &decodeAdmission;
    m_pipeline = std::make_unique<ingest::IngestPipeline>(persistence.container(), persistence.root(), clock, defaults,
                                                          std::move(services), std::move(analyze));
}

IngestHost::~IngestHost()
{
    // The order counts: draining needs the pipeline, and destroying the pipeline ends the callback
    // that puts previews on the pool. Only then can the wait for the pool be the last one.
    drain();
    m_pipeline.reset();
    m_webWorkers.waitForDone();
}

void IngestHost::drain()
{
    // Dropping comes first; the other way round, the wait would take in the queued imports too.
    m_pipeline->dropQueued();
    m_pipeline->drain();
}

void IngestHost::processInbox(const QStringList& finishedNames)
{
    ingest::processInbox(*m_pipeline, {}, finishedNames);
}

void IngestHost::importFiles(const QStringList& paths, const std::optional<os::ObjectID>& collection,
                             std::function<void(const ingest::ImportReport&)> done)
{
    ingest::ImportContext importContext;
    importContext.collection = collection;
    QFuture<ingest::ImportReport> imported = ingest::importFiles(paths, *m_pipeline, importContext);
    // Without a callback the future is simply let go of, which neither cancels the import nor
    // waits for it. With one, the report is delivered in the receiver's thread, and not at all if
    // the receiver is destroyed first.
    if (done)
        imported.then(m_pipeline->guiReceiver(), std::move(done));
}

bool IngestHost::clipboardHasImportableContent(const QMimeData* data)
{
    return ingest::clipboardHasImportableContent(data);
}

void IngestHost::importFromClipboard(const QMimeData* data) { ingest::importFromClipboard(data, *m_pipeline); }

} // namespace kovi::app
