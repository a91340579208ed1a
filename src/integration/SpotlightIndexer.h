#pragma once
// The desktop search index of the library. Until the search-index work lands
// this keeps only what the application entry calls: start() does nothing yet,
// and openClip() hands a clip's object URI to the library window.
#include <QString>
#include <optional>

namespace kovi::integration {

class SpotlightIndexer {
public:
    SpotlightIndexer() = delete;

    // Starts keeping the index current. Placeholder: logs and returns.
    static void start();

    // Asks the library window to open the clip named by an object-URI text
    // ("x-coredata://<store>/Clip/p<n>"). Anything that is not such a URI is
    // ignored; otherwise it becomes the pending clip and
    // Events::spotlightOpenClip is posted.
    static void openClip(const QString& identifier);

    static std::optional<QString> pendingClipObjectID();
    static std::optional<QString> takePendingClipObjectID();
};

} // namespace kovi::integration
