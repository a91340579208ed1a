#pragma once
// The way back to one connection: a reply handed to send() from any thread is
// written on the server's thread and ends the connection. Once the server
// thread is gone, replies are dropped.
#include "HttpReply.h"

#include <QMutex>
#include <QThread>
#include <functional>
#include <memory>

namespace kovi::servers {

class Transport;

// Shared between the transport and everything that answers later: posts work
// to the transport's thread while the transport exists.
class TransportHandle {
public:
    explicit TransportHandle(Transport* transport) : m_transport(transport) {}
    // Runs fn on the transport's thread; dropped when the transport is gone.
    void post(std::function<void(Transport&)> fn);
    // Writes a reply: at once on the transport's thread, else posted there.
    void send(quint64 connection, QByteArray bytes);
    // The thread the transport serves on, once it has started.
    void bindThread(QThread* thread);
    void detach();

private:
    QMutex m_mutex;
    Transport* m_transport;
    QThread* m_thread = nullptr;
};

class ReplyChannel {
public:
    ReplyChannel() = default;
    ReplyChannel(std::shared_ptr<TransportHandle> handle, quint64 connection)
        : m_handle(std::move(handle)), m_connection(connection)
    {
    }
    void send(HttpReply reply) const;
    // A reply already on its wire form (shared, not copied).
    void sendSerialized(QByteArray bytes) const;
    // Runs fn on the server's thread (the pairing state lives there).
    void onServerThread(std::function<void()> fn) const;
    quint64 connection() const { return m_connection; }

private:
    std::shared_ptr<TransportHandle> m_handle;
    quint64 m_connection = 0;
};

} // namespace kovi::servers
