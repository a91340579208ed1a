/*
 * Runs a small HTTP server on the loopback interface that answers requests with whatever a handler
 * returns. start() binds the socket and launches a thread, which takes one connection at a time,
 * reads one request, sends the response and closes the connection. Waits for input run in short
 * slices that check a shared stop flag, so stop() can set the flag, join the thread and only then
 * close the listening socket the thread was using.
 */
#include "FakeHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kovi::testing {

namespace {

bool sendAll(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // send() may take only part of the buffer, hence the loop. MSG_NOSIGNAL turns a vanished
        // client into an error return; otherwise SIGPIPE could end the process.
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Waits for readable data or the stop flag; false when stopping.
bool waitReadable(int fd, const std::atomic<bool>& stopping)
{
    for (;;) {
        if (stopping)
            return false;
        pollfd p{fd, POLLIN, 0};
        // The 20 ms timeout bounds how long a raised stop flag goes unnoticed. A result of 0 means
        // the time ran out, and the loop checks the flag again.
        const int ready = ::poll(&p, 1, 20);
        if (ready > 0)
            return true;
        if (ready < 0)
            return false;
    }
}

bool readRequest(int fd, const std::atomic<bool>& stopping, FakeRequest& request)
{
    QByteArray data;
    qsizetype headerEnd = -1;
    qsizetype contentLength = 0;
    char buffer[65536];
    for (;;) {
        // With the header end at offset 50 and a content length of 5, the request is complete at
        // 59 bytes; the 4 is the blank-line separator.
        if (headerEnd >= 0 && data.size() >= headerEnd + 4 + contentLength)
            break;
        if (!waitReadable(fd, stopping))
            return false;
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return false;
        data.append(buffer, n);
        // Searches all data so far, so a separator split over two reads is still found. Once it is
        // found, the headers are not parsed again.
        if (headerEnd < 0 && (headerEnd = data.indexOf("\r\n\r\n")) >= 0) {
            const QList<QByteArray> lines = data.left(headerEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            // Starts at 1 to skip the request line. Names are stored in lower case, so lookups
            // must use lower case, and trimming removes the carriage return left by the split.
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            contentLength = request.headers.value("content-length", "0").toLongLong();
        }
    }
    request.body = data.mid(headerEnd + 4, contentLength);
    return true;
}

} // namespace

int FakeHttpServer::listen(int port)
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(m_listenFd, 16) != 0)
        return 0;
    // For port 0 the kernel picks a free port, so the real number has to be read back.
    socklen_t length = sizeof(address);
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

int FakeHttpServer::start(Handler handler, int port)
{
    const int bound = listen(port);
    if (bound == 0)
        return 0;
    // The socket is already listening here, so a client may connect as soon as start() returns.
    m_thread = std::thread([this, handler = std::move(handler)] { serve(handler); });
    return bound;
}

void FakeHttpServer::serve(Handler handler)
{
    while (waitReadable(m_listenFd, m_stopping)) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        serveConnection(fd, handler);
        ::close(fd);
    }
}

void FakeHttpServer::serveConnection(int fd, const Handler& handler)
{
    FakeRequest request;
    if (!readRequest(fd, m_stopping, request))
        return;
    const FakeResponse response = handler(request);
    // Any ending other than finish also selects streaming, even without events; the body is not
    // sent then.
    const bool streaming = !response.events.empty() || response.after != FakeResponse::After::finish;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\nConnection: close\r\n";
    if (streaming) {
        // No length is sent, so the closing of the connection marks the end of the stream.
        head += "Content-Type: text/event-stream\r\n\r\n";
        if (!sendAll(fd, head))
            return;
        for (const QByteArray& event : response.events)
            if (!sendAll(fd, "data: " + event + "\n\n"))
                return;
    } else {
        head += "Content-Type: " + response.contentType + "\r\nContent-Length: " + QByteArray::number(response.body.size())
                + "\r\n\r\n";
        sendAll(fd, head + response.body);
    }
    if (response.after == FakeResponse::After::exitProcess)
        ::_exit(1);
    if (response.after == FakeResponse::After::closeThenExit) {
        ::shutdown(fd, SHUT_RDWR);
        ::usleep(150'000);
        ::_exit(1);
    }
    // Reads and discards input until the client closes the connection or stop() is called. Other
    // clients wait meanwhile.
    if (response.after == FakeResponse::After::hang) {
        char byte;
        while (waitReadable(fd, m_stopping) && ::recv(fd, &byte, 1, 0) > 0) {
        }
    }
}

void FakeHttpServer::stop()
{
    // Must come before the join, which would otherwise wait on a thread that keeps polling.
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    // Lets a second stop() pass without closing the descriptor again.
    m_listenFd = -1;
}

} // namespace kovi::testing
