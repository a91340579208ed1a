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
constexpr quint64 kListenerKey = 0;
constexpr int kBacklog = 128;

QString errnoText(int error) { return QString::fromStdString(std::generic_category().message(error)); }

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

bool awaitsContinue(const HttpRequest& head)
{
    return head.header(QStringLiteral("expect")).compare(QLatin1String("100-continue"), Qt::CaseInsensitive) == 0;
}

// Repeated lines are timed by the server's clock, so that tests can move it.
std::function<qint64()> timeOf(Clock& clock)
{
    return [&clock] { return clock.now().toMSecsSinceEpoch(); };
}
} // namespace

Transport::LogLines::LogLines(Clock& clock)
    : acceptFailed(kLog, QtCriticalMsg, QStringLiteral("accept failed"), timeOf(clock)),
      refused(kLog, QtCriticalMsg, QStringLiteral("refusing connection: every slot is taken"), timeOf(clock)),
      evictedWithoutHead(kLog, QtCriticalMsg,
                         QStringLiteral("dropping the oldest connection without a complete request head"), timeOf(clock)),
      evictedSlowest(kLog, QtCriticalMsg, QStringLiteral("dropping the slowest request without a valid token"),
                     timeOf(clock)),
      unwatchable(kLog, QtCriticalMsg, QStringLiteral("dropping connection: it can't be watched"), timeOf(clock)),
      overDeadline(kLog, QtCriticalMsg, QStringLiteral("dropping connection: no complete request in time"), timeOf(clock)),
      tooSlow(kLog, QtCriticalMsg, QStringLiteral("dropping connection: a request without a valid token is too slow"),
              timeOf(clock))
{
}

Transport::Transport(const ServerConfig& config, RequestHandler& handler, Clock& clock)
    : m_config(config), m_handler(handler), m_clock(clock), m_handle(std::make_shared<TransportHandle>(this)),
      m_scratch(qsizetype(std::max<qint64>(config.readChunk, 1)), Qt::Uninitialized),
      m_lines(std::make_unique<LogLines>(clock))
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
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(m_listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            accept(fd, peer.sin_family == AF_INET ? ntohs(peer.sin_port) : 0);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (!wouldBlock(errno) && m_lines->acceptFailed.admit())
            KOVI_LOG_ERROR(kLog).noquote() << "accept failed:" << errnoText(errno);
        return;
    }
}

void Transport::accept(int fd, quint16 peerPort)
{
    if (qsizetype(m_connections.size()) >= m_config.maxConnections && !makeRoom()) {
        if (m_lines->refused.admit())
            KOVI_LOG_ERROR(kLog) << "refusing connection:" << m_config.maxConnections << "already active";
        ::close(fd);
        return;
    }
    const quint64 id = m_nextId++;
    Connection& c = m_connections[id];
    m_active = int(m_connections.size());
    c.fd = fd;
    c.peerPort = peerPort;
    c.deadlineMs = m_clock.now().toMSecsSinceEpoch() + m_config.requestDeadlineMs;
    if (!m_sweepTimer)
        armDeadlineSweep();
    // A client usually sends its request with the connection: it is often
    // read, answered and closed here without entering the epoll set.
    if (readAvailable(id, c))
        watch(id, c);
}

bool Transport::makeRoom()
{
    // Unauthenticated requests past their share give way first, then
    // connections that never sent a head, then the slowest unauthenticated
    // body: a request with a valid token always finds a slot.
    const int share = std::max(1, m_config.maxConnections - m_config.tokenReservedConnections);
    if (unauthenticatedReaders() >= share && evictSlowestUnauthenticated())
        return true;
    return evictOldestWithoutHead() || evictSlowestUnauthenticated();
}

bool Transport::evictOldestWithoutHead()
{
    // Connections are kept in order of acceptance: the first one still
    // without its header block is the oldest.
    for (const auto& [id, c] : m_connections) {
        if (!c.judged && !c.parsed) {
            if (m_lines->evictedWithoutHead.admit())
                KOVI_LOG_ERROR(kLog) << "dropping the oldest connection without a complete request head: every slot is taken";
            forget(id);
            return true;
        }
    }
    return false;
}

int Transport::unauthenticatedReaders() const
{
    int count = 0;
    for (const auto& [id, c] : m_connections)
        count += (c.judged || c.parsed) && !c.authenticated && isReading(c);
    return count;
}

bool Transport::evictSlowestUnauthenticated(quint64 keep)
{
    const qint64 now = m_clock.now().toMSecsSinceEpoch();
    quint64 slowest = 0;
    double slowestRate = 0;
    for (const auto& [id, c] : m_connections) {
        if (id == keep || !(c.judged || c.parsed) || c.authenticated || !isReading(c))
            continue;
        const double rate = double(c.bodyReceived) / double(std::max<qint64>(1, now - c.judgedAtMs));
        if (slowest == 0 || rate < slowestRate) {
            slowest = id;
            slowestRate = rate;
        }
    }
    if (slowest == 0)
        return false;
    if (m_lines->evictedSlowest.admit())
        KOVI_LOG_ERROR(kLog) << "dropping the slowest request without a valid token: its share of slots is taken";
    forget(slowest);
    return true;
}

qint64 Transport::rateDeadline(const Connection& c) const
{
    if (c.authenticated || !(c.judged || c.parsed) || !isReading(c))
        return 0;
    const qint64 rate = std::max<qint64>(1, m_config.unauthenticatedMinBytesPerSecond);
    return c.judgedAtMs + m_config.unauthenticatedGraceMs + c.bodyReceived * 1000 / rate;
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
            c.bodyReceived += got;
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
            c.bodyReceived += got;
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
    if (!head || head->contentLength < 0) {
        // A head that can never make a request is answered at once.
        refuse(id, c, HttpReply::message(status::badRequest, false, "bad request"));
        return m_connections.count(id);
    }
    const qint64 unread = std::max<qint64>(0, head->contentLength - (c.buffer.size() - (end + 4)));
    const bool continues = awaitsContinue(*head);
    if (head->contentLength > kMaxContentLength) {
        refuse(id, c, HttpReply::message(status::payloadTooLarge, false, "too large"), unread, continues);
        return m_connections.count(id);
    }
    if (head->hasHeader(QStringLiteral("transfer-encoding"))) {
        // Only bodies framed by Content-Length are read; the length of what
        // follows is unknown, so nothing is drained.
        refuse(id, c, HttpReply::message(status::lengthRequired, false, "length required"));
        return m_connections.count(id);
    }
    const Admission admission = m_handler.admit(*head);
    if (admission.refusal) {
        refuse(id, c, *admission.refusal, unread, continues);
        return m_connections.count(id);
    }
    if (head->contentLength > admission.bodyLimit) {
        refuse(id, c, HttpReply::message(status::payloadTooLarge, false, "too large"), unread, continues);
        return m_connections.count(id);
    }
    c.judged = true;
    c.head = std::move(*head);
    c.route = admission.route;
    c.authenticated = admission.authenticated;
    c.judgedAtMs = m_clock.now().toMSecsSinceEpoch();
    c.bodyStart = end + 4;
    c.contentLength = c.head.contentLength;
    c.bodyReceived = c.buffer.size() - c.bodyStart;
    if (c.buffer.size() < c.bodyStart + c.contentLength) {
        c.buffer.reserve(c.bodyStart + c.contentLength);
        if (continues) {
            // The client holds its body back until told to go on.
            c.output += QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n");
            if (!flush(id, c))
                return false;
        }
        if (!c.authenticated) {
            const int share = std::max(1, m_config.maxConnections - m_config.tokenReservedConnections);
            if (unauthenticatedReaders() > share)
                evictSlowestUnauthenticated(id);
            rearmDeadlineSweep();
        }
    }
    return true;
}

bool Transport::deliverIfComplete(quint64 id, Connection& c)
{
    if (c.buffer.size() - c.bodyStart < c.contentLength)
        return true;
    HttpRequest request = std::move(c.head);
    request.peerPort = c.peerPort;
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

void Transport::refuse(quint64 id, Connection& c, const HttpReply& reply, qint64 unreadBody, bool awaitsContinue)
{
    c.parsed = true;
    c.authenticated = false;
    c.buffer = QByteArray();
    c.judgedAtMs = m_clock.now().toMSecsSinceEpoch();
    c.bodyReceived = 0;
    // A body still on its way is read and dropped after the reply, so that
    // the peer is not reset before it reads the refusal; the minimum rate
    // and the deadline bound the drain.
    if (unreadBody > 0 && !awaitsContinue) {
        c.discardRemaining = std::min(unreadBody, kMaxContentLength);
        rearmDeadlineSweep();
    }
    writeReply(id, reply.serialized());
}

void Transport::writeReply(quint64 id, const QByteArray& bytes)
{
    auto it = m_connections.find(id);
    if (it == m_connections.end() || it->second.replied)
        return;
    Connection& c = it->second;
    c.replied = true;
    // A 100 Continue not yet sent in full goes first.
    c.output = c.output.mid(c.outputSent) + bytes;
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
    if (c.replied && !c.writeShut) {
        // The whole reply is out: the peer sees its end while the rest of
        // its body is drained.
        ::shutdown(c.fd, SHUT_WR);
        c.writeShut = true;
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
        if (m_lines->unwatchable.admit())
            KOVI_LOG_ERROR(kLog).noquote() << "dropping connection:" << errnoText(errno);
        forget(id);
        return;
    }
    c.watched = true;
    c.interest = interest;
}

void Transport::armDeadlineSweep()
{
    // One timer for all connections, due at the earliest deadline (or
    // minimum-rate moment) of those still reading their request.
    qint64 earliest = 0;
    for (const auto& [id, c] : m_connections) {
        if (!isReading(c))
            continue;
        const qint64 byRate = rateDeadline(c);
        const qint64 due = byRate ? std::min(c.deadlineMs, byRate) : c.deadlineMs;
        if (earliest == 0 || due < earliest)
            earliest = due;
    }
    if (earliest == 0)
        return;
    const qint64 wait = std::max<qint64>(0, earliest - m_clock.now().toMSecsSinceEpoch());
    auto handle = m_handle;
    m_sweepTimer = m_clock.singleShot(wait, this, [handle] { handle->post([](Transport& t) { t.sweepDeadlines(); }); });
}

void Transport::rearmDeadlineSweep()
{
    if (m_sweepTimer)
        m_clock.cancel(m_sweepTimer);
    m_sweepTimer = 0;
    armDeadlineSweep();
}

void Transport::sweepDeadlines()
{
    m_sweepTimer = 0;
    const qint64 now = m_clock.now().toMSecsSinceEpoch();
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        const quint64 id = it->first;
        const Connection& c = (it++)->second;
        if (!isReading(c))
            continue;
        if (c.deadlineMs <= now) {
            if (m_lines->overDeadline.admit())
                KOVI_LOG_ERROR(kLog) << "dropping connection: no complete request within"
                                     << m_config.requestDeadlineMs / 1000 << "s";
            forget(id);
            continue;
        }
        const qint64 byRate = rateDeadline(c);
        if (byRate && byRate <= now) {
            if (m_lines->tooSlow.admit())
                KOVI_LOG_ERROR(kLog) << "dropping connection: a request without a valid token sends its body too slowly";
            forget(id);
        }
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
    const bool delivered = it->second.parsed && !it->second.replied;
    m_connections.erase(it);
    m_active = int(m_connections.size());
    if (delivered)
        m_handler.connectionClosed(id);
}

} // namespace kovi::servers
