#include "ReplyChannel.h"

#include "Transport.h"

namespace kovi::servers {

void TransportHandle::post(std::function<void(Transport&)> fn)
{
    QMutexLocker lock(&m_mutex);
    if (!m_transport)
        return;
    Transport* transport = m_transport;
    QMetaObject::invokeMethod(transport, [transport, fn = std::move(fn)] { fn(*transport); }, Qt::QueuedConnection);
}

void TransportHandle::detach()
{
    QMutexLocker lock(&m_mutex);
    m_transport = nullptr;
}

void ReplyChannel::send(HttpReply reply) const
{
    if (!m_handle)
        return;
    const quint64 id = m_connection;
    m_handle->post([id, bytes = reply.serialized()](Transport& t) { t.writeReply(id, bytes); });
}

void ReplyChannel::onServerThread(std::function<void()> fn) const
{
    if (m_handle)
        m_handle->post([fn = std::move(fn)](Transport&) { fn(); });
}

} // namespace kovi::servers
