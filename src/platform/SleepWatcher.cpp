/*
 * Subscribes to logind's sleep signal and passes on its wake half as didWake; without a
 * subscription the object stays usable but silent.
 */
#include "SleepWatcher.h"

#include "Log.h"

#include <QDBusConnection>

namespace kovi {

LogindSleepWatcher::LogindSleepWatcher(QObject* parent) : SleepWatcher(parent)
{
    // Naming the service makes the bus deliver only signals that logind itself sent.
    QDBusConnection bus = QDBusConnection::systemBus();
    // The slot is matched by its text at run time, so its signature must keep the signal's single
    // bool.
    m_watching = bus.isConnected()
        && bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                       SLOT(prepareForSleep(bool)));
    if (!m_watching)
        KOVI_LOG_INFO("sync") << "waking from sleep is not watched: no logind on the system bus";
}

void LogindSleepWatcher::prepareForSleep(bool sleeping)
{
    if (!sleeping)
        emit didWake();
}

} // namespace kovi
