#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks: canned
// answers per path, one request per connection, every request recorded.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kovi::test {

struct HttpAnswer {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Content-Length to announce instead of the body's size (-1: the real size).
    qint64 announcedLength = -1;
    // After sending the body, keep the connection open until the client
    // leaves or the server stops (for announced lengths that never arrive).
    bool holdOpen = false;
    // Wait this long (or until stop) before answering at all.
    int stallMs = 0;
};

struct HttpRequestRecord {
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();

    quint16 port() const { return m_port; }
    // Answers for a path (the target's path part, query included); unknown paths get 404 "missing".
    void on(const QByteArray& path, HttpAnswer answer);
    void on(const QByteArray& path, std::function<HttpAnswer(const HttpRequestRecord&)> handler);

    std::vector<HttpRequestRecord> requests() const;
    int requestCount() const;
    void clearRequests();

private:
    void acceptLoop();
    void serve(int fd);

    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_workers;
    QMap<QByteArray, std::function<HttpAnswer(const HttpRequestRecord&)>> m_routes;
    std::vector<HttpRequestRecord> m_requests;
};

} // namespace kovi::test
