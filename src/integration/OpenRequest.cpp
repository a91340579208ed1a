#include "OpenRequest.h"

#include "platform/Events.h"

namespace kovi::integration {

namespace {
std::optional<QUuid> g_clip;
std::optional<QString> g_collection;
} // namespace

void OpenRequest::openClip(const QUuid& clipID)
{
    g_clip = clipID;
    g_collection.reset();
    // Both slots are set before the post so an observer sees the new request.
    emit Events::shared().openRequestChanged();
}

void OpenRequest::openCollection(const QString& collectionObjectID)
{
    g_collection = collectionObjectID;
    g_clip.reset();
    emit Events::shared().openRequestChanged();
}

std::optional<QUuid> OpenRequest::pendingClipID() { return g_clip; }
std::optional<QString> OpenRequest::pendingCollectionID() { return g_collection; }

std::optional<QUuid> OpenRequest::takePendingClipID()
{
    auto v = g_clip;
    g_clip.reset();
    return v;
}

std::optional<QString> OpenRequest::takePendingCollectionID()
{
    auto v = g_collection;
    g_collection.reset();
    return v;
}

} // namespace kovi::integration
