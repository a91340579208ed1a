#pragma once
// The updater and the tips, started during launch and told of captures.

namespace kovi::app {

class UpdatesAndTipsRole {
public:
    virtual ~UpdatesAndTipsRole() = default;

    virtual void startUpdater() = 0;
    virtual bool updaterConfigured() = 0;
    virtual void checkForUpdates() = 0;
    virtual void configureTips() = 0;
    // Counts `times` saves through a system capture door for the tips.
    virtual void donateSystemCaptureUsed(int times) = 0;
};

} // namespace kovi::app
