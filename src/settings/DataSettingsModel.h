#pragma once
// The Data tab: the library's size on this computer and in the cloud, sync
// with the restart it needs and the upload of originals, the storage mode,
// the backup export and the desktop search index.
#include "LibrarySize.h"
#include "SettingsServices.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>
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
    Q_PROPERTY(bool syncCapable READ syncCapable CONSTANT)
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
    Q_PROPERTY(QString syncFooter READ syncFooter CONSTANT)
    Q_PROPERTY(QString relaunchError READ relaunchError NOTIFY syncChanged)
    // Backup
    Q_PROPERTY(bool exportAvailable READ exportAvailable CONSTANT)
    Q_PROPERTY(bool isExporting READ isExporting NOTIFY exportChanged)
    Q_PROPERTY(QString exportStatus READ exportStatus NOTIFY exportChanged)
    // -1 while the progress is indeterminate
    Q_PROPERTY(double exportProgress READ exportProgress NOTIFY exportChanged)
    // Search index
    Q_PROPERTY(bool searchIndexAvailable READ searchIndexAvailable CONSTANT)
    Q_PROPERTY(bool spotlightEnabled READ spotlightEnabled NOTIFY spotlightChanged)
    Q_PROPERTY(bool isRebuildingSpotlight READ isRebuildingSpotlight NOTIFY spotlightChanged)
    Q_PROPERTY(QString spotlightStatus READ spotlightStatus NOTIFY spotlightChanged)
public:
    static constexpr qint64 uploadPollMs = 5000;

    struct Services {
        LibrarySync* sync = nullptr;
        BackupExport* backup = nullptr;
        SystemSearchIndex* searchIndex = nullptr;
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

    bool exportAvailable() const { return m_services.backup != nullptr; }
    bool isExporting() const { return m_isExporting; }
    QString exportStatus() const { return m_exportStatus; }
    double exportProgress() const { return m_exportProgress.value_or(-1); }

    bool searchIndexAvailable() const { return m_services.searchIndex != nullptr; }
    bool spotlightEnabled() const;
    bool isRebuildingSpotlight() const { return m_isRebuildingSpotlight; }
    QString spotlightStatus() const { return m_spotlightStatus; }

    // The tab came on screen: sizes are computed on a worker thread, then the
    // cloud figures are polled while uploads are pending.
    Q_INVOKABLE void appear();
    // The tab went away: the poll stops.
    Q_INVOKABLE void disappear();
    Q_INVOKABLE void showInFileManager();
    // Starts the new instance first and quits only when it started.
    Q_INVOKABLE void relaunch();
    Q_INVOKABLE void startExport();
    Q_INVOKABLE void cancelExport();
    // The save dialog's answer; an empty path is a cancel.
    Q_INVOKABLE void saveExport(const QString& urlOrPath);
    Q_INVOKABLE void setSpotlightIndexing(bool on);
    Q_INVOKABLE void rebuildSpotlightIndex();

    QString pendingArchivePath() const { return m_archivePath; }
    // Waits for a running size computation (tests, shutdown).
    void waitForSizes();

signals:
    void sizesChanged();
    void syncChanged();
    void exportChanged();
    void spotlightChanged();
    void saveExportRequested(const QString& fileName);

private:
    void sizesComputed(const LibrarySize& size);
    void pollCloudStatus();
    void cloudStatusComputed(const CloudSnapshot& snapshot);
    void stopPolling();
    void setExport(bool exporting, const QString& status, std::optional<double> progress);
    void exportFinished(const BackupExport::Outcome& outcome);
    void discardArchive();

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

    bool m_isExporting = false;
    QString m_exportStatus;
    std::optional<double> m_exportProgress;
    QString m_archivePath;
    int m_exportedCards = 0;
    int m_skippedCards = 0;

    bool m_isRebuildingSpotlight = false;
    QString m_spotlightStatus;
};

} // namespace kovi::settings
