#pragma once
// The one way to a sync target that writes: before any write (change log,
// state, snapshot, original, record, removal) it checks the target's
// identity, that its format.json is Kovi's and names the target this library
// joined; once per round, and again after any call that failed. A target that
// is missing, or another one in its place (the empty mount point of an
// unmounted share, another library's target), is written nothing: every
// write fails with "Sync target not found at …".
//
// A server that refuses the password is asked again only after a pause (one
// minute, doubling up to 15), on retryNow() (Sync Now) or once the kept password
// changes: every call in between fails at once with the refusal, so that a
// wrong password makes a handful of requests an hour, not one every few
// seconds. Every failed write is logged once with the server's answer; a
// full server is the standing problem until a write succeeds.
#include "platform/synctarget/SyncTarget.h"

#include <QMutex>
#include <functional>
#include <memory>

namespace kovi {
class Clock;
}

namespace kovi::sync {

// The id in a target's format.json, once the mark is Kovi's and of a version
// this one reads (marks written before targets had ids read as the empty id).
Result<QString> targetMarkId(platform::SyncTarget& target);

class GuardedSyncTarget final : public platform::SyncTarget {
public:
    // Which target the library joined, asked at the start of each round;
    // none while it joined none.
    using JoinedId = std::function<std::optional<QString>()>;

    static constexpr qint64 kFirstRefusalPauseMs = 60'000;
    static constexpr qint64 kLongestRefusalPauseMs = 15 * 60'000;
    // How often the kept password is read again while the server refuses it.
    static constexpr qint64 kPasswordLookMs = 10'000;

    // Without joinedId, the owner names the joined target with join().
    // clock times the pauses after a refusal (the system's when none).
    explicit GuardedSyncTarget(std::unique_ptr<platform::SyncTarget> inner, JoinedId joinedId = {},
                               const Clock* clock = nullptr);

    // A new round: the next write reads the identity again.
    void newRound();
    // The target this library joined, from now on.
    void join(const QString& id);
    std::optional<QString> joined() const;
    // The identity, read now unless it was this round without a failure since.
    Status check();
    // What a missing target or another one in its place is told with.
    Error notFound() const;
    // The person asked to sync now: a refused password is tried again at the next call.
    void retryNow();
    // What keeps sync from working even when a round succeeds: the refused
    // password, or the full server until a write succeeds.
    std::optional<Error> standingProblem() const;
    // The target without the check, only for making an empty target a sync
    // target: the write that gives it its identity.
    platform::SyncTarget& unguarded() { return *m_inner; }

    QString describe() const override { return m_inner->describe(); }
    Result<QList<platform::SyncEntry>> list(const QString& folder) override
    {
        return guarded([&] { return m_inner->list(folder); });
    }
    Result<QStringList> listFolders(const QString& folder) override
    {
        return guarded([&] { return m_inner->listFolders(folder); });
    }
    Result<std::optional<platform::SyncEntry>> stat(const QString& path) override
    {
        return guarded([&] { return m_inner->stat(path); });
    }
    Result<std::optional<QString>> changeMark(const QString& path) override
    {
        return guarded([&] { return m_inner->changeMark(path); });
    }
    Result<QByteArray> read(const QString& path) override { return guarded([&] { return m_inner->read(path); }); }
    Status readToFile(const QString& path, const QString& localPath) override
    {
        return guarded([&] { return m_inner->readToFile(path, localPath); });
    }
    Status write(const QString& path, const QByteArray& data) override;
    Status writeFromFile(const QString& path, const QString& localPath) override;
    Result<bool> create(const QString& path, const QByteArray& data) override;
    Status remove(const QString& path) override;
    Result<int> removeStaleTemporaries(const QString& folder, const QDateTime& olderThan) override;
    bool reloadPassword() override { return m_inner->reloadPassword(); }

private:
    // Runs call unless the server refused the password and is not to be asked yet.
    template <typename Call>
    auto guarded(Call&& call) -> decltype(call())
    {
        if (Status s = admit(); !s)
            return s.error();
        return noted(call());
    }
    // A write, with the check before it.
    template <typename Call>
    auto guardedWrite(Call&& call) -> decltype(call())
    {
        if (Status s = check(); !s)
            return s.error();
        auto result = noted(call());
        wrote(result.ok() ? nullptr : &result.error());
        return result;
    }
    template <typename T>
    T noted(T result)
    {
        settle(result.ok() ? nullptr : &result.error());
        return result;
    }
    Status admit();
    // Notes how a call that reached the target ended.
    void settle(const Error* error);
    // Logs a failed write (the server's answer names it) and follows whether the server is full.
    void wrote(const Error* error);
    qint64 nowMs() const;

    std::unique_ptr<platform::SyncTarget> m_inner;
    const JoinedId m_joinedId;
    mutable QMutex m_mutex;
    std::optional<QString> m_joined;
    bool m_checked = false;
    const Clock* m_clock;
    // The refusal of the password, while it stands.
    std::optional<Error> m_refused;
    qint64 m_refusalPauseMs = 0;
    qint64 m_retryAtMs = 0;
    qint64 m_passwordLookMs = 0;
    bool m_probing = false; // one call is asking again
    std::optional<Error> m_full;
};

} // namespace kovi::sync
