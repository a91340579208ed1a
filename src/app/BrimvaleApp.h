#pragma once
// The application structure: brings up the shared services in a fixed order
// before any window exists, routes links into the library window, and backs
// the menu commands and the root view. Exposed to QML as `app`.
#include "LaunchSteps.h"
#include "LinkRouter.h"
#include "roles/AppRoles.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace kovi {
class Clock;
class Defaults;
class ClipboardSource;
} // namespace kovi

namespace kovi::integration {
class OpenRequest;
}

namespace kovi::app {

class AppDelegate;
class DesktopShell;
struct ForwardAnswer;
struct ForwardRequest;

class BrimvaleApp : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasOnboarded READ hasOnboarded NOTIFY hasOnboardedChanged)
    Q_PROPERTY(bool menuBarIconEnabled READ menuBarIconEnabled NOTIFY menuBarIconEnabledChanged)
    Q_PROPERTY(int onboardingPage READ onboardingPage WRITE setOnboardingPage NOTIFY onboardingPageChanged)
    Q_PROPERTY(QString settingsTab READ settingsTab WRITE setSettingsTab NOTIFY settingsTabChanged)
    Q_PROPERTY(QStringList settingsTabs READ settingsTabs CONSTANT)
    Q_PROPERTY(bool updaterConfigured READ updaterConfigured CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    struct BuildInfo {
        QString version;
        QString build;
        QString supportAddress;
    };

    static constexpr int resumeAnalysisLimit = 25;

    BrimvaleApp(const AppRoles& roles, integration::OpenRequest& openRequest, Defaults& defaults, Clock& clock,
                DesktopShell& shell, ClipboardSource& clipboard, BuildInfo build, QObject* parent = nullptr);
    ~BrimvaleApp() override;

    // The start-up sequence, in order (the sync import processor only when
    // sync is active, which the store step finds out).
    void init(const LaunchObserver& observer = {});

    AppDelegate& delegate() { return *m_delegate; }
    bool cloudKitActive() const { return m_cloudKitActive; }

    // A link the desktop opened in the application.
    LinkRouter::Route handleOpenURL(const QString& url);
    // A request forwarded by a second `kovi` (or this process's own command
    // line): links, then files, else showing the library window. answered
    // hears, once the files' imports have ended, what was refused (links of
    // other schemes, files that were not imported) and how many files were saved.
    void handleRequest(const ForwardRequest& request, std::function<void(const ForwardAnswer&)> answered);

    std::optional<QUrl> feedbackMailURL() const;

    bool hasOnboarded() const;
    bool menuBarIconEnabled() const { return m_menuBarIconEnabled; }
    int onboardingPage() const;
    void setOnboardingPage(int page);
    QString settingsTab() const;
    void setSettingsTab(const QString& tab);
    static QStringList settingsTabs();
    bool updaterConfigured() const;
    QString version() const { return m_build.version; }

    Q_INVOKABLE void requestWhatsNew();
    Q_INVOKABLE void sendFeedback();
    // Records the version as seen, then ends onboarding.
    Q_INVOKABLE void finishOnboarding();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void quit();
    // The window's Capture menu: "area", "fullscreen" or "window"; the
    // clipboard save; the text of an action's global shortcut
    // ("captureArea", "saveClipboard"), empty when it has none.
    Q_INVOKABLE void captureScreen(const QString& kind);
    Q_INVOKABLE void saveClipboard();
    Q_INVOKABLE QString hotKeyText(const QString& action) const;

signals:
    void hasOnboardedChanged();
    void menuBarIconEnabledChanged();
    void onboardingPageChanged();
    void settingsTabChanged();

private:
    std::vector<LaunchStep> initSteps();
    void defaultsChanged(const QString& key);

    AppRoles m_roles;
    integration::OpenRequest& m_openRequest;
    Defaults& m_defaults;
    Clock& m_clock;
    DesktopShell& m_shell;
    ClipboardSource& m_clipboard;
    BuildInfo m_build;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<LinkRouter> m_router;
    bool m_cloudKitActive = false;
    bool m_menuBarIconEnabled = true;
};

} // namespace kovi::app
