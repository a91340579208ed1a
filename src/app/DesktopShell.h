#pragma once
// What the lifecycle code needs of the desktop: the application's windows,
// activation, the tray and quitting. WindowShell is the Qt implementation;
// tests use a fake.
#include <QString>
#include <functional>

class QUrl;
class QWindow;

namespace kovi::app {

class DesktopShell {
public:
    virtual ~DesktopShell() = default;
    // A visible window that can become the main window (a library or
    // settings window; popups and menus do not count).
    virtual bool hasVisibleMainWindow() const = 0;
    // Whether the window is the one visible main-capable window.
    virtual bool isLastMainWindow(const QWindow* window) const = 0;
    // Raises and focuses the visible main-capable window, if any.
    virtual void activate() = 0;
    // Shows a library window (creating it when there is none).
    virtual void reopen() = 0;
    virtual void quit() = 0;
    // Whether the desktop offers a system tray.
    virtual bool trayAvailable() const = 0;
    // Asks the desktop to let Kovi run without windows (the Background
    // portal where the desktop offers one; nothing otherwise).
    virtual void requestBackgroundRunning() = 0;
    // A desktop notification; delivered says whether the desktop took it.
    virtual void notify(const QString& title, const QString& body, std::function<void(bool delivered)> delivered) = 0;
    // A small window with the notice and an OK button, where the desktop
    // shows no notifications. It never counts as a main window.
    virtual void showNotice(const QString& title, const QString& body) = 0;
    // Shows the settings window.
    virtual void showSettings() = 0;
    // Hands a link to the user's default program for it (mail, browser).
    virtual void openExternalURL(const QUrl& url) = 0;
};

} // namespace kovi::app
