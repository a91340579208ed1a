#pragma once
// Connects the analysis to the transport of originals: whether sync runs,
// which originals are uploaded, the upload after analysis (evicting when
// storage is optimized) and the download of an image only the target holds.
#include "analysis/ClipAnalyzer.h"

namespace kovi {
class Defaults;
}
namespace kovi::sync {
class OriginalTransfer;
}

namespace kovi::app {

void connectOriginals(analysis::ClipAnalyzer::FollowUps& followUps, sync::OriginalTransfer& originals,
                      Defaults& defaults);

} // namespace kovi::app
