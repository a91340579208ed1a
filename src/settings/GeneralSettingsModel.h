#pragma once
// The General tab: the tray icon and whether Kovi stays a regular
// application, software updates and What's New, feedback and the legal pages.
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace kovi {
class Defaults;
}

namespace kovi::settings {

class Desktop;

class GeneralSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool menuBarIconEnabled READ menuBarIconEnabled WRITE setMenuBarIconEnabled NOTIFY changed)
    Q_PROPERTY(bool keepInDock READ keepInDock WRITE setKeepInDock NOTIFY changed)
    // "Keep in the Dock" is disabled while the tray icon is off.
    Q_PROPERTY(bool keepInDockEnabled READ menuBarIconEnabled NOTIFY changed)
    Q_PROPERTY(bool updaterConfigured READ updaterConfigured CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString aboutFooter READ aboutFooter CONSTANT)
public:
    struct Config {
        QString version;
        QString supportAddress;
        QUrl privacyPolicyURL;
        QUrl termsOfUseURL;
        bool updaterConfigured = false;
        std::function<std::optional<QUrl>()> feedbackMailURL;
        std::function<void()> showWhatsNew;     // What's New in history mode
        std::function<void()> checkForUpdates;
        std::function<void()> becomeRegularApp; // back in the taskbar, in front
    };

    GeneralSettingsModel(Defaults& defaults, Desktop& desktop, Config config, QObject* parent = nullptr);

    bool menuBarIconEnabled() const;
    void setMenuBarIconEnabled(bool on);
    bool keepInDock() const;
    void setKeepInDock(bool on);
    bool updaterConfigured() const { return m_config.updaterConfigured; }
    QString version() const { return m_config.version; }
    QString aboutFooter() const;

    // Does nothing when no mail link can be built.
    Q_INVOKABLE void sendFeedback();
    Q_INVOKABLE void openPrivacyPolicy();
    Q_INVOKABLE void openTermsOfUse();
    Q_INVOKABLE void showWhatsNew();
    Q_INVOKABLE void checkForUpdates();

signals:
    void changed();

private:
    Defaults& m_defaults;
    Desktop& m_desktop;
    Config m_config;
};

} // namespace kovi::settings
