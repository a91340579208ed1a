/*
 * Reads the id out of a target's format.json and lets work through to a sync target only while
 * that id is the joined one. check() confirms the id once and keeps the answer until a round
 * begins or a request fails. admit() and settle() bracket a request: the first holds calls back
 * while the server refuses the password, the second takes the outcome and sets when to ask again.
 * The mutex guards the state they share and is released around calls to the inner target, so
 * callers on several threads do not wait on the network.
 */
#include "TargetGuard.h"

#include "SyncLayout.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/synctarget/WebDavSyncTarget.h"
#include "store/SyncError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace kovi::sync {

using store::SyncError;

namespace {
// 65536 bytes; a file of exactly that size is still read.
constexpr qint64 kMaxMarkBytes = 64 << 10;
} // namespace

// Fails with a different error for each way the mark can be wrong, since check() turns only
// noFormat into "not found" and passes the others on as they are.
Result<QString> targetMarkId(platform::SyncTarget& target)
{
    auto entry = target.stat(layout::kFormatFile);
    if (!entry)
        return entry.error();
    if (!entry.value())
        return Error(SyncError::noFormat, QStringLiteral("The sync target has no format.json."));
    if (entry.value()->size > kMaxMarkBytes)
        return Error(SyncError::tooLarge, QStringLiteral("format.json on the sync target is too large."));
    auto data = target.read(layout::kFormatFile);
    if (!data)
        return data.error();
    // The size is checked again because the file can grow between stat and read. Data over the
    // limit becomes an empty document and so ends as unreadable, without being parsed.
    const QJsonDocument doc = data.value().size() <= kMaxMarkBytes ? QJsonDocument::fromJson(data.value()) : QJsonDocument();
    if (!doc.isObject())
        return Error(SyncError::unreadable, QStringLiteral("format.json on the sync target is not readable."));
    const QJsonObject mark = doc.object();
    if (mark.value(QStringLiteral("format")).toString() != layout::kFormatName)
        return Error(SyncError::foreignFormat,
                     QStringLiteral("The sync target's format.json is not Kovi's; Kovi does not sync with it."));
    // An absent version reads as 0 and passes; only a higher number than this program's is turned
    // away.
    if (mark.value(QStringLiteral("version")).toInt() > layout::kFormatVersion)
        return Error(SyncError::newerFormat, QStringLiteral("The sync target was written by a newer version of Kovi."));
    return mark.value(QStringLiteral("id")).toString();
}

GuardedSyncTarget::GuardedSyncTarget(std::unique_ptr<platform::SyncTarget> inner, JoinedId joinedId, const Clock* clock)
    : m_inner(std::move(inner)), m_joinedId(std::move(joinedId)), m_clock(clock)
{
}

qint64 GuardedSyncTarget::nowMs() const
{
    return m_clock ? m_clock->now().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

// Success while a refusal stands means the caller holds the single probe, m_probing. It must then
// end in settle(), or clear the flag as check() does, or every later call gets the old refusal.
Status GuardedSyncTarget::admit()
{
    QMutexLocker lock(&m_mutex);
    if (!m_refused)
        return {};
    if (m_probing)
        return *m_refused;
    const qint64 now = nowMs();
    if (now >= m_retryAtMs) {
        m_probing = true; // this call asks; the others wait for its answer
        return {};
    }
    if (now - m_passwordLookMs < kPasswordLookMs)
        return *m_refused;
    // Noted before the lock is released, so that other threads do not reload the password as well
    // in the meantime.
    m_passwordLookMs = now;
    lock.unlock();
    const bool changed = m_inner->reloadPassword();
    lock.relock();
    // The state may have moved while the lock was open: another call may have ended the refusal,
    // or (below) become the probe.
    if (!m_refused)
        return {};
    if (!changed)
        return *m_refused;
    KOVI_LOG_INFO("sync") << "The sync target's password changed; Kovi signs in again";
    m_retryAtMs = now; // asked with the next call, should this one ask nothing
    if (m_probing)
        return *m_refused;
    m_probing = true;
    return {};
}

// Takes the outcome of a request, null for success. Only a success ends a refusal; another
// failure, such as a lost connection, says nothing about the password and leaves the pause as long
// as it was.
void GuardedSyncTarget::settle(const Error* error)
{
    const bool refused = error && platform::isSignInRefused(*error);
    QMutexLocker lock(&m_mutex);
    if (error)
        m_checked = false;
    if (!refused) {
        if (!error && m_refused) {
            KOVI_LOG_INFO("sync") << "The sync server takes the password again";
            m_refused.reset();
            m_refusalPauseMs = 0;
        } else if (m_probing) {
            m_retryAtMs = nowMs() + m_refusalPauseMs; // no answer to the password: asked again after the same pause
        }
        m_probing = false;
        return;
    }
    if (m_refused && !m_probing)
        return; // a call under way when the refusal came: already said
    // Each refused probe doubles the pause up to the longest: with a first pause of p, the waits
    // are p, 2p, 4p and so on.
    m_refusalPauseMs = m_refused ? std::min(m_refusalPauseMs * 2, kLongestRefusalPauseMs) : kFirstRefusalPauseMs;
    m_refused = *error;
    m_probing = false;
    m_retryAtMs = m_passwordLookMs = nowMs();
    m_retryAtMs += m_refusalPauseMs;
    // Whole minutes, rounded down: 150,000 ms is told as 2 minutes.
    const qint64 minutes = m_refusalPauseMs / 60'000;
    KOVI_LOG_WARN("sync") << qPrintable(error->description()
                                        + QStringLiteral(" Kovi asks again in %1 %2, or when the kept password changes.")
                                              .arg(minutes)
                                              .arg(minutes == 1 ? QStringLiteral("minute") : QStringLiteral("minutes")));
}

// m_full outlasts other write errors and goes only when a write succeeds.
void GuardedSyncTarget::wrote(const Error* error)
{
    if (!error) {
        QMutexLocker lock(&m_mutex);
        if (m_full) {
            KOVI_LOG_INFO("sync") << "The sync server takes writes again";
            m_full.reset();
        }
        return;
    }
    if (platform::isSignInRefused(*error))
        return; // said once by settle()
    KOVI_LOG_WARN("sync") << "A write to the sync target failed:" << error->description();
    if (platform::isServerFull(*error)) {
        QMutexLocker lock(&m_mutex);
        m_full = *error;
    }
}

void GuardedSyncTarget::retryNow()
{
    QMutexLocker lock(&m_mutex);
    // Makes the next admit() a probe. The refusal and its pause stay, so another refusal still
    // doubles the wait.
    if (m_refused)
        m_retryAtMs = 0;
}

std::optional<Error> GuardedSyncTarget::standingProblem() const
{
    QMutexLocker lock(&m_mutex);
    // A refused password comes before a full server.
    return m_refused ? m_refused : m_full;
}

void GuardedSyncTarget::newRound()
{
    // The callback runs before the lock is taken, so it cannot hold up or deadlock with the mutex.
    std::optional<QString> joined = m_joinedId ? m_joinedId() : std::nullopt;
    QMutexLocker lock(&m_mutex);
    if (m_joinedId)
        m_joined = std::move(joined);
    m_checked = false;
}

void GuardedSyncTarget::join(const QString& id)
{
    QMutexLocker lock(&m_mutex);
    m_joined = id;
    m_checked = true; // the caller has just read it
}

std::optional<QString> GuardedSyncTarget::joined() const
{
    QMutexLocker lock(&m_mutex);
    return m_joined;
}

Error GuardedSyncTarget::notFound() const
{
    const QUrl address(m_inner->describe());
    const QString where = address.isLocalFile() ? address.toLocalFile() : m_inner->describe();
    return Error(SyncError::storageNotFound,
                 QStringLiteral("Sync target not found at %1. Everything stays on this computer; sync goes on when "
                                "it is back, or choose a target again in Settings › Data.")
                     .arg(where));
}

Status GuardedSyncTarget::check()
{
    std::optional<QString> joined;
    {
        QMutexLocker lock(&m_mutex);
        if (m_checked)
            return {};
        joined = m_joined;
    }
    // A refused password is said before anything else.
    if (Status s = admit(); !s)
        return s;
    if (!joined) {
        if (m_joinedId)
            joined = m_joinedId();
        if (!joined) {
            QMutexLocker lock(&m_mutex);
            // admit() may have made this call the probe; giving that up lets a later call ask.
            m_probing = false; // nothing was asked
            return notFound();
        }
    }
    auto id = targetMarkId(*m_inner);
    settle(id.ok() ? nullptr : &id.error());
    if (!id) {
        // A target that cannot be reached says why; one without the mark is not the target.
        if (id.error().is(SyncError::noFormat))
            return notFound();
        return id.error();
    }
    if (id.value() != *joined) {
        KOVI_LOG_WARN("sync") << "The folder at the sync target's address is another target; nothing is written to it";
        // m_checked stays false here, so the next check() reads the mark again and notices when
        // the right target is back.
        return notFound();
    }
    QMutexLocker lock(&m_mutex);
    m_checked = true;
    return {};
}

Status GuardedSyncTarget::write(const QString& path, const QByteArray& data)
{
    return guardedWrite([&] { return m_inner->write(path, data); });
}

Status GuardedSyncTarget::writeFromFile(const QString& path, const QString& localPath)
{
    return guardedWrite([&] { return m_inner->writeFromFile(path, localPath); });
}

Result<bool> GuardedSyncTarget::create(const QString& path, const QByteArray& data)
{
    return guardedWrite([&] { return m_inner->create(path, data); });
}

Status GuardedSyncTarget::remove(const QString& path)
{
    return guardedWrite([&] { return m_inner->remove(path); });
}

Result<int> GuardedSyncTarget::removeStaleTemporaries(const QString& folder, const QDateTime& olderThan)
{
    // Deletes files, so it too needs the joined target confirmed first.
    if (Status s = check(); !s)
        return s.error();
    return noted(m_inner->removeStaleTemporaries(folder, olderThan));
}

} // namespace kovi::sync
