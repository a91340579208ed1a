/*
 * Fills the structures of services that the library window and the clip detail are made from,
 * mostly with callbacks over objects the application owns; those objects must outlive the windows.
 * Windows name collections and clips by URI, and the callbacks turn these into the store's object
 * ids. What may be absent is dealt with in two ways: the analyzer is tested while wiring, and the
 * pipeline is asked for again at each use, so it may appear after the window was made.
 */
#include "LibraryWindowWiring.h"

#include "AnalysisHost.h"
#include "AppDelegate.h"
#include "BrimvaleApp.h"
#include "SamplePhotoImport.h"
#include "ServiceProvider.h"
#include "analysis/ClipAnalyzer.h"
#include "ingest/DropIntake.h"
#include "ingest/FileImports.h"
#include "analysis/IngestProgress.h"
#include "analysis/TaggingControl.h"
#include "firstrun/ExtensionSetup.h"
#include "collections/CollectionIcon.h"
#include "integration/OpenRequest.h"
#include "media/ImageStore.h"
#include "platform/Defaults.h"
#include "platform/objectstore/PersistentStore.h"
#include "search/SearchServices.h"
#include "search/StoredQueryRules.h"
#include "store/DeepLink.h"
#include "store/Persistence.h"
#include "sync/CloudSyncEvents.h"
#include "sync/OriginalSync.h"
#include "sync/SyncTargetSetting.h"

namespace kovi::app {

namespace {
// The collection a window names by URI, as an import context takes it.
std::optional<os::ObjectID> collectionID(const os::PersistentStore& store, const QString& collectionURI)
{
    return collectionURI.isEmpty() ? std::nullopt : store.objectIDForURI(collectionURI);
}
} // namespace

// Both callbacks allow for an empty pipeline function and for one that returns null; until there
// is a pipeline, nothing can be dropped and the import returns false. The first only works out the
// data's route, so it can be asked without importing anything.
std::pair<std::function<bool(const QMimeData*)>, decltype(window::WindowServices::Parts::importData)>
windowDataImport(std::function<ingest::IngestPipeline*()> pipeline)
{
    auto can = [pipeline](const QMimeData* data) {
        return pipeline && pipeline() && ingest::dropRoute(data) != ingest::DropRoute::nothing;
    };
    auto import = [pipeline](const QMimeData* data, const QString& collectionURI,
                             window::WindowServices::Parts::Refused refused) {
        ingest::IngestPipeline* p = pipeline ? pipeline() : nullptr;
        if (!p)
            return false;
        ingest::ImportContext importContext;
        importContext.collection = collectionID(p->store(), collectionURI);
        // The report comes through a callback, so refused is captured by value to last until then.
        // It is called only when the report yields a text to show; an import with nothing to say
        // stays silent.
        return ingest::importDroppedData(data, *p, {}, importContext, [refused](const ingest::ImportReport& report) {
            if (const QString text = ingest::refusalToast(report); !text.isEmpty() && refused)
                refused(text);
        });
    };
    return {can, import};
}

// The store must already be in the parts: its pointer is copied here, and with a null one every
// card would count as not being analysed.
void wireCardShimmer(window::WindowServices::Parts& parts, analysis::IngestProgress& progress,
                     analysis::TaggingControl* tagging)
{
    os::PersistentStore* store = parts.store;
    parts.isAnalysing = [store, &progress, tagging](const QString& uri) {
        // A hold on tagging outranks the progress: while it is active no card shimmers, even one
        // whose clip is among the active ids.
        if (!store || (tagging && tagging->activeHold()))
            return false;
        const auto id = store->objectIDForURI(uri);
        return id && progress.activeIDs().contains(*id);
    };
    parts.analysisNotifier = &progress;
    // The signals are passed on as SIGNAL strings, matched by name at run time. Renaming one in
    // its class would still compile here but no longer connect.
    parts.analysisSignal = SIGNAL(activeIDsChanged());
    parts.analysisHoldNotifier = tagging;
    // Null together with its notifier when there is no tagging control, so the pair is either
    // whole or absent.
    parts.analysisHoldSignal = tagging ? SIGNAL(activeHoldChanged()) : nullptr;
}

std::unique_ptr<window::WindowServices>
makeLibraryWindowServices(BrimvaleApp& app, store::PersistenceController& persistence, media::ImageStore& images,
                          Defaults& defaults, Clock& clock, Events& events,
                          integration::OpenRequest& openRequest, analysis::IngestProgress& progress,
                          analysis::ClipAnalyzer* analyzer, QObject* analysisPill,
                          sync::LocalOriginals* localOriginals,
                          sync::CloudSyncEvents& syncEvents, search::SearchServices& search,
                          SampleImports samples)
{
    analysis::TaggingControl* tagging = analyzer ? &analyzer->taggingControl() : nullptr;
    window::WindowServices::Parts parts;
    parts.store = &persistence.container();
    parts.images = &images;
    parts.defaults = &defaults;
    parts.clock = &clock;
    parts.events = &events;
    parts.storageRoot = persistence.root();
    parts.aspectRatioFile = media::aspectRatioCachePath();
    parts.browserExtensionOffered = firstrun::ExtensionSetup::configuredStoreURL().isValid();
    // Read at each call, so a change made while the window is open is seen; the extension offer
    // above is settled once, here.
    parts.firstItemSaved = [&defaults] { return defaults.boolValue(SettingsKey::SetupFirstItem); };
    // Goes through the application's service provider, fetched at each call. The store's pointer
    // is captured on its own because the parts themselves are moved away at the end.
    parts.importFiles = [&app, store = parts.store](const QStringList& paths, const QString& collectionURI,
                                                    window::WindowServices::Parts::Refused refused) {
        app.delegate().serviceProvider().importFiles(
            paths, collectionID(*store, collectionURI), [refused](const ingest::ImportReport& report) {
                if (const QString text = ingest::refusalToast(report); !text.isEmpty() && refused)
                    refused(text);
            });
    };
    // The pipeline function is copied here, as the sample import below needs it as well.
    std::tie(parts.canImportData, parts.importData) = windowDataImport(samples.pipeline);
    parts.importSample = [pipeline = samples.pipeline](const QString& path,
                                                       std::function<void(const QString&)> saved) {
        // Without a pipeline the sample is not imported and saved is never called.
        if (ingest::IngestPipeline* p = pipeline ? pipeline() : nullptr)
            importSamplePhoto(path, *p, std::move(saved));
    };
    parts.sampleImported = std::move(samples.imported);
    parts.takePendingCollectionURI = [&openRequest] { return openRequest.takePendingCollectionID(); };
    parts.takePendingSearchResultClipURI = [&openRequest] { return openRequest.takePendingClipObjectURI(); };
    parts.takePendingClipID = [&openRequest] { return openRequest.takePendingClipID(); };
    wireCardShimmer(parts, progress, tagging);
    // Without an analyzer this part stays unset, as there are no results to hold back.
    if (analyzer)
        parts.holdBackgroundResults = [analyzer](bool held) { analyzer->holdResults(held); };
    parts.takePendingSearchText = [&openRequest] { return openRequest.takePendingSearchText(); };
    parts.analysisPill = analysisPill;
    parts.localOriginals = localOriginals;
    // Both must hold at the time of the call: sync active by the settings, and an import under
    // way. The signal below announces changes of the second only.
    parts.syncImporting = [&defaults, &syncEvents] {
        return sync::isSyncActive(defaults) && syncEvents.isImporting();
    };
    parts.syncNotifier = &syncEvents;
    parts.syncSignal = SIGNAL(importingChanged());
    parts.makeSearch = [&search] { return search.makeContentViewModel(); };
    parts.smartCollections = &search.smartCollections();
    parts.analyzer = &search.analyzer();
    os::PersistentStore* store = parts.store;
    // An unknown collection and one without a stored query both give an empty text, so the caller
    // need not tell them apart.
    parts.smartSummary = [store](const QString& collectionURI) -> QString {
        const store::ClipCollection* c = store::collectionForEntityID(collectionURI, store->mainContext());
        const auto query = c ? c->storedQuery() : std::nullopt;
        return query ? search::summary(*query) : QString();
    };
    return std::make_unique<window::WindowServices>(std::move(parts));
}

// Without an analysis host the tagging control and the two analysis callbacks are left as the
// structure makes them; the rest works from the store alone. With one, the callbacks keep a
// pointer to its analyzer, so the host must outlive the detail.
detail::DetailServices::Parts makeDetailServiceParts(store::PersistenceController& persistence, Defaults& defaults,
                                                     AnalysisHost* analysis, analysis::IngestProgress& progress)
{
    detail::DetailServices::Parts parts;
    parts.store = &persistence.container();
    parts.defaults = &defaults;
    parts.storageRoot = persistence.root();
    parts.progress = &progress;
    parts.collectionGlyph = [](const std::optional<QString>& icon) { return collections::CollectionIcon::glyph(icon); };
    if (analysis) {
        analysis::ClipAnalyzer* analyzer = &analysis->analyzer();
        parts.tagging = &analyzer->taggingControl();
        parts.regenerate = [analyzer](const os::ObjectID& id) { analyzer->reanalyzeClip(id); };
        parts.analyzeNote = [analyzer](const os::ObjectID& id) { analyzer->analyzeNote(id, false); };
    }
    return parts;
}

} // namespace kovi::app
