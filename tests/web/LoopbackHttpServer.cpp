/*
 * Runs a small HTTP server on the loopback interface that answers from scripted routes and records
 * what it was asked. One thread accepts connections and starts a worker for each, which reads one
 * request, logs it, picks the route by the exact target, sends the answer and closes. A mutex
 * guards routes, log and worker list, which the caller's thread shares with the others; a stop
 * flag, polled at short intervals, ends the waits.
 */
#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kovi::test {

// The first match wins, whatever its case. An absent header reads as empty, so hasHeader is needed
// to tell it from one with an empty value.
QByteArray HttpRequestRecord::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool HttpRequestRecord::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

LoopbackHttpServer::LoopbackHttpServer()
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The zeroed port lets the kernel pick a free one, which getsockname then reports.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_listen, 128);
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The accept thread is joined first, so no worker can be added once the list is taken.
    m_stop = true;
    m_acceptThread.join();
    std::vector<std::thread> workers;
    {
        // Taken under the lock but joined outside it: a worker needs the same mutex in serve, so
        // joining while holding it could deadlock.
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (auto& t : workers)
        t.join();
    ::close(m_listen);
}

void LoopbackHttpServer::on(const QByteArray& path, HttpAnswer answer)
{
    on(path, [answer](const HttpRequestRecord&) { return answer; });
}

// A second call for a path replaces the first. Handlers run on worker threads, possibly at the
// same time, so state they capture needs its own protection.
void LoopbackHttpServer::on(const QByteArray& path, std::function<HttpAnswer(const HttpRequestRecord&)> handler)
{
    std::lock_guard lock(m_mutex);
    m_routes.insert(path, std::move(handler));
}

std::vector<HttpRequestRecord> LoopbackHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int LoopbackHttpServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_requests.size());
}

void LoopbackHttpServer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void LoopbackHttpServer::acceptLoop()
{
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        // The 20 ms timeout lets the loop notice m_stop when nobody connects.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mutex);
        m_workers.emplace_back([this, fd] { serve(fd); });
    }
}

static bool sendAll(int fd, const QByteArray& bytes)
{
    qsizetype off = 0;
    while (off < bytes.size()) {
        // send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a vanished
        // client into an error instead of a SIGPIPE, which by default ends the process.
        const ssize_t n = ::send(fd, bytes.constData() + off, size_t(bytes.size() - off), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        off += n;
    }
    return true;
}

void LoopbackHttpServer::serve(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    QByteArray in;
    char buf[16384];
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!m_stop && !in.contains("\r\n\r\n") && std::chrono::steady_clock::now() < giveUp) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        in.append(buf, n);
    }
    const qsizetype end = in.indexOf("\r\n\r\n");
    if (end < 0) {
        ::close(fd);
        return;
    }
    HttpRequestRecord record;
    const QList<QByteArray> lines = in.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    record.method = first.value(0);
    record.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            record.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    std::function<HttpAnswer(const HttpRequestRecord&)> handler;
    {
        // Logged before the answer goes out, so a stalled request can already be seen in the log.
        // The handler is copied and called without the lock, so it may use the server's own
        // methods.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(record);
        handler = m_routes.value(record.target);
    }
    HttpAnswer answer = handler ? handler(record) : HttpAnswer{404, {}, "missing"};

    auto waitOrStop = [&](int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!m_stop && std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            // Readable with zero bytes means the client closed; other input is dropped.
            if (::poll(&p, 1, 10) > 0 && ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) == 0)
                return; // the client left
        }
    };
    if (answer.stallMs > 0)
        waitOrStop(answer.stallMs);

    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n";
    for (const auto& [key, value] : answer.headers)
        head += key + ": " + value + "\r\n";
    // A non-negative announcedLength overrides the real size: 100 with a 5-byte body leaves the
    // client 95 bytes short, and holdOpen delays the close that would tell it so.
    head += "Content-Length: "
            + QByteArray::number(answer.announcedLength >= 0 ? answer.announcedLength : answer.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (sendAll(fd, head) && sendAll(fd, answer.body) && answer.holdOpen)
        waitOrStop(20'000);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

} // namespace kovi::test
