#include "AppDelegate.h"

#include "DesktopShell.h"
#include "InboxWatcher.h"
#include "PasteKeyMonitor.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace kovi::app {

AppDelegate::AppDelegate(const AppRoles& roles, DesktopShell& shell, Defaults& defaults, Clock& clock,
                         ClipboardSource& clipboard, QObject* parent)
    : QObject(parent),
      m_roles(roles),
      m_shell(shell),
      m_defaults(defaults),
      m_clipboard(clipboard),
      m_serviceProvider(roles.updates, roles.ingest),
      m_watcher(std::make_unique<InboxWatcher>(roles.store, roles.updates, roles.ingest, clock))
{
}

AppDelegate::~AppDelegate()
{
    if (m_observingWindows && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

std::vector<LaunchStep> AppDelegate::launchSteps()
{
    return {
        {"registerServiceProvider", [this] { registerServiceProvider(); }},
        {"startInboxWatcher", [this] { m_watcher->start(); }},
        {"installPasteMonitor", [this] { installPasteMonitor(); }},
        {"startCaptureServer", [this] { m_roles.captureServer.startCaptureServer(); }},
        {"registerHotKey.captureArea", [this] { m_roles.hotKeys.registerHotKey(HotKeyAction::captureArea); }},
        {"registerHotKey.saveClipboard", [this] { m_roles.hotKeys.registerHotKey(HotKeyAction::saveClipboard); }},
        {"startDesktopSearchIndexer", [this] { m_roles.system.startDesktopSearchIndexer(); }},
        {"observeWindowClosing", [this] { observeWindowClosing(); }},
    };
}

void AppDelegate::launch(const LaunchObserver& observer) { runLaunchSteps(launchSteps(), observer); }

void AppDelegate::registerServiceProvider()
{
    // "Open with Kovi" and `kovi add` arrive over the single-instance channel
    // and the command line, both ending in serviceProvider(); the desktop
    // learns of the door from the installed .desktop file. Nothing to
    // register at run time.
    KOVI_LOG_DEBUG("app") << "file door ready";
}

void AppDelegate::installPasteMonitor()
{
    if (m_pasteMonitor)
        return;
    m_pasteMonitor = new PasteKeyMonitor(m_roles.ingest, m_clipboard, {}, this);
    m_pasteMonitor->install();
}

void AppDelegate::observeWindowClosing()
{
    if (m_observingWindows)
        return;
    m_observingWindows = true;
    QCoreApplication::instance()->installEventFilter(this);
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && watched->isWindowType()) {
        auto* window = static_cast<QWindow*>(watched);
        const auto type = window->type();
        if (type == Qt::Window && m_defaults.boolValue(SettingsKey::KeepInDock) && m_shell.isLastMainWindow(window)) {
            // "Keep in the taskbar": the last window goes to the taskbar
            // instead of closing.
            event->ignore();
            window->showMinimized();
            return true;
        }
        if (type == Qt::Window || type == Qt::Dialog) {
            // Decide after the window has finished closing, so it no longer
            // counts as visible.
            QTimer::singleShot(0, this, [this] { updateActivationPolicy(); });
        }
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::setPolicy(ActivationPolicy policy)
{
    if (m_policy == policy)
        return;
    m_policy = policy;
    emit activationPolicyChanged();
}

const QString AppDelegate::backgroundNoticeTitle = QStringLiteral("Kovi is still running");
const QString AppDelegate::backgroundNoticeBody = QStringLiteral(
    "Kovi keeps running in the background so that what the inbox folder, the capture shortcuts and AI clients "
    "save still arrives. Open Kovi again to bring its window back; to quit, choose Quit Kovi (Ctrl+Q) there.");

void AppDelegate::updateActivationPolicy()
{
    if (m_shell.hasVisibleMainWindow())
        return;
    // The process and its doors stay whatever the settings say; only where
    // Kovi can be found again differs.
    if (m_defaults.boolValue(SettingsKey::TrayIconEnabled) && m_shell.trayAvailable()
        && !m_defaults.boolValue(SettingsKey::KeepInDock)) {
        setPolicy(ActivationPolicy::accessory);
        return;
    }
    if (m_policy == ActivationPolicy::background)
        return;
    KOVI_LOG_INFO("app") << "last window closed; running in the background";
    setPolicy(ActivationPolicy::background);
    m_shell.requestBackgroundRunning();
    if (m_backgroundNoticeShown)
        return;
    m_backgroundNoticeShown = true;
    QPointer<AppDelegate> self(this);
    m_shell.notify(backgroundNoticeTitle, backgroundNoticeBody, [self](bool delivered) {
        // Said once a run: where the desktop shows no notifications, in a
        // window of Kovi's own.
        if (self && !delivered)
            self->m_shell.showNotice(backgroundNoticeTitle, backgroundNoticeBody);
    });
}

void AppDelegate::handleReopen()
{
    if (m_policy != ActivationPolicy::regular) {
        setPolicy(ActivationPolicy::regular);
        m_shell.activate();
    }
}

void AppDelegate::bringMainWindowToFront()
{
    handleReopen();
    m_shell.activate();
    if (m_shell.hasVisibleMainWindow())
        return;
    m_shell.reopen();
}

} // namespace kovi::app
