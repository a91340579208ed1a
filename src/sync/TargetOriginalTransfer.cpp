/*
 * Moves the originals of clips (image, video, document) between the local folder and a sync
 * target: it uploads, fetches on demand, evicts local copies, deletes records and has unnamed
 * blobs collected. On the target an original is a blob stored under its SHA-256 and a small record
 * per clip and role that names it. Uploads run on one thread pool, downloads, deletions, eviction
 * and collection on another; timers and follow-ups come back to the object's thread. The mutex
 * guards uploads in flight, failed uploads and running downloads, while m_awaited has no lock and
 * belongs to the object's thread. The ledger remembers what was uploaded, and eviction starts from
 * that but still confirms each file on the target.
 */
#include "TargetOriginalTransfer.h"
#include "SyncTargetSetting.h"

#include "SyncTargetSetting.h"
#include "SyncWorker.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/SafePath.h"
#include "platform/ThreadHandOff.h"
#include "platform/objectstore/PersistentStore.h"
#include "platform/synctarget/SyncTarget.h"
#include "store/ClipModel.h"
#include "store/StoreHooks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent>

namespace kovi::sync {

namespace {

const QString kFormatFile = QStringLiteral("format.json");
// Used both to make the download folder and to find leftovers at the next start, so the two must
// keep the same prefix.
const QString kTemporaryPrefix = QStringLiteral(".kovi-originals-");

// Covers unusable names and records that don't parse. It is kept apart from missingRecord, the one
// error that makes download() wait for a record to appear.
Error assetNotAvailable()
{
    return Error{OriginalSyncError::notAvailable, QStringLiteral("The original is not available.")};
}

Error damaged(const QString& what) { return Error{OriginalSyncError::damaged, what}; }

// The same name as the record on the target, which lets clipsDeleted() clear failures by role and
// clip without having the request.
QString uploadKey(const UploadRequest& request)
{
    return recordNameOf(request.role, request.clipID);
}

// The returned function keeps a reference to defaults and the bare store pointer, so both must
// outlive the target that asks it. A connection is opened for each call instead of being shared
// between threads.
GuardedSyncTarget::JoinedId joinedTargetOf(Defaults& defaults, os::PersistentStore* store)
{
    return [&defaults, store]() -> std::optional<QString> {
        // The id belongs to the target chosen in Settings, not to one the environment names.
        if (!syncTargetFromEnvironment())
            if (const QString chosen = defaults.value(SettingsKey::SyncTargetId).toString(); !chosen.isEmpty())
                return chosen;
        if (!store)
            return std::nullopt;
        // A connection that can't be opened reads as no joined target.
        auto db = store->openConnection();
        return db ? joinedTargetId(*db.value()) : std::nullopt;
    };
}

// The future is already finished when returned, so callers handle an early answer and a background
// one the same way.
template <typename T>
QFuture<T> readyFuture(T value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

} // namespace

// The defaults and clock pointers are dereferenced here and must not be null; the store may be
// null, which makes eviction of uploaded originals find nothing.
TargetOriginalTransfer::TargetOriginalTransfer(Services services, QObject* parent)
    : QObject(parent),
      m_defaults(*services.defaults),
      m_clock(*services.clock),
      m_store(services.store),
      m_root(services.storageRoot),
      m_target(std::make_unique<GuardedSyncTarget>(
          std::move(services.target),
          services.joinedTargetId ? std::move(services.joinedTargetId) : joinedTargetOf(*services.defaults, services.store))),
      m_isImporting(std::move(services.isImporting)),
      m_clipsInAnalysis(std::move(services.clipsInAnalysis)),
      m_ledger(*services.defaults)
{
    m_workers.setMaxThreadCount(kWorkerThreads);
    m_uploads.setMaxThreadCount(kUploadThreads);
    // Must come before the new folder is made: the sweep goes by prefix alone and would delete
    // this run's folder too.
    removeStaleTemporaryFolders();
    m_temporary = std::make_unique<QTemporaryDir>(m_root + QLatin1Char('/') + kTemporaryPrefix + QStringLiteral("XXXXXX"));
    // Not fatal. Uploads don't use the folder; fetchOriginal() and confirmOnTarget() test
    // isValid() again and fail with this error, so without it nothing is downloaded or evicted.
    if (!m_temporary->isValid())
        KOVI_LOG_ERROR("originals") << "could not make the folder for downloads:" << m_temporary->errorString();
}

TargetOriginalTransfer::~TargetOriginalTransfer()
{
    for (const Awaited& awaited : std::as_const(m_awaited))
        if (awaited.timer)
            m_clock.cancel(awaited.timer);
    if (m_collectionTimer)
        m_clock.cancel(m_collectionTimer);
    // The pool tasks hold a bare pointer to this object and use its target, ledger and mutex, so
    // they must have ended before the members go.
    m_uploads.waitForDone();
    m_workers.waitForDone();
}

void TargetOriginalTransfer::removeStaleTemporaryFolders()
{
    // Left behind by a run that ended without cleaning up (a crash).
    const QDir root(m_root);
    // The prefix starts with a dot, which hides the folders on Unix-like systems; without
    // QDir::Hidden they would not be listed.
    for (const QString& name : root.entryList({kTemporaryPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden))
        QDir(root.filePath(name)).removeRecursively();
}

bool TargetOriginalTransfer::syncActive() const { return syncSwitchedOn(m_defaults); }

// Every other value, and a setting that was never made, means that local files are kept.
bool TargetOriginalTransfer::optimizingStorage() const
{
    return m_defaults.stringValue(SettingsKey::StorageMode) == QLatin1String("optimize");
}

// Waits for the pool threads only. Continuations they posted to the object's thread may still be
// waiting to run.
void TargetOriginalTransfer::waitForIdle()
{
    m_uploads.waitForDone();
    m_workers.waitForDone();
}

// Gives a name and makes no file. The fresh UUID keeps parallel downloads of the same original
// from writing into each other's copy.
QString TargetOriginalTransfer::temporaryPath() const
{
    return m_temporary->filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

std::optional<QString> TargetOriginalTransfer::targetIdentity()
{
    // Only a target the sync engine has marked counts; until then nothing is evicted.
    const auto data = m_target->read(kFormatFile);
    if (!data)
        return std::nullopt;
    // Data that isn't a JSON object gives an empty id here, the same as a mark without one.
    const QString id = QJsonDocument::fromJson(data.value()).object().value(QStringLiteral("id")).toString();
    // A mark without an id is identified by the target's description instead, so a readable
    // format.json always gives an identity.
    return id.isEmpty() ? m_target->describe() : id;
}

void TargetOriginalTransfer::recordAccountIfNeeded()
{
    // Looked up locally first, so that once an account is recorded an upload or download doesn't
    // read format.json again just for this.
    if (m_defaults.value(SettingsKey::OriginalsAccount).typeId() == QMetaType::QString)
        return;
    if (const auto identity = targetIdentity())
        m_ledger.recordAccountIfNeeded(*identity);
}

void TargetOriginalTransfer::checkEnvironment() { m_ledger.checkEnvironment(m_target->describe()); }

// Uploads -------------------------------------------------------------------

QFuture<void> TargetOriginalTransfer::upload(const UploadRequest& request)
{
    // A second request for the same role and clip joins the one in flight and gets its future; the
    // path and flags of the second are not looked at.
    const QString key = uploadKey(request);
    QMutexLocker lock(&m_mutex);
    if (const auto it = m_uploadsInFlight.constFind(key); it != m_uploadsInFlight.cend())
        return it.value();
    // A full queue is not noted as a failure, and the future returned is already finished. A
    // finished future is therefore no proof that the original was uploaded.
    if (m_uploadsInFlight.size() >= kMaxQueuedUploads) {
        KOVI_LOG_INFO("originals") << "upload queue full; leaving" << recordTypeOf(request.role) << "for later";
        return QtFuture::makeReadyFuture();
    }
    // Started with the mutex held: the task needs it to remove its key, so the removal can't come
    // before the insert below. Otherwise a quick upload would leave its finished future in the
    // map, and later requests for that key would join it forever.
    QFuture<void> future = QtConcurrent::run(&m_uploads, [this, request, key] {
        performUpload(request);
        QMutexLocker done(&m_mutex);
        m_uploadsInFlight.remove(key);
    });
    m_uploadsInFlight.insert(key, future);
    return future;
}

void TargetOriginalTransfer::performUpload(const UploadRequest& request)
{
    const Status uploaded = uploadOriginal(request);
    {
        QMutexLocker lock(&m_mutex);
        // Failures are kept as a set of keys: an original that fails three times counts once, and
        // its next success takes it out. The error text is that of the latest failure, whichever
        // original it was.
        if (uploaded) {
            m_failedUploads.remove(uploadKey(request));
        } else {
            m_failedUploads.insert(uploadKey(request));
            m_lastUploadError = uploaded.error().description();
        }
    }
    // Emitted on the upload thread after the mutex is released, so a directly connected slot can
    // call uploadFailures() without a deadlock. The key is still in flight at this point.
    emit uploadEnded();
}

TargetOriginalTransfer::UploadFailures TargetOriginalTransfer::uploadFailures() const
{
    QMutexLocker lock(&m_mutex);
    UploadFailures failures;
    failures.count = int(m_failedUploads.size());
    // The stored text outlives the failures, so it is handed out only while at least one stands.
    if (!m_failedUploads.isEmpty())
        failures.lastError = m_lastUploadError;
    return failures;
}

// Goes from local to remote: hash the file, check the target, compare if asked, send blob and
// record, and only then mark the original as uploaded. A failure at any step is logged and leaves
// the ledger unmarked.
Status TargetOriginalTransfer::uploadOriginal(const UploadRequest& request)
{
    const QString type = recordTypeOf(request.role);
    const auto fail = [&type](const Error& why) -> Status {
        KOVI_LOG_ERROR("originals") << qPrintable(QStringLiteral("%1 upload failed: %2").arg(type, why.description()));
        return why;
    };
    const auto digest = digestFile(request.path);
    if (!digest)
        return fail(digest.error());
    // Each upload is a round of its own, so the target's identity is read again even if an earlier
    // upload checked it.
    m_target->newRound();
    if (const Status s = m_target->check(); !s)
        return fail(s.error());
    if (request.checkRemoteFirst) {
        const auto matches = remoteMatches(request.role, request.clipID, digest.value());
        if (!matches)
            return fail(matches.error());
        // A match counts as uploaded without sending anything. It also returns before
        // evictAfterUpload(), so the local file stays until evictIfOptimizing() comes to it.
        if (matches.value()) {
            m_ledger.markUploaded(request.clipID, request.role);
            recordAccountIfNeeded();
            return {};
        }
    }
    if (const Status s = uploadBlobAndRecord(request, digest.value()); !s)
        return fail(s.error());
    m_ledger.markUploaded(request.clipID, request.role);
    // Must precede the eviction below, which compares the target's identity with the recorded
    // account.
    recordAccountIfNeeded();
    KOVI_LOG_INFO("originals") << qPrintable(QStringLiteral("uploaded %1 for %2").arg(type, clipIDText(request.clipID)));
    if (request.evictAfterUpload)
        evictAfterUpload(request.role, request.clipID, request.fileName);
    return {};
}

// True when the record names these bytes and the blob has their size; the blob's content is not
// read. If the file has 5000 bytes and the blob 4096, the answer is false and the original is
// uploaded again. A failed stat is an error, not a false.
Result<bool> TargetOriginalTransfer::remoteMatches(OriginalSync::Role role, const QUuid& clipID, const FileDigest& digest)
{
    const auto stat = m_target->stat(recordPathOf(role, clipID));
    if (!stat)
        return stat.error();
    if (!stat.value())
        return false;
    const auto record = readRecord(role, clipID);
    if (!record)
        return false; // a damaged record is replaced by the upload
    if (record.value().sha256 != digest.sha256 || record.value().size != digest.size)
        return false;
    const auto blob = m_target->stat(record.value().blobPath());
    if (!blob)
        return blob.error();
    return blob.value().has_value() && blob.value()->size == digest.size;
}

// The blob goes before the record, so that a machine which finds the record finds the bytes it
// names. As the path comes from the digest, clips with the same bytes share one blob.
Status TargetOriginalTransfer::uploadBlobAndRecord(const UploadRequest& request, const FileDigest& digest)
{
    const QString blobPath = blobPathOf(digest.sha256);
    const auto existing = m_target->stat(blobPath);
    if (!existing)
        return existing.error();
    const bool present = existing.value().has_value() && existing.value()->size == digest.size;
    // Without the remote check the bytes are sent again, as asked.
    const bool send = !present || !request.checkRemoteFirst;
    if (send)
        if (const Status s = sendBlob(request, digest, existing.value().has_value()); !s)
            return s;
    const OriginalRecord record{request.fileName, digest.sha256, digest.size};
    if (const Status s = m_target->write(recordPathOf(request.role, request.clipID), record.toJson()); !s)
        return s;
    // sendBlob() has already asked for the size of what it wrote, so the second look is needed
    // only for a blob that was found and not sent.
    if (send)
        return {};
    // The blob was there before this record named it: unnamed until now, a
    // collection may have removed it meanwhile. Then it is sent after all.
    const auto after = m_target->stat(blobPath);
    if (!after)
        return after.error();
    if (after.value() && after.value()->size == digest.size)
        return {};
    return sendBlob(request, digest, false);
}

// existed says whether something was at the blob's path before. Then a failed upload leaves the
// path in place, since records of other clips may name it; otherwise the new blob is removed.
Status TargetOriginalTransfer::sendBlob(const UploadRequest& request, const FileDigest& digest, bool existed)
{
    const QString blobPath = blobPathOf(digest.sha256);
    const QFileInfo before(request.path);
    if (const Status s = m_target->writeFromFile(blobPath, request.path); !s)
        return s;
    QFileInfo after(request.path);
    if (after.size() != before.size() || after.lastModified() != before.lastModified() || after.size() != digest.size) {
        if (!existed)
            (void)m_target->remove(blobPath);
        return damaged(QStringLiteral("The file changed while it was uploaded."));
    }
    // A write that reports success is still checked by size. The content is hashed later, when
    // confirmOnTarget() reads the blob back before an eviction.
    const auto written = m_target->stat(blobPath);
    if (!written)
        return written.error();
    if (!written.value() || written.value()->size != digest.size)
        return damaged(QStringLiteral("Sync storage holds a copy of the wrong size."));
    return {};
}

// Downloads -----------------------------------------------------------------

Result<QString> TargetOriginalTransfer::download(OriginalSync::Role role, const QUuid& clipID, const QString& fileName)
{
    // Blocks until the file is in place or has failed, so it belongs on a worker thread. A name
    // that can't be joined to the folder is refused before anything is looked up.
    const auto destination = joinSafe(m_root, fileName);
    if (!destination)
        return assetNotAvailable();
    if (QFileInfo::exists(*destination))
        return *destination;

    // The first caller for a file name owns the download and fulfils this promise; callers that
    // come while it runs only wait for its result.
    std::promise<Result<QString>> promise;
    std::shared_future<Result<QString>> shared;
    {
        QMutexLocker lock(&m_mutex);
        if (const auto it = m_downloads.find(fileName); it != m_downloads.end()) {
            ++it->joined;
            // Waiting callers block their threads, but the owner is already running on its own, so
            // a pool full of waiters can't hold it up.
            shared = it->result;
        } else {
            // shared stays invalid for the owner, which is how the code below tells it from a
            // caller that joined.
            m_downloads.insert(fileName, SharedDownload{promise.get_future().share(), 0});
        }
    }
    // The entry (and its count of joined callers) goes before the result is set.
    if (shared.valid())
        return shared.get();

    // The download that ran just before this one may have placed the file.
    Result<QString> result = QFileInfo::exists(*destination) ? Result<QString>(*destination)
                                                             : fetchOriginal(role, clipID, fileName, *destination);
    {
        QMutexLocker lock(&m_mutex);
        m_downloads.remove(fileName);
    }
    promise.set_value(result);
    // Only a missing record is worth waiting for, as another machine may still be uploading. The
    // call is queued because m_awaited and its timers belong to the object's thread. Joined
    // callers have returned by now, so one download asks once.
    if (!result && result.error().is(OriginalSyncError::missingRecord))
        QMetaObject::invokeMethod(
            this, [this, role, clipID, fileName] { awaitRecord(role, clipID, fileName); }, Qt::QueuedConnection);
    return result;
}

void TargetOriginalTransfer::awaitRecord(OriginalSync::Role role, const QUuid& clipID, const QString& fileName)
{
    // One wait per file name. The entry stays while a retry runs, so the missing record that retry
    // reports doesn't start a second wait.
    if (m_awaited.contains(fileName) || !syncActive())
        return;
    Awaited awaited{role, clipID, 0, 0};
    awaited.timer = m_clock.singleShot(kAwaitFirstMs, this, [this, fileName] { retryAwaited(fileName); });
    m_awaited.insert(fileName, awaited);
}

void TargetOriginalTransfer::retryAwaited(const QString& fileName)
{
    const auto it = m_awaited.find(fileName);
    if (it == m_awaited.end())
        return;
    // The timer has fired; zero keeps clipsDeleted() and the destructor from cancelling it.
    it->timer = 0;
    const Awaited awaited = *it;
    downloadInBackground(awaited.role, awaited.clipID, fileName).then(this, [this, fileName](const Result<QString>& placed) {
        // Looked up anew, since m_awaited may have changed while the download ran and the earlier
        // iterator can't be relied on.
        const auto entry = m_awaited.find(fileName);
        if (entry == m_awaited.end()) {
            // The clip was deleted meanwhile: its file has no owner.
            if (placed)
                QFile::remove(placed.value());
            return;
        }
        const bool stillMissing = !placed && placed.error().is(OriginalSyncError::missingRecord);
        // The try is counted only when the record is still missing. A placed file, any other
        // error, the last allowed try or sync being switched off ends the wait.
        if (placed || !stillMissing || ++entry->tries >= kAwaitTries || !syncActive()) {
            const QUuid clipID = entry->clipID;
            m_awaited.erase(entry);
            if (placed)
                emit originalArrived(clipID, fileName);
            return;
        }
        // The pause doubles with each failed retry: after the first it is twice kAwaitFirstMs,
        // after the third eight times, up to kAwaitLongestMs. The shift stops at 20 so that a high
        // count can't overflow it.
        const qint64 delay = std::min(kAwaitLongestMs, kAwaitFirstMs << std::min(entry->tries, 20));
        entry->timer = m_clock.singleShot(delay, this, [this, fileName] { retryAwaited(fileName); });
    });
}

// Counts the callers that wait, not the owners: three calls for one file that is being fetched
// give 2.
int TargetOriginalTransfer::joinedDownloads() const
{
    QMutexLocker lock(&m_mutex);
    int joined = 0;
    for (const SharedDownload& d : m_downloads)
        joined += d.joined;
    return joined;
}

// The stat comes first so that a record that isn't there (missingRecord, which is waited for) can
// be told from one that can't be read or parsed.
Result<OriginalRecord> TargetOriginalTransfer::readRecord(OriginalSync::Role role, const QUuid& clipID)
{
    const QString path = recordPathOf(role, clipID);
    const auto stat = m_target->stat(path);
    if (!stat)
        return stat.error();
    if (!stat.value())
        return Error{OriginalSyncError::missingRecord, QStringLiteral("The original is not in sync storage.")};
    const auto data = m_target->read(path);
    if (!data)
        return data.error();
    const auto record = OriginalRecord::fromJson(data.value());
    if (!record)
        return assetNotAvailable();
    return record;
}

// Reads the whole blob and hashes it. On failure the local copy may be left behind, so the caller
// removes it.
Status TargetOriginalTransfer::verifyBlobCopy(const OriginalRecord& record, const QString& localCopy)
{
    if (const Status s = m_target->readToFile(record.blobPath(), localCopy); !s)
        return s;
    const auto copy = digestFile(localCopy);
    if (!copy)
        return copy.error();
    if (copy.value().size != record.size || copy.value().sha256 != record.sha256)
        return damaged(QStringLiteral("The copy in sync storage is damaged."));
    return {};
}

// The bytes are written and verified in the temporary folder and only then renamed, so a reader
// never finds half a file under the final name. That folder lies inside m_root, near its
// destination.
Result<QString> TargetOriginalTransfer::fetchOriginal(OriginalSync::Role role, const QUuid& clipID,
                                                      const QString& fileName, const QString& destination)
{
    const auto record = readRecord(role, clipID);
    if (!record)
        return record.error();
    if (!m_temporary->isValid())
        return Error{OriginalSyncError::failed, m_temporary->errorString()};
    const QString partial = temporaryPath();
    const Status verified = verifyBlobCopy(record.value(), partial);
    // Flushed before the rename: after a power cut the final name should not stand for bytes that
    // never reached the disk.
    if (!verified || !syncFileToDisk(partial)) {
        QFile::remove(partial);
        return verified ? Error{OriginalSyncError::failed, QStringLiteral("The downloaded original could not be written.")}
                        : verified.error();
    }
    // Another download may have placed the file meanwhile: it is kept.
    if (!QFile::rename(partial, destination)) {
        QFile::remove(partial);
        if (!QFileInfo::exists(destination))
            return Error{OriginalSyncError::failed, QStringLiteral("The downloaded original could not be put in place.")};
    }
    syncFolderToDisk(m_root);
    // A verified download proves that the target holds the original, so it is marked as uploaded,
    // and its bytes no longer count as evicted.
    m_ledger.markUploaded(clipID, role);
    m_ledger.removeEvictedBytes(fileName);
    recordAccountIfNeeded();
    KOVI_LOG_INFO("originals") << qPrintable(QStringLiteral("downloaded %1 for %2").arg(recordTypeOf(role), clipIDText(clipID)));
    return destination;
}

QFuture<Result<QString>> TargetOriginalTransfer::downloadInBackground(OriginalSync::Role role, const QUuid& clipID,
                                                                      const QString& fileName)
{
    return QtConcurrent::run(&m_workers, [this, role, clipID, fileName] { return download(role, clipID, fileName); });
}

QFuture<Result<QString>> TargetOriginalTransfer::ensureLocalImage(const std::optional<QUuid>& clipID,
                                                                  const std::optional<QString>& fileName)
{
    if (!fileName || fileName->isEmpty())
        return readyFuture<Result<QString>>(assetNotAvailable());
    const auto path = joinSafe(m_root, *fileName);
    // A local file is enough even without a clip ID; the ID is needed only to find the record for
    // a download.
    if (path && QFileInfo::exists(*path))
        return readyFuture<Result<QString>>(*path);
    if (!clipID || !path)
        return readyFuture<Result<QString>>(assetNotAvailable());
    return downloadInBackground(OriginalSync::Role::image, *clipID, *fileName);
}

QFuture<Result<QString>> TargetOriginalTransfer::ensureLocalVideoOrDocument(const std::optional<QUuid>& clipID,
                                                                            const std::optional<QString>& videoFileName,
                                                                            const std::optional<QString>& documentFileName)
{
    // The video wins when a clip names both; the document is then not looked at.
    const bool hasVideo = videoFileName && !videoFileName->isEmpty();
    const OriginalSync::Role role = hasVideo ? OriginalSync::Role::video : OriginalSync::Role::document;
    const std::optional<QString>& name = hasVideo ? videoFileName : documentFileName;
    // Neither name is a success with an empty path, not an error as in ensureLocalImage().
    if (!name || name->isEmpty())
        return readyFuture<Result<QString>>(QString());
    const auto path = joinSafe(m_root, *name);
    if (path && QFileInfo::exists(*path))
        return readyFuture<Result<QString>>(*path);
    if (!clipID || !path)
        return readyFuture<Result<QString>>(assetNotAvailable());
    return downloadInBackground(role, *clipID, *name);
}

// Deletion ------------------------------------------------------------------

void TargetOriginalTransfer::clipsDeleted(const std::optional<QUuid>& clipID)
{
    if (!syncActive() || !clipID)
        return;
    m_ledger.forgetUploaded(*clipID);
    const QUuid id = *clipID;
    // A clip can wait for several files. Erasing an entry also tells a retry already under way to
    // delete the file it places.
    for (auto it = m_awaited.begin(); it != m_awaited.end();) {
        if (it->clipID != id) {
            ++it;
            continue;
        }
        if (it->timer)
            m_clock.cancel(it->timer);
        it = m_awaited.erase(it);
    }
    {
        QMutexLocker lock(&m_mutex);
        // Otherwise a deleted clip would stay in the failure count, with no later upload to clear
        // it.
        for (const OriginalSync::Role role : kAllRoles)
            m_failedUploads.remove(recordNameOf(role, id));
    }
    platform::startHandedOff(m_workers, [this, id] { deleteRecords(id); });
}

void TargetOriginalTransfer::deleteRecords(const QUuid& clipID)
{
    // The blobs stay: another clip may hold the same bytes. BlobCollection
    // removes them once nothing has named them for the grace period.
    m_target->newRound();
    // Each role is tried even if another failed, without knowing which of them the clip had. A
    // failure is logged and not repeated here.
    for (const OriginalSync::Role role : kAllRoles)
        if (const Status s = m_target->remove(recordPathOf(role, clipID)); !s)
            KOVI_LOG_ERROR("originals") << qPrintable(
                QStringLiteral("%1 delete failed: %2").arg(recordTypeOf(role), s.error().description()));
}

void TargetOriginalTransfer::forgetEvictedBytes(const QList<std::optional<QString>>& fileNames)
{
    m_ledger.forgetEvictedBytes(fileNames);
}

void TargetOriginalTransfer::installStoreHooks(store::StoreHooks& hooks)
{
    // The hooks hold a bare pointer to this object, so removeStoreHooks() has to run before it is
    // destroyed.
    hooks.originalsDeleted = [this](const std::optional<QUuid>& id) { clipsDeleted(id); };
    hooks.forgetEvictedBytes = [this](const QList<std::optional<QString>>& names) { forgetEvictedBytes(names); };
}

void TargetOriginalTransfer::removeStoreHooks(store::StoreHooks& hooks)
{
    hooks.originalsDeleted = {};
    hooks.forgetEvictedBytes = {};
}

// Eviction ------------------------------------------------------------------

Result<qint64> TargetOriginalTransfer::confirmOnTarget(OriginalSync::Role role, const QUuid& clipID, const QString& path)
{
    // The cheap checks come first: local digest, record, blob size. Only when they agree is the
    // whole blob read back and hashed, as the file is about to be deleted on the strength of it.
    const auto local = digestFile(path);
    if (!local)
        return local.error();
    const auto record = readRecord(role, clipID);
    if (!record)
        return record.error();
    if (record.value().sha256 != local.value().sha256 || record.value().size != local.value().size)
        return damaged(QStringLiteral("Sync storage holds other bytes for this original."));
    const auto blob = m_target->stat(record.value().blobPath());
    if (!blob)
        return blob.error();
    if (!blob.value() || blob.value()->size != local.value().size)
        return damaged(QStringLiteral("Sync storage lacks this original."));
    if (!m_temporary->isValid())
        return Error{OriginalSyncError::failed, m_temporary->errorString()};
    const QString copy = temporaryPath();
    const Status verified = verifyBlobCopy(record.value(), copy);
    // The copy served only as proof, so it goes whether or not it was good.
    QFile::remove(copy);
    if (!verified)
        return verified.error();
    return local.value().size;
}

// The local file is removed only after confirmOnTarget() has read back identical bytes; any doubt
// or error keeps it. The evicted size is recorded after the removal, so a file that couldn't be
// removed isn't counted.
bool TargetOriginalTransfer::evictFile(OriginalSync::Role role, const QUuid& clipID, const QString& fileName)
{
    const auto path = joinSafe(m_root, fileName);
    if (!path || !QFileInfo(*path).isFile())
        return false;
    const auto size = confirmOnTarget(role, clipID, *path);
    if (!size) {
        KOVI_LOG_INFO("originals") << "kept" << log::redact(fileName) << "on this computer:" << size.error().description();
        return false;
    }
    if (!QFile::remove(*path))
        return false;
    m_ledger.recordEvictedBytes(fileName, size.value());
    return true;
}

void TargetOriginalTransfer::evictAfterUpload(OriginalSync::Role role, const QUuid& clipID, const QString& fileName)
{
    // The identity is read from the target only when storage is being optimized. An identity that
    // can't be read is passed on as none.
    if (!optimizingStorage() || !m_ledger.accountMatches(targetIdentity()))
        return;
    if (evictFile(role, clipID, fileName))
        KOVI_LOG_INFO("originals") << "evicted" << log::redact(fileName) << "after upload";
}

QFuture<int> TargetOriginalTransfer::evictIfOptimizing()
{
    if (!optimizingStorage() || !syncActive())
        return readyFuture(0);
    // QPromise can only be moved, while whenImportIdle() takes a std::function, which needs a
    // copyable callable; hence the shared pointer.
    auto promise = std::make_shared<QPromise<int>>();
    promise->start();
    QFuture<int> result = promise->future();
    const auto finish = [promise](int count) {
        promise->addResult(count);
        promise->finish();
    };
    // Alternates between threads: the identity is read on a worker, the import and analysis state
    // is asked on the object's thread, and the files are evicted on a worker again.
    QtConcurrent::run(&m_workers, [this] { return m_ledger.accountMatches(targetIdentity()); })
        .then(this, [this, finish](bool matches) {
            if (!matches)
                return finish(0);
            whenImportIdle([this, finish] {
                // Gathered only once the import is idle, then handed over by value, so the worker
                // doesn't call back into the code that tracks the analysis.
                const QSet<os::ObjectID> spared = m_clipsInAnalysis ? m_clipsInAnalysis() : QSet<os::ObjectID>();
                Uploaded uploaded;
                for (const OriginalSync::Role role : kAllRoles)
                    uploaded[int(role)] = m_ledger.uploadedIDs(role);
                QtConcurrent::run(&m_workers, [this, spared, uploaded] { return evictUploadedOriginals(spared, uploaded); })
                    .then(this, finish);
            });
        });
    return result;
}

// Calls next at once, on the same stack, when nothing is importing or nobody can tell; otherwise
// it asks again every kImportPollMs.
void TargetOriginalTransfer::whenImportIdle(std::function<void()> next)
{
    if (!m_isImporting || !m_isImporting())
        return next();
    m_clock.singleShot(kImportPollMs, this, [this, next = std::move(next)]() mutable { whenImportIdle(std::move(next)); });
}

int TargetOriginalTransfer::evictUploadedOriginals(const QSet<os::ObjectID>& spared, const Uploaded& uploaded)
{
    if (!m_store)
        return 0;
    // Runs on a worker thread and therefore opens a context of its own. Any failure to read the
    // clips ends with nothing evicted.
    auto context = m_store->openContext();
    if (!context)
        return 0;
    const auto clips = context.value()->fetch<store::Clip>();
    if (!clips)
        return 0;
    int count = 0;
    for (store::Clip* clip : clips.value()) {
        if (spared.contains(clip->objectID()) || !clip->id())
            continue;
        const QUuid id = *clip->id();
        const QString idText = clipIDText(id);
        const std::pair<OriginalSync::Role, std::optional<QString>> files[] = {
            {OriginalSync::Role::image, clip->fileName()},
            {OriginalSync::Role::video, clip->videoFileName()},
            {OriginalSync::Role::document, clip->documentFileName()},
        };
        // Files are counted, not clips: with image and video both uploaded and confirmed, one clip
        // adds 2. The uploaded list only picks candidates; evictFile() decides.
        for (const auto& [role, name] : files)
            if (name && !name->isEmpty() && uploaded[int(role)].contains(idText) && evictFile(role, id, *name))
                ++count;
    }
    if (count > 0)
        KOVI_LOG_INFO("originals") << qPrintable(QStringLiteral("evicted %1 uploaded original(s)").arg(count));
    return count;
}

// Collection of unnamed blobs ------------------------------------------------

bool TargetOriginalTransfer::checkAbsence()
{
    // Without an earlier contact there is no absence to measure, and the marks stay.
    const QVariant last = m_defaults.value(SettingsKey::OriginalsLastContact);
    if (!last.isValid())
        return false;
    const QDateTime since = QDateTime::fromMSecsSinceEpoch(last.toLongLong(), Qt::UTC);
    // With a grace period of 10 days, a last contact 12 days ago resets the marks, while one
    // exactly 10 days ago does not.
    if (since.msecsTo(m_clock.now()) <= BlobCollection::graceMilliseconds(m_defaults))
        return false;
    // The marks tell what the target held at the last contact. After a longer absence blobs may
    // have been collected, so the marks no longer count as proof.
    for (const OriginalSync::Role role : kAllRoles)
        m_defaults.remove(uploadedListKey(role));
    KOVI_LOG_INFO("originals") << "away from the sync target for longer than the grace period;"
                                  " every original is checked again";
    // Queued because this runs on a worker thread, while the signal is to be emitted on the
    // object's thread.
    QMetaObject::invokeMethod(this, &TargetOriginalTransfer::uploadMarkersReset, Qt::QueuedConnection);
    return true;
}

void TargetOriginalTransfer::recordContact()
{
    m_defaults.setValue(SettingsKey::OriginalsLastContact, m_clock.now().toMSecsSinceEpoch());
}

QFuture<Result<BlobCollection::Outcome>> TargetOriginalTransfer::collectUnnamedBlobs()
{
    return QtConcurrent::run(&m_workers, [this]() -> Result<BlobCollection::Outcome> {
        // Whether this machine was away is decided before it counts as back.
        checkAbsence();
        m_target->newRound();
        BlobCollection collection(*m_target, BlobCollection::graceMilliseconds(m_defaults));
        auto outcome = collection.run(m_clock.now());
        // Only a completed collection counts as contact. After a failure the old time stays, so
        // the absence goes on growing.
        if (outcome)
            recordContact();
        else
            KOVI_LOG_WARN("originals") << "collection of unnamed blobs failed:" << outcome.error().description();
        return outcome;
    });
}

void TargetOriginalTransfer::scheduleCollection()
{
    // A repeated call replaces the pending timer instead of adding a second one.
    if (m_collectionTimer)
        m_clock.cancel(m_collectionTimer);
    m_collectionTimer = m_clock.singleShot(kFirstCollectionMs, this, [this] {
        m_collectionTimer = 0;
        const auto again = [this] {
            // This pause and the first one of the next scheduleCollection() add up to the
            // interval: with 24 hours and 5 minutes it would wait 23:55 here, then 5 minutes
            // there.
            m_collectionTimer = m_clock.singleShot(kCollectionIntervalMs - kFirstCollectionMs, this,
                                                   [this] { scheduleCollection(); });
        };
        // The timer goes on while sync is off, so a collection follows without a new call once it
        // is switched on.
        if (!syncActive())
            return again();
        // The next pause starts when the collection has ended, well or badly, so a slow one isn't
        // overtaken by the next scheduled one.
        collectUnnamedBlobs().then(this, [again](const Result<BlobCollection::Outcome>&) { again(); });
    });
}

} // namespace kovi::sync
