#pragma once
// The services the library runs on, made in the order of the members below
// and destroyed in reverse: first what the store calls back into, then the
// store, opened, then originals, analysis, ingest and the doors and upkeep
// around them. Every member after `library` is made on the open store.
#include "AnalysisHost.h"
#include "DesktopSearchHost.h"
#include "HotKeysAndCaptureHost.h"
#include "IngestHost.h"
#include "LibraryStore.h"
#include "OriginalsHost.h"
#include "SyncEngineHost.h"
#include "SyncImportHost.h"
#include "analysis/clip/ModelDownload.h"
#include "analysis/IngestProgress.h"
#include "media/DecodeAdmission.h"
#include "media/ImageStore.h"
#include "platform/WordNetAnalyzer.h"

namespace kovi {
class Clock;
class Defaults;
class Events;
} // namespace kovi
namespace kovi::store {
class PersistenceController;
}
namespace kovi::web {
struct FetchEnvironment;
}

namespace kovi::app {

struct CoreServices {
    // The library's persistence, the environment of web downloads, the
    // settings, clock and notifications, handed to every service made here.
    struct Environment {
        store::PersistenceController& persistence;
        const web::FetchEnvironment& fetch;
        Defaults& defaults;
        Clock& clock;
        Events& events;
    };
    // Where the originals and the CLIP model's files come from: the
    // configured sync target and the default hosts unless a test sets them.
    struct Sources {
        OriginalsHost::SyncTargetSource syncTarget;
        analysis::DownloadOptions clipDownload;
        // The desktop's screenshot tool; the portal or a command when empty.
        std::function<std::unique_ptr<ScreenshotTool>()> screenshotTool;
    };

    explicit CoreServices(const Environment& environment, const Sources& sources = {});

    // Quitting: drops the imports not begun and waits for those under way.
    void drain() { ingestHost.drain(); }

    // Which clips are being analysed (GUI thread).
    analysis::IngestProgress progress;
    // Word breaks, dictionary forms and nouns, for analysis and search.
    WordNetAnalyzer language;
    media::ImageStore images;
    // The budget every decode of an imported picture is admitted against:
    // the card images of imports and the analysis's reads of the same files.
    media::DecodeAdmission decodeAdmission;
    SyncEngineHost syncEngine;
    LibraryStore library;
    OriginalsHost originals;
    AnalysisHost analysisHost;
    IngestHost ingestHost;
    HotKeysAndCaptureHost capture;
    SyncImportHost syncImports;
    DesktopSearchHost desktopSearch;
};

} // namespace kovi::app
