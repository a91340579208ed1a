#pragma once
// Readiness of many non-blocking sockets through one epoll set, watched by a
// single notifier on the owning thread's event loop: a connection costs a
// file descriptor and an entry in the set, not Qt objects of its own.
#include <QObject>
#include <QString>
#include <functional>

class QSocketNotifier;

namespace kovi::servers {

class SocketPoller {
public:
    enum Interest : quint32 {
        readable = 1u << 0,
        writable = 1u << 1,
    };
    // What epoll reported for one socket.
    struct Ready {
        quint64 key = 0;
        bool readable = false;
        bool writable = false;
        bool peerClosed = false; // the peer shut its side (or the socket failed)
    };
    using Handler = std::function<void(const Ready&)>;

    // Creates the set on the calling thread; handler runs there for every
    // ready socket. context owns the notifier.
    SocketPoller(QObject* context, Handler handler);
    ~SocketPoller();
    SocketPoller(const SocketPoller&) = delete;
    SocketPoller& operator=(const SocketPoller&) = delete;

    bool isValid() const { return m_epoll >= 0; }
    // key identifies the socket to the handler. Peer hang-ups are always
    // reported. Each returns false when epoll refused the change.
    bool add(int fd, quint64 key, quint32 interest);
    bool modify(int fd, quint64 key, quint32 interest);
    void remove(int fd);

private:
    void dispatch();

    int m_epoll = -1;
    QSocketNotifier* m_notifier = nullptr;
    Handler m_handler;
};

} // namespace kovi::servers
