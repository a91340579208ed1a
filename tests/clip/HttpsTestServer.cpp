/*
 * Answers HTTPS requests on a loopback port with canned replies, including deliberately broken
 * ones: wrong lengths, stalls and dropped connections. The constructor makes certificates, loads
 * them into a TLS context, opens the listening socket and starts the accept thread; m_port is set
 * after the steps that can fail, so a failure leaves ok() false. The accept thread gives each
 * connection its own worker, which reads one request, picks the reply and closes. Routes and
 * counters are shared between the workers and the test under m_mutex.
 */
#include "HttpsTestServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kovi::test {

namespace {

bool runOpenssl(const QStringList& args, const QString& folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(60'000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Loops until SSL_write has taken all bytes and gives up at the first error. serve() ignores the
// result, as clients that leave early are part of the tests.
bool writeAll(SSL* ssl, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const int n = SSL_write(ssl, bytes.constData() + done, int(bytes.size() - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

HttpsTestServer::HttpsTestServer(const QString& folder)
{
    // OpenSSL writes through plain write(): a client that hangs up mid-body
    // (a refused or cancelled download) must not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    if (!makeCertificates(folder))
        return;
    m_ctx = SSL_CTX_new(TLS_server_method());
    const QByteArray cert = QFile::encodeName(QDir(folder).filePath(QStringLiteral("server.pem")));
    const QByteArray key = QFile::encodeName(QDir(folder).filePath(QStringLiteral("server.key")));
    if (!m_ctx || SSL_CTX_use_certificate_chain_file(m_ctx, cert.constData()) != 1
        || SSL_CTX_use_PrivateKey_file(m_ctx, key.constData(), SSL_FILETYPE_PEM) != 1)
        return;

    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port stays 0 from addr{}, so the system picks a free one and getsockname() reads it
    // back.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 16) != 0
        || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return;
    m_port = ntohs(addr.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

// The order matters. m_stop lets stalled workers out of their loops and shutdown() wakes the
// blocked accept4(). Joining the accept thread first means m_workers no longer grows while it is
// walked. The socket is closed after that thread has ended, so its number cannot be reused under
// it, and the context is freed once no worker uses it.
HttpsTestServer::~HttpsTestServer()
{
    m_stop = true;
    if (m_listen >= 0)
        ::shutdown(m_listen, SHUT_RDWR);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    for (auto& w : m_workers)
        w.join();
    if (m_listen >= 0)
        ::close(m_listen);
    if (m_ctx)
        SSL_CTX_free(m_ctx);
}

QString HttpsTestServer::origin() const
{
    return QStringLiteral("https://localhost:%1").arg(m_port);
}

// Makes a CA, then a key and signing request for the server, then has the CA sign it with the
// names from san.ext. origin() uses "localhost", so that name must stay in the list for clients
// that check it. The && chain stops at the first failing command.
bool HttpsTestServer::makeCertificates(const QString& folder)
{
    m_caFile = QDir(folder).filePath(QStringLiteral("ca.pem"));
    const QString ext = QDir(folder).filePath(QStringLiteral("san.ext"));
    QFile extFile(ext);
    if (!extFile.open(QIODevice::WriteOnly))
        return false;
    extFile.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    extFile.close();
    return runOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                       "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Kovi Test CA"},
                      folder)
           && runOpenssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                          "server.key", "-out", "server.csr", "-subj", "/CN=localhost"},
                         folder)
           && runOpenssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                          "-out", "server.pem", "-days", "2", "-extfile", "san.ext"},
                         folder);
}

// Replaces the whole answer for path, unused cuts included, but leaves the counters, which add up
// over all answers the path has had.
void HttpsTestServer::on(const QByteArray& path, HttpsAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(answer);
}

int HttpsTestServer::requestCount(const QByteArray& path) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_counts.find(path);
    return it == m_counts.end() ? 0 : it->second;
}

std::vector<QByteArray> HttpsTestServer::rangesAsked(const QByteArray& path) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_ranges.find(path);
    return it == m_ranges.end() ? std::vector<QByteArray>{} : it->second;
}

qint64 HttpsTestServer::bodyBytesSent(const QByteArray& path) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_sent.find(path);
    return it == m_sent.end() ? 0 : it->second;
}

namespace {

// name must be lower case, as just the line's side is lowered. trimmed() drops the '\r' left by
// splitting at '\n', and an absent header gives an empty array.
QByteArray headerOf(const QByteArray& request, const QByteArray& name)
{
    for (const QByteArray& line : request.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

void HttpsTestServer::acceptLoop()
{
    while (!m_stop) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        std::lock_guard lock(m_mutex);
        m_workers.emplace_back([this, fd] { serve(fd); });
    }
}

void HttpsTestServer::serve(int fd)
{
    SSL* ssl = SSL_new(m_ctx);
    SSL_set_fd(ssl, fd);
    QByteArray request;
    if (SSL_accept(ssl) == 1) {
        char buffer[4096];
        while (!request.contains("\r\n\r\n")) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0)
                break;
            request.append(buffer, n);
        }
    }
    const QByteArray target = request.split(' ').value(1);
    const QByteArray range = headerOf(request, "range");
    HttpsAnswer answer{404, "missing"};
    qint64 cut = -1;
    {
        std::lock_guard lock(m_mutex);
        ++m_counts[target];
        m_ranges[target].push_back(range);
        if (const auto it = m_routes.find(target); it != m_routes.end()) {
            // Copied so that the lock is free during slow writes. The cut is taken out of the
            // stored route, so the next request gets the next one.
            answer = it->second;
            if (!it->second.cutsAt.empty()) {
                cut = it->second.cutsAt.front();
                it->second.cutsAt.erase(it->second.cutsAt.begin());
            }
        }
    }
    // The rest of the body from the asked offset, while the file is the same.
    qint64 from = 0;
    const QByteArray ifRange = headerOf(request, "if-range");
    if (answer.status == 200 && answer.honoursRanges && range.startsWith("bytes=") && range.endsWith('-')
        && (ifRange.isEmpty() || ifRange == answer.etag || ifRange == answer.lastModified)) {
        // Drops "bytes=" and the final '-': "bytes=5000000-" has 14 characters, which leaves the 7
        // digits. Text that is no number gives 0, and 0 or an offset at or past the end means the
        // whole body with 200.
        from = range.mid(6, range.size() - 7).toLongLong();
        if (from > 0 && from < answer.body.size()) {
            answer.status = 206;
        } else {
            from = 0;
        }
    }
    if (!request.isEmpty()) {
        const QByteArray body = answer.body.mid(from);
        const qint64 length = answer.announcedLength >= 0 ? answer.announcedLength : body.size();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Length: "
                          + QByteArray::number(length) + "\r\nConnection: close\r\n";
        if (answer.status == 206)
            head += "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(answer.body.size() - 1)
                    + '/' + QByteArray::number(answer.body.size()) + "\r\n";
        if (!answer.etag.isEmpty())
            head += "ETag: " + answer.etag + "\r\n";
        if (!answer.lastModified.isEmpty())
            head += "Last-Modified: " + answer.lastModified + "\r\n";
        if (!answer.location.isEmpty())
            head += "Location: " + answer.location + "\r\n";
        head += "\r\n";
        // Both are offsets in the whole body: a resume from 3,000,000 with a cut at 9,000,000
        // sends 6,000,000 bytes. Without a cut, -1 is below from and the answer goes out as usual.
        if (cut >= from && cut < answer.body.size()) {
            // Hang up part way: no close notify, the rest never comes.
            const QByteArray part = body.left(cut - from);
            writeAll(ssl, head + part);
            {
                std::lock_guard lock(m_mutex);
                m_sent[target] += part.size();
            }
            ::shutdown(fd, SHUT_WR);
            // Reads off what the client still sends until it closes or is silent for 2 s. Closing
            // with unread input can make TCP send a reset, which may cost the client bytes it has
            // not read yet.
            pollfd p{fd, POLLIN, 0};
            char sink[512];
            while (!m_stop && ::poll(&p, 1, 2000) > 0 && ::read(fd, sink, sizeof sink) > 0) {
            }
            SSL_free(ssl);
            ::close(fd);
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            // Counted before the write, so a client that has the full body already finds it in
            // bodyBytesSent(). It counts bytes offered, even if the client leaves.
            m_sent[target] += answer.stallHalfway ? body.size() / 2 : body.size();
        }
        if (answer.stallHalfway) {
            writeAll(ssl, head + body.left(body.size() / 2));
            // Called on this worker's thread with m_mutex free, so a callback must hand work on
            // GUI objects over to their own thread.
            if (onStalled)
                onStalled();
            // Wait for the client to go away or the server to stop.
            pollfd p{fd, POLLIN, 0};
            while (!m_stop) {
                // Comes back every 20 ms to look at m_stop; without the timeout the destructor's
                // join would hang on a silent client.
                if (::poll(&p, 1, 20) > 0) {
                    char c;
                    if (SSL_read(ssl, &c, 1) <= 0)
                        break;
                }
            }
        } else {
            writeAll(ssl, head + body);
        }
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ::close(fd);
}

} // namespace kovi::test
