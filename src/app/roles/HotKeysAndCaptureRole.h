#pragma once
// The global hot keys and screen capture.
#include "AppTypes.h"

#include <optional>

namespace kovi::app {

class HotKeysAndCaptureRole {
public:
    virtual ~HotKeysAndCaptureRole() = default;

    virtual void registerHotKey(HotKeyAction action) = 0;
    // The action's binding (the stored one, else the default); nothing when
    // the user removed it.
    virtual std::optional<HotKeyCombo> hotKeyCombo(HotKeyAction action) = 0;
    virtual void performHotKey(HotKeyAction action) = 0;
    // Every capture door ends here: the window's and the tray's menus, the
    // hot keys, `kovi capture`/`kovi save-clipboard` and the bus. done (may
    // be empty) hears how the request ended.
    virtual void captureScreen(CaptureMode mode, CaptureDone done) = 0;
    virtual void saveClipboard(CaptureDone done) = 0;
};

} // namespace kovi::app
