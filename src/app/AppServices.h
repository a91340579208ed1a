#pragma once
// Every call the application entry makes into other subsystems: the start-up
// steps, link parsing, the ingest doors, the hot keys and the capture server.
// The application talks to them only through this interface, so tests can
// record what it calls and in which order. PendingServices is the production
// implementation; services whose subsystems have not landed yet are small
// placeholders there under their final names.
#include <QString>
#include <QUuid>
#include <optional>

class QMimeData;

namespace kovi::app {

// The two global hot-key actions, with their stable identifiers.
enum class HotKeyAction { captureArea = 1, saveClipboard = 2 };

// Screen-capture modes offered by the tray menu.
enum class CaptureMode { fullScreen, window };

// A stored hot-key binding: the key, modifier bits (256 Command, 512 Shift,
// 2048 Option, 4096 Control) and the text shown for it, such as "⌃⇧S".
struct HotKeyCombo {
    quint32 keyCode = 0;
    quint32 carbonModifiers = 0;
    QString display;
};

// Which import a file goes to.
enum class ImportKind { image, video, document };

class AppServices {
public:
    virtual ~AppServices() = default;

    // Library store.
    // Opens the shared persistence controller (loading the store on first
    // use); returns whether iCloud sync is active for it.
    virtual bool openStore() = 0;
    // The library folder; "inbox" lies inside it.
    virtual QString storageRoot() = 0;
    virtual void migrateSourceCollectionNames() = 0;
    virtual void repairCollectionHierarchy() = 0;
    virtual void backfillClipIDs() = 0;
    // The clip `id` a reference (a clip link or a bare UUID) names.
    virtual std::optional<QUuid> clipIDFromReference(const QString& reference) = 0;
    // The object-ID text of the live collection a reference names in the
    // main context.
    virtual std::optional<QString> collectionFromReference(const QString& reference) = 0;
    // Creates a note clip in the main context and saves it; the new clip's
    // object-URI text, or nothing when the save failed.
    virtual std::optional<QString> createNoteClip() = 0;

    // First run, tips and updates.
    virtual void startUpdater() = 0;
    virtual bool updaterConfigured() = 0;
    virtual void checkForUpdates() = 0;
    virtual void configureTips() = 0;
    // Counts `times` saves through a system capture door for the tips.
    virtual void donateSystemCaptureUsed(int times) = 0;

    // Sync.
    virtual void startNetworkPolicy() = 0;
    virtual void startSyncImportProcessor() = 0;
    // Fills in missing previews and card thumbnails and runs the one-shot
    // thumbnail migrations, off the start-up path.
    virtual void scheduleMediaBackfill() = 0;

    // Analysis.
    // Queues up to `limit` clips that still wait for analysis (background).
    virtual void resumeUnfinishedAnalysis(int limit) = 0;
    // Whether a downloaded vision-language model is installed and preferred.
    virtual bool taggerModelInstalled() = 0;

    // Capture server.
    virtual void startCaptureServer() = 0;

    // Ingest: hot keys, screen capture, imports.
    virtual void registerHotKey(HotKeyAction action) = 0;
    // The action's binding (the stored one, else the default); nothing when
    // the user removed it.
    virtual std::optional<HotKeyCombo> hotKeyCombo(HotKeyAction action) = 0;
    virtual void performHotKey(HotKeyAction action) = 0;
    virtual void captureScreen(CaptureMode mode) = 0;
    // Imports what lies in the inbox folder.
    virtual void processInbox() = 0;
    // Imports one file of the user's into the library (not awaited).
    virtual void importFile(ImportKind kind, const QString& path) = 0;
    virtual bool pasteboardHasImportableContent(const QMimeData* data) = 0;
    virtual void importFromPasteboard(const QMimeData* data) = 0;

    // System integration.
    virtual void startSpotlightIndexer() = 0;
};

} // namespace kovi::app
