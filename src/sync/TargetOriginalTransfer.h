#pragma once
// Originals of clips kept on the sync target: uploads (content-addressed
// blob first, then the small record naming it), downloads on demand, the
// removal of a deleted clip's records and the eviction of uploaded originals
// when storage is optimized. Nothing is marked uploaded and nothing is
// removed from this machine until the target has shown that it holds the
// same bytes (size and SHA-256).
//
// Uploads run on a pool of their own: one upload per clip and role at a
// time, at most kMaxQueuedUploads waiting; what does not fit stays off the
// uploaded list for the next media backfill. Downloads of one file that
// overlap share one transfer and land atomically (temporary name, fsync,
// rename). Both pools are drained before the object goes.
//
// A download that finds no record yet (another machine's changes arrived
// before its upload ended) is tried again, less and less often, until the
// record appears; originalArrived() then tells. Blobs that no record names
// any more are removed after a grace period (BlobCollection), once a day
// while sync is active; a machine that was away for longer than that checks
// its originals against the target again.
#include "BlobCollection.h"
#include "FileDigest.h"
#include "OriginalLedger.h"
#include "OriginalRecord.h"
#include "OriginalTransfer.h"
#include "TargetGuard.h"
#include "platform/objectstore/ObjectID.h"

#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QTemporaryDir>
#include <QThreadPool>
#include <array>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace kovi {
class Clock;
class Defaults;
} // namespace kovi
namespace kovi::os {
class PersistentStore;
}
namespace kovi::platform {
class SyncTarget;
}
namespace kovi::store {
struct StoreHooks;
}

namespace kovi::sync {

class TargetOriginalTransfer final : public QObject, public OriginalTransfer {
    Q_OBJECT
public:
    static constexpr int kUploadThreads = 2;
    static constexpr int kMaxQueuedUploads = 64;
    static constexpr int kWorkerThreads = 4;
    static constexpr qint64 kImportPollMs = 1000;
    // Tries of a download whose record is not on the target yet: after
    // 2 s, 4 s, … up to 5 minutes apart, about an hour in all.
    static constexpr qint64 kAwaitFirstMs = 2000;
    static constexpr qint64 kAwaitLongestMs = 5 * 60'000;
    static constexpr int kAwaitTries = 18;
    static constexpr qint64 kFirstCollectionMs = 10 * 60'000;
    static constexpr qint64 kCollectionIntervalMs = 24ll * 60 * 60'000;

    struct Services {
        Defaults* defaults = nullptr;
        Clock* clock = nullptr;
        // The library, for the eviction pass; none: eviction finds no clips.
        os::PersistentStore* store = nullptr;
        QString storageRoot;
        std::unique_ptr<platform::SyncTarget> target;
        // The id in format.json of the target this library joined; nothing
        // is written to a target without it. Empty: the one chosen in
        // Settings, else the one the library's sync engine took on.
        GuardedSyncTarget::JoinedId joinedTargetId;
        // Whether other machines' changes are being applied now (GUI thread);
        // eviction waits until it answers false. Empty: never importing.
        std::function<bool()> isImporting;
        // The clips being analysed now (GUI thread); eviction spares them.
        std::function<QSet<os::ObjectID>()> clipsInAnalysis;
    };

    explicit TargetOriginalTransfer(Services services, QObject* parent = nullptr);
    ~TargetOriginalTransfer() override;

    bool capable() const override { return true; }
    // "iCloudSyncEnabled" is on.
    bool syncActive() const override;
    bool optimizingStorage() const override;
    // Blocking; any thread but the GUI thread.
    Result<QString> download(OriginalSync::Role role, const QUuid& clipID, const QString& fileName) override;
    QFuture<void> upload(const UploadRequest& request) override;

    // The download on a worker; the future's continuation may run anywhere.
    QFuture<Result<QString>> downloadInBackground(OriginalSync::Role role, const QUuid& clipID, const QString& fileName);
    // The clip's image file, downloaded first when only the target has it.
    // A clip without a file name, or without an id when the file is missing,
    // gives the asset-not-available error (35).
    QFuture<Result<QString>> ensureLocalImage(const std::optional<QUuid>& clipID,
                                              const std::optional<QString>& fileName) override;
    // The video file, else the document file; an empty path when the clip has neither.
    QFuture<Result<QString>> ensureLocalVideoOrDocument(const std::optional<QUuid>& clipID,
                                                        const std::optional<QString>& videoFileName,
                                                        const std::optional<QString>& documentFileName);

    // A clip was deleted (after its deletion was saved): while sync is active
    // it leaves the uploaded lists and its records on the target are removed
    // in the background.
    void clipsDeleted(const std::optional<QUuid>& clipID);
    void forgetEvictedBytes(const QList<std::optional<QString>>& fileNames);
    // Resets the upload markers when the configured target changed.
    void checkEnvironment();

    // Uploads that failed and were not done since, and the last one's reason.
    struct UploadFailures {
        int count = 0;
        QString lastError;
    };
    UploadFailures uploadFailures() const;
    // Downloads waiting for their record to appear on the target.
    int awaitedDownloads() const { return int(m_awaited.size()); }

    // One collection pass on a worker: the absence check, then the removal
    // of blobs unnamed for longer than the grace period.
    QFuture<Result<BlobCollection::Outcome>> collectUnnamedBlobs();
    // Runs collectUnnamedBlobs kFirstCollectionMs from now and then every
    // kCollectionIntervalMs while sync is active. GUI thread.
    void scheduleCollection();
    // Away from the target for longer than the grace period (no contact
    // recorded since): the upload markers are reset, so that the media
    // backfill checks every original again and uploads what is gone.
    // Returns whether they were.
    bool checkAbsence();
    // With storage optimized and sync active, on the same target the
    // originals were uploaded to: once no import runs, removes the local
    // originals the target holds intact. The future gives how many went.
    QFuture<int> evictIfOptimizing() override;

    // Installs originalsDeleted and forgetEvictedBytes; remove before the
    // object goes.
    void installStoreHooks(store::StoreHooks& hooks);
    static void removeStoreHooks(store::StoreHooks& hooks);

    // The target's identity: the "id" in its "format.json", else its address;
    // none while "format.json" cannot be read.
    std::optional<QString> targetIdentity();
    OriginalLedger& ledger() { return m_ledger; }
    // Callers waiting now on a download another caller runs.
    int joinedDownloads() const;
    // Waits for every upload, download and deletion started so far.
    void waitForIdle();

signals:
    // An awaited download arrived: the file is in the storage root now.
    void originalArrived(const QUuid& clipID, const QString& fileName);
    // checkAbsence reset the upload markers.
    void uploadMarkersReset();
    // An upload ended, done or failed (from a worker thread).
    void uploadEnded();

private:
    using Uploaded = std::array<QSet<QString>, 3>; // by role

    void performUpload(const UploadRequest& request);
    Status uploadOriginal(const UploadRequest& request);
    Status uploadBlobAndRecord(const UploadRequest& request, const FileDigest& digest);
    Status sendBlob(const UploadRequest& request, const FileDigest& digest, bool existed);
    // GUI thread.
    void awaitRecord(OriginalSync::Role role, const QUuid& clipID, const QString& fileName);
    void retryAwaited(const QString& fileName);
    void recordContact();
    Result<bool> remoteMatches(OriginalSync::Role role, const QUuid& clipID, const FileDigest& digest);
    Result<QString> fetchOriginal(OriginalSync::Role role, const QUuid& clipID, const QString& fileName,
                                  const QString& destination);
    Result<OriginalRecord> readRecord(OriginalSync::Role role, const QUuid& clipID);
    Status verifyBlobCopy(const OriginalRecord& record, const QString& localCopy);
    // The size of the local file when the target holds the same bytes.
    Result<qint64> confirmOnTarget(OriginalSync::Role role, const QUuid& clipID, const QString& path);
    void evictAfterUpload(OriginalSync::Role role, const QUuid& clipID, const QString& fileName);
    bool evictFile(OriginalSync::Role role, const QUuid& clipID, const QString& fileName);
    int evictUploadedOriginals(const QSet<os::ObjectID>& spared, const Uploaded& uploaded);
    void deleteRecords(const QUuid& clipID);
    void recordAccountIfNeeded();
    void whenImportIdle(std::function<void()> next);
    QString temporaryPath() const;
    void removeStaleTemporaryFolders();

    Defaults& m_defaults;
    Clock& m_clock;
    os::PersistentStore* m_store;
    const QString m_root;
    std::unique_ptr<GuardedSyncTarget> m_target; // every write goes through its identity check
    std::function<bool()> m_isImporting;
    std::function<QSet<os::ObjectID>()> m_clipsInAnalysis;
    OriginalLedger m_ledger;
    std::unique_ptr<QTemporaryDir> m_temporary; // private 0700 folder in the storage root

    struct Awaited {
        OriginalSync::Role role;
        QUuid clipID;
        int tries = 0;
        quint64 timer = 0;
    };
    QHash<QString, Awaited> m_awaited; // by file name; GUI thread
    quint64 m_collectionTimer = 0;

    QHash<QString, QFuture<void>> m_uploadsInFlight; // "role:id"
    QSet<QString> m_failedUploads; // record names of uploads that failed and were not done since
    QString m_lastUploadError;
    struct SharedDownload {
        std::shared_future<Result<QString>> result;
        int joined = 0;
    };
    mutable QMutex m_mutex;
    QHash<QString, SharedDownload> m_downloads; // by file name

    // Declared last: drained first, while everything above still exists.
    QThreadPool m_workers;
    QThreadPool m_uploads;
};

} // namespace kovi::sync
