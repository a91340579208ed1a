#pragma once
// Starts, once the application has launched, the services that need a
// running application, in a fixed order; owns the rule that lets Kovi live on
// in the tray when its last window closes; and offers bringMainWindowToFront,
// the one way every door shows the library window.
//
// Activation policy on this desktop: "regular" while Kovi has windows,
// "accessory" while it lives in the tray only. Where it cannot live in the
// tray (the user keeps it a regular application with "keepAppInDock", the
// tray icon is switched off, or the desktop has no tray), closing the last
// window quits instead.
#include "LaunchSteps.h"
#include "ServiceProvider.h"
#include "roles/AppRoles.h"

#include <QObject>
#include <memory>

namespace kovi {
class Clock;
class Defaults;
class ClipboardSource;
} // namespace kovi

namespace kovi::app {

class DesktopShell;
class InboxWatcher;
class PasteKeyMonitor;

enum class ActivationPolicy { regular, accessory };

class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate(const AppRoles& roles, DesktopShell& shell, Defaults& defaults, Clock& clock,
                ClipboardSource& clipboard, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The did-finish-launching steps, in order.
    std::vector<LaunchStep> launchSteps();
    void launch(const LaunchObserver& observer = {});

    // A reopen request (the user starts Kovi again): back to regular.
    void handleReopen();
    // Called after a window has closed: tray-only, quit, or nothing.
    void updateActivationPolicy();
    void bringMainWindowToFront();

    ActivationPolicy activationPolicy() const { return m_policy; }
    ServiceProvider& serviceProvider() { return m_serviceProvider; }
    InboxWatcher& watcher() { return *m_watcher; }

signals:
    void activationPolicyChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setPolicy(ActivationPolicy policy);
    void registerServiceProvider();
    void installPasteMonitor();
    void observeWindowClosing();

    AppRoles m_roles;
    DesktopShell& m_shell;
    Defaults& m_defaults;
    ClipboardSource& m_clipboard;
    ServiceProvider m_serviceProvider;
    std::unique_ptr<InboxWatcher> m_watcher;
    PasteKeyMonitor* m_pasteMonitor = nullptr;
    bool m_observingWindows = false;
    ActivationPolicy m_policy = ActivationPolicy::regular;
};

} // namespace kovi::app
