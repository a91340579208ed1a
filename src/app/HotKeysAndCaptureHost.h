#pragma once
// Owns the global hot keys and screen capture in the running application,
// with the capture pill that reports what they saved; both save through the
// ingest pipeline.
#include "roles/HotKeysAndCaptureRole.h"

#include <memory>

namespace kovi {
class ClipboardReader;
class Clock;
class Defaults;
} // namespace kovi
namespace kovi::hotkeys {
class HotKeyBackend;
}
namespace kovi::capture {
class CapturePill;
class HotKeyCenter;
class ScreenCapture;
} // namespace kovi::capture
namespace kovi::ingest {
class IngestPipeline;
}

namespace kovi::app {

class HotKeysAndCaptureHost final : public HotKeysAndCaptureRole {
public:
    // tool: the desktop's screenshot tool (the portal or an installed
    // command unless a test gives one).
    HotKeysAndCaptureHost(ingest::IngestPipeline& pipeline, Defaults& defaults, Clock& clock,
                          std::unique_ptr<ScreenshotTool> tool = {});
    ~HotKeysAndCaptureHost() override;

    // For the settings window's shortcut recorders.
    capture::HotKeyCenter& hotKeys() const { return *m_hotKeys; }

    void registerHotKey(HotKeyAction action) override;
    std::optional<HotKeyCombo> hotKeyCombo(HotKeyAction action) override;
    void performHotKey(HotKeyAction action) override;
    void captureScreen(CaptureMode mode, CaptureDone done) override;
    void saveClipboard(CaptureDone done) override;

private:
    ingest::IngestPipeline& m_pipeline;
    std::unique_ptr<capture::CapturePill> m_pill;
    std::unique_ptr<capture::ScreenCapture> m_capture;
    std::unique_ptr<ClipboardReader> m_clipboard;
    std::unique_ptr<hotkeys::HotKeyBackend> m_hotKeyBackend; // outlives the center that registers with it
    std::unique_ptr<capture::HotKeyCenter> m_hotKeys;
};

} // namespace kovi::app
