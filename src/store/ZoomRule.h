#pragma once
// Whether the clip detail offers zoom for a clip, read from its stored kind
// and file names: pictures do; notes, videos and PDFs do not.
#include "ClipKinds.h"

namespace kovi::store {

bool zoomable(const KindFacts& clip);

} // namespace kovi::store
