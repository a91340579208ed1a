#pragma once
// The desktop's own services that launch starts.

namespace kovi::app {

class SystemIntegrationRole {
public:
    virtual ~SystemIntegrationRole() = default;

    // Starts keeping the desktop search index of the library.
    virtual void startDesktopSearchIndexer() = 0;
};

} // namespace kovi::app
