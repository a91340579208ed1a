/*
 * Turns path reports from the monitor into one log line and one signal for each real change. The
 * constructor connects the monitor to pathChanged, which compares under the mutex and then
 * announces outside it.
 */
#include "NetworkPolicy.h"

#include "platform/Log.h"

#include <QThread>

namespace kovi::sync {

namespace {
const char* flag(bool on) { return on ? "true" : "false"; }
} // namespace

NetworkPolicy::NetworkPolicy(NetworkPathMonitor& monitor, QObject* parent) : QObject(parent), m_monitor(monitor)
{
    connect(&m_monitor, &NetworkPathMonitor::pathUpdated, this, &NetworkPolicy::pathChanged);
}

void NetworkPolicy::start()
{
    {
        QMutexLocker lock(&m_mutex);
        // The exchange happens under the lock, so of two concurrent callers just one goes on to
        // the monitor.
        if (std::exchange(m_started, true))
            return;
    }
    m_monitor.start();
}

void NetworkPolicy::pathChanged(const NetworkPath& path)
{
    {
        QMutexLocker lock(&m_mutex);
        const bool changed = !m_hasPath || path != m_path;
        m_path = path;
        m_hasPath = true;
        if (!changed)
            return;
    }
    KOVI_LOG_INFO("network").noquote() << QStringLiteral("path: online=%1 expensive=%2 constrained=%3")
                                              .arg(QLatin1String(flag(path.online)), QLatin1String(flag(path.expensive)),
                                                   QLatin1String(flag(path.constrained)));
    // The mutex is free by now, so a slot may call start() without deadlock. A report from another
    // thread is queued to this object's thread.
    if (QThread::currentThread() == thread())
        emit networkPolicyChanged();
    else
        QMetaObject::invokeMethod(this, &NetworkPolicy::networkPolicyChanged, Qt::QueuedConnection);
}

} // namespace kovi::sync
