#pragma once
// The Data tab: the library's size on this computer and in the cloud, the
// choice of the sync target (a folder or a WebDAV server, tried before it is
// kept), sync with the restart it needs and the upload of originals, the storage mode,
// the backup export and the desktop search index.
#include "LibrarySize.h"
#include "SettingsServices.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>
#include <QVariantList>
#include <memory>
#include <optional>

namespace kovi {
class Clock;
class Defaults;
} // namespace kovi

namespace kovi::settings {

class DataSettingsModel : public QObject {
    Q_OBJECT
    // Library
    Q_PROPERTY(QString sizeOnDiskText READ sizeOnDiskText NOTIFY sizesChanged)
    Q_PROPERTY(bool showsCloudSize READ showsCloudSize NOTIFY sizesChanged)
    Q_PROPERTY(QString cloudSizeText READ cloudSizeText NOTIFY sizesChanged)
    // [{label, value}]
    Q_PROPERTY(QVariantList breakdown READ breakdown NOTIFY sizesChanged)
    // Sync
    Q_PROPERTY(bool syncCapable READ syncCapable NOTIFY syncChanged)
    // The sync target: where it is, and choosing another.
    Q_PROPERTY(QString syncTargetText READ syncTargetText NOTIFY syncChanged)
    // "folder", "webdav" or "" (none chosen)
    Q_PROPERTY(QString syncTargetKind READ syncTargetKind NOTIFY syncChanged)
    Q_PROPERTY(bool syncTargetChoosable READ syncTargetChoosable CONSTANT)
    Q_PROPERTY(bool syncTargetFromEnvironment READ syncTargetFromEnvironment CONSTANT)
    // What the environment's target means for this run: sync on, or why not.
    Q_PROPERTY(QString environmentNote READ environmentNote CONSTANT)
    Q_PROPERTY(bool environmentTargetUnusable READ environmentTargetUnusable CONSTANT)
    // Whether "Sync this library" can be switched here (not while the environment names the target).
    Q_PROPERTY(bool syncSwitchable READ syncSwitchable NOTIFY syncChanged)
    Q_PROPERTY(QUrl syncFolderURL READ syncFolderURL NOTIFY syncChanged)
    Q_PROPERTY(QString webDavAddress READ webDavAddress NOTIFY syncChanged)
    Q_PROPERTY(QString webDavUser READ webDavUser NOTIFY syncChanged)
    Q_PROPERTY(bool targetBusy READ targetBusy NOTIFY targetChanged)
    Q_PROPERTY(QString targetStatus READ targetStatus NOTIFY targetChanged)
    Q_PROPERTY(bool targetFailed READ targetFailed NOTIFY targetChanged)
    Q_PROPERTY(bool syncEnabled READ syncEnabled WRITE setSyncEnabled NOTIFY syncChanged)
    // "restart", "active", "failed" or "" (nothing more)
    Q_PROPERTY(QString syncBlock READ syncBlock NOTIFY syncChanged)
    Q_PROPERTY(QString restartStatusText READ restartStatusText NOTIFY syncChanged)
    Q_PROPERTY(QString lastSyncText READ lastSyncText NOTIFY syncChanged)
    Q_PROPERTY(QString lastSyncError READ lastSyncError NOTIFY syncChanged)
    Q_PROPERTY(QString failedStartText READ failedStartText NOTIFY syncChanged)
    Q_PROPERTY(bool showsUploadRow READ showsUploadRow NOTIFY sizesChanged)
    Q_PROPERTY(bool uploadComplete READ uploadComplete NOTIFY sizesChanged)
    Q_PROPERTY(double uploadFraction READ uploadFraction NOTIFY sizesChanged)
    Q_PROPERTY(QString uploadText READ uploadText NOTIFY sizesChanged)
    Q_PROPERTY(QString storageMode READ storageMode WRITE setStorageMode NOTIFY syncChanged)
    Q_PROPERTY(bool accountMismatch READ accountMismatch NOTIFY syncChanged)
    Q_PROPERTY(QString syncFooter READ syncFooter NOTIFY syncChanged)
    Q_PROPERTY(QString relaunchError READ relaunchError NOTIFY syncChanged)
    // Backup
    Q_PROPERTY(bool exportAvailable READ exportAvailable CONSTANT)
    Q_PROPERTY(bool isExporting READ isExporting NOTIFY exportChanged)
    Q_PROPERTY(QString exportStatus READ exportStatus NOTIFY exportChanged)
    // -1 while the progress is indeterminate
    Q_PROPERTY(double exportProgress READ exportProgress NOTIFY exportChanged)
    // Search index
    Q_PROPERTY(bool searchIndexAvailable READ searchIndexAvailable CONSTANT)
    Q_PROPERTY(bool desktopSearchEnabled READ desktopSearchEnabled NOTIFY desktopSearchChanged)
    Q_PROPERTY(bool isRebuildingDesktopSearch READ isRebuildingDesktopSearch NOTIFY desktopSearchChanged)
    Q_PROPERTY(QString desktopSearchStatus READ desktopSearchStatus NOTIFY desktopSearchChanged)
public:
    static constexpr qint64 uploadPollMs = 5000;

    struct Services {
        LibrarySync* sync = nullptr;
        BackupExport* backup = nullptr;
        SystemSearchIndex* searchIndex = nullptr;
        SyncTargetChoice* syncTarget = nullptr;
    };

    DataSettingsModel(Defaults& defaults, Desktop& desktop, Clock& clock, QString libraryFolder, Services services,
                      QObject* parent = nullptr);
    ~DataSettingsModel() override;

    static QString byteCountText(qint64 bytes);

    QString sizeOnDiskText() const;
    bool showsCloudSize() const { return m_cloudSize.has_value(); }
    QString cloudSizeText() const;
    QVariantList breakdown() const;
    std::optional<LibrarySize> librarySize() const { return m_librarySize; }
    std::optional<qint64> cloudSize() const { return m_cloudSize; }
    int uploadDone() const { return m_uploadDone; }
    int uploadTotal() const { return m_uploadTotal; }

    bool syncCapable() const;
    bool syncEnabled() const;
    void setSyncEnabled(bool on);
    QString syncBlock() const;
    QString restartStatusText() const;
    QString lastSyncText() const;
    QString lastSyncError() const;
    QString failedStartText() const;
    bool showsUploadRow() const { return m_uploadTotal >= 1; }
    bool uploadComplete() const { return m_uploadDone >= m_uploadTotal; }
    double uploadFraction() const;
    QString uploadText() const;
    QString storageMode() const;
    void setStorageMode(const QString& mode);
    bool accountMismatch() const;
    QString syncFooter() const;
    QString relaunchError() const { return m_relaunchError; }
    QString syncTargetText() const;
    QString syncTargetKind() const;
    bool syncTargetChoosable() const;
    bool syncTargetFromEnvironment() const;
    bool environmentTargetUnusable() const;
    QString environmentNote() const;
    bool syncSwitchable() const;
    QUrl syncFolderURL() const;
    QString webDavAddress() const;
    QString webDavUser() const;
    bool targetBusy() const { return m_targetBusy; }
    QString targetStatus() const { return m_targetStatus; }
    bool targetFailed() const { return m_targetFailed; }

    bool exportAvailable() const { return m_services.backup != nullptr; }
    bool isExporting() const { return m_isExporting; }
    QString exportStatus() const { return m_exportStatus; }
    double exportProgress() const { return m_exportProgress.value_or(-1); }

    bool searchIndexAvailable() const { return m_services.searchIndex != nullptr; }
    bool desktopSearchEnabled() const;
    bool isRebuildingDesktopSearch() const { return m_isRebuildingDesktopSearch; }
    QString desktopSearchStatus() const { return m_desktopSearchStatus; }

    // The tab came on screen: sizes are computed on a worker thread, then the
    // cloud figures are polled while uploads are pending.
    Q_INVOKABLE void appear();
    // The tab went away: the poll stops.
    Q_INVOKABLE void disappear();
    Q_INVOKABLE void showInFileManager();
    // Starts the new instance first and quits only when it started.
    Q_INVOKABLE void relaunch();
    // A folder from the folder dialog: tried, then kept as the target with
    // sync turned on (from the next start).
    Q_INVOKABLE void chooseSyncFolder(const QString& urlOrPath);
    // A WebDAV server: tried only, or tried and kept with sync turned on.
    Q_INVOKABLE void testWebDav(const QString& address, const QString& user, const QString& password);
    Q_INVOKABLE void useWebDav(const QString& address, const QString& user, const QString& password);
    Q_INVOKABLE void startExport();
    Q_INVOKABLE void cancelExport();
    // The save dialog's answer; an empty path is a cancel.
    Q_INVOKABLE void saveExport(const QString& urlOrPath);
    Q_INVOKABLE void setDesktopSearchIndexing(bool on);
    Q_INVOKABLE void rebuildDesktopSearchIndex();

    QString pendingArchivePath() const { return m_archivePath; }
    // Waits for a running size computation (tests, shutdown).
    void waitForSizes();

signals:
    void sizesChanged();
    void syncChanged();
    void exportChanged();
    void desktopSearchChanged();
    void targetChanged();
    // A tried target was kept: the form can close and forget the password.
    void targetKept();
    // The save dialog starts in folder (Downloads) with the file name filled in.
    void saveExportRequested(const QString& fileName, const QUrl& folder);

private:
    void sizesComputed(const LibrarySize& size);
    void pollCloudStatus();
    void cloudStatusComputed(const CloudSnapshot& snapshot);
    void stopPolling();
    void setExport(bool exporting, const QString& status, std::optional<double> progress);
    void exportFinished(const BackupExport::Outcome& outcome);
    void discardArchive();
    std::optional<QUrl> webDavURL(const QString& address, const QString& user);
    void tryTarget(const QUrl& address, const QString& password, bool keep);
    void targetSaved(const QString& notKept);
    void setTargetState(bool busy, const QString& status, bool failed);

    Defaults& m_defaults;
    Desktop& m_desktop;
    Clock& m_clock;
    QString m_libraryFolder;
    Services m_services;

    std::optional<LibrarySize> m_librarySize;
    std::optional<qint64> m_cloudSize;
    int m_uploadDone = 0;
    int m_uploadTotal = 0;
    quint64 m_generation = 0; // a newer appearance drops older results
    bool m_shown = false;
    quint64 m_pollTimer = 0;
    std::unique_ptr<QThreadPool> m_pool; // sizes and cloud status, one at a time
    QString m_relaunchError;
    bool m_targetBusy = false;
    QString m_targetStatus;
    bool m_targetFailed = false;
    quint64 m_targetGeneration = 0; // a newer try drops the answer of an older one

    bool m_isExporting = false;
    QString m_exportStatus;
    std::optional<double> m_exportProgress;
    QString m_archivePath;
    int m_exportedCards = 0;
    int m_skippedCards = 0;

    bool m_isRebuildingDesktopSearch = false;
    QString m_desktopSearchStatus;
};

} // namespace kovi::settings
