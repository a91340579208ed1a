#include "HotKeysAndCaptureHost.h"

#include "capture/CapturePill.h"
#include "ingest/FileImports.h"
#include "capture/HotKeyCenter.h"
#include "ingest/IngestPipeline.h"
#include "capture/ScreenCapture.h"
#include "platform/hotkeys/GlobalHotKeys.h"

namespace kovi::app {

namespace {
capture::HotKeyCenter::Action hotKeyAction(HotKeyAction action)
{
    return action == HotKeyAction::captureArea ? capture::HotKeyCenter::Action::captureArea
                                               : capture::HotKeyCenter::Action::saveClipboard;
}
} // namespace

HotKeysAndCaptureHost::HotKeysAndCaptureHost(ingest::IngestPipeline& pipeline, Defaults& defaults, Clock& clock)
    : m_pill(std::make_unique<capture::CapturePill>(clock))
{
    ingest::IngestPipeline* saves = &pipeline;
    m_capture = std::make_unique<capture::ScreenCapture>(
        kovi::defaultScreenshotTool(),
        [saves](const QString& path) { return ingest::importFileByExtension(path, *saves, {}); },
        [pill = m_pill.get()](const QString& message, const QString& systemImage) {
            pill->present(message, systemImage);
        },
        clock);
    capture::ScreenCapture* capture = m_capture.get();
    m_hotKeyBackend = std::make_unique<hotkeys::X11HotKeys>();
    m_hotKeys = std::make_unique<capture::HotKeyCenter>(
        *m_hotKeyBackend, defaults,
        capture::HotKeyCenter::Handlers{[capture] { capture->captureScreen(kovi::CaptureMode::area); },
                                       [saves, pill = m_pill.get()] { capture::saveClipboardToLibrary(*saves, *pill); }},
        clock);
}

HotKeysAndCaptureHost::~HotKeysAndCaptureHost() = default;

void HotKeysAndCaptureHost::registerHotKey(HotKeyAction action) { m_hotKeys->registerAction(hotKeyAction(action)); }

std::optional<HotKeyCombo> HotKeysAndCaptureHost::hotKeyCombo(HotKeyAction action)
{
    const auto combo = m_hotKeys->combo(hotKeyAction(action));
    if (!combo)
        return std::nullopt;
    return HotKeyCombo{combo->keyCode, combo->carbonModifiers, combo->display};
}

void HotKeysAndCaptureHost::performHotKey(HotKeyAction action) { m_hotKeys->perform(hotKeyAction(action)); }

void HotKeysAndCaptureHost::captureScreen(CaptureMode mode)
{
    m_capture->captureScreen(mode == CaptureMode::fullScreen ? kovi::CaptureMode::fullScreen
                                                             : kovi::CaptureMode::window);
}

} // namespace kovi::app
