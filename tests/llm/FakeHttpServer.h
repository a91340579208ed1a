#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for the model-server fakes: one
// connection at a time, scripted by a handler, able to stream server-sent
// events and then finish, hang until the client leaves, or end the process.
#include <QByteArray>
#include <QMap>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace kovi::testing {

struct FakeRequest {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
};

struct FakeResponse {
    // closeThenExit: the connection ends, the process a moment later, as a
    // dying runtime's may.
    enum class After { finish, hang, exitProcess, closeThenExit };
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;                 // sent whole when no events are given
    std::vector<QByteArray> events;  // each sent as "data: <event>\n\n"
    After after = After::finish;
};

class FakeHttpServer {
public:
    using Handler = std::function<FakeResponse(const FakeRequest&)>;

    ~FakeHttpServer() { stop(); }
    // Listens on the port (0: any free one) and serves on a thread; the port,
    // or 0 when it could not listen.
    int start(Handler handler, int port = 0);
    // Serves on the calling thread until stopped (for a separate executable).
    int listen(int port);
    void serve(Handler handler);
    void stop();

private:
    void serveConnection(int fd, const Handler& handler);

    int m_listenFd = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace kovi::testing
