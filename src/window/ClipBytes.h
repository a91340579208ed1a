#pragma once
// A clip's stored preview or thumbnail bytes, read with a context of the
// calling thread (the aspect-ratio cache measures them, a card drag carries them).
#include "AspectRatioCache.h"

namespace kovi::os { class PersistentStore; }

namespace kovi::window {

// Empty without a store.
AspectRatioCache::BytesLoader clipBytesLoader(os::PersistentStore* store);

} // namespace kovi::window
