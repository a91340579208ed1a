/*
 * Gathers the figures and actions of a settings tab from services that may each be null, so
 * callers check the pointer first. Sizes and cloud status are worked out on a one-thread pool and
 * posted back to the model's thread, where a generation number drops answers that belong to an
 * earlier appearance. A sync target goes through test, save and then the sync setting, guarded by
 * a generation number of its own. An export leaves an archive on disk that the model holds until
 * the save dialog answers, a new export starts or the model dies. Setting changes come back
 * through the Defaults signal and are passed on as the model's own signals.
 */
#include "DataSettingsModel.h"
#include "platform/Plural.h"

#include "FileSave.h"
#include "platform/SaveFolder.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "store/DisplayHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QVariantMap>

namespace kovi::settings {

namespace {
const QString kOptimize = QStringLiteral("optimize");
const QString kDownloadOriginals = QStringLiteral("downloadOriginals");

// One breakdown entry in the label and value form the view reads, with the bytes already turned
// into text.
QVariantMap row(const QString& label, qint64 bytes)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), DataSettingsModel::byteCountText(bytes)}};
}
} // namespace

// Keeps references and plain pointers and owns none of them, so the settings, desktop, clock and
// services must outlive the model. The worker uses the sync pointer too, up to the wait in the
// destructor.
DataSettingsModel::DataSettingsModel(Defaults& defaults, Desktop& desktop, Clock& clock, QString libraryFolder,
                                     Services services, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_desktop(desktop), m_clock(clock),
      m_libraryFolder(std::move(libraryFolder)), m_services(services), m_pool(std::make_unique<QThreadPool>())
{
    // With a single thread, a cloud status task can't overlap a size scan, and opening the tab
    // several times in a row queues the scans instead of running them side by side.
    m_pool->setMaxThreadCount(1);
    // Setters here and writers elsewhere both reach the view by this path. A new property that
    // reads a setting needs its key added to this list, or the view won't hear when the setting
    // changes.
    connect(&m_defaults, &Defaults::changed, this, [this](const QString& key) {
        if (key == SettingsKey::SyncEnabled || key == SettingsKey::StorageMode || key == SettingsKey::SyncLastSuccess
            || key == SettingsKey::SyncLastError || key == SettingsKey::OriginalsAccountMismatch)
            emit syncChanged();
        else if (key == SettingsKey::DesktopSearchEnabled)
            emit desktopSearchChanged();
    });
}

// The order matters: the timer goes first so it can't queue more work, then the running task is
// waited for, because it posts its result to this object and needs it alive. Results already
// posted but not delivered are dropped by QObject's own destructor. An archive nobody saved is
// deleted last.
DataSettingsModel::~DataSettingsModel()
{
    stopPolling();
    m_pool->waitForDone();
    discardArchive();
}

// SI units with one decimal in the user's locale: 1500000 bytes reads as 1.5 MB in an English one,
// since a megabyte is counted as 1000000 bytes here.
QString DataSettingsModel::byteCountText(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

// Library ------------------------------------------------------------------

QString DataSettingsModel::sizeOnDiskText() const
{
    return m_librarySize ? byteCountText(m_librarySize->total()) : QStringLiteral("Calculating…");
}

QString DataSettingsModel::cloudSizeText() const { return m_cloudSize ? byteCountText(*m_cloudSize) : QString(); }

// Empty until the first scan has finished, and a kind that takes no space gets no row.
QVariantList DataSettingsModel::breakdown() const
{
    QVariantList rows;
    if (!m_librarySize)
        return rows;
    const LibrarySize& s = *m_librarySize;
    // Each row counts only what its name says: the clips' own files by kind,
    // then the store (its database and the previews and thumbnails it keeps).
    if (s.images >= 1)
        rows << row(QStringLiteral("Images"), s.images);
    if (s.videos >= 1)
        rows << row(QStringLiteral("Videos"), s.videos);
    if (s.documents >= 1)
        rows << row(QStringLiteral("Documents"), s.documents);
    if (s.syncAssets >= 1)
        rows << row(QStringLiteral("Database and previews"), s.syncAssets);
    return rows;
}

// Raising the generation makes a scan still running for an earlier appearance worthless, and
// stopping the poll keeps its timer from running beside the new round. The figures of the last
// scan stay visible until the new ones arrive.
void DataSettingsModel::appear()
{
    m_shown = true;
    const quint64 generation = ++m_generation;
    stopPolling();
    QPointer<DataSettingsModel> self(this);
    // Copied so that the worker reads nothing from the model; it only hands its result back.
    const QString folder = m_libraryFolder;
    m_pool->start([self, folder, generation] {
        const LibrarySize size = computeLibrarySize(folder);
        // Queued, so the result is taken over on the model's thread and the members need no lock.
        // The generation is compared there, at the time of delivery, which also catches a tab that
        // closed while the event was waiting.
        QMetaObject::invokeMethod(self.data(), [self, size, generation] {
            if (self && generation == self->m_generation)
                self->sizesComputed(size);
        }, Qt::QueuedConnection);
    });
}

// A task already running can't be interrupted. It finishes on the worker, and the raised
// generation throws its answer away.
void DataSettingsModel::disappear()
{
    m_shown = false;
    ++m_generation;
    stopPolling();
}

// Waits for the worker only. The result comes as a queued event, so the getters show it after the
// event loop has run.
void DataSettingsModel::waitForSizes() { m_pool->waitForDone(); }

// The cloud poll starts from here rather than from appear() because it passes on the thumbnail
// bytes that the scan has just counted.
void DataSettingsModel::sizesComputed(const LibrarySize& size)
{
    m_librarySize = size;
    emit sizesChanged();
    pollCloudStatus();
}

// Runs once after each size scan and again whenever the poll timer fires. It keeps the generation
// as it is, since a repeated poll belongs to the same appearance.
void DataSettingsModel::pollCloudStatus()
{
    // The timer that led here is spent, so its number must not be left for stopPolling() to
    // cancel.
    m_pollTimer = 0;
    LibrarySync* sync = m_services.sync;
    // Without a sync that was active at launch there is nothing to ask. Clearing the size and the
    // total hides both the cloud size and the upload row, which needs a total of at least 1.
    if (!m_shown || !sync || !sync->activeAtLaunch()) {
        m_cloudSize.reset();
        m_uploadTotal = 0;
        emit sizesChanged();
        return;
    }
    const quint64 generation = m_generation;
    const qint64 thumbBytes = m_librarySize ? m_librarySize->syncAssets : 0;
    QPointer<DataSettingsModel> self(this);
    m_pool->start([self, sync, thumbBytes, generation] {
        const CloudSnapshot snapshot = sync->computeCloudStatus(thumbBytes);
        QMetaObject::invokeMethod(self.data(), [self, snapshot, generation] {
            if (self && generation == self->m_generation)
                self->cloudStatusComputed(snapshot);
        }, Qt::QueuedConnection);
    });
}

// The next poll is set only once this answer is in, so polls never pile up behind a slow one. With
// 3 of 10 files uploaded it asks again after 5000 ms; with 10 of 10, or no files at all, polling
// ends until the tab appears again.
void DataSettingsModel::cloudStatusComputed(const CloudSnapshot& snapshot)
{
    m_cloudSize = snapshot.cloudBytes;
    m_uploadDone = snapshot.uploadedFiles;
    m_uploadTotal = snapshot.totalFiles;
    emit sizesChanged();
    if (snapshot.totalFiles > 0 && snapshot.uploadedFiles < snapshot.totalFiles)
        m_pollTimer = m_clock.singleShot(uploadPollMs, this, [this] { pollCloudStatus(); });
}

// Zero stands for no timer, so calling this twice does no harm.
void DataSettingsModel::stopPolling()
{
    if (m_pollTimer) {
        m_clock.cancel(m_pollTimer);
        m_pollTimer = 0;
    }
}

void DataSettingsModel::showInFileManager() { m_desktop.showInFileManager(m_libraryFolder); }

// Sync ----------------------------------------------------------------------

bool DataSettingsModel::syncCapable() const { return m_services.sync && m_services.sync->capable(); }

// The empty address has to be ruled out first: it isn't a local file either and would otherwise
// count as webdav.
QString DataSettingsModel::syncTargetKind() const
{
    const QUrl target = m_services.syncTarget ? m_services.syncTarget->current() : QUrl();
    if (target.isEmpty())
        return {};
    return target.isLocalFile() ? QStringLiteral("folder") : QStringLiteral("webdav");
}

QString DataSettingsModel::syncTargetText() const
{
    const QUrl target = m_services.syncTarget ? m_services.syncTarget->current() : QUrl();
    if (target.isEmpty())
        return QStringLiteral("None chosen");
    if (target.isLocalFile()) {
        const QString path = target.toLocalFile();
        const QString home = QDir::homePath();
        // The slash is part of the test so that, with the home folder /home/ann, /home/ann/Sync
        // becomes ~/Sync while /home/annex/Sync stays whole. The home folder itself is also shown
        // in full.
        return path.startsWith(home + QLatin1Char('/')) ? QStringLiteral("~") + path.mid(home.size()) : path;
    }
    const QString where = target.adjusted(QUrl::RemoveUserInfo).toDisplayString();
    return target.userName().isEmpty() ? where : QStringLiteral("%1 at %2").arg(target.userName(), where);
}

bool DataSettingsModel::syncTargetChoosable() const
{
    return m_services.syncTarget && !m_services.syncTarget->fromEnvironment();
}

bool DataSettingsModel::syncTargetFromEnvironment() const
{
    return m_services.syncTarget && m_services.syncTarget->fromEnvironment();
}

// The variable is set, yet no target came of it. syncEnabled(), the note and the footer all rely
// on this one test.
bool DataSettingsModel::environmentTargetUnusable() const
{
    return syncTargetFromEnvironment() && m_services.syncTarget->current().isEmpty();
}

QString DataSettingsModel::environmentNote() const
{
    if (!syncTargetFromEnvironment())
        return {};
    if (environmentTargetUnusable())
        return QStringLiteral("This library doesn't sync: the environment variable KOVI_SYNC_TARGET is not an address "
                              "Kovi can sync with. Use file:///path for a folder, or an https:// address of a WebDAV "
                              "server.");
    return QStringLiteral("Set by the environment variable KOVI_SYNC_TARGET, which turns sync on while it is set.");
}

bool DataSettingsModel::syncSwitchable() const { return syncCapable() && !syncTargetFromEnvironment(); }

// Where the folder dialog opens: the present folder target, or the home folder when there is none
// or the target is a server.
QUrl DataSettingsModel::syncFolderURL() const
{
    const QUrl target = m_services.syncTarget ? m_services.syncTarget->current() : QUrl();
    return target.isLocalFile() ? target : QUrl::fromLocalFile(QDir::homePath());
}

// Fills the address field of the form. The user name has a field of its own, so it is stripped
// here and given by webDavUser().
QString DataSettingsModel::webDavAddress() const
{
    const QUrl target = m_services.syncTarget ? m_services.syncTarget->current() : QUrl();
    return target.isEmpty() || target.isLocalFile() ? QString() : target.adjusted(QUrl::RemoveUserInfo).toString();
}

QString DataSettingsModel::webDavUser() const
{
    const QUrl target = m_services.syncTarget ? m_services.syncTarget->current() : QUrl();
    return target.isLocalFile() ? QString() : target.userName();
}

void DataSettingsModel::setTargetState(bool busy, const QString& status, bool failed)
{
    m_targetBusy = busy;
    m_targetStatus = status;
    m_targetFailed = failed;
    emit targetChanged();
}

// Builds the address to try from the two form fields. When it returns nothing, the reason has
// already been shown as a failed status, so callers simply stop.
std::optional<QUrl> DataSettingsModel::webDavURL(const QString& address, const QString& user)
{
    QUrl url(address.trimmed(), QUrl::StrictMode);
    // The host test catches an address typed without its scheme: cloud.example.org/kovi parses as
    // a valid relative path with no host.
    if (address.trimmed().isEmpty() || !url.isValid() || url.host().isEmpty()) {
        setTargetState(false, QStringLiteral("Enter the server's address, such as https://cloud.example.org/remote.php/dav/files/me/kovi."), true);
        return std::nullopt;
    }
    if (!url.password().isEmpty()) {
        setTargetState(false, QStringLiteral("Leave the password out of the address and enter it in the password field."), true);
        return std::nullopt;
    }
    // A name in the user field replaces one written in the address; a blank field leaves the
    // address's own name in place.
    if (!user.trimmed().isEmpty())
        url.setUserName(user.trimmed());
    return url;
}

void DataSettingsModel::chooseSyncFolder(const QString& urlOrPath)
{
    // This check also ensures that there is a sync target object, which tryTarget() uses without
    // looking.
    if (!syncTargetChoosable() || urlOrPath.isEmpty())
        return;
    tryTarget(QUrl::fromLocalFile(localPathFromDialog(urlOrPath)), QString(), true);
}

void DataSettingsModel::testWebDav(const QString& address, const QString& user, const QString& password)
{
    if (!syncTargetChoosable())
        return;
    if (const auto url = webDavURL(address, user))
        tryTarget(*url, password, false);
}

void DataSettingsModel::useWebDav(const QString& address, const QString& user, const QString& password)
{
    if (!syncTargetChoosable())
        return;
    if (const auto url = webDavURL(address, user))
        tryTarget(*url, password, true);
}

// Tests the address and, if keep is set, saves it and turns sync on. Callers must have checked
// syncTargetChoosable() first. An empty error string means success in both callbacks.
void DataSettingsModel::tryTarget(const QUrl& address, const QString& password, bool keep)
{
    const quint64 generation = ++m_targetGeneration;
    setTargetState(true, QStringLiteral("Connecting…"), false);
    QPointer<DataSettingsModel> self(this);
    m_services.syncTarget->test(address, password, [self, generation, address, password, keep](const QString& error) {
        // The answer may come after the model is gone or after the user has tried another address.
        // An outdated answer must neither overwrite the newer status nor go on to save its
        // address.
        if (!self || generation != self->m_targetGeneration)
            return;
        if (!error.isEmpty())
            return self->setTargetState(false, error, true);
        if (!keep)
            return self->setTargetState(false, QStringLiteral("Connected. Kovi can sync here."), false);
        self->m_services.syncTarget->save(address, password, [self, generation](const QString& notKept) {
            if (self && generation == self->m_targetGeneration)
                self->targetSaved(notKept);
        });
    });
}

// The last step of keeping a target. Sync is switched on only after the save succeeded, so a
// failed save leaves the setting as it was.
void DataSettingsModel::targetSaved(const QString& notKept)
{
    if (!notKept.isEmpty())
        return setTargetState(false, notKept, true);
    m_defaults.setValue(SettingsKey::SyncEnabled, true);
    // The target's text, kind and form fields are announced by this signal as well, and they have
    // changed even if the sync setting was already on.
    emit syncChanged();
    emit targetKept();
    setTargetState(false,
                   m_services.sync && m_services.sync->activeAtLaunch() ? QStringLiteral("Kovi syncs here after a restart.")
                                                                        : QStringLiteral("Sync turns on after a restart."),
                   false);
}

// A target named by the environment turns sync on for the run (and one Kovi
// can't sync with keeps it off, whatever the setting).
bool DataSettingsModel::syncEnabled() const
{
    if (syncTargetFromEnvironment())
        return !environmentTargetUnusable();
    return m_defaults.boolValue(SettingsKey::SyncEnabled);
}

// Does nothing while the environment decides or when the value is unchanged. The view is told
// through the Defaults connection made in the constructor, so nothing is emitted here.
void DataSettingsModel::setSyncEnabled(bool on)
{
    if (syncSwitchable() && on != syncEnabled())
        m_defaults.setValue(SettingsKey::SyncEnabled, on);
}

// Compares what the setting asks for with what this run started with. Switching off a running sync
// gives "restart", as does switching it on in a run that began without it.
QString DataSettingsModel::syncBlock() const
{
    if (!m_services.sync)
        return {};
    const bool active = m_services.sync->activeAtLaunch();
    const bool failed = m_services.sync->attemptFailed();
    // A failed start also leaves the setting on and sync inactive, which looks just like a pending
    // restart. The failed test keeps that case for the branch below, so the user sees the error
    // instead.
    if (syncCapable() && !failed && syncEnabled() != active)
        return QStringLiteral("restart");
    if (active)
        return QStringLiteral("active");
    if (syncEnabled() && failed)
        return QStringLiteral("failed");
    return {};
}

// Describes the setting as it will apply next time, so it makes sense only while syncBlock() says
// "restart".
QString DataSettingsModel::restartStatusText() const
{
    return syncEnabled() ? QStringLiteral("Turns on after a restart") : QStringLiteral("Turns off after a restart");
}

QString DataSettingsModel::lastSyncText() const
{
    const double seconds = m_defaults.doubleValue(SettingsKey::SyncLastSuccess);
    // Written as a negated comparison so that NaN is treated like zero and negative values, as no
    // sync yet.
    if (!(seconds > 0))
        return QStringLiteral("Waiting for the first sync…");
    // The setting holds seconds since the epoch with a fraction: 1700000000.5 becomes
    // 1700000000500 ms.
    return store::relativeDateText(QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000)), m_clock.now());
}

// Only a stored string counts as an error; an absent value or one of another type reads as no
// error.
QString DataSettingsModel::lastSyncError() const
{
    const QVariant v = m_defaults.value(SettingsKey::SyncLastError);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

QString DataSettingsModel::failedStartText() const
{
    const QString error = lastSyncError();
    return error.isEmpty() ? QStringLiteral("Sync couldn't start.") : error;
}

// Returns 0 while the total is unknown or zero, which avoids dividing by it; 3 of 10 gives 0.3.
double DataSettingsModel::uploadFraction() const
{
    return m_uploadTotal > 0 ? double(m_uploadDone) / double(m_uploadTotal) : 0.0;
}

QString DataSettingsModel::uploadText() const
{
    return QStringLiteral("Uploading originals… (%1 of %2)").arg(m_uploadDone).arg(m_uploadTotal);
}

QString DataSettingsModel::storageMode() const
{
    return m_defaults.stringValue(SettingsKey::StorageMode);
}

// Unknown modes and the present one are ignored, so the sync work below starts only on a real
// change.
void DataSettingsModel::setStorageMode(const QString& mode)
{
    if ((mode != kOptimize && mode != kDownloadOriginals) || mode == storageMode())
        return;
    // Stored before sync is called, so whatever reads the setting during that call finds the new
    // mode.
    m_defaults.setValue(SettingsKey::StorageMode, mode);
    if (!m_services.sync)
        return;
    if (mode == kOptimize)
        m_services.sync->evictIfOptimizing();
    else
        m_services.sync->scheduleSweep();
}

bool DataSettingsModel::accountMismatch() const { return m_defaults.boolValue(SettingsKey::OriginalsAccountMismatch); }

// The order of the tests decides the text: a sync that works comes first, then an unusable
// environment target, then the invitation to choose a target. The last line is left for a build
// with no target object.
QString DataSettingsModel::syncFooter() const
{
    if (syncCapable())
        return QStringLiteral("Your library syncs through your own storage. Nothing ever goes to our servers.");
    if (environmentTargetUnusable())
        return {}; // the environment's note says why
    if (syncTargetChoosable())
        return QStringLiteral("Choose where your computers meet: a folder that a sync tool or a mounted share keeps "
                              "in step, or a WebDAV server such as Nextcloud. Nothing ever goes to our servers.");
    return QStringLiteral("Sync isn't available in this build.");
}

// A failed start leaves this instance running and shows the reason. The message goes out with
// syncChanged because relaunchError is announced by that signal.
void DataSettingsModel::relaunch()
{
    if (const auto error = m_desktop.startNewInstance()) {
        m_relaunchError = QStringLiteral("Couldn't restart Kovi: ") + *error;
        emit syncChanged();
        return;
    }
    m_desktop.quit();
}

// Backup --------------------------------------------------------------------

void DataSettingsModel::setExport(bool exporting, const QString& status, std::optional<double> progress)
{
    m_isExporting = exporting;
    m_exportStatus = status;
    m_exportProgress = progress;
    emit exportChanged();
}

void DataSettingsModel::startExport()
{
    if (!m_services.backup || m_isExporting)
        return;
    // An archive from an earlier export that still waits for its save dialog is deleted before its
    // path can be overwritten.
    discardArchive();
    setExport(true, QStringLiteral("Preparing export…"), std::nullopt);
    QPointer<DataSettingsModel> self(this);
    BackupExport::Progress progress;
    // This callback changes the model directly, so it has to be called on the model's thread,
    // unlike the packing one below.
    progress.downloading = [self](int done, int total) {
        if (!self)
            return;
        // Keeps the division valid when the total is 0.
        const int whole = std::max(total, 1);
        self->setExport(true, QStringLiteral("Downloading originals… (%1 of %2)").arg(done).arg(total),
                        double(done) / whole);
    };
    // Posted to the model's thread, so packing may report from a worker.
    progress.packing = [self](int done, int total) {
        QMetaObject::invokeMethod(self.data(), [self, done, total] {
            // A report can still be queued when the export has ended; without this check it would
            // set the model back to exporting and block the next export.
            if (!self || !self->m_isExporting)
                return;
            // 3 of 4 shows 0.75. At 4 of 4 the files are packed but the archive isn't finished, so
            // the display turns indeterminate.
            if (done < total)
                self->setExport(true, QStringLiteral("Packing your library… (%1 of %2)").arg(done).arg(total),
                                double(done) / total);
            else
                self->setExport(true, QStringLiteral("Compressing…"), std::nullopt);
        }, Qt::QueuedConnection);
    };
    m_services.backup->start(progress, [self](const BackupExport::Outcome& outcome) {
        if (self)
            self->exportFinished(outcome);
    });
}

// Sorts out the ways an export can end without an archive before it looks at the path; an empty
// path after that is a general failure with its error text.
void DataSettingsModel::exportFinished(const BackupExport::Outcome& outcome)
{
    if (outcome.nothingToExport)
        return setExport(false, QStringLiteral("Nothing to export yet."), std::nullopt);
    if (outcome.canceled)
        return setExport(false, QStringLiteral("Export canceled."), std::nullopt);
    if (outcome.downloadFailed)
        return setExport(false,
                         QStringLiteral("Backup needs originals from your other devices and couldn't download them. "
                                        "Check your internet connection and try again."),
                         std::nullopt);
    if (outcome.archivePath.isEmpty())
        return setExport(false, QStringLiteral("Export failed: ") + outcome.error, std::nullopt);
    m_archivePath = outcome.archivePath;
    m_exportedCards = outcome.cardCount;
    m_skippedCards = int(outcome.skippedClips.size());
    // The export counts as finished before the dialog is asked for, so the view is idle while the
    // user picks a place.
    setExport(false, QString(), std::nullopt);
    emit saveExportRequested(QFileInfo(m_archivePath).fileName(), saveFolderURL());
}

// Only passes on the request. The model stays in the exporting state until the outcome arrives in
// exportFinished().
void DataSettingsModel::cancelExport()
{
    if (m_services.backup && m_isExporting)
        m_services.backup->cancel();
}

// Ends what exportFinished() began, and ignores an answer when no archive is waiting. The card
// counts kept from the outcome supply the message: with 12 cards and 2 skipped it says that 12
// were exported and 2 left out.
void DataSettingsModel::saveExport(const QString& urlOrPath)
{
    if (m_archivePath.isEmpty())
        return;
    if (!urlOrPath.isEmpty()) {
        const Status saved = copyReplacing(m_archivePath, localPathFromDialog(urlOrPath));
        setExport(false,
                  !saved.ok() ? QStringLiteral("Couldn't save: ") + saved.error().description()
                  : m_skippedCards == 0
                      ? QStringLiteral("Exported %1.").arg(countOf(m_exportedCards, QStringLiteral("card"), QStringLiteral("cards")))
                      : QStringLiteral("Exported %1; %2 left out because a file is missing or unsafe (listed in backup.json).")
                            .arg(countOf(m_exportedCards, QStringLiteral("card"), QStringLiteral("cards")))
                            .arg(m_skippedCards),
                  std::nullopt);
    }
    // The archive is removed whatever the answer was, so another copy takes a new export.
    discardArchive();
}

// Clears the path as it deletes the file, so a second call finds nothing to do.
void DataSettingsModel::discardArchive()
{
    if (!m_archivePath.isEmpty())
        QFile::remove(std::exchange(m_archivePath, QString()));
}

// Search index --------------------------------------------------------------

bool DataSettingsModel::desktopSearchEnabled() const { return m_defaults.boolValue(SettingsKey::DesktopSearchEnabled); }

// Shares its busy flag with rebuildDesktopSearchIndex(), so only one index job runs at a time and
// a switch made meanwhile is ignored.
void DataSettingsModel::setDesktopSearchIndexing(bool on)
{
    if (!m_services.searchIndex || m_isRebuildingDesktopSearch)
        return;
    // Stored before the index work starts, so the switch shows the new choice at once while the
    // status text follows the job.
    m_defaults.setValue(SettingsKey::DesktopSearchEnabled, on);
    m_isRebuildingDesktopSearch = true;
    m_desktopSearchStatus = on ? QStringLiteral("Building the search index in the background…")
                           : QStringLiteral("Removing cards from desktop search…");
    emit desktopSearchChanged();
    QPointer<DataSettingsModel> self(this);
    m_services.searchIndex->setEnabled(on, [self, on] {
        if (!self)
            return;
        self->m_isRebuildingDesktopSearch = false;
        self->m_desktopSearchStatus =
            on ? QStringLiteral("Search index enabled.") : QStringLiteral("Cards removed from desktop search.");
        emit self->desktopSearchChanged();
    });
}

// Builds the index anew without touching the setting; the view can tell the job has ended by the
// flag and the new status.
void DataSettingsModel::rebuildDesktopSearchIndex()
{
    if (!m_services.searchIndex || m_isRebuildingDesktopSearch)
        return;
    m_isRebuildingDesktopSearch = true;
    m_desktopSearchStatus = QStringLiteral("Rebuilding index in the background…");
    emit desktopSearchChanged();
    QPointer<DataSettingsModel> self(this);
    m_services.searchIndex->rebuild([self] {
        if (!self)
            return;
        self->m_isRebuildingDesktopSearch = false;
        self->m_desktopSearchStatus = QStringLiteral("Search index rebuilt.");
        emit self->desktopSearchChanged();
    });
}

} // namespace kovi::settings
