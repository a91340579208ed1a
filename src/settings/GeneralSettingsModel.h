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

namespace kovi::firstrun {
class DirectUpdater;
class WhatsNewSheet;
} // namespace kovi::firstrun

namespace kovi::settings {

class Desktop;

class GeneralSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool menuBarIconEnabled READ menuBarIconEnabled WRITE setMenuBarIconEnabled NOTIFY changed)
    Q_PROPERTY(bool keepInDock READ keepInDock WRITE setKeepInDock NOTIFY changed)
    // "Keep in the Dock" is disabled while the tray icon is off or cannot show.
    Q_PROPERTY(bool keepInDockEnabled READ keepInDockEnabled NOTIFY changed)
    // Whether the desktop shows tray icons at all.
    Q_PROPERTY(bool trayAvailable READ trayAvailable NOTIFY changed)
    // The software-update section shows only with a configured updater.
    Q_PROPERTY(bool updaterConfigured READ updaterConfigured CONSTANT)
    Q_PROPERTY(QObject* updater READ updaterObject CONSTANT)
    // This tab's What's New sheet, in history mode.
    Q_PROPERTY(QObject* whatsNew READ whatsNewObject CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString aboutFooter READ aboutFooter CONSTANT)
public:
    struct Config {
        QString version;
        QString supportAddress;
        QUrl privacyPolicyURL;
        QUrl termsOfUseURL;
        firstrun::DirectUpdater* updater = nullptr; // none: no updater in this build
        std::function<std::optional<QUrl>()> feedbackMailURL;
        // "Try it" of a What's New item: kind "settingsTab" or "url".
        std::function<void(const QString& kind, const QString& value)> releaseAction;
        std::function<void()> becomeRegularApp; // back in the taskbar, in front
        std::function<bool()> trayAvailable;    // none: the desktop has a tray
    };

    GeneralSettingsModel(Defaults& defaults, Desktop& desktop, Config config, QObject* parent = nullptr);

    bool menuBarIconEnabled() const;
    void setMenuBarIconEnabled(bool on);
    bool keepInDock() const;
    void setKeepInDock(bool on);
    bool keepInDockEnabled() const { return menuBarIconEnabled() && trayAvailable(); }
    bool trayAvailable() const { return !m_config.trayAvailable || m_config.trayAvailable(); }
    bool updaterConfigured() const;
    QObject* updaterObject() const;
    QObject* whatsNewObject() const;
    firstrun::WhatsNewSheet& whatsNew() const { return *m_whatsNew; }
    QString version() const { return m_config.version; }
    QString aboutFooter() const;

    // Does nothing when no mail link can be built.
    Q_INVOKABLE void sendFeedback();
    Q_INVOKABLE void openPrivacyPolicy();
    Q_INVOKABLE void openTermsOfUse();
    // Opens this tab's What's New sheet in history mode.
    Q_INVOKABLE void showWhatsNew();

signals:
    void changed();

private:
    Defaults& m_defaults;
    Desktop& m_desktop;
    Config m_config;
    firstrun::WhatsNewSheet* m_whatsNew;
};

} // namespace kovi::settings
