#pragma once
// The keys the application keeps in Defaults, each with its stored name, its
// type and the value a reader gets while the key is absent. Every reader and
// writer names a key through SettingsKey, so a key's name and default are
// written here only. Stored names never change: settings files written by
// earlier versions use them.
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace kovi {

enum class SettingsKey {
    // Application and windows
    TrayIconEnabled,
    KeepInDock,
    SettingsTab,
    LibraryWindowFrame,
    GridColumnCount,
    GridSquareTiles,
    SmartExplainerSeen,
    SameLookExplainerSeen,
    PromptExplainerSeen,
    // First run, tips and updates
    HasOnboarded,
    OnboardingPage,
    WhatsNewLastSeenVersion,
    SetupFirstItem,
    SetupAIModel,
    SetupCollapsed,
    SetupFinished,
    SetupDismissed,
    ExtensionConnected,
    ResetTipsOnLaunch,
    UpdaterAutomaticChecks,
    // Capture
    HotKeyCaptureArea,
    HotKeySaveClipboard,
    CapturePairingToken,
    CapturePairingLastClient,
    CapturePairingLastDate,
    // Analysis and AI clients
    PauseTaggingOnBattery,
    PreferSystemModel,
    SystemModelURL,
    SystemModelName,
    ClipModelDownloadOnMeteredNetwork,
    McpEnabled,
    McpToken,
    McpLastAccess,
    McpLastClient,
    // Tags
    TagAliases,
    TagDuplicatesDismissed,
    // Desktop search
    DesktopSearchEnabled,
    DesktopSearchBackfilled,
    DesktopSearchBackfillCursor,
    // Sync and originals
    SyncEnabled,
    SyncTarget,
    SyncTargetId,
    SyncLastSuccess,
    SyncLastError,
    StorageMode,
    OriginalsAccount,
    OriginalsAccountMismatch,
    OriginalsTargetEnvironment,
    OriginalsEvictedBytes,
    OriginalsLastContact,
    OriginalsBlobGraceDays,
    UploadedImageIDs,
    UploadedVideoIDs,
    UploadedDocumentIDs,
    RetagPendingClipIDs,
    // One-shot migrations of card images
    CardThumbsMigrated,
    AlphaThumbsMigrated,
    OpaqueThumbsMigrated,
    LegacyMarkerReset,
    StarvedThumbsDoneIDs,
    AlphaThumbsDoneIDs,
};

struct SettingsKeyInfo {
    SettingsKey key;
    const char* storedName;
    QMetaType::Type type;
    QVariant defaultValue; // invalid: absent reads as absent
};

// Every key, in the order of the enum.
const QList<SettingsKeyInfo>& settingsKeys();
const SettingsKeyInfo& settingsKeyInfo(SettingsKey key);
QString storedName(SettingsKey key);

// Whether a stored name (as Defaults::changed reports it) is this key's.
bool operator==(const QString& name, SettingsKey key);

} // namespace kovi
