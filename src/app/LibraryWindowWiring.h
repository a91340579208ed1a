#pragma once
// The library window's services in the running application: the shared
// store, image store, settings and clock, with the doors of the application
// (imports, pending open requests, analysis progress) filled in.
#include "detail/DetailServices.h"
#include "window/WindowServices.h"

#include <QObject>
#include <memory>

namespace kovi::ingest {
class IngestProgress;
}
namespace kovi::sync {
class CloudSyncEvents;
class OriginalTransfer;
} // namespace kovi::sync
namespace kovi::search {
class SearchServices;
}

namespace kovi::app {

class BrimvaleApp;

// progress: the clips being analysed; analysisPill: the analyzing pill's
// model, or null; originals: fetches missing originals for a collection's
// ZIP; syncEvents: whether sync is importing (an empty library then shows
// "Syncing"); search: the smart collections engine and the language analyzer
// of the smart-collection sheet; makeSearch: each window's search model.
std::unique_ptr<window::WindowServices>
makeLibraryWindowServices(BrimvaleApp& app, ingest::IngestProgress& progress, QObject* analysisPill,
                          sync::OriginalTransfer& originals, sync::CloudSyncEvents& syncEvents,
                          search::SearchServices& search,
                          std::function<std::unique_ptr<window::LibrarySearch>()> makeSearch);

class AnalysisHost;

// What the clip detail uses: the shared store, settings and analysis
// progress; Regenerate and note analysis through the analysis host (absent
// without one). The prompt generator is set on the services by the caller.
detail::DetailServices::Parts makeDetailServiceParts(AnalysisHost* analysis, ingest::IngestProgress& progress);

} // namespace kovi::app
