#pragma once
// A request for the library window to show one clip or one collection.
// Writers (links, intents) may post it before any window exists; the request
// waits in its slot until a window takes it. Of the clip and the collection
// at most one slot is set: every new request replaces the earlier one. A clip
// named by its object URI (a desktop search result, a new note) has a slot of
// its own. The application makes one and hands it to the writers and the
// window.
//
// GUI thread only. The collection is named by its object-ID text so this code
// needs nothing of the store.
#include <QString>
#include <QUuid>
#include <optional>
#include <utility>

namespace kovi {
class Events;
}

namespace kovi::integration {

class OpenRequest {
public:
    explicit OpenRequest(Events& events) : m_events(events) {}
    OpenRequest(const OpenRequest&) = delete;
    OpenRequest& operator=(const OpenRequest&) = delete;

    // Makes the clip with this `id` the pending request and posts
    // Events::openRequestChanged.
    void openClip(const QUuid& clipID);
    // Makes the collection with this object ID the pending request and posts
    // Events::openRequestChanged. The ID is not looked up here.
    void openCollection(const QString& collectionObjectID);

    std::optional<QUuid> pendingClipID() const { return m_clip; }
    std::optional<QString> pendingCollectionID() const { return m_collection; }

    // The reader takes a request: returns the slot's value and empties it.
    std::optional<QUuid> takePendingClipID();
    std::optional<QString> takePendingCollectionID();

    // Asks for the clip named by an object-URI text
    // ("x-coredata://<store>/Clip/p<n>"). Anything else is ignored; otherwise
    // it becomes the pending clip object and Events::desktopSearchOpenClip is
    // posted.
    void openClipObject(const QString& objectURI);
    std::optional<QString> pendingClipObjectURI() const { return m_clipObject; }
    std::optional<QString> takePendingClipObjectURI();

    // A search of the library for this text was asked for (desktop search's
    // "more results"): it becomes the pending search and
    // Events::openRequestChanged is posted.
    void openSearch(const QString& text);
    std::optional<QString> takePendingSearchText();

    // "What's New in Kovi" was asked for: sets the flag, then posts
    // Events::openWhatsNew. The flag stays set until a library window takes it.
    void openWhatsNew();
    bool whatsNewRequested() const { return m_whatsNew; }
    bool takeWhatsNewRequest() { return std::exchange(m_whatsNew, false); }

private:
    Events& m_events;
    std::optional<QUuid> m_clip;
    std::optional<QString> m_collection;
    std::optional<QString> m_clipObject;
    std::optional<QString> m_search;
    bool m_whatsNew = false;
};

} // namespace kovi::integration
