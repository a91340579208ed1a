#include "Transport.h"

#include "SocketPoller.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace kovi::servers {

namespace {
const char* kLog = "capture-server";
constexpr qint64 kDrainLimit = 65'536;
constexpr quint64 kListenerKey = 0;
constexpr int kBacklog = 128;

QString errnoText(int error) { return QString::fromStdString(std::generic_category().message(error)); }

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
} // namespace

Transport::Transport(const ServerConfig& config, RequestHandler& handler, Clock& clock)
    : m_config(config), m_handler(handler), m_clock(clock), m_handle(std::make_shared<TransportHandle>(this)),
      m_scratch(qsizetype(std::max<qint64>(config.readChunk, 1)), Qt::Uninitialized)
{
}

Transport::~Transport()
{
    m_handle->detach();
    if (m_sweepTimer)
        m_clock.cancel(m_sweepTimer);
    for (const auto& [id, c] : m_connections)
        ::close(c.fd);
    m_connections.clear();
    m_active = 0;
    closeListener();
    m_poller.reset();
}

void Transport::start()
{
    if (m_started)
        return;
    m_started = true;
    m_handle->bindThread(QThread::currentThread());
    m_poller = std::make_unique<SocketPoller>(this, [this](const SocketPoller::Ready& r) {
        onReady(r.key, r.readable, r.writable, r.peerClosed);
    });
    tryListen();
}

void Transport::tryListen()
{
    if (!m_poller->isValid()) {
        scheduleRetry(errnoText(errno));
        return;
    }
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listener < 0) {
        scheduleRetry(errnoText(errno));
        return;
    }
    // A port left in TIME_WAIT by the previous run is taken again at once;
    // a port held by a live listener still fails.
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_config.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, kBacklog) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        !m_poller->add(m_listener, kListenerKey, SocketPoller::readable)) {
        const int error = errno;
        closeListener();
        scheduleRetry(errnoText(error));
        return;
    }
    m_retryMs = 0;
    emit listening(ntohs(address.sin_port));
}

void Transport::scheduleRetry(const QString& error)
{
    // Another process on the port must not go unnoticed: say so, tell the
    // settings and try again later.
    m_retryMs = m_retryMs == 0 ? m_config.firstRetryMs : std::min(m_retryMs * 2, m_config.maxRetryMs);
    KOVI_LOG_ERROR(kLog).noquote() << "Server failed to start:" << error;
    emit bindFailed(error, m_retryMs);
    auto handle = m_handle;
    m_clock.singleShot(m_retryMs, this, [handle] { handle->post([](Transport& t) { t.tryListen(); }); });
}

void Transport::closeListener()
{
    if (m_listener >= 0)
        ::close(m_listener);
    m_listener = -1;
}

void Transport::onReady(quint64 key, bool readable, bool writable, bool peerClosed)
{
    if (key == kListenerKey) {
        acceptPending();
        return;
    }
    auto it = m_connections.find(key);
    if (it == m_connections.end())
        return;
    Connection& c = it->second;
    if (writable && !c.output.isEmpty() && !flush(key, c))
        return;
    // Bytes that arrived before a hang-up are read first; reading finds the
    // end and lets the connection go.
    if ((readable || peerClosed) && isReading(c) && !readAvailable(key, c))
        return;
    // A peer gone while its request waits for an answer gets none.
    if (peerClosed && !isReading(c)) {
        forget(key);
        return;
    }
    watch(key, c);
}

void Transport::acceptPending()
{
    for (;;) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            accept(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (!wouldBlock(errno))
            KOVI_LOG_ERROR(kLog).noquote() << "accept failed:" << errnoText(errno);
        return;
    }
}

void Transport::accept(int fd)
{
    if (qsizetype(m_connections.size()) >= m_config.maxConnections && !evictOldestWithoutHead()) {
        KOVI_LOG_ERROR(kLog) << "refusing connection:" << m_config.maxConnections << "already active";
        ::close(fd);
        return;
    }
    const quint64 id = m_nextId++;
    Connection& c = m_connections[id];
    m_active = int(m_connections.size());
    c.fd = fd;
    c.deadlineMs = m_clock.now().toMSecsSinceEpoch() + m_config.requestDeadlineMs;
    if (!m_sweepTimer)
        armDeadlineSweep();
    // A client usually sends its request with the connection: it is often
    // read, answered and closed here without entering the epoll set.
    if (readAvailable(id, c))
        watch(id, c);
}

bool Transport::evictOldestWithoutHead()
{
    // Connections are kept in order of acceptance: the first one still
    // without its header block is the oldest. A client that holds slots
    // open without sending requests cannot keep others out.
    for (const auto& [id, c] : m_connections) {
        if (!c.judged && !c.parsed) {
            KOVI_LOG_ERROR(kLog) << "dropping the oldest connection without a complete request head: every slot is taken";
            forget(id);
            return true;
        }
    }
    return false;
}

bool Transport::readInto(quint64 id, Connection& c, char* into, qint64 max, qint64& got)
{
    for (;;) {
        const ssize_t n = ::recv(c.fd, into, size_t(max), 0);
        if (n > 0) {
            got = n;
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && wouldBlock(errno)) {
            got = 0;
            return true;
        }
        // The peer closed (or the socket failed) before its request was
        // complete: no reply.
        forget(id);
        return false;
    }
}

bool Transport::readAvailable(quint64 id, Connection& c)
{
    while (isReading(c)) {
        qint64 got = 0;
        if (c.discardRemaining > 0) {
            // Dropped bytes: the body of a refused request.
            const qint64 max = std::min<qint64>(c.discardRemaining, m_scratch.size());
            if (!readInto(id, c, m_scratch.data(), max, got))
                return false;
            if (got == 0)
                return true;
            if ((c.discardRemaining -= got) <= 0)
                return flush(id, c);
            continue;
        }
        const qsizetype old = c.buffer.size();
        if (!c.judged) {
            if (!readInto(id, c, m_scratch.data(), m_config.readChunk, got))
                return false;
            c.buffer.append(m_scratch.constData(), qsizetype(got));
        } else {
            // The body goes straight into its reserved place.
            const qint64 wanted = std::min<qint64>(m_config.readChunk, c.bodyStart + c.contentLength - old);
            c.buffer.resize(old + qsizetype(wanted));
            if (!readInto(id, c, c.buffer.data() + old, wanted, got))
                return false;
            c.buffer.resize(old + qsizetype(got));
        }
        if (got == 0)
            return true;
        if (!c.judged && !judgeHead(id, c))
            return false;
        if (c.judged && !deliverIfComplete(id, c))
            return false;
    }
    return true;
}

bool Transport::judgeHead(quint64 id, Connection& c)
{
    const qsizetype end = headerTerminator(c.buffer);
    if (hasBareLineFeed(c.buffer, end < 0 ? c.buffer.size() : end)) {
        refuse(id, c, HttpReply::message(status::badRequest, false, "bad request"));
        return m_connections.count(id);
    }
    if (end < 0) {
        if (c.buffer.size() > m_config.headerLimit) {
            refuse(id, c, HttpReply::message(status::headersTooLarge, false, "headers too large"));
            return m_connections.count(id);
        }
        return true;
    }
    if (end > m_config.headerLimit) {
        refuse(id, c, HttpReply::message(status::headersTooLarge, false, "headers too large"));
        return m_connections.count(id);
    }
    auto head = HttpRequest::parseHead(c.buffer);
    if (head && head->contentLength > kMaxContentLength) {
        refuse(id, c, HttpReply::message(status::payloadTooLarge, false, "too large"));
        return m_connections.count(id);
    }
    if (!head || head->contentLength < 0) {
        // A head that can never make a request is answered at once.
        refuse(id, c, HttpReply::message(status::badRequest, false, "bad request"));
        return m_connections.count(id);
    }
    if (head->hasHeader(QStringLiteral("transfer-encoding"))) {
        // Only bodies framed by Content-Length are read.
        refuse(id, c, HttpReply::message(status::lengthRequired, false, "length required"));
        return m_connections.count(id);
    }
    const Admission admission = m_handler.admit(*head);
    if (admission.refusal) {
        refuse(id, c, *admission.refusal, head->contentLength - (c.buffer.size() - (end + 4)));
        return m_connections.count(id);
    }
    if (head->contentLength > admission.bodyLimit) {
        refuse(id, c, HttpReply::message(status::payloadTooLarge, false, "too large"));
        return m_connections.count(id);
    }
    c.judged = true;
    c.head = std::move(*head);
    c.route = admission.route;
    c.bodyStart = end + 4;
    c.contentLength = c.head.contentLength;
    if (c.buffer.size() < c.bodyStart + c.contentLength)
        c.buffer.reserve(c.bodyStart + c.contentLength);
    return true;
}

bool Transport::deliverIfComplete(quint64 id, Connection& c)
{
    if (c.buffer.size() - c.bodyStart < c.contentLength)
        return true;
    HttpRequest request = std::move(c.head);
    c.parsed = true;
    // The body takes the buffer over in place: a large capture is held once.
    request.body = std::exchange(c.buffer, QByteArray());
    if (c.bodyStart > 0)
        request.body.remove(0, c.bodyStart);
    request.body.truncate(c.contentLength);
    // The handler may answer at once, which closes the connection.
    m_handler.handle(std::move(request), c.route, ReplyChannel(m_handle, id));
    return m_connections.count(id);
}

void Transport::refuse(quint64 id, Connection& c, const HttpReply& reply, qint64 unreadBody)
{
    c.parsed = true;
    c.buffer = QByteArray();
    // A small body still on its way is read and dropped before the close, so
    // that the peer is not reset before it reads the refusal.
    if (unreadBody > 0 && unreadBody <= kDrainLimit)
        c.discardRemaining = unreadBody;
    writeReply(id, reply.serialized());
}

void Transport::writeReply(quint64 id, const QByteArray& bytes)
{
    auto it = m_connections.find(id);
    if (it == m_connections.end() || it->second.replied)
        return;
    Connection& c = it->second;
    c.replied = true;
    c.output = bytes;
    c.outputSent = 0;
    if (flush(id, c))
        watch(id, c);
}

bool Transport::flush(quint64 id, Connection& c)
{
    while (c.outputSent < c.output.size()) {
        const ssize_t n =
            ::send(c.fd, c.output.constData() + c.outputSent, size_t(c.output.size() - c.outputSent), MSG_NOSIGNAL);
        if (n > 0) {
            c.outputSent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && wouldBlock(errno))
            return true; // the rest when the socket is writable
        forget(id);
        return false;
    }
    c.output = QByteArray();
    c.outputSent = 0;
    if (c.replied && c.discardRemaining <= 0) {
        forget(id);
        return false;
    }
    return true;
}

void Transport::watch(quint64 id, Connection& c)
{
    const quint32 interest = (isReading(c) ? SocketPoller::readable : 0u) |
                             (c.outputSent < c.output.size() ? SocketPoller::writable : 0u);
    if (c.watched && interest == c.interest)
        return;
    const bool ok = c.watched ? m_poller->modify(c.fd, id, interest) : m_poller->add(c.fd, id, interest);
    if (!ok) {
        KOVI_LOG_ERROR(kLog).noquote() << "dropping connection:" << errnoText(errno);
        forget(id);
        return;
    }
    c.watched = true;
    c.interest = interest;
}

void Transport::armDeadlineSweep()
{
    // One timer for all connections, due at the earliest deadline of those
    // still reading their request.
    qint64 earliest = 0;
    for (const auto& [id, c] : m_connections) {
        if (isReading(c) && (earliest == 0 || c.deadlineMs < earliest))
            earliest = c.deadlineMs;
    }
    if (earliest == 0)
        return;
    const qint64 wait = std::max<qint64>(0, earliest - m_clock.now().toMSecsSinceEpoch());
    auto handle = m_handle;
    m_sweepTimer = m_clock.singleShot(wait, this, [handle] { handle->post([](Transport& t) { t.sweepDeadlines(); }); });
}

void Transport::sweepDeadlines()
{
    m_sweepTimer = 0;
    const qint64 now = m_clock.now().toMSecsSinceEpoch();
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        const quint64 id = it->first;
        const Connection& c = (it++)->second;
        if (!isReading(c) || c.deadlineMs > now)
            continue;
        KOVI_LOG_ERROR(kLog) << "dropping connection: no complete request within"
                             << m_config.requestDeadlineMs / 1000 << "s";
        forget(id);
    }
    armDeadlineSweep();
}

void Transport::forget(quint64 id)
{
    auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    // Closing the socket also takes it out of the epoll set.
    ::close(it->second.fd);
    m_connections.erase(it);
    m_active = int(m_connections.size());
}

} // namespace kovi::servers
