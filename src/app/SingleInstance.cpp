/*
 * Lets one process per runtime folder be the primary and passes the requests of later ones to it
 * over a local socket. The caller picks the folder with runtimeFolder and calls claim; a primary
 * then calls listen, while a secondary uses send. Each connection carries one request and one
 * short reply, both framed as a 4-byte length and a payload. On the primary's side accept checks
 * the peer and readFrom collects the frame, answers it and emits received.
 */
#include "SingleInstance.h"

#include "platform/Log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovi::app {

namespace {
constexpr int connectionTimeoutMs = 5000;
const char ack[] = "ok";

// The length is big-endian and does not count itself: "ok" becomes the six bytes 00 00 00 02 6F
// 6B.
QByteArray frame(const QByteArray& payload)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), out.data());
    return out + payload;
}

// Asks the kernel for the user id of the process at the other end, so the answer does not rely on
// anything the client sends. A failed lookup counts as a different user.
bool peerIsSameUser(QLocalSocket* socket)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    const int fd = int(socket->socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
}
} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent) : QObject(parent), m_folder(std::move(folder)) {}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

// mkdir makes only the last part of the path, so a missing parent fails. An existing entry is
// accepted if it is a real directory of this user; lstat does not follow a symbolic link, so a
// link is refused.
bool SingleInstance::ensurePrivateFolder(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // Any group or other permission bit triggers the chmod: 0755 & 0077 is 0055, so the folder is
    // set to 0700.
    if ((st.st_mode & 0077) != 0 && ::chmod(p.constData(), 0700) != 0)
        return false;
    return true;
}

// KOVI_RUNTIME_DIR is taken as given; next comes an absolute XDG_RUNTIME_DIR, then the temporary
// folder with the user id in the name, such as /tmp/kovi-1000, which keeps users apart.
std::optional<QString> SingleInstance::runtimeFolder()
{
    QString folder = qEnvironmentVariable("KOVI_RUNTIME_DIR");
    if (folder.isEmpty()) {
        const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
        folder = !xdg.isEmpty() && QDir::isAbsolutePath(xdg)
            ? xdg + QStringLiteral("/kovi")
            : QDir::tempPath() + QStringLiteral("/kovi-") + QString::number(::getuid());
    }
    if (!ensurePrivateFolder(folder)) {
        KOVI_LOG_WARN("app") << "runtime folder is not private; running without the single-instance channel:"
                             << folder;
        return std::nullopt;
    }
    return folder;
}

QString SingleInstance::socketPath() const { return m_folder + QStringLiteral("/kovi.sock"); }

SingleInstance::Role SingleInstance::claim()
{
    m_lock = std::make_unique<QLockFile>(m_folder + QStringLiteral("/kovi.lock"));
    // A lock whose owner has died is taken over; a live owner keeps it.
    m_lock->setStaleLockTime(0);
    // Does not wait. Any failure to get the lock, not just a live owner, makes this process a
    // secondary.
    if (m_lock->tryLock(0))
        return Role::primary;
    m_lock.reset();
    return Role::secondary;
}

bool SingleInstance::listen()
{
    // claim must have returned primary first; without the lock, the removal below could take away
    // a running primary's socket.
    if (!m_lock || !m_lock->isLocked())
        return false;
    const QString path = socketPath();
    // We hold the lock, so a socket file left here belongs to a process
    // that has died.
    QLocalServer::removeServer(path);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        KOVI_LOG_WARN("app") << "single-instance channel unavailable:" << m_server->errorString();
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(socket)) {
            KOVI_LOG_WARN("app") << "refused a request from another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A client that stalls is dropped.
        QTimer::singleShot(connectionTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Bytes may have arrived before readyRead was connected, and no further signal would
        // announce them.
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket* socket)
{
    if (socket->bytesAvailable() < 4)
        return;
    char header[4];
    // peek leaves the header in the buffer, so a call that finds the payload incomplete can start
    // over at the next readyRead. With a length of 10, nothing is consumed until 14 bytes are
    // there.
    socket->peek(header, 4);
    const quint32 size = qFromBigEndian<quint32>(header);
    // Checked before waiting for the payload, so an oversized request is dropped on its header
    // alone.
    if (size > maxMessageBytes) {
        KOVI_LOG_WARN("app") << "refused an oversized request of" << size << "bytes";
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(4 + size))
        return;
    socket->skip(4);
    const QByteArray payload = socket->read(size);
    const auto request = ForwardRequest::fromJson(payload);
    if (!request) {
        KOVI_LOG_WARN("app") << "refused a malformed request";
        socket->abort();
        return;
    }
    // The reply goes out before received is emitted, so the sender does not wait for the request
    // to be carried out. disconnectFromServer lets pending bytes leave first, unlike abort.
    socket->write(frame(QByteArray(ack)));
    socket->flush();
    socket->disconnectFromServer();
    emit received(*request);
}

// Blocks the calling thread; connecting, writing and reading share one deadline. Each wait gets at
// least 1 ms, so even an expired deadline allows one short attempt.
bool SingleInstance::send(const QString& folder, const ForwardRequest& request, int timeoutMs, QString* error)
{
    const QString path = folder + QStringLiteral("/kovi.sock");
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired()) {
            if (error)
                *error = socket.errorString();
            return false;
        }
        // The primary holds the lock but may not be listening yet.
        QThread::msleep(50);
    }
    socket.write(frame(request.toJson()));
    if (!socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())))) {
        if (error)
            *error = socket.errorString();
        return false;
    }
    QByteArray reply;
    // sizeof ack counts the closing NUL, so this waits for 4 + 2 = 6 bytes.
    while (reply.size() < 4 + qsizetype(sizeof ack - 1)) {
        // False means a timeout or a closed connection. What has arrived is still taken, and the
        // comparison below decides; a primary that aborted leaves too little to match.
        if (!socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
            reply += socket.readAll();
            break;
        }
        reply += socket.readAll();
    }
    if (reply.mid(4) != QByteArray(ack)) {
        if (error)
            *error = QStringLiteral("the running Kovi did not accept the request");
        return false;
    }
    return true;
}

} // namespace kovi::app
