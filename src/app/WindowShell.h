#pragma once
// The application's windows on the Qt desktop: the library window (created
// from Main.qml, reopened after it was closed), the settings window, the
// tray's availability and quitting.
#include "DesktopShell.h"
#include "platform/ColorScheme.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QQmlEngine;
#include <QQuickWindow>

namespace kovi { class Defaults; }
namespace kovi::window { class StartupTrace; }

namespace kovi::app {

class AppScene;

class WindowShell final : public QObject, public DesktopShell {
    Q_OBJECT
public:
    // appObject is handed to every window as its `app` property.
    WindowShell(QQmlEngine& engine, QObject* appObject, QObject* parent = nullptr);
    ~WindowShell() override;

    // Destroys the windows (before the services their models use go away).
    void destroyWindows();

    // The application structure, handed to every window as its `app` (also
    // to a library window already shown without it).
    void setApp(QObject* appObject);
    // Where the library window's place and size are kept across launches;
    // without it the window opens at its default size.
    void setDefaults(Defaults* defaults) { m_defaults = defaults; }
    // The settings window's model; without one the window cannot open.
    void setSettingsModel(QObject* model) { m_settingsModel = model; }
    // Marks the main window's opening (root component loaded, first frame,
    // grid painted) in the trace, which outlives the shell.
    void setStartupTrace(window::StartupTrace* trace) { m_startupTrace = trace; }
    // The library window's services (store, images, doors), handed to every
    // library window; also makes the card image provider. Without them the
    // library window shows an empty library.
    void setWindowServices(QObject* services);
    // What the library window's QML is handed besides `app` and its
    // services. A library window shows its menus alone until it has both
    // this and `app`; set the services before them.
    void setScene(AppScene* scene);

    // The windows (their QML and Qt's controls) show the scheme's light or
    // dark appearance from now on, live; the shell keeps the scheme.
    void followColorScheme(std::unique_ptr<ColorScheme> scheme);

    // Creates and shows the library window; false when it could not be made.
    // Its first frame shows the window itself; once that frame has gone to
    // be drawn, its `firstFrameSynced` turns true and the library (or the
    // first run) is made meanwhile. Once the window has swapped its first
    // frame, its `firstFrameShown`
    // turns true (the views it does not show at first are made then) and the
    // work handed to afterFirstFrame() runs.
    bool showMainWindow();
    // Shows the library window before the application and its services
    // exist, so that its first frame (the window with its menus) does not
    // wait for them, and returns once that frame has gone to be drawn (or
    // after a short wait when none comes). The library follows setApp()
    // and setScene(). False when the window could not be made.
    bool showBeforeServices();
    // Runs work on this thread after the library window's first frame; at
    // once when that frame was already shown or no window is being shown.
    void afterFirstFrame(std::function<void()> work);
    QQuickWindow* mainWindow() const { return m_main; }
    QQuickWindow* settingsWindow() const { return m_settings; }

    bool hasVisibleMainWindow() const override;
    bool isLastMainWindow(const QWindow* window) const override;
    void activate() override;
    void reopen() override;
    void quit() override;
    bool trayAvailable() const override;
    void showSettings() override;
    void openExternalURL(const QUrl& url) override;
    void requestBackgroundRunning() override;
    void notify(const QString& title, const QString& body, std::function<void(bool delivered)> delivered) override;
    void showNotice(const QString& title, const QString& body) override;

private:
    QQuickWindow* create(const QUrl& url, const QVariantMap& properties);
    void storeMainFrame();
    void markFirstFrameSynced();
    void markFirstFrameShown();
    void handToMainWindow(const char* property, const QVariant& value);

    QQmlEngine& m_engine;
    QObject* m_app;
    std::unique_ptr<ColorScheme> m_colorScheme;
    QObject* m_settingsModel = nullptr;
    Defaults* m_defaults = nullptr;
    window::StartupTrace* m_startupTrace = nullptr;
    QObject* m_windowServices = nullptr;
    AppScene* m_scene = nullptr;
    QPointer<QQuickWindow> m_main;
    QPointer<QQuickWindow> m_settings;
    bool m_firstFrameSynced = false;
    bool m_firstFrameShown = false;
    bool m_backgroundRequested = false;
    std::vector<std::function<void()>> m_afterFirstFrame;
};

} // namespace kovi::app
