#pragma once
// Routes the links the desktop opens in the application ("kovi://open",
// "kovi://clip?id=…", "kovi://collection?id=…") into the library window.
// Only the host decides the route; the clip and collection parsers check the
// rest of the link. Anything that does not parse or resolve is ignored.
#include <QString>
#include <functional>

namespace kovi::integration {
class OpenRequest;
}

namespace kovi::app {

class LibraryStoreRole;

class LinkRouter {
public:
    enum class Route { ignored, front, clip, collection };

    LinkRouter(LibraryStoreRole& store, integration::OpenRequest& openRequest,
               std::function<void()> bringMainWindowToFront);

    // Handles one link given as received (its text unchanged).
    Route handleOpenURL(const QString& url);

    // The link's host exactly as written (letter case kept), or empty.
    static QString rawHost(const QString& url);

private:
    LibraryStoreRole& m_store;
    integration::OpenRequest& m_openRequest;
    std::function<void()> m_front;
};

} // namespace kovi::app
