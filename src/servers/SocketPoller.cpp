/*
 * Turns epoll readiness into handler calls on the Qt event loop. The epoll descriptor itself
 * becomes readable once a socket in the set is ready; that wakes the notifier, and dispatch() then
 * collects the events and passes them on by key.
 */
#include "SocketPoller.h"

#include <QSocketNotifier>

#include <array>
#include <sys/epoll.h>
#include <unistd.h>

namespace kovi::servers {

namespace {

quint32 epollEvents(quint32 interest)
{
    // Requested even with no interest, so a socket that is neither read nor written still reports
    // its peer's hang-up.
    quint32 events = EPOLLRDHUP;
    if (interest & SocketPoller::readable)
        events |= EPOLLIN;
    if (interest & SocketPoller::writable)
        events |= EPOLLOUT;
    return events;
}

bool control(int epoll, int op, int fd, quint64 key, quint32 interest)
{
    epoll_event event{};
    event.events = epollEvents(interest);
    event.data.u64 = key;
    return ::epoll_ctl(epoll, op, fd, &event) == 0;
}

} // namespace

SocketPoller::SocketPoller(QObject* context, Handler handler) : m_handler(std::move(handler))
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0)
        return;
    m_notifier = new QSocketNotifier(m_epoll, QSocketNotifier::Read, context);
    QObject::connect(m_notifier, &QSocketNotifier::activated, context, [this] { dispatch(); });
}

SocketPoller::~SocketPoller()
{
    // The notifier goes before the descriptor it watches is closed.
    delete m_notifier;
    if (m_epoll >= 0)
        ::close(m_epoll);
}

bool SocketPoller::add(int fd, quint64 key, quint32 interest) { return control(m_epoll, EPOLL_CTL_ADD, fd, key, interest); }

bool SocketPoller::modify(int fd, quint64 key, quint32 interest)
{
    // This replaces the earlier interest, so it must name everything still wanted.
    return control(m_epoll, EPOLL_CTL_MOD, fd, key, interest);
}

void SocketPoller::remove(int fd) { ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr); }

void SocketPoller::dispatch()
{
    // Level-triggered: whatever is left unhandled is reported again, so one
    // batch per wake-up keeps other events of the loop flowing.
    std::array<epoll_event, 64> events;
    // A timeout of 0 never blocks the event loop; a failure gives -1 and the loop below is
    // skipped.
    const int count = ::epoll_wait(m_epoll, events.data(), int(events.size()), 0);
    for (int i = 0; i < count; ++i) {
        const quint32 e = events[size_t(i)].events;
        Ready ready;
        ready.key = events[size_t(i)].data.u64;
        ready.readable = e & EPOLLIN;
        ready.writable = e & EPOLLOUT;
        // Last bytes followed by a hang-up can arrive as one event, with both readable and
        // peerClosed set.
        ready.peerClosed = e & (EPOLLRDHUP | EPOLLHUP | EPOLLERR);
        // A call may close sockets whose events come later in this batch, so the handler must
        // tolerate keys it has already dropped.
        m_handler(ready);
    }
}

} // namespace kovi::servers
