#pragma once
// A small HTTPS server on 127.0.0.1 for the model download tests: a CA and a
// server certificate for "localhost"/127.0.0.1 are made with the openssl
// command at start, one thread per connection, canned answers per path.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace kovi::test {

struct HttpsAnswer {
    int status = 200;
    QByteArray body;
    qint64 announcedLength = -1; // -1: the body's size
    QByteArray location;         // a Location header for redirects
    // Sends the body's first half, then waits until the client leaves or the
    // server stops (a transfer to cancel in the middle).
    bool stallHalfway = false;
    // Validators sent with the answer when set.
    QByteArray etag;
    QByteArray lastModified;
    // "Range: bytes=N-" gets a 206 with the rest of the body when its
    // If-Range (if any) is the ETag or the date; otherwise the whole body.
    bool honoursRanges = false;
    // Each answer in turn stops at the next offset of the body: the server
    // hangs up before sending that byte (a dropped connection).
    std::vector<qint64> cutsAt;
};

class HttpsTestServer {
public:
    // Certificates are written into `folder`.
    explicit HttpsTestServer(const QString& folder);
    ~HttpsTestServer();

    bool ok() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QString caFile() const { return m_caFile; }
    QString origin() const; // "https://localhost:<port>"

    void on(const QByteArray& path, HttpsAnswer answer);
    int requestCount(const QByteArray& path) const;
    // The Range header of each request for path ("" when it had none).
    std::vector<QByteArray> rangesAsked(const QByteArray& path) const;
    // The body bytes sent for path over all its answers.
    qint64 bodyBytesSent(const QByteArray& path) const;
    // Called once the server has sent the first half of a stalled body.
    std::function<void()> onStalled;

private:
    bool makeCertificates(const QString& folder);
    void acceptLoop();
    void serve(int fd);

    QString m_caFile;
    SSL_CTX* m_ctx = nullptr;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_workers;
    std::map<QByteArray, HttpsAnswer> m_routes;
    std::map<QByteArray, int> m_counts;
    std::map<QByteArray, std::vector<QByteArray>> m_ranges;
    std::map<QByteArray, qint64> m_sent;
};

} // namespace kovi::test
