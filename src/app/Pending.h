#pragma once
// Placeholders for services of subsystems that have not landed yet. Each has
// the name the real service will have and does the least it can: it logs that
// it is not available and returns a neutral value. When a subsystem lands,
// PendingServices calls the real service and its entry here is deleted.
#include "AppServices.h"

#include <QString>

namespace kovi::app::pending {

// Library store.
struct PersistenceController {
    static PersistenceController& shared();
    bool cloudKitActive() const { return false; }
    // $KOVI_STORAGE_ROOT, else <XDG data>/macos-brimvale; created 0700.
    static QString storageRoot();
};
void migrateSourceCollectionNames();
void repairCollectionHierarchy();
void backfillClipIDs();
std::optional<QUuid> clipIDFromReference(const QString& reference);
std::optional<QString> collectionFromReference(const QString& reference);
std::optional<QString> createNoteClip();

// First run and updates.
struct DirectUpdater {
    static DirectUpdater& shared();
    void start();
    bool configured() const { return false; }
};
void configureTips();
void donateSystemCaptureUsed();

// Sync.
struct NetworkPolicy {
    static void start();
};
struct SyncImportProcessor {
    static SyncImportProcessor& shared();
    void start();
};

// Analysis.
void resumeUnfinishedAnalysis(int limit);

// Capture server.
struct CaptureServer {
    static CaptureServer& shared();
    void start();
};

// Ingest (hot keys, screen capture, imports).
struct HotKeyCenter {
    static HotKeyCenter& shared();
    void registerAction(HotKeyAction action);
    std::optional<HotKeyCombo> combo(HotKeyAction action) const;
    void perform(HotKeyAction action);
};
void captureScreen(CaptureMode mode);
namespace DropPipeline {
void processInbox();
void importImageFile(const QString& path);
void importVideoFile(const QString& path);
void importDocumentFile(const QString& path);
} // namespace DropPipeline
bool pasteboardHasImportableContent(const QMimeData* data);
void importFromPasteboard(const QMimeData* data);

} // namespace kovi::app::pending
