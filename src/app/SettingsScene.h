#pragma once
// The settings scene: the settings window's model with the services it is
// given in this build. Made once the store is open; lives as long as the
// application.
#include "platform/Result.h"

#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>

namespace kovi {
class Clock;
class Defaults;
class Events;
} // namespace kovi
namespace kovi::analysis {
class TagVocabulary;
}
namespace kovi::capture {
class HotKeyCenter;
}
namespace kovi::firstrun {
class DirectUpdater;
}
namespace kovi::store {
class PersistenceController;
}
namespace kovi::sync {
class LibraryBackup;
class LocalOriginals;
class OriginalTransfer;
} // namespace kovi::sync
namespace kovi::settings {
class LinuxDesktop;
class SettingsWindowModel;
class StoredCapturePairing;
class AIClientAccess;
class SystemSearchIndex;
class TaggingModels;
class BackupExport;
class LibrarySync;
class SyncTargetChoice;
class CardRegeneration;
} // namespace kovi::settings

namespace kovi::app {

class BrimvaleApp;

class SettingsScene {
public:
    // What the tabs show when it exists; each may be null, and its tab then
    // shows it as unavailable (no software-update section without an updater).
    struct Sources {
        settings::AIClientAccess* aiClients = nullptr;
        settings::SystemSearchIndex* searchIndex = nullptr;
        firstrun::DirectUpdater* updater = nullptr;
        settings::TaggingModels* taggingModels = nullptr;
        settings::CardRegeneration* regeneration = nullptr;
        // The analysis' tag vocabulary, made stale by every tag edit in the
        // Tags tab so that the next analysis reads the new titles.
        analysis::TagVocabulary* tagVocabulary = nullptr;
        // Keeps a WebDAV password; empty: the desktop's secret service.
        std::function<Status(const QUrl&, const QString&)> keepSyncPassword;
        // The state of search by meaning (analysis::ClipModels).
        QObject* searchByMeaning = nullptr;
        // From the sync engine: sync was on at launch but did not start; a
        // sweep for missing originals. Empty: never, nothing.
        std::function<bool()> syncAttemptFailed;
        std::function<void()> scheduleSweep;
        // Why the local server does not serve; empty while it does.
        std::function<QString()> serverProblem;
    };

    SettingsScene(BrimvaleApp& app, store::PersistenceController& persistence, Defaults& defaults, Clock& clock,
                  Events& events, capture::HotKeyCenter* hotKeys, sync::OriginalTransfer& originals,
                  sync::LocalOriginals* localOriginals, const Sources& sources);
    ~SettingsScene();

    QObject* model() const;

private:
    std::unique_ptr<settings::LinuxDesktop> m_desktop;
    std::unique_ptr<settings::StoredCapturePairing> m_pairing;
    std::unique_ptr<sync::LibraryBackup> m_backup;
    std::unique_ptr<settings::BackupExport> m_backupExport;
    std::unique_ptr<settings::LibrarySync> m_sync;
    std::unique_ptr<settings::SyncTargetChoice> m_syncTarget;
    std::unique_ptr<settings::SettingsWindowModel> m_model;
};

} // namespace kovi::app
