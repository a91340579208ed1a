/*
 * Builds the services behind the settings window and hands them to its model in one environment
 * struct. The scene owns the desktop, pairing, backup and sync objects, while whatever comes in
 * through Sources stays owned by the caller. The environment mostly carries plain pointers and
 * callbacks, so these objects have to outlive the model.
 */
#include "SettingsScene.h"

#include "AppDelegate.h"
#include "BrimvaleApp.h"
#include "firstrun/ExtensionSetup.h"
#include "SettingsBackupExport.h"
#include "SettingsLibrarySync.h"
#include "SettingsSyncTarget.h"
#include "platform/Defaults.h"
#include "analysis/TagVocabulary.h"
#include "capture/HotKeyCenter.h"
#include "platform/Events.h"
#include "settings/LinuxDesktop.h"
#include "settings/SettingsWindowModel.h"
#include "settings/StoredCapturePairing.h"
#include "store/Persistence.h"
#include "sync/LibraryBackup.h"

#include <QFileInfo>
#include <QSystemTrayIcon>
#include <QtQml/qqmlextensionplugin.h>

// Needed when the QML plugin is linked statically: without this reference the linker may drop it.
// The macro has to stand outside any namespace.
Q_IMPORT_QML_PLUGIN(Kovi_SettingsPlugin)

#ifndef KOVI_SUPPORT_EMAIL
#define KOVI_SUPPORT_EMAIL ""
#endif

namespace kovi::app {

namespace {
const QUrl kPrivacyPolicy(QStringLiteral("https://kovi.app/privacy"));
const QUrl kTermsOfUse(QStringLiteral("https://kovi.app/terms"));
} // namespace

SettingsScene::SettingsScene(BrimvaleApp& app, store::PersistenceController& persistence, Defaults& defaults,
                             Clock& clock, Events& events, capture::HotKeyCenter* hotKeys,
                             sync::OriginalTransfer& originals, sync::LocalOriginals* localOriginals,
                             const Sources& sources)
    : m_desktop(std::make_unique<settings::LinuxDesktop>()),
      m_pairing(std::make_unique<settings::StoredCapturePairing>(defaults, events))
{
    m_backup = std::make_unique<sync::LibraryBackup>(persistence.mainContext(), localOriginals, clock);
    m_backupExport = std::make_unique<SettingsBackupExport>(*m_backup);
    // The environment refers to *m_desktop, which the initializer list has already made.
    settings::SettingsEnvironment env{defaults, clock, *m_desktop, persistence.mainContext(), persistence.root()};
    env.general.version = app.version();
    env.general.supportAddress = QStringLiteral(KOVI_SUPPORT_EMAIL);
    env.general.privacyPolicyURL = kPrivacyPolicy;
    env.general.termsOfUseURL = kTermsOfUse;
    env.general.updater = sources.updater;
    env.general.feedbackMailURL = [&app] { return app.feedbackMailURL(); };
    // "Try it" in the tab's What's New: a web page, or another tab of this window.
    env.general.releaseAction = [this, &app](const QString& kind, const QString& value) {
        // Each kind other than "url" is taken as a tab name, so a further kind needs its own
        // branch.
        if (kind == QLatin1String("url"))
            m_desktop->openUrl(QUrl(value));
        else
            app.setSettingsTab(value);
    };
    env.extensionStoreURL = firstrun::ExtensionSetup::configuredStoreURL();
    env.general.becomeRegularApp = [&app] { app.delegate().handleReopen(); };
    // A function rather than a stored value, since a system tray can appear or vanish while Kovi
    // runs.
    env.general.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    env.hotKeys = hotKeys;
    env.pairing = m_pairing.get();
    env.serverProblem = sources.serverProblem;
    env.aiClients = sources.aiClients;
    env.searchIndex = sources.searchIndex;
    env.taggingModels = sources.taggingModels;
    env.searchByMeaning = sources.searchByMeaning;
    env.backup = m_backupExport.get();
    // The constructor calls syncAttemptFailed at once to fix activeAtLaunch, so that function must
    // already know how the start of sync went.
    m_sync = std::make_unique<SettingsLibrarySync>(
        originals, persistence.container(), defaults, persistence.root(),
        SettingsLibrarySync::Parts{sources.syncAttemptFailed, sources.scheduleSweep});
    env.sync = m_sync.get();
    m_syncTarget = std::make_unique<SettingsSyncTarget>(defaults, QFileInfo(Defaults::defaultFilePath()).absolutePath(),
                                                        sources.keepSyncPassword);
    env.syncTarget = m_syncTarget.get();
    env.regeneration = sources.regeneration;
    // Captures the pointer itself, not sources, which is a reference that may be gone once the
    // constructor returns. Without a vocabulary the callback stays unset.
    if (analysis::TagVocabulary* vocabulary = sources.tagVocabulary)
        env.tagVocabularyChanged = [vocabulary] { vocabulary->invalidate(); };
    // Comes last because env is moved away here; a field set after this would not reach the model.
    m_model = std::make_unique<settings::SettingsWindowModel>(std::move(env));
}

// Defined here, where the types that the header only declares are complete, as unique_ptr needs.
// Members go in reverse order of declaration, so the model is destroyed before the services it
// points to.
SettingsScene::~SettingsScene() = default;

QObject* SettingsScene::model() const { return m_model.get(); }

} // namespace kovi::app
