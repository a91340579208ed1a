/*
 * Builds the application's shared services in one initializer list, wiring each into the ones
 * after it. Originals come before analysis and ingest because both take its transfer(), and
 * analysis comes before ingest, which takes its analyzer().
 */
#include "CoreServices.h"

#include "analysis/clip/ClipModels.h"
#include "platform/NetworkPathMonitor.h"
#include "store/Persistence.h"

namespace kovi::app {

// Members are initialised in their declaration order in the struct, so a member moved there could
// be handed a service not yet made. An empty screenshotTool source gives capture a null tool
// pointer.
CoreServices::CoreServices(const Environment& env, const Sources& sources)
    : images(env.persistence.root()),
      syncEngine(env.defaults, env.clock),
      library(env.persistence, progress, images, syncEngine),
      originals(env.persistence, env.defaults, env.clock, env.events, syncEngine, progress, sources.syncTarget),
      analysisHost(env.persistence, progress, env.defaults, env.clock, language, originals.transfer(),
                   decodeAdmission, sources.clipDownload),
      ingestHost(env.persistence, env.fetch, env.defaults, env.clock, originals.transfer(), analysisHost.analyzer(),
                 decodeAdmission),
      capture(ingestHost.pipeline(), env.defaults, env.clock,
              sources.screenshotTool ? sources.screenshotTool() : std::unique_ptr<ScreenshotTool>()),
      syncImports({env.persistence, env.defaults, env.clock, env.events, syncEngine, originals, analysisHost, progress}),
      desktopSearch(env.persistence, env.defaults, env.clock, language)
{
    // The CLIP download follows the network path the sync watches.
    QObject::connect(&syncEngine.pathMonitor(), &NetworkPathMonitor::pathUpdated, &analysisHost.clipModels(),
                     &analysis::ClipModels::setNetworkPath);
}

} // namespace kovi::app
