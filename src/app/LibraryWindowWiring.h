#pragma once
// The library window's services in the running application: the store, the
// image store, settings, clock and notifications of the composition root, with the doors of the application
// (imports, pending open requests, analysis progress) filled in.
#include "detail/DetailServices.h"
#include "window/WindowServices.h"

#include <QObject>
#include <functional>
#include <memory>
#include <utility>

class QMimeData;

namespace kovi {
class Clock;
class Defaults;
class Events;
} // namespace kovi
namespace kovi::analysis {
class IngestProgress;
class ClipAnalyzer;
class TaggingControl;
} // namespace kovi::analysis
namespace kovi::ingest {
class IngestPipeline;
}
namespace kovi::integration {
class OpenRequest;
}
namespace kovi::media {
class ImageStore;
}
namespace kovi::sync {
class CloudSyncEvents;
class LocalOriginals;
} // namespace kovi::sync
namespace kovi::search {
class SearchServices;
}
namespace kovi::store {
class PersistenceController;
}

namespace kovi::app {

class BrimvaleApp;

// The library window's import of dropped and pasted contents through the
// pipeline (files, image data, web links): whether contents hold anything to
// import, and the import, which saves each new clip into the collection of
// the URI it is given (none when empty); the files it could not take are
// named, with why, to the refusal callback.
std::pair<std::function<bool(const QMimeData*)>, decltype(window::WindowServices::Parts::importData)>
windowDataImport(std::function<ingest::IngestPipeline*()> pipeline);

// Cards shimmer while their clip is being analysed and analysis is not held
// (paused, or on battery); the window looks again when either changes.
void wireCardShimmer(window::WindowServices::Parts& parts, analysis::IngestProgress& progress,
                     analysis::TaggingControl* tagging);

struct SampleImports {
    std::function<ingest::IngestPipeline*()> pipeline; // null while there is none
    std::function<void()> imported;
};
// images: the image store of the open library; openRequest: the pending
// open requests of links and intents; progress: the clips being analysed;
// tagging: whether analysis is held (paused or on battery), or null; analysisPill: the analyzing pill's model, or null; localOriginals: makes
// originals missing on this computer local (Copy, Quick Look, a collection's
// ZIP), or null; syncEvents: whether sync is importing (an empty library then
// shows "Syncing"); search: each window's search model, and the smart
// collections engine and the language analyzer of the smart-collection sheet;
// samples: the import door of the sample photos and what follows their save.
std::unique_ptr<window::WindowServices>
makeLibraryWindowServices(BrimvaleApp& app, store::PersistenceController& persistence, media::ImageStore& images,
                          Defaults& defaults, Clock& clock, Events& events,
                          integration::OpenRequest& openRequest, analysis::IngestProgress& progress,
                          analysis::ClipAnalyzer* analyzer, QObject* analysisPill,
                          sync::LocalOriginals* localOriginals, sync::CloudSyncEvents& syncEvents,
                          search::SearchServices& search, SampleImports samples = {});

class AnalysisHost;

// What the clip detail uses: the shared store, settings and analysis
// progress; Regenerate and note analysis through the analysis host (absent
// without one). The prompt generator is set on the services by the caller.
detail::DetailServices::Parts makeDetailServiceParts(store::PersistenceController& persistence, Defaults& defaults,
                                                     AnalysisHost* analysis, analysis::IngestProgress& progress);

} // namespace kovi::app
