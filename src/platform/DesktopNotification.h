#pragma once
// A notification through the desktop's notification service
// (org.freedesktop.Notifications on the session bus).
#include <QString>
#include <functional>

namespace kovi {

struct DesktopNotification {
    QString title;
    QString body;
    // A passing confirmation: the desktop does not keep it in its list, and
    // it goes after expireMs (-1: the desktop's own time).
    bool transient = false;
    int expireMs = -1;
};

// Sends the notification; delivered (if any) hears on the GUI thread whether
// a notification service took it.
void notifyDesktop(const DesktopNotification& notification, std::function<void(bool delivered)> delivered = {});

} // namespace kovi
