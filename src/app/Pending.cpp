#include "Pending.h"

#include "platform/Log.h"

#include <QMimeData>

namespace kovi::app::pending {

namespace {
void notYet(const char* what)
{
    KOVI_LOG_DEBUG("app") << what << "is not available yet";
}
} // namespace

DirectUpdater& DirectUpdater::shared()
{
    static DirectUpdater updater;
    return updater;
}
void DirectUpdater::start() { notYet("DirectUpdater"); }
void configureTips() { notYet("configureTips"); }
void donateSystemCaptureUsed() { notYet("systemCaptureUsedEvent"); }

void NetworkPolicy::start() { notYet("NetworkPolicy"); }
SyncImportProcessor& SyncImportProcessor::shared()
{
    static SyncImportProcessor processor;
    return processor;
}
void SyncImportProcessor::start() { notYet("SyncImportProcessor"); }

void resumeUnfinishedAnalysis(int) { notYet("resumeUnfinishedAnalysis"); }

CaptureServer& CaptureServer::shared()
{
    static CaptureServer server;
    return server;
}
void CaptureServer::start() { notYet("CaptureServer"); }

HotKeyCenter& HotKeyCenter::shared()
{
    static HotKeyCenter center;
    return center;
}
void HotKeyCenter::registerAction(HotKeyAction) { notYet("HotKeyCenter.register"); }

std::optional<HotKeyCombo> HotKeyCenter::combo(HotKeyAction action) const
{
    // The default bindings: Control-Shift-S and Control-Shift-V.
    if (action == HotKeyAction::captureArea)
        return HotKeyCombo{1, 0x1200, QStringLiteral("⌃⇧S")};
    return HotKeyCombo{9, 0x1200, QStringLiteral("⌃⇧V")};
}

void HotKeyCenter::perform(HotKeyAction) { notYet("HotKeyCenter.perform"); }
void captureScreen(CaptureMode) { notYet("captureScreen"); }


bool pasteboardHasImportableContent(const QMimeData* data)
{
    return data && (data->hasImage() || data->hasUrls());
}

void importFromPasteboard(const QMimeData*) { notYet("importFromPasteboard"); }

} // namespace kovi::app::pending
