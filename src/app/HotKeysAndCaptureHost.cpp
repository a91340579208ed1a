#include "HotKeysAndCaptureHost.h"

#include "ingest/CapturePill.h"
#include "ingest/FileImports.h"
#include "ingest/HotKeyCenter.h"
#include "ingest/IngestPipeline.h"
#include "ingest/ScreenCapture.h"
#include "platform/hotkeys/GlobalHotKeys.h"

namespace kovi::app {

namespace {
ingest::HotKeyCenter::Action hotKeyAction(HotKeyAction action)
{
    return action == HotKeyAction::captureArea ? ingest::HotKeyCenter::Action::captureArea
                                               : ingest::HotKeyCenter::Action::saveClipboard;
}
} // namespace

HotKeysAndCaptureHost::HotKeysAndCaptureHost(ingest::IngestPipeline& pipeline, Defaults& defaults, Clock& clock)
    : m_pill(std::make_unique<ingest::CapturePill>(clock))
{
    ingest::IngestPipeline* saves = &pipeline;
    m_capture = std::make_unique<ingest::ScreenCapture>(
        kovi::defaultScreenshotTool(),
        [saves](const QString& path) { return ingest::importFileByExtension(path, *saves, {}); },
        [pill = m_pill.get()](const QString& message, const QString& systemImage) {
            pill->present(message, systemImage);
        },
        clock);
    ingest::ScreenCapture* capture = m_capture.get();
    m_hotKeyBackend = std::make_unique<hotkeys::X11HotKeys>();
    m_hotKeys = std::make_unique<ingest::HotKeyCenter>(
        *m_hotKeyBackend, defaults,
        ingest::HotKeyCenter::Handlers{[capture] { capture->captureScreen(kovi::CaptureMode::area); },
                                       [saves, pill = m_pill.get()] { ingest::saveClipboardToLibrary(*saves, *pill); }},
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
