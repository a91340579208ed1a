#pragma once
// The settings scene: the settings window's model with the services it is
// given in this build. Made once the store is open; lives as long as the
// application.
#include <QObject>
#include <memory>

namespace kovi {
class Clock;
class Defaults;
} // namespace kovi
namespace kovi::ingest {
class HotKeyCenter;
}
namespace kovi::sync {
class LibraryBackup;
class OriginalTransfer;
} // namespace kovi::sync
namespace kovi::settings {
class LinuxDesktop;
class SettingsWindowModel;
class StoredCapturePairing;
class AIClientAccess;
class BackupExport;
} // namespace kovi::settings

namespace kovi::app {

class BrimvaleApp;

class SettingsScene {
public:
    // aiClients may be null (the AI tab then shows access as unavailable).
    SettingsScene(BrimvaleApp& app, Defaults& defaults, Clock& clock, ingest::HotKeyCenter* hotKeys,
                  settings::AIClientAccess* aiClients, sync::OriginalTransfer& originals);
    ~SettingsScene();

    QObject* model() const;

private:
    std::unique_ptr<settings::LinuxDesktop> m_desktop;
    std::unique_ptr<settings::StoredCapturePairing> m_pairing;
    std::unique_ptr<sync::LibraryBackup> m_backup;
    std::unique_ptr<settings::BackupExport> m_backupExport;
    std::unique_ptr<settings::SettingsWindowModel> m_model;
};

} // namespace kovi::app
