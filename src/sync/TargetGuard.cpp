#include "TargetGuard.h"

#include "SyncLayout.h"
#include "platform/Log.h"
#include "store/SyncError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace kovi::sync {

using store::SyncError;

namespace {
constexpr qint64 kMaxMarkBytes = 64 << 10;
} // namespace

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
    const QJsonDocument doc = data.value().size() <= kMaxMarkBytes ? QJsonDocument::fromJson(data.value()) : QJsonDocument();
    if (!doc.isObject())
        return Error(SyncError::unreadable, QStringLiteral("format.json on the sync target is not readable."));
    const QJsonObject mark = doc.object();
    if (mark.value(QStringLiteral("format")).toString() != layout::kFormatName)
        return Error(SyncError::foreignFormat,
                     QStringLiteral("The sync target's format.json is not Kovi's; Kovi does not sync with it."));
    if (mark.value(QStringLiteral("version")).toInt() > layout::kFormatVersion)
        return Error(SyncError::newerFormat, QStringLiteral("The sync target was written by a newer version of Kovi."));
    return mark.value(QStringLiteral("id")).toString();
}

GuardedSyncTarget::GuardedSyncTarget(std::unique_ptr<platform::SyncTarget> inner, JoinedId joinedId)
    : m_inner(std::move(inner)), m_joinedId(std::move(joinedId))
{
}

void GuardedSyncTarget::newRound()
{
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

void GuardedSyncTarget::forget()
{
    QMutexLocker lock(&m_mutex);
    m_checked = false;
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
    if (!joined) {
        if (m_joinedId)
            joined = m_joinedId();
        if (!joined)
            return notFound();
    }
    auto id = targetMarkId(*m_inner);
    if (!id) {
        // A target that cannot be reached says why; one without the mark is not the target.
        if (id.error().is(SyncError::noFormat))
            return notFound();
        return id.error();
    }
    if (id.value() != *joined) {
        KOVI_LOG_WARN("sync") << "The folder at the sync target's address is another target; nothing is written to it";
        return notFound();
    }
    QMutexLocker lock(&m_mutex);
    m_checked = true;
    return {};
}

Status GuardedSyncTarget::write(const QString& path, const QByteArray& data)
{
    if (Status s = check(); !s)
        return s;
    return noted(m_inner->write(path, data));
}

Status GuardedSyncTarget::writeFromFile(const QString& path, const QString& localPath)
{
    if (Status s = check(); !s)
        return s;
    return noted(m_inner->writeFromFile(path, localPath));
}

Result<bool> GuardedSyncTarget::create(const QString& path, const QByteArray& data)
{
    if (Status s = check(); !s)
        return s.error();
    return noted(m_inner->create(path, data));
}

Status GuardedSyncTarget::remove(const QString& path)
{
    if (Status s = check(); !s)
        return s;
    return noted(m_inner->remove(path));
}

Result<int> GuardedSyncTarget::removeStaleTemporaries(const QString& folder, const QDateTime& olderThan)
{
    if (Status s = check(); !s)
        return s.error();
    return noted(m_inner->removeStaleTemporaries(folder, olderThan));
}

} // namespace kovi::sync
