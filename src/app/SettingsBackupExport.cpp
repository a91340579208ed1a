/*
 * Starts the library backup with the tab's two progress callbacks and copies its outcome field by
 * field into the settings type, so callers never handle sync's own one.
 */
#include "SettingsBackupExport.h"

namespace kovi::app {

void SettingsBackupExport::start(const Progress& progress, std::function<void(const Outcome&)> done)
{
    // done is called without a check, so it must not be empty.
    m_backup.start({progress.downloading, progress.packing}, [done = std::move(done)](const sync::LibraryBackup::Outcome& o) {
        Outcome outcome;
        outcome.archivePath = o.archivePath;
        outcome.cardCount = o.cardCount;
        outcome.error = o.error;
        outcome.canceled = o.canceled;
        outcome.downloadFailed = o.downloadFailed;
        outcome.nothingToExport = o.nothingToExport;
        outcome.skippedClips = o.skippedClips;
        done(outcome);
    });
}

} // namespace kovi::app
