/*
 * Exposes the general settings to QML as a thin layer over the stored defaults, the desktop and
 * the callbacks in the configuration. The two switches are not cached: getters read the defaults,
 * setters write them, and the changed signal comes from the defaults' own notification. A change
 * made elsewhere thus reaches the tab by the same path.
 */
#include "GeneralSettingsModel.h"

#include "SettingsServices.h"
#include "firstrun/DirectUpdater.h"
#include "firstrun/WhatsNewSheet.h"
#include "platform/Defaults.h"

namespace kovi::settings {

// m_config must stay declared before m_whatsNew: the sheet takes its version from m_config, as the
// config parameter has already been moved from.
GeneralSettingsModel::GeneralSettingsModel(Defaults& defaults, Desktop& desktop, Config config, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_desktop(desktop),
      m_config(std::move(config)),
      m_whatsNew(new firstrun::WhatsNewSheet(
          defaults, m_config.version.isEmpty() ? firstrun::currentVersion() : m_config.version,
          firstrun::releaseNotesCatalogue(), this))
{
    connect(m_whatsNew, &firstrun::WhatsNewSheet::actionRequested, this,
            [this](const QString& kind, const QString& value) {
                if (m_config.releaseAction)
                    m_config.releaseAction(kind, value);
            });
    connect(&m_defaults, &Defaults::changed, this, [this](const QString& key) {
        // keepInDockEnabled depends on the tray icon setting too, so one signal refreshes both
        // switches and what is derived from them.
        if (key == SettingsKey::TrayIconEnabled || key == SettingsKey::KeepInDock)
            emit changed();
    });
}

bool GeneralSettingsModel::menuBarIconEnabled() const { return m_defaults.boolValue(SettingsKey::TrayIconEnabled); }

void GeneralSettingsModel::setMenuBarIconEnabled(bool on)
{
    if (on != menuBarIconEnabled())
        m_defaults.setValue(SettingsKey::TrayIconEnabled, on);
}

bool GeneralSettingsModel::keepInDock() const { return m_defaults.boolValue(SettingsKey::KeepInDock); }

void GeneralSettingsModel::setKeepInDock(bool on)
{
    // An unchanged value stops here, so becomeRegularApp runs only on a switch from off to on,
    // after the new value is stored.
    if (on == keepInDock())
        return;
    m_defaults.setValue(SettingsKey::KeepInDock, on);
    // Turning it off waits for the last window to close.
    if (on && m_config.becomeRegularApp)
        m_config.becomeRegularApp();
}

QString GeneralSettingsModel::aboutFooter() const
{
    return QStringLiteral("Feedback opens an email to ") + m_config.supportAddress
           + QStringLiteral(" with your app version, system version and AI model prefilled. Nothing else is attached.");
}

void GeneralSettingsModel::sendFeedback()
{
    if (!m_config.feedbackMailURL)
        return;
    // The link is built anew for each click; an empty result opens nothing.
    if (const auto url = m_config.feedbackMailURL())
        m_desktop.openUrl(*url);
}

void GeneralSettingsModel::openPrivacyPolicy() { m_desktop.openUrl(m_config.privacyPolicyURL); }

void GeneralSettingsModel::openTermsOfUse() { m_desktop.openUrl(m_config.termsOfUseURL); }

bool GeneralSettingsModel::updaterConfigured() const { return m_config.updater && m_config.updater->configured(); }

QObject* GeneralSettingsModel::updaterObject() const { return m_config.updater; }

QObject* GeneralSettingsModel::whatsNewObject() const { return m_whatsNew; }

void GeneralSettingsModel::showWhatsNew() { m_whatsNew->showHistory(); }

} // namespace kovi::settings
