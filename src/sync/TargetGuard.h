#pragma once
// The one way to a sync target that writes: before any write (change log,
// state, snapshot, original, record, removal) it checks the target's
// identity, that its format.json is Kovi's and names the target this library
// joined; once per round, and again after any call that failed. A target that
// is missing, or another one in its place (the empty mount point of an
// unmounted share, another library's target), is written nothing: every
// write fails with "Sync target not found at …".
#include "platform/synctarget/SyncTarget.h"

#include <QMutex>
#include <functional>
#include <memory>

namespace kovi::sync {

// The id in a target's format.json, once the mark is Kovi's and of a version
// this one reads (marks written before targets had ids read as the empty id).
Result<QString> targetMarkId(platform::SyncTarget& target);

class GuardedSyncTarget final : public platform::SyncTarget {
public:
    // Which target the library joined, asked at the start of each round;
    // none while it joined none.
    using JoinedId = std::function<std::optional<QString>()>;

    // Without joinedId, the owner names the joined target with join().
    explicit GuardedSyncTarget(std::unique_ptr<platform::SyncTarget> inner, JoinedId joinedId = {});

    // A new round: the next write reads the identity again.
    void newRound();
    // The target this library joined, from now on.
    void join(const QString& id);
    std::optional<QString> joined() const;
    // The identity, read now unless it was this round without a failure since.
    Status check();
    // What a missing target or another one in its place is told with.
    Error notFound() const;
    // The target without the check, only for making an empty target a sync
    // target: the write that gives it its identity.
    platform::SyncTarget& unguarded() { return *m_inner; }

    QString describe() const override { return m_inner->describe(); }
    Result<QList<platform::SyncEntry>> list(const QString& folder) override { return noted(m_inner->list(folder)); }
    Result<QStringList> listFolders(const QString& folder) override { return noted(m_inner->listFolders(folder)); }
    Result<std::optional<platform::SyncEntry>> stat(const QString& path) override { return noted(m_inner->stat(path)); }
    Result<std::optional<QString>> changeMark(const QString& path) override { return noted(m_inner->changeMark(path)); }
    Result<QByteArray> read(const QString& path) override { return noted(m_inner->read(path)); }
    Status readToFile(const QString& path, const QString& localPath) override
    {
        return noted(m_inner->readToFile(path, localPath));
    }
    Status write(const QString& path, const QByteArray& data) override;
    Status writeFromFile(const QString& path, const QString& localPath) override;
    Result<bool> create(const QString& path, const QByteArray& data) override;
    Status remove(const QString& path) override;
    Result<int> removeStaleTemporaries(const QString& folder, const QDateTime& olderThan) override;

private:
    template <typename T>
    T noted(T result)
    {
        if (!result.ok())
            forget();
        return result;
    }
    void forget();

    std::unique_ptr<platform::SyncTarget> m_inner;
    const JoinedId m_joinedId;
    mutable QMutex m_mutex;
    std::optional<QString> m_joined;
    bool m_checked = false;
};

} // namespace kovi::sync
