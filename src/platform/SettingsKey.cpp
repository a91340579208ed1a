/*
 * Keeps one table that ties each settings key to its stored name, value type and default, and
 * answers lookups from it. makeKeys() builds the rows, settingsKeys() holds them for the life of
 * the process, and settingsKeyInfo() finds a row by using the key's enum value as an index. The
 * two name helpers go through that lookup, so all of them depend on the rows standing in the order
 * of the enum. Nothing here reads or writes a stored setting.
 */
#include "SettingsKey.h"

namespace kovi {

namespace {

using K = SettingsKey;
using T = QMetaType::Type;

// A new key needs its row at the same position as its enumerator. The lookup does not consult the
// key field, so swapped rows still compile and then give each key the other's name, type and
// default. For instance, GridColumnCount has the enum value 4, so its row must be the fifth.
QList<SettingsKeyInfo> makeKeys()
{
    // A default of {} is an invalid QVariant, which lets a reader tell an absent key from one
    // stored as false, 0 or empty text. A default such as false or 0 hides that difference. The
    // plain 0 and 30 make int variants although their rows say LongLong, so take a key's type from
    // the type field, not from its default.
    return {
        {K::TrayIconEnabled, "menuBarIconEnabled", T::Bool, true},
        {K::KeepInDock, "keepAppInDock", T::Bool, false},
        {K::SettingsTab, "settingsTab", T::QString, {}},
        {K::LibraryWindowFrame, "window.library.frame", T::QVariantList, {}},
        {K::GridColumnCount, "gridColumnCount", T::LongLong, 0},
        {K::GridSquareTiles, "gridSquareTiles", T::Bool, false},
        {K::SmartExplainerSeen, "smartCollectionsExplainerSeen", T::Bool, false},
        {K::SameLookExplainerSeen, "sameVibeExplainerSeen", T::Bool, false},
        {K::PromptExplainerSeen, "getPromptExplainerSeen", T::Bool, false},

        {K::HasOnboarded, "hasOnboardedV1", T::Bool, false},
        {K::OnboardingPage, "onboardingPageV1", T::LongLong, 0},
        {K::WhatsNewLastSeenVersion, "whatsNewLastSeenVersion", T::QString, {}},
        {K::SetupFirstItem, "setup.firstItem", T::Bool, false},
        {K::SetupAIModel, "setup.aiModel", T::Bool, false},
        {K::SetupCollapsed, "setup.collapsed", T::Bool, false},
        {K::SetupFinished, "setup.finished", T::Bool, false},
        {K::SetupDismissed, "setup.dismissed", T::Bool, false},
        {K::ExtensionConnected, "discovery.extensionConnected", T::Bool, false},
        // Set from outside; wipes the tips at the next launch.
        {K::ResetTipsOnLaunch, "discovery.resetTipsOnLaunch", T::Bool, false},
        // Absent: the update feed's configuration decides.
        {K::UpdaterAutomaticChecks, "updater.automaticChecks", T::Bool, {}},

        {K::HotKeyCaptureArea, "hotkey.captureArea", T::QString, {}},
        {K::HotKeySaveClipboard, "hotkey.saveClipboard", T::QString, {}},
        {K::CapturePairingToken, "capturePairingToken", T::QString, {}},
        {K::CapturePairingLastClient, "capturePairingLastClient", T::QString, {}},
        {K::CapturePairingLastDate, "capturePairingLastDate", T::QDateTime, {}},

        {K::PauseTaggingOnBattery, "pauseTaggingOnBattery", T::Bool, false},
        {K::PreferSystemModel, "ai.preferAppleModel", T::Bool, false},
        {K::SystemModelURL, "ai.systemModelURL", T::QString, QStringLiteral("http://127.0.0.1:11434/v1")},
        {K::SystemModelName, "ai.systemModelName", T::QString, QStringLiteral("gemma3:4b")},
        // Whether the CLIP files may download over an expensive network.
        {K::ClipModelDownloadOnMeteredNetwork, "clipModelDownloadOnMeteredNetwork", T::Bool, false},
        {K::McpEnabled, "mcpEnabled", T::Bool, false},
        {K::McpToken, "mcpToken", T::QString, {}},
        {K::McpLastAccess, "mcpLastAccess", T::QDateTime, {}},
        {K::McpLastClient, "mcpLastClient", T::QString, {}},

        {K::TagAliases, "tagAliases", T::QVariantMap, {}},
        {K::TagDuplicatesDismissed, "tagDuplicatesDismissed", T::QStringList, {}},

        {K::DesktopSearchEnabled, "spotlightIndexingEnabled", T::Bool, true},
        {K::DesktopSearchBackfilled, "spotlightBackfillV3", T::Bool, false},
        // The row id of the last clip the unfinished whole-library indexing wrote (0: none).
        {K::DesktopSearchBackfillCursor, "spotlightBackfillCursorV3", T::LongLong, 0},

        {K::SyncEnabled, "iCloudSyncEnabled", T::Bool, false},
        {K::SyncTarget, "syncTarget", T::QString, {}},
        // The id in format.json of the target chosen in Settings › Data.
        {K::SyncTargetId, "syncTargetId", T::QString, {}},
        {K::SyncLastSuccess, "iCloudSyncLastSuccess", T::Double, 0.0},
        {K::SyncLastError, "iCloudSyncLastError", T::QString, {}},
        {K::StorageMode, "storageMode", T::QString, QStringLiteral("downloadOriginals")},
        {K::OriginalsAccount, "originalSyncAccountUserRecordID", T::QString, {}},
        {K::OriginalsAccountMismatch, "originalSyncAccountMismatch", T::Bool, false},
        {K::OriginalsTargetEnvironment, "originalSyncCloudKitEnvironment", T::QString, {}},
        {K::OriginalsEvictedBytes, "originalSyncEvictedFileBytes", T::QVariantMap, {}},
        // When this machine last reached the sync target (ms since the epoch).
        {K::OriginalsLastContact, "originalSyncLastContact", T::LongLong, {}},
        // Days a blob stays unnamed on the target before it is removed.
        {K::OriginalsBlobGraceDays, "originalSyncBlobGraceDays", T::LongLong, 30},
        {K::UploadedImageIDs, "originalSyncUploadedImageIDs", T::QStringList, {}},
        {K::UploadedVideoIDs, "videoSyncUploadedIDs", T::QStringList, {}},
        {K::UploadedDocumentIDs, "originalSyncUploadedDocumentIDs", T::QStringList, {}},
        {K::RetagPendingClipIDs, "retagPendingClipIDs", T::QStringList, {}},

        {K::CardThumbsMigrated, "wStorageThumbMigrationDone", T::Bool, false},
        {K::AlphaThumbsMigrated, "alphaThumbMigrationDone", T::Bool, false},
        {K::OpaqueThumbsMigrated, "opaquePngThumbMigrationDone", T::Bool, false},
        {K::LegacyMarkerReset, "wStorageLegacyMarkerReset", T::Bool, false},
        {K::StarvedThumbsDoneIDs, "starvedThumbMigrationDoneIDs", T::QStringList, {}},
        {K::AlphaThumbsDoneIDs, "alphaThumbMigrationDoneIDs", T::QStringList, {}},
    };
}

} // namespace

// The table is built at the first call rather than at program start, so static initialisers in
// other source files can already use it.
const QList<SettingsKeyInfo>& settingsKeys()
{
    // C++ runs this initialiser once even if several threads arrive together. The list is const
    // afterwards, so references to it and to its rows stay valid until static objects are
    // destroyed.
    static const QList<SettingsKeyInfo> keys = makeKeys();
    return keys;
}

// The index is checked only by an assertion in debug builds, so key must be a real enumerator,
// never an arbitrary number cast to SettingsKey.
const SettingsKeyInfo& settingsKeyInfo(SettingsKey key) { return settingsKeys().at(qsizetype(key)); }

// Allocates a new string on each call; to test a name against a key, the comparison below needs no
// such copy.
QString storedName(SettingsKey key) { return QString::fromLatin1(settingsKeyInfo(key).storedName); }

// The match is exact and case-sensitive: "mcpEnabled" equals McpEnabled, "mcpenabled" does not.
bool operator==(const QString& name, SettingsKey key) { return name == QLatin1String(settingsKeyInfo(key).storedName); }

} // namespace kovi
