/*
 * Creates the first-run parts around one shared SetupProgress and feeds them from settings
 * changes, store changes, application activation and the library window. Clip counts pass through
 * recountClips, which completes the first step and updates the tips. followLibrary and
 * offerModelChoice add their connections when called, after construction.
 */
#include "FirstRunScene.h"

#include "BrimvaleApp.h"
#include "analysis/llm/TaggerModel.h"
#include "DesktopShell.h"
#include "firstrun/BrowserIconProvider.h"
#include "firstrun/DirectUpdater.h"
#include "firstrun/ExtensionSetup.h"
#include "firstrun/Onboarding.h"
#include "firstrun/SetupProgress.h"
#include "firstrun/TipCenter.h"
#include "firstrun/WhatsNewSheet.h"
#include "platform/Defaults.h"
#include "platform/DesktopBrowsers.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"

#include <QGuiApplication>

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

// Stands outside the namespace, as the macro declares symbols that must be found at global scope.
Q_IMPORT_QML_PLUGIN(Kovi_FirstRunPlugin)

namespace kovi::app {

FirstRunScene::FirstRunScene(Parts parts, QObject* parent) : QObject(parent), m_parts(std::move(parts))
{
    using namespace firstrun;
    Defaults& defaults = m_parts.defaults;
    // Made first because onboarding and the extension set-up take a reference to it. It is also
    // the first of the owned parts declared, so it is destroyed after them.
    m_progress = std::make_unique<SetupProgress>(defaults, m_parts.events,
                                                 ExtensionSetup::configuredStoreURL().isValid());
    m_onboarding = std::make_unique<Onboarding>(defaults, *m_progress, m_parts.version);
    m_extensionSetup = std::make_unique<ExtensionSetup>(DesktopBrowsers::forSession(),
                                                        ExtensionSetup::configuredStoreURL(), *m_progress);
    m_whatsNew = std::make_unique<WhatsNewSheet>(defaults, m_parts.version);
    // Without a takeWhatsNewRequest function the callback reports that no request is pending.
    m_whatsNew->followHistoryRequests(m_parts.events, [this] {
        return m_parts.takeWhatsNewRequest && m_parts.takeWhatsNewRequest();
    });
    connect(m_whatsNew.get(), &WhatsNewSheet::actionRequested, this, &FirstRunScene::handleReleaseAction);
    m_tips = std::make_unique<TipCenter>(m_parts.tipsFile, defaults);

    DirectUpdater::Parts updaterParts{buildUpdaterConfig(), m_parts.version, m_parts.build, {},
                                      [this](const QUrl& url) { m_parts.shell.openExternalURL(url); }, {}};
    m_updater = std::make_unique<DirectUpdater>(std::move(updaterParts), defaults, m_parts.clock);

    // Connected before the stored preference is read below, since a value already set sends no
    // change signal.
    connect(&defaults, &Defaults::changed, this, &FirstRunScene::defaultsChanged);
    // Choosing the system model settles the AI step.
    if (defaults.boolValue(SettingsKey::PreferSystemModel) && !m_progress->aiModelChosen())
        m_progress->markAIModelChosen();
}

// Defined here, where the parts' types are complete, as their unique_ptrs require.
FirstRunScene::~FirstRunScene() = default;

void FirstRunScene::followLibrary(os::Context& mainContext)
{
    // Once the first item is saved these handlers stop counting, so the large-library tip is then
    // refreshed only by direct calls to recountClips, such as when the library window appears.
    connect(&mainContext, &os::Context::objectsDidChange, this, [this] {
        if (!m_progress->firstItemSaved())
            recountClips();
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && !m_progress->firstItemSaved())
            recountClips();
    });
}

void FirstRunScene::expose(QQmlEngine& engine)
{
    // The engine takes ownership of the provider, so it is not kept or deleted here.
    engine.addImageProvider(firstrun::BrowserIconProvider::kProviderId, new firstrun::BrowserIconProvider);
}

void FirstRunScene::offerModelChoice(analysis::TaggerModel* model)
{
    if (model)
        connect(model, &analysis::TaggerModel::modelChosen, m_progress.get(), &firstrun::SetupProgress::markAIModelChosen);
}

FirstRunScene::Regenerate FirstRunScene::offeringTaggingTip(Regenerate regenerate, os::Context& mainContext,
                                                            const analysis::TaggerModel* model)
{
    // The returned function holds this scene, the context and the model without owning them, so
    // all three must outlive it. A null model counts as no advanced model.
    return [this, regenerate = std::move(regenerate), &mainContext, model](const os::ObjectID& id) {
        const auto* clip = dynamic_cast<const store::Clip*>(mainContext.existingObject(id));
        // A clip that can't be found is reported as not a note, and the request is still passed on
        // below.
        m_tips->reanalysisRequested(clip && clip->isNote(), model && model->usesAdvancedModel());
        if (regenerate)
            regenerate(id);
    };
}

void FirstRunScene::libraryWindowAppeared()
{
    // Counting and the MCP parameter come first, so the tips have current values before the What's
    // New sheet hears of the window.
    recountClips();
    m_tips->setParameter(firstrun::TipCenter::kMcpEnabled, m_parts.defaults.boolValue(SettingsKey::McpEnabled));
    m_whatsNew->windowAppeared();
}

void FirstRunScene::libraryWindowDisappeared() { m_whatsNew->windowDisappeared(); }

void FirstRunScene::recountClips()
{
    if (!m_parts.clipCount)
        return;
    const int count = m_parts.clipCount();
    if (count < 0)
        return; // a failed count leaves things as they were
    // The step is only ever marked here: a library emptied later doesn't reopen it. With a limit
    // of 50, 49 clips set the parameter to false and 50 to true.
    if (count >= 1)
        m_progress->markFirstItemSaved();
    m_tips->setParameter(firstrun::TipCenter::kLibraryIsLarge, count >= kLargeLibraryClips);
}

void FirstRunScene::handleReleaseAction(const QString& kind, const QString& value)
{
    // Only https links are opened; a link with another scheme, such as http, is dropped. Any kind
    // other than "url" is treated as a settings tab.
    if (kind == QLatin1String("url")) {
        const QUrl url(value);
        if (url.scheme() == QLatin1String("https"))
            m_parts.shell.openExternalURL(url);
        return;
    }
    // A raw value that names no tab does nothing.
    if (!BrimvaleApp::settingsTabs().contains(value))
        return;
    if (m_parts.openSettingsTab)
        m_parts.openSettingsTab(value);
}

void FirstRunScene::startUpdater() { m_updater->start(); }
bool FirstRunScene::updaterConfigured() { return m_updater->configured(); }
void FirstRunScene::checkForUpdates() { m_updater->checkForUpdates(); }
void FirstRunScene::configureTips() { m_tips->configure(); }
void FirstRunScene::donateSystemCaptureUsed(int times) { m_tips->donate(firstrun::TipCenter::kSystemCaptureUsed, times); }

void FirstRunScene::defaultsChanged(const QString& key)
{
    // Turning the system model off matches neither branch, so an AI step already marked stays
    // done.
    if (key == SettingsKey::PreferSystemModel && m_parts.defaults.boolValue(SettingsKey::PreferSystemModel))
        m_progress->markAIModelChosen();
    else if (key == SettingsKey::McpEnabled)
        m_tips->setParameter(firstrun::TipCenter::kMcpEnabled, m_parts.defaults.boolValue(SettingsKey::McpEnabled));
}

} // namespace kovi::app
