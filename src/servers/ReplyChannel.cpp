/*
 * Brings replies and work from any thread to the transport's thread. ReplyChannel adds the
 * connection number and passes on to the shared TransportHandle, which writes at once or queues.
 * After detach() whatever arrives is dropped silently.
 */
#include "ReplyChannel.h"

#include "Transport.h"

namespace kovi::servers {

void TransportHandle::post(std::function<void(Transport&)> fn)
{
    // Held while queueing, so detach() cannot complete between the null check and the use of the
    // pointer.
    QMutexLocker lock(&m_mutex);
    if (!m_transport)
        return;
    Transport* transport = m_transport;
    QMetaObject::invokeMethod(transport, [transport, fn = std::move(fn)] { fn(*transport); }, Qt::QueuedConnection);
}

void TransportHandle::send(quint64 connection, QByteArray bytes)
{
    Transport* transport = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        if (m_thread != QThread::currentThread()) {
            // post() takes the same non-recursive mutex, so it must be released first. Before
            // bindThread() m_thread is null, and replies go this way too.
            lock.unlock();
            post([connection, bytes = std::move(bytes)](Transport& t) { t.writeReply(connection, bytes); });
            return;
        }
        transport = m_transport;
    }
    // On the transport's own thread it cannot go away meanwhile: it is
    // destroyed on this thread.
    if (transport)
        transport->writeReply(connection, bytes);
}

void TransportHandle::bindThread(QThread* thread)
{
    QMutexLocker lock(&m_mutex);
    m_thread = thread;
}

void TransportHandle::detach()
{
    QMutexLocker lock(&m_mutex);
    m_transport = nullptr;
}

void ReplyChannel::send(HttpReply reply) const
{
    // A default-constructed channel has no handle; its replies are dropped without being
    // serialized.
    if (!m_handle)
        return;
    sendSerialized(reply.serialized());
}

void ReplyChannel::sendSerialized(QByteArray bytes) const
{
    if (m_handle)
        m_handle->send(m_connection, std::move(bytes));
}

// Always queued, even when called on the server thread, so fn never runs inside this call.
void ReplyChannel::onServerThread(std::function<void()> fn) const
{
    if (m_handle)
        m_handle->post([fn = std::move(fn)](Transport&) { fn(); });
}

} // namespace kovi::servers
