/*
 * Makes one process per user the primary by a lock file and carries single requests from later
 * processes to it over a local socket. The lock comes first: claim() or claimAfter() must return
 * primary before listenAsync() will touch the socket file. On the primary, accept() checks each
 * connection, readFrom() collects one whole request, and the handler's reply is written back
 * before the connection closes. On the other side, the static send() connects, writes and waits
 * under a single deadline. Both directions use the same frame, a four-byte big-endian length and
 * then the payload.
 */
#include "SingleInstanceChannel.h"

#include "platform/Log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovi {

namespace {
// Limits how long a client may take to deliver its whole request, not how long the handler may
// take to answer.
constexpr int connectionTimeoutMs = 5000;
constexpr const char* kArea = "app";
enum class ChannelError { failed = 1 };
constexpr const char* errorDomain(ChannelError) { return "SingleInstanceChannel"; }

// A payload of 5 bytes becomes 9: 00 00 00 05 and then the payload. An empty payload is a valid
// frame of four zero bytes.
QByteArray frame(const QByteArray& payload)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), out.data());
    return out + payload;
}

// Whether a process runs; one that has ended but was not reaped yet by its
// parent (a zombie) does not.
bool processLives(qint64 pid)
{
    // Signal 0 delivers nothing and only tests whether the process exists; EPERM means it exists
    // but belongs to someone else.
    if (pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno != EPERM))
        return false;
    // kill() also succeeds for a zombie, so the state has to come from /proc. If that cannot be
    // read, the process counts as living and claimAfter() keeps waiting.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.read(512);
    // The process name stands in parentheses and may itself contain one, so the last ')' is the
    // one that ends it. In "42 (a) b) Z 1" the state letter is two characters after that.
    const qsizetype name = line.lastIndexOf(')');
    return name < 0 || name + 2 >= line.size() || line.at(name + 2) != 'Z';
}

bool peerIsSameUser(QLocalSocket* socket)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    const int fd = int(socket->socketDescriptor());
    // If the descriptor or the credentials cannot be had, the peer counts as a stranger and is
    // refused.
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
}

// At least 1, because Qt's waiting calls take -1 as "no time limit".
int remainingMs(const QDeadlineTimer& deadline) { return int(std::max<qint64>(1, deadline.remainingTime())); }

Error channelError(const QString& message) { return Error{ChannelError::failed, message}; }

// Reads one length-prefixed frame of at most maxBytes before the deadline.
Result<QByteArray> readFrame(QLocalSocket& socket, const QDeadlineTimer& deadline, quint32 maxBytes)
{
    QByteArray bytes;
    std::optional<quint32> size;
    for (;;) {
        bytes += socket.readAll();
        // The length is decoded once, as soon as four bytes are in, and checked before the payload
        // is awaited. With a length of 5 the frame is complete at 9 bytes; anything beyond is
        // ignored.
        if (!size && bytes.size() >= 4) {
            size = qFromBigEndian<quint32>(bytes.constData());
            if (*size > maxBytes)
                return channelError(QStringLiteral("the answer is too large"));
        }
        if (size && bytes.size() >= 4 + qsizetype(*size))
            return bytes.mid(4, qsizetype(*size));
        if (deadline.hasExpired() || !socket.waitForReadyRead(remainingMs(deadline))) {
            // The primary closes the connection right after answering, so the wait can fail while
            // the rest of the answer is already buffered.
            bytes += socket.readAll();
            if (size && bytes.size() >= 4 + qsizetype(*size))
                return bytes.mid(4, qsizetype(*size));
            return channelError(QStringLiteral("the running Kovi did not accept the request"));
        }
    }
}
} // namespace

SingleInstanceChannel::SingleInstanceChannel(QString folder, QObject* parent)
    : QObject(parent), m_folder(std::move(folder))
{
}

SingleInstanceChannel::~SingleInstanceChannel()
{
    // Closing removes the socket file while the lock is still held: m_lock is declared before
    // m_server and so destroyed after it. Released earlier, the lock could let a successor create
    // its own socket just before this removal.
    if (m_server)
        m_server->close();
}

bool SingleInstanceChannel::ensurePrivateFolder(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    // Only the last folder of the path is created; its parent must exist. An existing entry is no
    // failure yet, as the checks below decide about it.
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // lstat() describes a link itself, not its target, so a link to a folder fails the S_ISDIR
    // test.
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // Any permission for group or others is taken away: 0755 & 0077 is 0055, so the mode is set to
    // 0700.
    if ((st.st_mode & 0077) != 0 && ::chmod(p.constData(), 0700) != 0)
        return false;
    return true;
}

std::optional<QString> SingleInstanceChannel::runtimeFolder()
{
    QString folder = qEnvironmentVariable("KOVI_RUNTIME_DIR");
    if (folder.isEmpty()) {
        const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
        // A relative XDG_RUNTIME_DIR is ignored, since it would name a different folder for each
        // working directory. The user id keeps the users of a shared temporary folder apart.
        folder = !xdg.isEmpty() && QDir::isAbsolutePath(xdg)
            ? xdg + QStringLiteral("/kovi")
            : QDir::tempPath() + QStringLiteral("/kovi-") + QString::number(::getuid());
    }
    if (!ensurePrivateFolder(folder)) {
        KOVI_LOG_WARN(kArea) << "runtime folder is not private; running without the single-instance channel:"
                             << folder;
        return std::nullopt;
    }
    return folder;
}

QString SingleInstanceChannel::socketPath() const { return m_folder + QStringLiteral("/kovi.sock"); }

SingleInstanceChannel::Role SingleInstanceChannel::claim()
{
    m_lock = std::make_unique<QLockFile>(m_folder + QStringLiteral("/kovi.lock"));
    // A lock whose owner has died is taken over; a live owner keeps it.
    m_lock->setStaleLockTime(0);
    // Does not wait: a living owner makes this fail at once.
    if (m_lock->tryLock(0))
        return Role::primary;
    m_lock.reset();
    return Role::secondary;
}

SingleInstanceChannel::Role SingleInstanceChannel::claimAfter(qint64 predecessor, int noticeEveryMs)
{
    QElapsedTimer waited;
    waited.start();
    qint64 nextNotice = 0;
    for (;;) {
        // Each round tries the lock anew, so it is taken in the first round after the predecessor
        // lets go.
        if (claim() == Role::primary) {
            if (nextNotice > 0)
                KOVI_LOG_INFO(kArea) << qPrintable(QStringLiteral("the Kovi that was quitting (process %1) ended after %2 s")
                                                       .arg(predecessor)
                                                       .arg(double(waited.elapsed()) / 1000.0, 0, 'f', 1));
            return Role::primary;
        }
        qint64 holder = 0;
        QLockFile probe(m_folder + QStringLiteral("/kovi.lock"));
        // Unreadable while the holder writes or removes it: ask again.
        const bool known = probe.getLockInfo(&holder, nullptr, nullptr);
        // Another process has won the lock, so there is a primary to send to and no reason to
        // wait.
        if (known && holder != predecessor)
            return Role::secondary;
        if (known && !processLives(predecessor)) {
            // Ended but not yet reaped by its parent: its lock is stale.
            probe.removeStaleLockFile();
            continue;
        }
        if (waited.elapsed() >= nextNotice) {
            KOVI_LOG_INFO(kArea) << qPrintable(
                QStringLiteral("waiting for the Kovi that is quitting (process %1) to end; %2 s so far")
                    .arg(predecessor)
                    .arg(waited.elapsed() / 1000));
            // With 10000 the notices come at 0, 10 and 20 seconds. The minimum of 1 also keeps
            // nextNotice above 0 once a notice was given, which the closing message relies on.
            nextNotice += std::max(1, noticeEveryMs);
        }
        QThread::msleep(50);
    }
}

QString SingleInstanceChannel::restartArgument(qint64 predecessor)
{
    return QStringLiteral("--restart-of=") + QString::number(predecessor);
}

std::optional<qint64> SingleInstanceChannel::restartedFrom(const QString& argument)
{
    static const QString prefix = QStringLiteral("--restart-of=");
    if (!argument.startsWith(prefix))
        return std::nullopt;
    bool ok = false;
    const qint64 pid = argument.mid(prefix.size()).toLongLong(&ok);
    // "--restart-of=4321" gives 4321; a missing number, trailing letters, 0 or a negative number
    // gives nothing.
    return ok && pid > 0 ? std::optional<qint64>(pid) : std::nullopt;
}

bool SingleInstanceChannel::listen(Handler handler)
{
    // Must be tested here: the lambda below is never empty, so listenAsync() could not notice a
    // missing handler.
    if (!handler)
        return false;
    return listenAsync([handler = std::move(handler)](const QByteArray& request, const Reply& reply) {
        reply(handler(request));
    });
}

bool SingleInstanceChannel::listenAsync(AsyncHandler handler)
{
    // Without the lock, the removal below could delete the socket of a running primary.
    if (!m_lock || !m_lock->isLocked() || !handler)
        return false;
    m_handler = std::move(handler);
    const QString path = socketPath();
    // We hold the lock, so a socket file left here belongs to a process
    // that has died.
    QLocalServer::removeServer(path);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        KOVI_LOG_WARN(kArea) << "single-instance channel unavailable:" << m_server->errorString();
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstanceChannel::accept);
    return true;
}

void SingleInstanceChannel::accept()
{
    // One newConnection signal may stand for several waiting clients, so the queue is emptied.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(socket)) {
            KOVI_LOG_WARN(kArea) << "refused a request from another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A client that stalls before its request is complete is dropped.
        auto* stall = new QTimer(socket);
        stall->setObjectName(QStringLiteral("stall"));
        stall->setSingleShot(true);
        connect(stall, &QTimer::timeout, socket, [socket] { socket->abort(); });
        stall->start(connectionTimeoutMs);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Bytes that arrived before readyRead was connected raise no further signal, so they are
        // looked at now.
        readFrom(socket);
    }
}

void SingleInstanceChannel::readFrom(QLocalSocket* socket)
{
    if (socket->bytesAvailable() < 4)
        return;
    char header[4];
    // Peeking leaves the length in the socket, so every call until the request is complete starts
    // from the same header.
    socket->peek(header, 4);
    const quint32 size = qFromBigEndian<quint32>(header);
    if (size > maxMessageBytes) {
        KOVI_LOG_WARN(kArea) << "refused an oversized request of" << size << "bytes";
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(4 + size))
        return;
    socket->skip(4);
    const QByteArray request = socket->read(size);
    // One request per connection: what follows is not read.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    if (auto* stall = socket->findChild<QTimer*>(QStringLiteral("stall"), Qt::FindDirectChildrenOnly))
        stall->stop();
    // The answer says what became of the request, so it is given only after
    // the handler has examined it (possibly much later).
    QPointer<QLocalSocket> guarded(socket);
    m_handler(request, [guarded](std::optional<QByteArray> answer) {
        if (!guarded)
            return; // the client has gone
        if (!answer) {
            guarded->abort();
            return;
        }
        // An empty answer is still sent as a frame and reaches send() as a success, unlike no
        // answer, which aborts. disconnectFromServer() lets pending bytes go out before it closes.
        guarded->write(frame(*answer));
        guarded->flush();
        guarded->disconnectFromServer();
    });
}

Result<QByteArray> SingleInstanceChannel::send(const QString& folder, const QByteArray& request, int timeoutMs)
{
    const QString path = folder + QStringLiteral("/kovi.sock");
    // One time budget for connecting, writing and reading together: if connecting takes 2 of 5
    // seconds, 3 remain for the rest.
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(remainingMs(deadline)))
            break;
        if (deadline.hasExpired())
            return channelError(socket.errorString());
        // The primary holds the lock but may not be listening yet.
        QThread::msleep(50);
    }
    socket.write(frame(request));
    if (!socket.waitForBytesWritten(remainingMs(deadline)))
        return channelError(socket.errorString());
    return readFrame(socket, deadline, maxMessageBytes);
}

} // namespace kovi
