/*
 * Deletes blobs from a sync target once they have gone unnamed for a set time. A pass gathers the
 * digests that the records name, then lists the blobs and sorts them into named, waiting and due,
 * using the times kept in a state file on the target. Before anything is removed the records are
 * read a second time, and the new state is written last. If the records can't be read, the pass
 * ends before any removal.
 */
#include "BlobCollection.h"

#include "OriginalRecord.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/synctarget/SyncTarget.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kovi::sync {

namespace {

enum class BlobCollectionError { unreadableRecord = 1 };
constexpr const char* errorDomain(BlobCollectionError) { return "BlobCollection"; }

const QString kRecords = QStringLiteral("originals");
const QString kBlobs = QStringLiteral("blobs/sha256");
constexpr qint64 kDayMs = 24ll * 60 * 60 * 1000;

// digest -> first seen unnamed; entries that do not parse are dropped (the
// blob then starts its grace period again, which errs on keeping it).
QHash<QString, QDateTime> readState(platform::SyncTarget& target)
{
    QHash<QString, QDateTime> state;
    // A missing or unreadable file counts as an empty state, which restarts the wait of the
    // unnamed blobs.
    const auto stat = target.stat(BlobCollection::kStateFile);
    if (!stat || !stat.value())
        return state;
    const auto data = target.read(BlobCollection::kStateFile);
    if (!data)
        return state;
    const QJsonObject o = QJsonDocument::fromJson(data.value()).object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QDateTime since = QDateTime::fromString(it.value().toString(), Qt::ISODateWithMs);
        if (since.isValid())
            state.insert(it.key(), since);
    }
    return state;
}

// Upper-case hex is refused too; the names are later compared as text with the digests from the
// records.
bool isDigestName(const QString& name)
{
    if (name.size() != 64)
        return false;
    for (const QChar c : name)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

// Times are written in UTC with milliseconds so that reading them back gives equal values: run()
// compares the two states to decide whether to write.
QByteArray stateJson(const QHash<QString, QDateTime>& state)
{
    QJsonObject o;
    for (auto it = state.cbegin(); it != state.cend(); ++it)
        o.insert(it.key(), it.value().toUTC().toString(Qt::ISODateWithMs));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// Lies beside the blobs/sha256 folder, not in it, so it stays out of the blob listing.
const QString BlobCollection::kStateFile = QStringLiteral("blobs/unreferenced.json");

qint64 BlobCollection::graceMilliseconds(const Defaults& defaults)
{
    // A setting of zero or less counts as one day. 30 days make 2,592,000,000 ms, more than a
    // signed 32-bit number holds.
    const qint64 days = defaults.intValue(SettingsKey::OriginalsBlobGraceDays);
    return std::max<qint64>(days, 1) * kDayMs;
}

Result<QSet<QString>> BlobCollection::namedBlobs()
{
    const auto records = m_target.list(kRecords);
    if (!records)
        return records.error();
    QSet<QString> named;
    for (const platform::SyncEntry& entry : records.value()) {
        if (!entry.name.endsWith(QLatin1String(".json")))
            continue;
        const auto data = m_target.read(kRecords + QLatin1Char('/') + entry.name);
        if (!data) {
            // Removed since the listing (a clip deleted meanwhile) names nothing.
            const auto stat = m_target.stat(kRecords + QLatin1Char('/') + entry.name);
            if (stat && !stat.value())
                continue;
            return data.error();
        }
        const auto record = OriginalRecord::fromJson(data.value());
        if (!record)
            return Error{BlobCollectionError::unreadableRecord,
                         QStringLiteral("An original's record on the target cannot be read: ") + entry.name};
        named.insert(record.value().sha256);
    }
    return named;
}

Result<BlobCollection::Outcome> BlobCollection::run(const QDateTime& now)
{
    const auto named = namedBlobs();
    if (!named)
        return named.error();
    const auto blobs = m_target.list(kBlobs);
    if (!blobs)
        return blobs.error();
    const QHash<QString, QDateTime> before = readState(m_target);
    // Built afresh: a blob that is named again or no longer listed drops out because it is not
    // entered.
    QHash<QString, QDateTime> state;
    QList<platform::SyncEntry> due;
    Outcome outcome;
    for (const platform::SyncEntry& blob : blobs.value()) {
        if (!isDigestName(blob.name))
            continue; // not a blob this format writes: left alone
        if (named.value().contains(blob.name)) {
            ++outcome.named;
            continue;
        }
        // A blob not yet in the state starts its wait now. With 30 days of grace, one first seen
        // on 1 March at noon is due from 31 March at noon.
        const QDateTime since = before.value(blob.name, now);
        if (since.msecsTo(now) >= m_graceMs)
            due.append(blob);
        else
            state.insert(blob.name, since);
    }
    if (!due.isEmpty()) {
        // Named again since the first listing (an upload of the same bytes
        // that found the blob there): kept.
        const auto again = namedBlobs();
        if (!again)
            return again.error();
        for (const platform::SyncEntry& blob : std::as_const(due)) {
            if (again.value().contains(blob.name)) {
                ++outcome.named;
                continue;
            }
            if (const Status s = m_target.remove(kBlobs + QLatin1Char('/') + blob.name); !s) {
                // Keeping the old time makes the blob due again in the next pass, which retries
                // the removal. Until then it counts as waiting.
                state.insert(blob.name, before.value(blob.name, now));
                KOVI_LOG_WARN("originals") << "could not remove an unnamed blob:" << s.error().description();
                continue;
            }
            ++outcome.removed;
            outcome.removedBytes += blob.size;
        }
    }
    outcome.waiting = int(state.size());
    // An unchanged state is not written. If the write fails, the blobs removed above stay removed,
    // and their old entries vanish in the next pass because the blobs are no longer listed.
    if (state != before)
        if (const Status s = m_target.write(kStateFile, stateJson(state)); !s)
            return s.error();
    if (outcome.removed > 0)
        KOVI_LOG_INFO("originals") << qPrintable(QStringLiteral("removed %1 unnamed blob(s), %2 bytes")
                                                     .arg(outcome.removed)
                                                     .arg(outcome.removedBytes));
    return outcome;
}

} // namespace kovi::sync
