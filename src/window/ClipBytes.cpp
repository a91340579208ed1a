/*
 * Reads a clip's stored picture bytes by URI. The loader opens a new context on each call, so no
 * two calls share one.
 */
#include "ClipBytes.h"

#include "platform/objectstore/PersistentStore.h"
#include "store/ClipModel.h"

namespace kovi::window {

AspectRatioCache::BytesLoader clipBytesLoader(os::PersistentStore* store)
{
    if (!store)
        return {};
    // The store is captured as a plain pointer, so it must outlive the loader.
    return [store](const QString& uri, AspectRatioCache::Bytes which) -> std::optional<QByteArray> {
        const auto id = store->objectIDForURI(uri);
        if (!id)
            return std::nullopt;
        auto context = store->newContext();
        auto* clip = dynamic_cast<store::Clip*>(context->existingObject(*id));
        if (!clip)
            return std::nullopt;
        if (which == AspectRatioCache::Bytes::Preview)
            return clip->previewData();
        return clip->asset() ? clip->asset()->imageData() : std::nullopt;
    };
}

} // namespace kovi::window
