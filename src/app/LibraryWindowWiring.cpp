#include "LibraryWindowWiring.h"

#include "AnalysisHost.h"
#include "AppDelegate.h"
#include "BrimvaleApp.h"
#include "ServiceProvider.h"
#include "analysis/ClipAnalyzer.h"
#include "ingest/IngestProgress.h"
#include "integration/OpenRequest.h"
#include "integration/SpotlightIndexer.h"
#include "platform/Defaults.h"
#include "platform/objectstore/PersistentStore.h"
#include "search/SearchServices.h"
#include "search/StoredQueryRules.h"
#include "store/DeepLink.h"
#include "store/Persistence.h"
#include "sync/CloudSyncEvents.h"
#include "sync/OriginalSync.h"

namespace kovi::app {

std::unique_ptr<window::WindowServices>
makeLibraryWindowServices(BrimvaleApp& app, ingest::IngestProgress& progress, QObject* analysisPill,
                          sync::OriginalTransfer& originals, sync::CloudSyncEvents& syncEvents,
                          search::SearchServices& search,
                          std::function<std::unique_ptr<window::LibrarySearch>()> makeSearch)
{
    auto parts = window::WindowServices::sharedParts();
    parts.importFiles = [&app](const QStringList& paths) { app.delegate().serviceProvider().importFiles(paths); };
    parts.takePendingCollectionURI = [] { return integration::OpenRequest::takePendingCollectionID(); };
    parts.takePendingSearchResultClipURI = [] { return integration::SpotlightIndexer::takePendingClipObjectID(); };
    parts.takePendingClipID = [] { return integration::OpenRequest::takePendingClipID(); };
    os::PersistentStore* store = parts.store;
    parts.isAnalysing = [store, &progress](const QString& uri) {
        const auto id = store->objectIDForURI(uri);
        return id && progress.activeIDs().contains(*id);
    };
    parts.analysisNotifier = &progress;
    parts.analysisSignal = SIGNAL(activeIDsChanged());
    parts.analysisPill = analysisPill;
    parts.originals = &originals;
    Defaults* defaults = parts.defaults;
    parts.syncImporting = [defaults, &syncEvents] {
        return defaults && sync::isICloudSyncActive(*defaults) && syncEvents.isImporting();
    };
    parts.syncNotifier = &syncEvents;
    parts.syncSignal = SIGNAL(importingChanged());
    parts.makeSearch = std::move(makeSearch);
    parts.smartCollections = &search.smartCollections();
    parts.analyzer = &search.analyzer();
    parts.smartSummary = [store](const QString& collectionURI) -> QString {
        const store::ClipCollection* c = store::collectionForEntityID(collectionURI, store->mainContext());
        const auto query = c ? c->storedQuery() : std::nullopt;
        return query ? search::summary(*query) : QString();
    };
    return std::make_unique<window::WindowServices>(std::move(parts));
}

detail::DetailServices::Parts makeDetailServiceParts(AnalysisHost* analysis, ingest::IngestProgress& progress)
{
    detail::DetailServices::Parts parts;
    parts.store = &store::PersistenceController::shared().container();
    parts.defaults = &Defaults::shared();
    parts.storageRoot = store::PersistenceController::storageRoot();
    parts.progress = &progress;
    if (analysis) {
        analysis::ClipAnalyzer* analyzer = &analysis->analyzer();
        parts.tagging = &analyzer->taggingControl();
        parts.regenerate = [analyzer](const os::ObjectID& id) { analyzer->reanalyzeClip(id); };
        parts.analyzeNote = [analyzer](const os::ObjectID& id) { analyzer->analyzeNote(id, false); };
    }
    return parts;
}

} // namespace kovi::app
