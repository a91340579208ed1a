#include "Transport.h"

#include "platform/Clock.h"
#include "platform/Log.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace kovi::servers {

namespace {
const char* kLog = "capture-server";
constexpr qint64 kDrainLimit = 65'536;
}

Transport::Transport(const ServerConfig& config, RequestHandler& handler, Clock& clock)
    : m_config(config), m_handler(handler), m_clock(clock), m_handle(std::make_shared<TransportHandle>(this))
{
}

Transport::~Transport()
{
    m_handle->detach();
    for (const Connection& c : std::as_const(m_connections)) {
        m_clock.cancel(c.deadline);
        c.socket->disconnect(this);
        c.socket->abort();
        delete c.socket;
    }
}

void Transport::start()
{
    if (m_server)
        return;
    m_server = new QTcpServer(this);
    m_server->setMaxPendingConnections(64);
    connect(m_server, &QTcpServer::newConnection, this, &Transport::acceptPending);
    tryListen();
}

void Transport::tryListen()
{
    if (m_server->listen(QHostAddress(QHostAddress::LocalHost), m_config.port)) {
        m_retryMs = 0;
        emit listening(m_server->serverPort());
        return;
    }
    // Another process on the port must not go unnoticed: say so, tell the
    // settings and try again later.
    m_retryMs = m_retryMs == 0 ? m_config.firstRetryMs : std::min(m_retryMs * 2, m_config.maxRetryMs);
    KOVI_LOG_ERROR(kLog).noquote() << "Server failed to start:" << m_server->errorString();
    emit bindFailed(m_server->errorString(), m_retryMs);
    auto handle = m_handle;
    m_clock.singleShot(m_retryMs, this, [handle] { handle->post([](Transport& t) { t.tryListen(); }); });
}

void Transport::acceptPending()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection())
        accept(socket);
}

void Transport::accept(QTcpSocket* socket)
{
    if (m_connections.size() >= m_config.maxConnections) {
        KOVI_LOG_ERROR(kLog) << "refusing connection:" << m_config.maxConnections << "already active";
        socket->abort();
        delete socket;
        return;
    }
    const quint64 id = m_nextId++;
    Connection c;
    c.socket = socket;
    auto handle = m_handle;
    c.deadline = m_clock.singleShot(m_config.requestDeadlineMs, this, [handle, id] {
        handle->post([id](Transport& t) { t.deadlinePassed(id); });
    });
    m_connections.insert(id, c);
    socket->setReadBufferSize(m_config.readChunk);
    connect(socket, &QTcpSocket::readyRead, this, [this, id] { readAvailable(id); });
    connect(socket, &QTcpSocket::disconnected, this, [this, id] { forget(id); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, id](QAbstractSocket::SocketError) {
        auto it = m_connections.find(id);
        if (it != m_connections.end() && it->socket->state() != QAbstractSocket::ConnectedState)
            forget(id);
    });
    readAvailable(id);
}

void Transport::readAvailable(quint64 id)
{
    auto it = m_connections.find(id);
    if (it == m_connections.end() || (it->parsed && it->discardRemaining <= 0))
        return;
    Connection& c = *it;
    while (c.socket->bytesAvailable() > 0) {
        if (c.discardRemaining > 0) {
            c.discardRemaining -= c.socket->skip(std::min(c.discardRemaining, c.socket->bytesAvailable()));
            if (c.discardRemaining <= 0)
                c.socket->disconnectFromHost();
            return;
        }
        if (c.hopeless) {
            c.socket->skip(c.socket->bytesAvailable());
            return;
        }
        c.buffer += c.socket->read(m_config.readChunk);
        if (!c.judged && !judgeHead(id, c))
            return;
        if (c.judged && !deliverIfComplete(id, c))
            return;
    }
}

bool Transport::judgeHead(quint64 id, Connection& c)
{
    const qsizetype end = headerTerminator(c.buffer);
    if (end < 0) {
        if (c.buffer.size() > m_config.headerLimit) {
            refuse(id, HttpReply::message(status::headersTooLarge, false, "headers too large"));
            return false;
        }
        return true;
    }
    if (end > m_config.headerLimit) {
        refuse(id, HttpReply::message(status::headersTooLarge, false, "headers too large"));
        return false;
    }
    const auto head = HttpRequest::parseHead(c.buffer);
    if (head && head->contentLength > kMaxContentLength) {
        refuse(id, HttpReply::message(status::payloadTooLarge, false, "too large"));
        return false;
    }
    if (!head || head->contentLength < 0) {
        // A head that can never make a request: its bytes are dropped from
        // now on and the deadline ends the connection.
        c.hopeless = true;
        c.buffer = QByteArray();
        return true;
    }
    const Admission admission = m_handler.admit(*head);
    if (admission.refusal) {
        refuse(id, *admission.refusal, head->contentLength - (c.buffer.size() - (end + 4)));
        return false;
    }
    if (head->contentLength > admission.bodyLimit) {
        refuse(id, HttpReply::message(status::payloadTooLarge, false, "too large"));
        return false;
    }
    c.judged = true;
    c.head = *head;
    c.route = admission.route;
    c.bodyStart = end + 4;
    c.contentLength = head->contentLength;
    c.buffer.reserve(c.bodyStart + c.contentLength);
    return true;
}

bool Transport::deliverIfComplete(quint64 id, Connection& c)
{
    if (c.buffer.size() - c.bodyStart < c.contentLength)
        return true;
    HttpRequest request = std::move(c.head);
    c.parsed = true;
    m_clock.cancel(c.deadline);
    c.deadline = 0;
    disconnect(c.socket, &QTcpSocket::readyRead, this, nullptr);
    // The body takes the buffer over in place: a large capture is held once.
    request.body = std::exchange(c.buffer, QByteArray());
    request.body.remove(0, c.bodyStart);
    request.body.truncate(c.contentLength);
    m_handler.handle(std::move(request), c.route, ReplyChannel(m_handle, id));
    return false;
}

void Transport::refuse(quint64 id, const HttpReply& reply, qint64 unreadBody)
{
    auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    it->parsed = true;
    it->buffer = QByteArray();
    // A small body still on its way is read and dropped before the close, so
    // that the peer is not reset before it reads the refusal.
    if (unreadBody > 0 && unreadBody <= kDrainLimit) {
        it->discardRemaining = unreadBody;
        it->socket->write(reply.serialized());
        return;
    }
    disconnect(it->socket, &QTcpSocket::readyRead, this, nullptr);
    writeReply(id, reply.serialized());
}

void Transport::writeReply(quint64 id, const QByteArray& bytes)
{
    auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    it->socket->write(bytes);
    it->socket->disconnectFromHost();
}

void Transport::deadlinePassed(quint64 id)
{
    auto it = m_connections.find(id);
    if (it == m_connections.end() || it->parsed)
        return;
    it->deadline = 0;
    KOVI_LOG_ERROR(kLog) << "dropping connection: no complete request within"
                         << m_config.requestDeadlineMs / 1000 << "s";
    it->socket->abort();
    forget(id);
}

void Transport::forget(quint64 id)
{
    auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    if (it->deadline)
        m_clock.cancel(it->deadline);
    QTcpSocket* socket = it->socket;
    m_connections.erase(it);
    socket->disconnect(this);
    socket->deleteLater();
}

} // namespace kovi::servers
