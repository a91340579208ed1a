#pragma once
// One process per user. The first process takes a lock file in a private
// runtime folder and listens on a local socket beside it; a later process
// finds the lock taken, sends its request over the socket, waits for the
// answer and exits.
//
// The folder is $KOVI_RUNTIME_DIR (tests), else $XDG_RUNTIME_DIR/kovi, else
// <temp>/kovi-<uid>; it must be a real folder owned by the user with mode
// 0700. The server also checks that each peer runs as the same user, and
// reads at most maxMessageBytes per request. Requests and answers are opaque
// bytes here; what they mean is the caller's business.
#include "platform/Result.h"

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace kovi {

class SingleInstanceChannel : public QObject {
    Q_OBJECT
public:
    static constexpr quint32 maxMessageBytes = 1 << 20;

    enum class Role { primary, secondary };

    // The answer to one request, given once the request has been examined;
    // nothing refuses it (the connection is dropped without an answer).
    using Handler = std::function<std::optional<QByteArray>(const QByteArray& request)>;
    // The same, for requests answered later (after work that takes a while):
    // the handler calls reply exactly once, on this object's thread; an
    // answer of nothing drops the connection. A request that has been read
    // in full is no longer subject to the stall timeout.
    using Reply = std::function<void(std::optional<QByteArray> answer)>;
    using AsyncHandler = std::function<void(const QByteArray& request, Reply reply)>;

    explicit SingleInstanceChannel(QString folder, QObject* parent = nullptr);
    ~SingleInstanceChannel() override;

    // The runtime folder, created and checked; nothing when it is unsafe.
    static std::optional<QString> runtimeFolder();
    // Creates the folder 0700 when missing; true when it is a folder (not a
    // link) owned by this user that no one else can enter.
    static bool ensurePrivateFolder(const QString& path);

    QString socketPath() const;

    // Takes the lock (kept while this object lives) or finds it taken.
    Role claim();
    // The same for a Kovi started by one that is restarting itself: while
    // the process predecessor still holds the lock (it is quitting) and
    // lives, waits for it to let go, however long that takes, and says so in
    // the log at once and every noticeEveryMs. A lock held by any other
    // process is taken as by claim().
    static constexpr int kRestartNoticeEveryMs = 10'000;
    Role claimAfter(qint64 predecessor, int noticeEveryMs = kRestartNoticeEveryMs);

    // The argument a restarting Kovi gives the one it starts, and the
    // predecessor's process id read back from such an argument.
    static QString restartArgument(qint64 predecessor);
    static std::optional<qint64> restartedFrom(const QString& argument);
    // Primary only: starts answering requests with handler, on this
    // object's thread.
    bool listen(Handler handler);
    bool listenAsync(AsyncHandler handler);

    // Sends one request to the primary and waits up to timeoutMs for its
    // answer (the primary may still be starting: connecting is retried until
    // then). Blocking; call without an event loop.
    static Result<QByteArray> send(const QString& folder, const QByteArray& request, int timeoutMs);

private:
    void accept();
    void readFrom(QLocalSocket* socket);

    QString m_folder;
    AsyncHandler m_handler;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace kovi
