#include "SyncWorker.h"

#include "FileDigest.h"
#include "HybridClock.h"
#include "OriginalRecord.h"
#include "SyncLayout.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/SafePath.h"
#include "platform/objectstore/Connection.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/SyncError.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <utility>

namespace kovi::sync {

using store::SyncError;

namespace {

const QString kPositionPrefix = QStringLiteral("position/");
const QString kExported = QStringLiteral("exported");
const QString kSetUp = QStringLiteral("setUp");
const QString kTarget = QStringLiteral("target");
const QString kTargetId = QStringLiteral("targetId");
constexpr qint64 kUpkeepIntervalMs = 10 * 60 * 1000;

QByteArray compactJson(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QJsonObject positionsJson(const QMap<QString, qint64>& positions)
{
    QJsonObject out;
    for (auto it = positions.cbegin(); it != positions.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// Bounds on what one file of the target may hold: descriptions and states
// are small; a change log holds at most maxLogFileBytes (the writer splits
// and refuses to match); a snapshot is a copy of a library and is streamed
// to disk.
constexpr qint64 kMaxJsonBytes = 1 << 20;
constexpr qint64 kMaxSnapshotBytes = 16ll << 30;

Error tooLarge(const QString& path)
{
    return Error(SyncError::tooLarge, QStringLiteral("%1 on the sync target is too large.").arg(path));
}

Result<QJsonObject> readJson(platform::SyncTarget& target, const QString& path)
{
    auto entry = target.stat(path);
    if (!entry)
        return entry.error();
    if (entry.value() && entry.value()->size > kMaxJsonBytes)
        return tooLarge(path);
    auto data = target.read(path);
    if (!data)
        return data.error();
    if (data.value().size() > kMaxJsonBytes)
        return tooLarge(path);
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(data.value(), &parseError);
    if (!doc.isObject())
        return Error(SyncError::unreadable, QStringLiteral("%1 on the sync target is not readable.").arg(path));
    return doc.object();
}

} // namespace

SyncWorker::SyncWorker(os::PersistentStore& store, GuardedSyncTarget& target, const SyncSchema& schema, HybridClock& clock,
                       const Clock& wallClock, QString device, SyncWorkerSettings settings, Callbacks callbacks,
                       const std::atomic_bool& stopping)
    : m_store(store), m_target(target), m_schema(schema), m_clock(clock), m_wallClock(wallClock), m_device(std::move(device)),
      m_settings(settings), m_callbacks(std::move(callbacks)), m_stopping(stopping)
{
}

SyncWorker::~SyncWorker() = default;

SyncEvent SyncWorker::begin(SyncEvent::Type type)
{
    SyncEvent event;
    event.identifier = QUuid::createUuid();
    event.type = type;
    event.startDate = m_wallClock.now();
    if (m_callbacks.event)
        m_callbacks.event(event);
    return event;
}

void SyncWorker::report(SyncEvent& event, const Status& status)
{
    event.endDate = m_wallClock.now();
    event.succeeded = status.ok();
    if (!status.ok())
        event.error = status.error().description();
    if (m_callbacks.event)
        m_callbacks.event(event);
}

void SyncWorker::runRound()
{
    if (!m_setUp) {
        SyncEvent event = begin(SyncEvent::Type::setup);
        const Status s = setUp();
        report(event, s);
        m_targetMissing = !s;
        if (!s)
            return;
    } else {
        // The target may have gone since (an unmounted share, an unplugged
        // disk): nothing is read or written until it is back. Its going and
        // its return are each reported once.
        const Status s = checkTarget();
        if (!s || m_targetMissing) {
            SyncEvent event = begin(SyncEvent::Type::setup);
            report(event, s);
        }
        m_targetMissing = !s;
        if (!s)
            return;
    }
    bool imported = false;
    if (Status s = importChanges(&imported); !s && !imported) {
        SyncEvent event = begin(SyncEvent::Type::import);
        report(event, s);
    }
    if (m_stopping)
        return;
    bool sent = false;
    if (Status s = exportChanges(&sent); !s)
        return;
    (void)writeState();
    if (sent) {
        // Tells machines that watch one small file that there is more to read.
        const QJsonObject changed{{QStringLiteral("device"), m_device}, {QStringLiteral("exported"), exportedSequence()}};
        if (Status s = m_target.write(layout::kChangedFile, compactJson(changed)); !s)
            KOVI_LOG_WARN("sync") << "Other machines were not told of the new changes:" << s.error().description();
    }
    // Snapshots and pruning read every machine's state: after a round that
    // moved logs, or now and then for what other machines did. A copy of the
    // library is too long a step for a quit: it waits for the next round.
    if (m_stopping)
        return;
    const qint64 now = m_wallClock.now().toMSecsSinceEpoch();
    if (!sent && !imported && now - m_lastUpkeepMs < kUpkeepIntervalMs)
        return;
    m_lastUpkeepMs = now;
    (void)snapshotIfDue();
    if (m_stopping)
        return;
    (void)pruneOwnLogs();
}

bool SyncWorker::targetChanged()
{
    if (!m_setUp || m_targetMissing)
        return true;
    auto mark = m_target.changeMark(layout::kChangedFile);
    if (!mark || !mark.value())
        return true;
    return std::exchange(m_lastChangeMark, *mark.value()) != *mark.value();
}

Status SyncWorker::ensureConnection()
{
    if (m_db)
        return {};
    auto db = m_store.openConnection();
    if (!db)
        return db.error();
    m_db = std::move(db.value());
    m_log = std::make_unique<ChangeLog>(*m_db, m_schema, m_store.identifier());
    return {};
}

Status SyncWorker::inTransaction(const std::function<Status()>& steps)
{
    if (Status s = m_db->begin(); !s)
        return s;
    Status result = steps();
    if (result)
        result = m_db->commit();
    if (!result)
        m_db->rollback();
    return result;
}

Result<QString> setUpSyncTarget(platform::SyncTarget& target)
{
    auto format = target.stat(layout::kFormatFile);
    if (!format)
        return format.error();
    if (!format.value()) {
        // Only an empty target is made a sync target; anything else without
        // the mark may be a wrong folder or one that is still arriving.
        auto devices = target.listFolders(layout::kDevices);
        if (!devices)
            return devices.error();
        if (!devices.value().isEmpty())
            return Error(SyncError::noFormat,
                         QStringLiteral("The sync target has no format.json; Kovi does not sync with it."));
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QJsonObject mark{{QStringLiteral("format"), layout::kFormatName},
                               {QStringLiteral("version"), layout::kFormatVersion},
                               {QStringLiteral("id"), id}};
        // Two machines may set up one empty target at the same moment: only
        // the first mark is written, and both take the id it holds.
        auto made = target.create(layout::kFormatFile, compactJson(mark));
        if (!made)
            return made.error();
        if (made.value())
            return id;
    }
    return targetMarkId(target);
}

std::optional<QString> joinedTargetId(os::Connection& db) { return SyncKeys(db).meta(kTargetId); }

Status SyncWorker::checkTarget()
{
    m_target.newRound();
    if (m_target.joined() && m_target.check())
        return {};
    auto format = m_target.stat(layout::kFormatFile);
    if (!format)
        return format.error();
    SyncKeys keys(*m_db);
    const std::optional<QString> known = keys.meta(kTargetId);
    const QString& chosen = m_settings.chosenTargetId;
    // A target this machine synced with, or the one set up in Settings, is
    // never made again: an empty folder in its place may be an unmounted
    // share, and the other machines wait on the real one.
    if (!format.value() && (known || !chosen.isEmpty()))
        return m_target.notFound();
    auto id = format.value() ? targetMarkId(m_target) : setUpSyncTarget(m_target.unguarded());
    if (!id)
        return id.error();
    if (known != id.value()) {
        if ((!chosen.isEmpty() && chosen != id.value()) || (known && chosen.isEmpty()))
            return m_target.notFound();
        // The first contact with this target, or the person chose it in place
        // of the one this machine synced with before.
        if (known)
            if (Status s = resetPositions(); !s)
                return s;
        if (Status s = keys.setMeta(kTargetId, id.value()); !s)
            return s;
    }
    m_target.join(id.value());
    return {};
}

Status SyncWorker::setUp()
{
    if (Status s = ensureConnection(); !s)
        return s;
    if (Status s = forgetOtherTarget(); !s)
        return s;
    if (Status s = checkTarget(); !s)
        return s;
    removeStaleTemporaries();
    int recorded = 0;
    if (Status s = inTransaction([&] { return m_log->recordUnrecordedRows(m_clock.now(), m_device, &recorded); }); !s)
        return s;
    SyncKeys keys(*m_db);
    if (!keys.meta(kSetUp)) {
        // A library new to this target starts from the latest snapshot it can
        // read, then the logs after it; with none, from the logs alone.
        auto all = snapshots();
        if (!all)
            return all.error();
        if (!all.value().isEmpty())
            (void)bootstrapFromFirstReadable(all.value());
        if (Status s = keys.setMeta(kSetUp, QStringLiteral("1")); !s)
            return s;
    }
    m_setUp = true;
    return {};
}

// A library moved to another address sends everything again and reads the
// new target from its start.
Status SyncWorker::forgetOtherTarget()
{
    SyncKeys keys(*m_db);
    const QString target = m_target.describe();
    const auto known = keys.meta(kTarget);
    if (known == target)
        return {};
    if (known)
        if (Status s = resetPositions(); !s)
            return s;
    return keys.setMeta(kTarget, target);
}

Status SyncWorker::resetPositions()
{
    return inTransaction([&]() -> Status {
        for (const char* sql : {"UPDATE SyncRecord SET pending = 1",
                                "DELETE FROM SyncMeta WHERE key LIKE 'position/%' OR key IN ('exported', 'setUp', 'targetId')"})
            if (Status s = m_db->exec(QString::fromLatin1(sql)); !s)
                return s;
        return {};
    });
}

// Writes cut short (a machine killed during an upload) leave temporary files
// that no listing shows; those older than a day are no write in progress.
void SyncWorker::removeStaleTemporaries()
{
    constexpr qint64 kStaleAfterMs = 24ll * 3600 * 1000;
    const QDateTime olderThan = m_wallClock.now().addMSecs(-kStaleAfterMs);
    const QStringList folders{QString(), layout::kSnapshots, layout::deviceFolder(m_device), layout::logFolder(m_device),
                              recordPathOf(OriginalSync::Role::image, QUuid()).section(QLatin1Char('/'), 0, -2),
                              blobPathOf(QStringLiteral("x")).section(QLatin1Char('/'), 0, -2)};
    for (const QString& folder : folders) {
        auto removed = m_target.removeStaleTemporaries(folder, olderThan);
        if (!removed)
            KOVI_LOG_WARN("sync") << "Leftover temporary files on the sync target could not be removed:" << removed.error().description();
        else if (removed.value() > 0)
            KOVI_LOG_INFO("sync") << "Removed" << removed.value() << "leftover temporary files from the sync target";
    }
}

QMap<QString, qint64> SyncWorker::positions()
{
    QMap<QString, qint64> out;
    os::Statement st = m_db->prepare(QByteArrayLiteral("SELECT key, value FROM SyncMeta WHERE key LIKE 'position/%'"));
    while (st.step())
        out.insert(st.text(0).mid(kPositionPrefix.size()), st.text(1).toLongLong());
    st.reset();
    return out;
}

qint64 SyncWorker::exportedSequence() { return SyncKeys(*m_db).meta(kExported).value_or(QString()).toLongLong(); }

Result<QList<qint64>> SyncWorker::logSequences(const QString& device)
{
    auto files = m_target.list(layout::logFolder(device));
    if (!files)
        return files.error();
    QList<qint64> out;
    for (const platform::SyncEntry& e : files.value())
        if (const auto n = layout::logSequence(e.name))
            out.append(*n);
    std::sort(out.begin(), out.end());
    return out;
}

Status SyncWorker::importChanges(bool* imported)
{
    m_caughtUp = false;
    auto devices = m_target.listFolders(layout::kDevices);
    if (!devices)
        return devices.error();
    os::ChangeSet changes;
    std::optional<SyncEvent> event;
    auto started = [&] {
        if (!event)
            event = begin(SyncEvent::Type::import);
    };
    // A machine whose logs cannot be read or applied is skipped (and named in
    // the event); the others' changes still come in.
    QStringList skipped;
    Status failure;
    m_caughtUp = true;
    for (const QString& device : devices.value()) {
        if (device == m_device || !isSafeFileName(device) || m_stopping)
            continue;
        if (Status s = importDevice(device, changes, started); !s) {
            if (!s.error().is(SyncError::logGone)) // said already
                KOVI_LOG_WARN("sync") << "The changes of another machine were skipped:" << device << s.error().description();
            skipped << device;
            failure = s;
            m_caughtUp = false;
        }
    }
    Status result;
    if (skipped.size() == 1)
        result = Error{failure.error().domain, failure.error().code,
                       QStringLiteral("The changes of machine %1 were skipped: %2").arg(skipped.first(), failure.error().description())};
    else if (!skipped.isEmpty())
        result = Error(SyncError::machinesSkipped,
                       QStringLiteral("The changes of machines %1 were skipped.").arg(skipped.join(QStringLiteral(", "))));
    announce(changes);
    if (event)
        report(*event, result);
    *imported = event.has_value();
    return result;
}

Status SyncWorker::importDevice(const QString& device, os::ChangeSet& changes, const std::function<void()>& started)
{
    const QString positionKey = kPositionPrefix + device;
    qint64 position = SyncKeys(*m_db).meta(positionKey).value_or(QStringLiteral("0")).toLongLong();
    auto sequences = logSequences(device);
    if (!sequences)
        return sequences.error();
    if (!sequences.value().isEmpty())
        m_shownPositions.insert(device, std::max(m_shownPositions.value(device), sequences.value().last()));
    // A position beyond what the target shows (taken from a false claim by
    // an earlier version) would skip every later log of the machine. How far
    // this library really got is not known: its logs are read again from the
    // start, or from a snapshot that holds them (what was applied stays as it is).
    auto believed = believedPosition(device, position, QStringLiteral("this library's sync state"));
    if (!believed)
        return believed.error();
    if (believed.value() < position) {
        if (Status s = SyncKeys(*m_db).setMeta(positionKey, QStringLiteral("0")); !s)
            return s;
        position = 0;
    }
    QList<qint64> next;
    for (qint64 n : sequences.value())
        if (n > position)
            next.append(n);
    if (next.isEmpty()) {
        // A position taken from a snapshot may stop short of logs that are
        // all gone already (let go before this library had a state): how far
        // the machine sent them says so. Looked at once a run, and again
        // after each snapshot read.
        if (m_confirmedPositions.contains(device))
            return {};
        auto shown = shownPosition(device);
        if (!shown)
            return shown.error();
        if (shown.value() <= position) {
            m_confirmedPositions.insert(device);
            return {};
        }
        started();
        if (Status s = catchUpFromSnapshot(device, position + 1); !s) {
            m_caughtUp = false;
            return s;
        }
        return {};
    }
    started();
    for (qint64 n : std::as_const(next)) {
        if (n <= position)
            continue;
        if (m_stopping) {
            m_caughtUp = false;
            break;
        }
        if (n != position + 1) {
            // The next log is gone (pruned, or lost): a snapshot that holds
            // it brings this library past it.
            if (Status s = catchUpFromSnapshot(device, position + 1); !s) {
                m_caughtUp = false;
                return s;
            }
            position = SyncKeys(*m_db).meta(positionKey).value_or(QStringLiteral("0")).toLongLong();
            if (n <= position)
                continue;
        }
        auto data = readLog(device, n);
        if (!data)
            return data.error();
        if (Status s = applyLog(data.value(), positionKey, n, changes); !s)
            return s;
        position = n;
    }
    return {};
}

Status SyncWorker::catchUpFromSnapshot(const QString& device, qint64 missing)
{
    auto all = snapshots();
    if (!all)
        return all.error();
    // A description may claim more than its database holds, or give no
    // number at all: each snapshot that may hold the log is read until one does.
    for (const Snapshot& snapshot : std::as_const(all.value())) {
        const auto described = snapshot.manifest.positions.constFind(device);
        if ((described != snapshot.manifest.positions.cend() && described.value() < missing) || m_stopping)
            continue;
        if (Status s = bootstrapFromSnapshot(snapshot); !s) {
            KOVI_LOG_WARN("sync") << "A snapshot on the sync target could not be read:" << snapshot.base << s.error().description();
            continue;
        }
        if (positions().value(device) >= missing)
            return {};
    }
    if (m_stopping)
        return Error(SyncError::stopped, QStringLiteral("Stopped."));
    const QString gone = QStringLiteral("Log %1 of machine %2 is gone and no snapshot holds it").arg(missing).arg(device);
    if (firstSaid(gone))
        KOVI_LOG_WARN("sync") << qPrintable(gone);
    return Error(SyncError::logGone, gone);
}

Result<QByteArray> SyncWorker::readLog(const QString& device, qint64 sequence)
{
    const QString path = layout::logFile(device, sequence);
    auto entry = m_target.stat(path);
    if (!entry)
        return entry.error();
    if (entry.value() && entry.value()->size > m_settings.maxLogFileBytes)
        return tooLarge(path);
    auto data = m_target.read(path);
    if (data && data.value().size() > m_settings.maxLogFileBytes)
        return tooLarge(path);
    return data;
}

Status SyncWorker::applyLog(const QByteArray& changeset, const QString& positionKey, qint64 sequence, os::ChangeSet& changes)
{
    os::ChangeSet applied;
    const Status s = inTransaction([&]() -> Status {
        if (Status a = m_log->apply(changeset, m_clock, applied); !a)
            return a;
        if (positionKey.isEmpty())
            return {};
        return SyncKeys(*m_db).setMeta(positionKey, QString::number(sequence));
    });
    const QList<store::DeletedClip> deleted = m_log->takeDeletedClips();
    if (s) {
        m_deletedClips += deleted;
        changes.inserted += applied.inserted;
        changes.updated += applied.updated;
        changes.deleted += applied.deleted;
    }
    return s;
}

void SyncWorker::announce(const os::ChangeSet& changes)
{
    if (!changes.isEmpty() && m_callbacks.applied)
        m_callbacks.applied(changes);
    if (!m_deletedClips.isEmpty() && m_callbacks.clipsDeleted)
        m_callbacks.clipsDeleted(m_deletedClips);
    m_deletedClips.clear();
}

Status SyncWorker::exportChanges(bool* sent)
{
    std::optional<SyncEvent> event;
    Status result;
    Status refusal;
    qint64 sequence = -1;
    while (!m_stopping) {
        Result<ChangeLog::Batch> batch = Error{};
        {
            const bool opened = m_db->beginRead();
            batch = m_log->pendingBatch(m_settings.maxLogBytes, m_settings.maxLogFileBytes);
            if (opened)
                m_db->endRead();
        }
        if (!batch) {
            result = batch.error();
            break;
        }
        if (batch.value().records.isEmpty() && batch.value().refused.isEmpty())
            break;
        if (!event)
            event = begin(SyncEvent::Type::exportChanges);
        if (!batch.value().refused.isEmpty()) {
            // No machine would read a log holding it: it stays here, and the
            // other changes go on.
            const auto& [id, clock] = batch.value().refused.first();
            refusal = Error(SyncError::changeTooLarge,
                            QStringLiteral("A change to a %1 is larger than the %2 MiB a change log may hold; it "
                                           "stays on this computer.")
                                .arg(id.table.toLower())
                                .arg(m_settings.maxLogFileBytes / double(1 << 20), 0, 'g', 3));
            KOVI_LOG_WARN("sync") << "A change too large for a change log is not sent:" << id.table << log::redact(id.key);
        }
        if (batch.value().records.isEmpty()) {
            result = inTransaction([&] { return m_log->markSent(batch.value()); });
            if (!result)
                break;
            continue;
        }
        if (sequence < 0) {
            // After a crash between writing a log and noting it, the target knows better.
            auto existing = logSequences(m_device);
            if (!existing) {
                result = existing.error();
                break;
            }
            sequence = std::max(exportedSequence(), existing.value().isEmpty() ? 0 : existing.value().last());
        }
        ++sequence;
        result = m_target.write(layout::logFile(m_device, sequence), batch.value().changeset);
        if (result)
            result = inTransaction([&]() -> Status {
                if (Status s = m_log->markSent(batch.value()); !s)
                    return s;
                return SyncKeys(*m_db).setMeta(kExported, QString::number(sequence));
            });
        if (!result)
            break;
        *sent = true;
    }
    // A refused change is said in the event; the round goes on.
    if (event)
        report(*event, result ? refusal : result);
    return result;
}

Status SyncWorker::writeState()
{
    QJsonObject state{{QStringLiteral("device"), m_device},
                      {QStringLiteral("exported"), exportedSequence()},
                      {QStringLiteral("positions"), positionsJson(positions())}};
    if (state == m_lastState)
        return {};
    if (Status s = m_target.write(layout::stateFile(m_device), compactJson(state)); !s)
        return s;
    m_lastState = state;
    return {};
}

Result<QList<SyncWorker::Snapshot>> SyncWorker::snapshots()
{
    auto files = m_target.list(layout::kSnapshots);
    if (!files)
        return files.error();
    QSet<QString> databases;
    QStringList descriptions;
    for (const platform::SyncEntry& e : files.value()) {
        if (e.name.endsWith(QLatin1String(".sqlite")) && e.size <= kMaxSnapshotBytes)
            databases.insert(e.name.chopped(7));
        else if (e.name.endsWith(QLatin1String(".json")))
            descriptions.append(e.name.chopped(5));
    }
    // Newest first by the clock in the name; a name from beyond the accepted
    // clock skew, without its database or with an unreadable description is
    // passed over.
    std::sort(descriptions.begin(), descriptions.end(), std::greater<>());
    QList<Snapshot> out;
    std::optional<QStringList> devices;
    for (const QString& base : std::as_const(descriptions)) {
        const auto clock = snapshotClock(base);
        if (!clock || !m_clock.isAcceptable(*clock) || !databases.contains(base))
            continue;
        const QString path = layout::kSnapshots + QLatin1Char('/') + base + QStringLiteral(".json");
        auto description = readJson(m_target, path);
        if (!description) {
            KOVI_LOG_WARN("sync") << "A snapshot on the sync target was passed over:" << base << description.error().description();
            continue;
        }
        // A description names the database it describes: one naming another
        // tells nothing of this one.
        const QString database = base + QStringLiteral(".sqlite");
        if (const QJsonValue named = description.value().value(QStringLiteral("database"));
            !named.isUndefined() && named.toString() != database) {
            if (firstSaid(path + QStringLiteral("\ndatabase")))
                KOVI_LOG_WARN("sync") << "A snapshot on the sync target was passed over:" << base
                                      << "its description names another database";
            continue;
        }
        Snapshot snapshot{base, SnapshotManifest::fromJson(description.value())};
        // A description claims which logs its snapshot holds: never more
        // than the target shows, and none of a machine that has no folder.
        // What a snapshot holds is only known once its database was read.
        for (auto it = snapshot.manifest.positions.begin(); it != snapshot.manifest.positions.end(); ++it) {
            auto bound = claimBound(it.key(), it.value(), path, devices);
            if (!bound)
                return bound.error();
            it.value() = bound.value();
        }
        out.append(std::move(snapshot));
    }
    return out;
}

Result<qint64> SyncWorker::claimBound(const QString& device, qint64 claimed, const QString& source,
                                      std::optional<QStringList>& devices)
{
    if (claimed <= m_shownPositions.value(device))
        return claimed;
    if (!devices) {
        auto listed = m_target.listFolders(layout::kDevices);
        if (!listed)
            return listed.error();
        devices = listed.value();
    }
    if (!devices->contains(device))
        return 0;
    return believedPosition(device, claimed, source);
}

Result<qint64> SyncWorker::shownPosition(const QString& device)
{
    auto sequences = logSequences(device);
    if (!sequences)
        return sequences.error();
    qint64 shown = sequences.value().isEmpty() ? 0 : sequences.value().last();
    const QString path = layout::stateFile(device);
    auto state = m_target.stat(path);
    if (!state)
        return state.error();
    if (!state.value())
        return shown;
    auto json = readJson(m_target, path);
    if (json)
        return std::max(shown, logPositionOf(json.value().value(kExported)).value_or(0));
    // A damaged state shows nothing; a target that cannot be read tells nothing yet.
    if (json.error().is(SyncError::unreadable) || json.error().is(SyncError::tooLarge))
        return shown;
    return json.error();
}

Result<qint64> SyncWorker::believedPosition(const QString& device, qint64 claimed, const QString& source)
{
    if (claimed <= m_shownPositions.value(device))
        return claimed;
    auto shown = shownPosition(device);
    if (!shown)
        return shown.error();
    const qint64 known = std::max(m_shownPositions.value(device), shown.value());
    m_shownPositions.insert(device, known);
    if (claimed <= known)
        return claimed;
    if (firstSaid(source + QLatin1Char('\n') + device))
        KOVI_LOG_WARN("sync") << "A log position beyond what the sync target holds is not believed:" << source << "says"
                              << claimed << "for machine" << device << "whose logs go to" << known;
    return known;
}

bool SyncWorker::firstSaid(const QString& what)
{
    if (m_doubtedClaims.contains(what))
        return false;
    constexpr qsizetype kMostDoubtedClaims = 1024; // files come and go: a long run names many
    if (m_doubtedClaims.size() >= kMostDoubtedClaims)
        m_doubtedClaims.clear();
    m_doubtedClaims.insert(what);
    return true;
}

std::optional<qint64> SyncWorker::snapshotClock(const QString& base)
{
    const qsizetype dash = base.indexOf(QLatin1Char('-'));
    if (dash != 16 || !isSafeFileName(base.mid(dash + 1)))
        return std::nullopt;
    bool ok = false;
    const qint64 clock = base.left(16).toLongLong(&ok, 16);
    return ok ? std::optional<qint64>(clock) : std::nullopt;
}

Status SyncWorker::bootstrapFromFirstReadable(const QList<Snapshot>& candidates)
{
    Status last;
    for (const Snapshot& snapshot : candidates) {
        if (m_stopping)
            break;
        last = bootstrapFromSnapshot(snapshot);
        if (last)
            return last;
        KOVI_LOG_WARN("sync") << "A snapshot on the sync target could not be read:" << snapshot.base << last.error().description();
    }
    return last;
}

Status SyncWorker::readSnapshot(const Snapshot& snapshot, QMap<QString, qint64>* held,
                                const std::function<Status(ChangeLog&)>& read)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/kovi-sync-XXXXXX"));
    if (!scratch.isValid())
        return Error(SyncError::noTemporaryFolder, QStringLiteral("Cannot make a private temporary folder."));
    const QString local = scratch.filePath(QStringLiteral("snapshot.sqlite"));
    const QString path = layout::kSnapshots + QLatin1Char('/') + snapshot.base + QStringLiteral(".sqlite");
    if (Status s = m_target.readToFile(path, local); !s)
        return s;
    if (QFileInfo(local).size() > kMaxSnapshotBytes)
        return tooLarge(path);
    CheckedSnapshot checked(m_stopping);
    if (Status s = checked.open(local, snapshot.manifest, m_schema, *m_db); !s)
        return s; // the callers say which one was skipped, and why
    auto recorded = recordedPositions(checked.connection(), snapshot);
    if (!recorded)
        return recorded.error();
    *held = recorded.value();
    ChangeLog snapshotLog(checked.connection(), m_schema, QString());
    return read(snapshotLog);
}

Result<QMap<QString, qint64>> SyncWorker::recordedPositions(os::Connection& snapshotDb, const Snapshot& snapshot)
{
    // The library the snapshot copies noted, as every library does, how far
    // it applied each machine's logs and how far it sent its own; a value
    // that is no whole number counts as none applied.
    QMap<QString, qint64> recorded;
    const QString author = snapshot.base.mid(17); // "<clock>-<device>"
    os::Statement st = snapshotDb.prepare(QByteArrayLiteral("SELECT key, value FROM SyncMeta WHERE key LIKE 'position/%' OR key = 'exported'"));
    if (!st.isValid())
        return snapshotDb.lastError(QStringLiteral("snapshot positions"));
    while (st.step()) {
        const QString key = st.text(0);
        const QString device = key == kExported ? author : key.mid(kPositionPrefix.size());
        if ((key != kExported && device == author) || !isSafeFileName(device))
            continue;
        bool ok = false;
        const qint64 value = st.text(1).toLongLong(&ok);
        if (ok && value > 0)
            recorded.insert(device, value);
    }
    const bool failed = st.failed();
    st.reset();
    if (failed)
        return snapshotDb.lastError(QStringLiteral("snapshot positions"));
    // What it holds is the lower of its description and its database; where
    // the description gives no number (a damaged one), the database's is
    // checked against the target as the description's is.
    QMap<QString, qint64> held;
    std::optional<QStringList> devices;
    const QString source = layout::kSnapshots + QLatin1Char('/') + snapshot.base + QStringLiteral(".sqlite");
    for (auto it = recorded.cbegin(); it != recorded.cend(); ++it) {
        qint64 n = it.value();
        if (const auto described = snapshot.manifest.positions.constFind(it.key()); described != snapshot.manifest.positions.cend()) {
            n = std::min(n, described.value());
        } else {
            auto bound = claimBound(it.key(), n, source, devices);
            if (!bound)
                return bound.error();
            n = bound.value();
        }
        if (n > 0)
            held.insert(it.key(), n);
    }
    return held;
}

Status SyncWorker::bootstrapFromSnapshot(const Snapshot& snapshot)
{
    os::ChangeSet changes;
    QMap<QString, qint64> held;
    Status result = readSnapshot(snapshot, &held, [&](ChangeLog& snapshotLog) {
        return snapshotLog.forEachBatch(m_settings.maxLogBytes,
                                        [&](const ChangeLog::Batch& batch) { return applyLog(batch.changeset, {}, 0, changes); });
    });
    if (result) {
        m_confirmedPositions.clear();
        SyncKeys keys(*m_db);
        const QMap<QString, qint64> mine = positions();
        const QString author = snapshot.base.mid(17); // "<clock>-<device>"
        for (auto it = held.cbegin(); it != held.cend() && result; ++it) {
            if (it.key() == m_device)
                continue;
            qint64 position = it.value();
            // How far a machine got with a third one's logs is needed only
            // where those logs are gone: the ones still there are read again
            // (applying a record twice changes nothing), so a false number
            // skips none of them.
            if (it.key() != author) {
                auto sequences = logSequences(it.key());
                if (!sequences) {
                    result = sequences.error();
                    break;
                }
                if (!sequences.value().isEmpty())
                    position = std::min(position, sequences.value().first() - 1);
            }
            if (position > mine.value(it.key()))
                result = keys.setMeta(kPositionPrefix + it.key(), QString::number(position));
        }
    }
    announce(changes);
    return result;
}

Result<std::optional<SyncWorker::Snapshot>> SyncWorker::ownReadableSnapshot()
{
    auto all = snapshots();
    if (!all)
        return all.error();
    const auto own = std::find_if(all.value().cbegin(), all.value().cend(),
                                  [&](const Snapshot& s) { return s.base.endsWith(QLatin1Char('-') + m_device); });
    if (own == all.value().cend())
        return std::optional<Snapshot>();
    // Read whole once, and again whenever the file on the target changed.
    const QString path = layout::kSnapshots + QLatin1Char('/') + own->base + QStringLiteral(".sqlite");
    auto entry = m_target.stat(path);
    if (!entry)
        return entry.error();
    if (!entry.value())
        return std::optional<Snapshot>();
    // It holds what its database records, or less where its description
    // (read again each time) says so.
    const auto heldByBoth = [&](QMap<QString, qint64> held) {
        Snapshot out = *own;
        for (auto it = held.begin(); it != held.end(); ++it)
            if (const auto described = own->manifest.positions.constFind(it.key()); described != own->manifest.positions.cend())
                it.value() = std::min(it.value(), described.value());
        out.manifest.positions = std::move(held);
        return std::optional<Snapshot>(std::move(out));
    };
    const QString seen = QStringLiteral("%1 %2 %3").arg(own->base).arg(entry.value()->size).arg(entry.value()->modified.toMSecsSinceEpoch());
    if (seen == m_verifiedSnapshot)
        return heldByBoth(m_verifiedHeld);
    QMap<QString, qint64> held;
    const Status read = readSnapshot(*own, &held, [&](ChangeLog& snapshotLog) {
        return snapshotLog.forEachBatch(m_settings.maxLogBytes, [&](const ChangeLog::Batch&) -> Status {
            if (m_stopping)
                return Error(SyncError::stopped, QStringLiteral("Stopped."));
            return {};
        });
    });
    if (m_stopping)
        return read.error();
    if (!read) {
        KOVI_LOG_WARN("sync") << "This machine's snapshot on the sync target cannot be read; a new one is written:"
                              << own->base << read.error().description();
        return std::optional<Snapshot>();
    }
    m_verifiedSnapshot = seen;
    m_verifiedHeld = held;
    return heldByBoth(held);
}

Status SyncWorker::snapshotIfDue()
{
    const qint64 exported = exportedSequence();
    // A library that misses others' changes would pass its loss on to every machine that starts from it.
    if (exported == 0 || !m_caughtUp)
        return {};
    {
        auto all = snapshots();
        if (!all)
            return all.error();
        const QMap<QString, qint64> applied = positions();
        for (const Snapshot& snapshot : std::as_const(all.value()))
            for (auto it = snapshot.manifest.positions.cbegin(); it != snapshot.manifest.positions.cend(); ++it)
                if (it.key() != m_device && it.value() > applied.value(it.key()))
                    return {}; // another machine's changes this library has not applied yet
    }
    // A new machine starts from this machine's snapshot once its early logs
    // are pruned: an unreadable one is replaced at once.
    auto own = ownReadableSnapshot();
    if (!own)
        return own.error();
    if (own.value()) {
        if (exported - own.value()->manifest.positions.value(m_device) < m_settings.logsPerSnapshot)
            return {};
        const auto clock = snapshotClock(own.value()->base);
        const qint64 madeAt = clock ? HybridClock::milliseconds(*clock) : 0;
        if (clock && m_wallClock.now().toMSecsSinceEpoch() - madeAt < m_settings.snapshotIntervalMs)
            return {};
    }
    if (m_stopping)
        return {};
    if (Status s = makeSnapshot(); !s)
        return s;
    if (m_stopping)
        return {};
    // Read back before anything is pruned against it.
    auto made = ownReadableSnapshot();
    if (!made)
        return made.error();
    return {};
}

Status SyncWorker::makeSnapshot()
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/kovi-sync-XXXXXX"));
    if (!scratch.isValid())
        return Error(SyncError::noTemporaryFolder, QStringLiteral("Cannot make a private temporary folder."));
    const QString local = scratch.filePath(QStringLiteral("snapshot.sqlite"));
    QMap<QString, qint64> held = positions();
    held.insert(m_device, exportedSequence());
    os::Statement st = m_db->prepare(QByteArrayLiteral("VACUUM INTO ?"));
    st.bind(1, local);
    if (Status s = m_db->run(st, QStringLiteral("snapshot")); !s)
        return s;
    SnapshotManifest manifest;
    manifest.positions = held;
    auto records = CheckedSnapshot::prepareOwnCopy(local, m_schema);
    if (!records)
        return records.error();
    manifest.records = records.value();
    auto digest = digestFile(local);
    if (!digest)
        return digest.error();
    manifest.size = digest.value().size;
    manifest.sha256 = digest.value().sha256;
    const QString base = QStringLiteral("%1-%2").arg(m_clock.now(), 16, 16, QLatin1Char('0')).arg(m_device);
    const QString folder = layout::kSnapshots + QLatin1Char('/');
    if (Status s = m_target.writeFromFile(folder + base + QStringLiteral(".sqlite"), local); !s)
        return s;
    if (Status s = m_target.write(folder + base + QStringLiteral(".json"),
                                  compactJson(manifest.toJson(base + QStringLiteral(".sqlite"))));
        !s)
        return s;
    // This machine's older snapshots go (descriptions first); other machines remove their own.
    auto files = m_target.list(layout::kSnapshots);
    if (!files)
        return files.error();
    for (const QString& extension : {QStringLiteral(".json"), QStringLiteral(".sqlite")}) {
        for (const platform::SyncEntry& e : files.value()) {
            const QString stem = e.name.section(QLatin1Char('.'), 0, 0);
            if (stem != base && stem.endsWith(QLatin1Char('-') + m_device) && e.name.endsWith(extension))
                (void)m_target.remove(folder + e.name);
        }
    }
    return {};
}

Status SyncWorker::pruneOwnLogs()
{
    // A log goes once every other machine with a state on the target has
    // applied it and this machine's snapshot, read back whole, holds it: a
    // new machine can always start, and none that synced misses a log.
    auto snapshot = ownReadableSnapshot();
    if (!snapshot)
        return snapshot.error();
    if (!snapshot.value())
        return {};
    qint64 limit = snapshot.value()->manifest.positions.value(m_device);
    auto devices = m_target.listFolders(layout::kDevices);
    if (!devices)
        return devices.error();
    for (const QString& device : devices.value()) {
        if (device == m_device)
            continue;
        auto state = m_target.stat(layout::stateFile(device));
        if (!state)
            return state.error();
        if (!state.value())
            return {};
        auto json = readJson(m_target, layout::stateFile(device));
        if (!json)
            return json.error();
        const qint64 claimed = logPositionsOf(json.value().value(QStringLiteral("positions")).toObject()).value(m_device);
        auto believed = believedPosition(m_device, claimed, layout::stateFile(device));
        if (!believed)
            return believed.error();
        // A claim that cannot be true says nothing of how far that machine
        // got: the last one it made that could be counts, or none.
        if (believed.value() == claimed)
            m_reportedPositions.insert(device, claimed);
        limit = std::min(limit, believed.value() == claimed ? claimed : m_reportedPositions.value(device));
    }
    auto sequences = logSequences(m_device);
    if (!sequences)
        return sequences.error();
    for (qint64 n : sequences.value())
        if (n <= limit)
            if (Status s = m_target.remove(layout::logFile(m_device, n)); !s)
                return s;
    return {};
}

} // namespace kovi::sync
