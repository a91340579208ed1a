#pragma once
// Starts, once the application has launched, the services that need a
// running application, in a fixed order; owns the rule that lets Kovi live on
// in the tray when its last window closes; and offers bringMainWindowToFront,
// the one way every door shows the library window.
//
// Closing a window never ends Kovi: the capture server, the inbox, the
// clipboard, the hot keys and the AI-client server keep serving until the
// person quits. Activation policy on this desktop: "regular" while Kovi has
// windows; "accessory" while it lives in the tray only; "background" where
// the tray cannot show it (the icon is switched off or the desktop has no
// tray): Kovi then asks the desktop to let it run in the background and says
// once a run, in a notification, how to bring the window back and how to quit.
// With "keepAppInDock" ("Keep in the taskbar") closing the last library
// window minimises it to the taskbar instead.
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

enum class ActivationPolicy { regular, accessory, background };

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
    // The notification shown the first time Kovi runs on without a window.
    static const QString backgroundNoticeTitle;
    static const QString backgroundNoticeBody;

    // Called after a window has closed: tray-only, background, or nothing.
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
    bool m_backgroundNoticeShown = false;
    ActivationPolicy m_policy = ActivationPolicy::regular;
};

} // namespace kovi::app
