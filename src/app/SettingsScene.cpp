#include "SettingsScene.h"

#include "AppDelegate.h"
#include "BrimvaleApp.h"
#include "SettingsBackupExport.h"
#include "ingest/HotKeyCenter.h"
#include "platform/Events.h"
#include "settings/LinuxDesktop.h"
#include "settings/SettingsWindowModel.h"
#include "settings/StoredCapturePairing.h"
#include "store/Persistence.h"
#include "sync/LibraryBackup.h"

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
                             settings::AIClientAccess* aiClients, sync::OriginalTransfer& originals)
    : m_desktop(std::make_unique<settings::LinuxDesktop>()),
      m_pairing(std::make_unique<settings::StoredCapturePairing>(defaults, Events::shared()))
{
    store::PersistenceController& persistence = store::PersistenceController::shared();
    m_backup = std::make_unique<sync::LibraryBackup>(persistence.mainContext(), originals, clock);
    m_backupExport = std::make_unique<SettingsBackupExport>(*m_backup);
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
    env.backup = m_backupExport.get();
    // Not in this build yet: the tagging models and regeneration (analysis), sync and the
    // desktop search index. Their tabs show them as unavailable.
    m_model = std::make_unique<settings::SettingsWindowModel>(std::move(env));
}

SettingsScene::~SettingsScene() = default;

QObject* SettingsScene::model() const { return m_model.get(); }

} // namespace kovi::app
