#pragma once
// The Data tab's backup export, carried out by the library backup of sync.
#include "settings/SettingsServices.h"
#include "sync/LibraryBackup.h"

namespace kovi::app {

class SettingsBackupExport final : public settings::BackupExport {
public:
    explicit SettingsBackupExport(sync::LibraryBackup& backup) : m_backup(backup) {}
    void start(const Progress& progress, std::function<void(const Outcome&)> done) override;
    void cancel() override { m_backup.cancel(); }

private:
    sync::LibraryBackup& m_backup;
};

} // namespace kovi::app
