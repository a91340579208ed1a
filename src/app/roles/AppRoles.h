#pragma once
// The roles the start-up sequence calls, each owned by the object that does
// the work (see Composition.h). Tests pass fakes that record the calls.
#include "AnalysisControlRole.h"
#include "CaptureServerRole.h"
#include "HotKeysAndCaptureRole.h"
#include "IngestDoorsRole.h"
#include "LibraryStoreRole.h"
#include "SyncStartRole.h"
#include "SystemIntegrationRole.h"
#include "UpdatesAndTipsRole.h"

namespace kovi::app {

struct AppRoles {
    LibraryStoreRole& store;
    UpdatesAndTipsRole& updates;
    SyncStartRole& sync;
    AnalysisControlRole& analysis;
    CaptureServerRole& captureServer;
    HotKeysAndCaptureRole& hotKeys;
    IngestDoorsRole& ingest;
    SystemIntegrationRole& system;
};

} // namespace kovi::app
