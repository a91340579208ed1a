/*
 * Creates, shows and destroys the library and settings windows, and offers the desktop actions the
 * rest of the application asks for. What the library window needs is kept in members: a new window
 * gets them as initial properties, an existing one through the setters, so the setters may come
 * before or after showing. The first frame drives the start-up: once it is synchronised, and again
 * once it is swapped, flags are set here and on the window, and the work queued by
 * afterFirstFrame() runs after the second step. Closing the window or destroying the shell saves
 * its frame.
 */
#include "WindowShell.h"

#include "AppScene.h"
#include "WindowFrame.h"

#include "platform/DesktopNotification.h"
#include "platform/Log.h"
#include "window/Appearance.h"
#include "window/ClipImageProvider.h"
#include "window/ClipMemoryProvider.h"
#include "window/StartupTrace.h"
#include "window/WindowServices.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QMessageBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

// The library window's QML modules (its own Kovi.App, Kovi.Window, Kovi.Web)
// are linked statically.
Q_IMPORT_QML_PLUGIN(Kovi_AppPlugin)
Q_IMPORT_QML_PLUGIN(Kovi_WindowPlugin)
Q_IMPORT_QML_PLUGIN(Kovi_WebPlugin)

namespace kovi::app {

namespace {
// The longest the views and services made after the first frame wait for it.
constexpr int firstFrameWaitMs = 3000;
// The longest the services wait for the library window's first frame when
// it is shown before them.
constexpr int servicesWaitMs = 500;

QUrl mainWindowUrl() { return QUrl(QStringLiteral("qrc:/qt/qml/Kovi/App/qml/Main.qml")); }

constexpr const char* kNoticeProperty = "koviNotice";

// Decides which windows count as the application's own: visible plain windows and dialogs. Menus,
// popups and tooltips have other types, and notice boxes are left out by their property.
bool canBecomeMain(const QWindow* w)
{
    return w->isVisible() && (w->type() == Qt::Window || w->type() == Qt::Dialog)
           && !w->property(kNoticeProperty).toBool();
}
} // namespace

WindowShell::WindowShell(QQmlEngine& engine, QObject* appObject, QObject* parent)
    : QObject(parent), m_engine(engine), m_app(appObject)
{
    // Where the QML modules linked into the program live (a default from Qt 6.5 on).
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

// Saves the window's frame too, so the settings given to setDefaults() must still exist here.
WindowShell::~WindowShell() { destroyWindows(); }

void WindowShell::followColorScheme(std::unique_ptr<ColorScheme> scheme)
{
    if (m_colorScheme)
        disconnect(m_colorScheme.get(), nullptr, this, nullptr);
    m_colorScheme = std::move(scheme);
    window::Appearance::followIn(m_engine, m_colorScheme.get());
    if (!m_colorScheme)
        return;
    auto applyPalette = [this] { QGuiApplication::setPalette(window::Appearance::controlsPalette(m_colorScheme->dark())); };
    connect(m_colorScheme.get(), &ColorScheme::darkChanged, this, applyPalette);
    applyPalette();
}

// The frame is saved while the window still exists. Both pointers clear themselves on deletion, so
// a second call, such as the destructor's after an explicit one, finds nothing to do.
void WindowShell::destroyWindows()
{
    storeMainFrame();
    delete m_settings.data();
    delete m_main.data();
}

// Without a window nothing is lost: the setters have already stored the value, and
// showMainWindow() passes it to the window it creates.
void WindowShell::handToMainWindow(const char* property, const QVariant& value)
{
    if (m_main)
        m_main->setProperty(property, value);
}

void WindowShell::setApp(QObject* appObject)
{
    m_app = appObject;
    handToMainWindow("app", QVariant::fromValue(appObject));
}

void WindowShell::setScene(AppScene* scene)
{
    m_scene = scene;
    handToMainWindow("scene", QVariant::fromValue(scene));
}

void WindowShell::setWindowServices(QObject* services)
{
    m_windowServices = services;
    handToMainWindow("windowServices", QVariant::fromValue(services));
    auto* window = qobject_cast<window::WindowServices*>(services);
    if (!window || !window->parts().images || !window->parts().store)
        return;
    // The engine takes ownership of the providers. They refer to the images and store directly, so
    // those must last as long as the engine can still ask for pictures.
    m_engine.addImageProvider(QStringLiteral("kovi-clip"),
                              new window::ClipImageProvider(*window->parts().images,
                                                            window::ClipImageProvider::storeLookup(*window->parts().store),
                                                            this));
    m_engine.addImageProvider(window::ClipMemoryProvider::providerId(),
                              new window::ClipMemoryProvider(*window->parts().images));
}

// Returns null after logging when the file does not compile or its root is not a window. The
// engine does not own the result; destroyWindows() deletes it.
QQuickWindow* WindowShell::create(const QUrl& url, const QVariantMap& properties)
{
    QQmlComponent component(&m_engine, url);
    // Qt 6.4 crashes creating a component that failed to compile.
    if (!component.isReady()) {
        KOVI_LOG_ERROR("app") << "cannot create" << url.toString() << component.errorString();
        return nullptr;
    }
    // The properties are set before the object is completed, so its first bindings and completion
    // handlers already see them.
    QObject* object = component.createWithInitialProperties(properties);
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        KOVI_LOG_ERROR("app") << "cannot create" << url.toString() << component.errorString();
        delete object;
        return nullptr;
    }
    // Only with an incubation controller does the engine make asynchronous
    // Loaders' items in the spare time between frames; without one it makes
    // them at once, in one long stall of the GUI thread. The controller goes
    // with its window: a later window takes over when it is gone.
    if (!m_engine.incubationController())
        m_engine.setIncubationController(window->incubationController());
    return window;
}

// Runs a nested event loop, so timers, input and other queued calls are handled before this
// returns. It returns true once the window is shown, even when the wait ended by timeout.
bool WindowShell::showBeforeServices()
{
    if (!showMainWindow())
        return false;
    // The frame has already been synchronised; waiting for another could use up the whole timeout.
    if (m_firstFrameSynced)
        return true;
    QEventLoop untilDrawn;
    // Queued, so a signal sent before exec() is not lost: a quit() before the loop runs would have
    // no effect. showMainWindow() connected its own slot earlier, so markFirstFrameSynced() is
    // delivered before the loop ends.
    connect(m_main, &QQuickWindow::afterSynchronizing, &untilDrawn, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(servicesWaitMs, &untilDrawn, &QEventLoop::quit);
    untilDrawn.exec();
    return true;
}

// Creates the window only when there is none; otherwise the existing one is shown and raised. The
// pointer clears itself if the window is deleted, and the next call then makes a new one.
bool WindowShell::showMainWindow()
{
    if (!m_main) {
        m_main = create(mainWindowUrl(),
                        {{QStringLiteral("app"), QVariant::fromValue(m_app)},
                         {QStringLiteral("windowServices"), QVariant::fromValue(m_windowServices)},
                         {QStringLiteral("scene"), QVariant::fromValue(m_scene)}});
        // Shown only once it has its place and its colour (Main.qml is made hidden).
        if (m_main)
            fillUntilFirstFrame(*m_main, m_main->color());
        if (m_main && m_defaults) {
            restoreWindowFrame(*m_main, *m_defaults);
            // Hiding the window saves its frame, so closing it is enough and the place does not
            // depend on an orderly exit later.
            connect(m_main, &QWindow::visibleChanged, this, [this](bool visible) {
                if (!visible)
                    storeMainFrame();
            });
        }
        if (m_main) {
            // Emitted on the render thread when it has one: the GUI thread is
            // free while that thread draws the frame.
            connect(m_main, &QQuickWindow::afterSynchronizing, this, &WindowShell::markFirstFrameSynced,
                    Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
            // Single shot, as only the first swap matters; without it every later frame would
            // queue a call to the GUI thread.
            connect(m_main, &QQuickWindow::frameSwapped, this, &WindowShell::markFirstFrameShown,
                    Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
            // A window that is not drawn (hidden by the desktop at once) does not hold the rest back.
            QTimer::singleShot(firstFrameWaitMs, this, [this] {
                // The timer is not cancelled by the frame, so the flag is checked. If the wait
                // ends first, the window is treated as shown, and a frame arriving later finds the
                // work list empty.
                if (!m_firstFrameShown)
                    markFirstFrameShown();
            });
        }
        if (m_main && m_startupTrace) {
            m_startupTrace->mark("root component loaded");
            m_startupTrace->followWindow(*m_main);
            m_startupTrace = nullptr; // only the first window's opening
        }
    }
    if (!m_main)
        return false;
    m_main->show();
    m_main->raise();
    m_main->requestActivate();
    return true;
}

void WindowShell::markFirstFrameSynced()
{
    m_firstFrameSynced = true;
    if (m_main)
        m_main->setProperty("firstFrameSynced", true);
}

void WindowShell::markFirstFrameShown()
{
    // When the timeout gets here first the frame may not have been synchronised. Setting that flag
    // now keeps the order QML sees: synchronised, then shown.
    markFirstFrameSynced();
    m_firstFrameShown = true;
    if (m_main)
        m_main->setProperty("firstFrameShown", true);
    // The list is emptied before the work runs, so work that calls afterFirstFrame() again cannot
    // change the list being walked. As the shown flag is already set, such nested work runs at
    // once.
    const auto work = std::exchange(m_afterFirstFrame, {});
    for (const auto& w : work)
        w();
}

void WindowShell::afterFirstFrame(std::function<void()> work)
{
    // The flag stays set once the first frame was shown, also for a window created later. With no
    // visible window there is no frame to wait for, so queued work could stay pending.
    if (m_firstFrameShown || !m_main || !m_main->isVisible())
        work();
    else
        m_afterFirstFrame.push_back(std::move(work));
}

void WindowShell::storeMainFrame()
{
    // Only a normal window is saved. When it is maximised, minimised or full screen, the last
    // normal frame stays stored, so the next launch does not open a normal window at screen size.
    if (m_main && m_defaults && m_main->windowState() == Qt::WindowNoState)
        storeWindowFrame(*m_defaults, m_main->geometry());
}

bool WindowShell::hasVisibleMainWindow() const
{
    const auto windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(), canBecomeMain);
}

// False when the given window does not itself count, for example because it is already hidden,
// even if no other window is left.
bool WindowShell::isLastMainWindow(const QWindow* window) const
{
    const auto windows = QGuiApplication::topLevelWindows();
    return canBecomeMain(window)
           && std::none_of(windows.begin(), windows.end(),
                           [window](const QWindow* w) { return w != window && canBecomeMain(w); });
}

// Prefers the library window and falls back to the first other window that counts. With none
// visible it does nothing; unlike reopen(), it creates no window.
void WindowShell::activate()
{
    QWindow* target = (m_main && m_main->isVisible()) ? m_main.data() : nullptr;
    if (!target) {
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            if (canBecomeMain(w)) {
                target = w;
                break;
            }
        }
    }
    if (target) {
        target->raise();
        target->requestActivate();
    }
}

void WindowShell::reopen() { showMainWindow(); }

void WindowShell::quit() { QCoreApplication::quit(); }

bool WindowShell::trayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void WindowShell::showSettings()
{
    // Made on first use and kept, so later calls show the same window. With no model set, nothing
    // is created and the warning below is logged.
    if (!m_settings && m_settingsModel)
        m_settings = create(QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Settings/qml/SettingsWindow.qml")),
                            {{QStringLiteral("settings"), QVariant::fromValue(m_settingsModel)}});
    if (!m_settings) {
        KOVI_LOG_WARN("app") << "no settings window in this build";
        return;
    }
    m_settings->show();
    m_settings->raise();
    m_settings->requestActivate();
}

void WindowShell::openExternalURL(const QUrl& url)
{
    if (!QDesktopServices::openUrl(url))
        KOVI_LOG_WARN("app") << "no program opens" << url.scheme() << "links";
}

void WindowShell::requestBackgroundRunning()
{
    // Sandboxed sessions may stop an application without windows unless it
    // asked; elsewhere no portal answers, which changes nothing.
    if (m_backgroundRequested)
        return;
    // Set before the bus is checked, so one attempt is made per shell whatever its outcome.
    m_backgroundRequested = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Background"), QStringLiteral("RequestBackground"));
    const QVariantMap options{
        {QStringLiteral("handle_token"), QStringLiteral("kovi_background")},
        {QStringLiteral("reason"), QStringLiteral("Kovi keeps receiving captures while its window is closed.")},
        {QStringLiteral("autostart"), false},
    };
    call << QString() << options;
    // The call is asynchronous, so a slow or absent portal does not hold up the GUI thread. The
    // watcher deletes itself once answered, or goes with the shell.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        // Success means only that the portal accepted the request; its reply is the path of a
        // request object, not the user's decision.
        if (reply.isError())
            KOVI_LOG_INFO("app") << "no background portal:" << reply.error().message();
        else
            KOVI_LOG_INFO("app") << "asked the background portal to let Kovi run without windows";
    });
}

void WindowShell::notify(const QString& title, const QString& body, std::function<void(bool delivered)> delivered)
{
    notifyDesktop({title, body}, std::move(delivered));
}

void WindowShell::showNotice(const QString& title, const QString& body)
{
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Kovi"), title, QMessageBox::Ok);
    box->setInformativeText(body);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->winId(); // its window, to mark before it shows
    // A message box is a dialog and would otherwise count as a main window. With the mark, an open
    // notice does not make hasVisibleMainWindow() true or keep the library window from being the
    // last one.
    if (QWindow* window = box->windowHandle())
        window->setProperty(kNoticeProperty, true);
    // Non-modal and shown without exec(), so the caller goes on at once and the other windows stay
    // usable; the box deletes itself when closed.
    box->setWindowModality(Qt::NonModal);
    box->show();
}

} // namespace kovi::app
