/*
 * Wires global hot keys, screenshots and clipboard saves to the ingest pipeline. A pressed
 * shortcut goes from the backend through the HotKeyCenter to the same captureScreen and
 * saveClipboard that other callers use, and the pill shows the messages. The parts hold plain
 * references and pointers to one another, so the order of construction and destruction matters.
 */
#include "HotKeysAndCaptureHost.h"

#include "capture/CapturePill.h"
#include "ingest/FileImports.h"
#include "capture/HotKeyCenter.h"
#include "ingest/IngestPipeline.h"
#include "capture/ScreenCapture.h"
#include "platform/hotkeys/GlobalHotKeys.h"
#include "platform/hotkeys/PortalHotKeys.h"

namespace kovi::app {

namespace {
// Any action other than captureArea maps to saveClipboard, so a new HotKeyAction value needs its
// own case here.
capture::HotKeyCenter::Action hotKeyAction(HotKeyAction action)
{
    return action == HotKeyAction::captureArea ? capture::HotKeyCenter::Action::captureArea
                                               : capture::HotKeyCenter::Action::saveClipboard;
}
} // namespace

HotKeysAndCaptureHost::HotKeysAndCaptureHost(ingest::IngestPipeline& pipeline, Defaults& defaults, Clock& clock,
                                             std::unique_ptr<ScreenshotTool> tool)
    : m_pipeline(pipeline), m_pill(std::make_unique<capture::CapturePill>(clock)),
      m_clipboard(kovi::systemClipboardReader())
{
    // The import callback keeps this pointer, so the pipeline must outlive the host.
    ingest::IngestPipeline* saves = &pipeline;
    m_capture = std::make_unique<capture::ScreenCapture>(
        tool ? std::move(tool) : kovi::defaultScreenshotTool(),
        [saves](const QString& path) { return ingest::importFileByExtension(path, *saves, {}); },
        [pill = m_pill.get()](const QString& message, const QString& systemImage) {
            pill->present(message, systemImage);
        },
        clock);
    // X11 grabs where there is an X11 session; on Wayland the desktop's
    // shortcuts portal where it offers one, else the X11 backend, which
    // says why no shortcut can work.
    if (!hotkeys::X11HotKeys::sessionProblem().isEmpty() && hotkeys::PortalHotKeys::offered())
        m_hotKeyBackend = std::make_unique<hotkeys::PortalHotKeys>();
    else
        m_hotKeyBackend = std::make_unique<hotkeys::X11HotKeys>();
    // Built last because it takes the backend by reference. Its handlers pass an empty
    // CaptureDone: a key press has no caller waiting for an answer.
    m_hotKeys = std::make_unique<capture::HotKeyCenter>(
        *m_hotKeyBackend, defaults,
        capture::HotKeyCenter::Handlers{[this] { captureScreen(CaptureMode::area, {}); },
                                       [this] { saveClipboard({}); }},
        clock);
}

// Defined here, where the member types are complete, since the header only forward-declares them
// and unique_ptr needs the full type to delete.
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

void HotKeysAndCaptureHost::captureScreen(CaptureMode mode, CaptureDone done)
{
    m_capture->captureScreen(mode, std::move(done));
}

void HotKeysAndCaptureHost::saveClipboard(CaptureDone done)
{
    capture::saveClipboardToLibrary(m_pipeline, *m_pill, *m_clipboard, std::move(done));
}

} // namespace kovi::app
