#pragma once
// A process-wide request for the library window to show one clip or one
// collection. Writers (links, intents) may post it before any window exists;
// the request waits in its slot until a window takes it. At most one slot is
// set: every new request replaces the earlier one, whatever its kind.
//
// GUI thread only. The collection is named by its object-ID text so this code
// needs nothing of the store.
#include <QString>
#include <QUuid>
#include <optional>

namespace kovi::integration {

class OpenRequest {
public:
    OpenRequest() = delete;

    // Makes the clip with this `id` the pending request and posts
    // Events::openRequestChanged.
    static void openClip(const QUuid& clipID);
    // Makes the collection with this object ID the pending request and posts
    // Events::openRequestChanged. The ID is not looked up here.
    static void openCollection(const QString& collectionObjectID);

    static std::optional<QUuid> pendingClipID();
    static std::optional<QString> pendingCollectionID();

    // The reader takes a request: returns the slot's value and empties it.
    static std::optional<QUuid> takePendingClipID();
    static std::optional<QString> takePendingCollectionID();
};

} // namespace kovi::integration
