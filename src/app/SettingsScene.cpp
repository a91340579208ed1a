#include "SettingsScene.h"

#include "AppDelegate.h"
#include "BrimvaleApp.h"
#include "ingest/HotKeyCenter.h"
#include "platform/Events.h"
#include "settings/LinuxDesktop.h"
#include "settings/SettingsWindowModel.h"
#include "settings/StoredCapturePairing.h"
#include "store/Persistence.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Kovi_SettingsPlugin)

#ifndef KOVI_SUPPORT_EMAIL
#define KOVI_SUPPORT_EMAIL ""
#endif

namespace kovi::app {

namespace {
const QUrl kPrivacyPolicy(QStringLiteral("https://kovi.app/privacy"));
const QUrl kTermsOfUse(QStringLiteral("https://kovi.app/terms"));
} // namespace

SettingsScene::SettingsScene(BrimvaleApp& app, Defaults& defaults, Clock& clock, ingest::HotKeyCenter* hotKeys,
                             settings::AIClientAccess* aiClients, settings::TaggingModels* taggingModels)
    : m_desktop(std::make_unique<settings::LinuxDesktop>()),
      m_pairing(std::make_unique<settings::StoredCapturePairing>(defaults, Events::shared()))
{
    store::PersistenceController& persistence = store::PersistenceController::shared();
    settings::SettingsEnvironment env{defaults, clock, *m_desktop, persistence.mainContext(),
                                      store::PersistenceController::storageRoot()};
    env.general.version = app.version();
    env.general.supportAddress = QStringLiteral(KOVI_SUPPORT_EMAIL);
    env.general.privacyPolicyURL = kPrivacyPolicy;
    env.general.termsOfUseURL = kTermsOfUse;
    env.general.updaterConfigured = app.updaterConfigured();
    env.general.feedbackMailURL = [&app] { return app.feedbackMailURL(); };
    env.general.showWhatsNew = [&app] { app.requestWhatsNew(); };
    env.general.checkForUpdates = [&app] { app.checkForUpdates(); };
    env.general.becomeRegularApp = [&app] { app.delegate().handleReopen(); };
    env.hotKeys = hotKeys;
    env.pairing = m_pairing.get();
    env.aiClients = aiClients;
    env.taggingModels = taggingModels;
    // Not in this build yet: regeneration (analysis), sync, backup and the
    // desktop search index. Their tabs show them as unavailable.
    m_model = std::make_unique<settings::SettingsWindowModel>(std::move(env));
}

SettingsScene::~SettingsScene() = default;

QObject* SettingsScene::model() const { return m_model.get(); }

} // namespace kovi::app
