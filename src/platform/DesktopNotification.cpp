/*
 * Sends one Notify call over the session bus without waiting for the answer. The outcome reaches
 * the callback in one of two ways: at once, before notifyDesktop returns, when there is no bus, or
 * later from the event loop, when the reply or an error arrives.
 */
#include "DesktopNotification.h"

#include "Log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace kovi {

void notifyDesktop(const DesktopNotification& notification, std::function<void(bool delivered)> delivered)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (delivered)
            delivered(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("kovi")}};
    if (notification.transient) {
        hints.insert(QStringLiteral("transient"), true);
        // The urgency hint has to travel as a D-Bus byte, hence uchar; 0 is low.
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(0)));
    }
    // The integer types and the order make up the call's D-Bus signature, so a plain int in place
    // of quint32 would not match. The id 0 asks for a new notification rather than replacing one.
    call << QStringLiteral("Kovi") << quint32(0) << QStringLiteral("kovi") << notification.title << notification.body
         << QStringList() << hints << qint32(notification.expireMs);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [delivered = std::move(delivered)](QDBusPendingCallWatcher* w) {
                         // Deleted later because this runs inside the watcher's own signal.
                         w->deleteLater();
                         const QDBusPendingReply<quint32> reply = *w;
                         if (reply.isError())
                             KOVI_LOG_INFO("app") << "the desktop shows no notifications:" << reply.error().message();
                         if (delivered)
                             delivered(!reply.isError());
                     });
}

} // namespace kovi
