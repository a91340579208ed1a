/*
 * Sits between QML and the services: property reads, settings writes and menu commands go on to
 * the defaults, the shell or a role, and changed settings come back through defaultsChanged(),
 * which emits the matching property signal. init() has to run before links or requests arrive,
 * because its first step makes the delegate and the router they go through. A forwarded request
 * sends its links through the router one by one, then hands its files to the delegate's import
 * service, whose report completes the answer.
 */
#include "BrimvaleApp.h"

#include "AppDelegate.h"
#include "DesktopShell.h"
#include "FeedbackMail.h"
#include "ForwardRequest.h"
#include "firstrun/ReleaseNotes.h"
#include "platform/Defaults.h"
#include "integration/OpenRequest.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace kovi::app {

BrimvaleApp::BrimvaleApp(const AppRoles& roles, integration::OpenRequest& openRequest, Defaults& defaults, Clock& clock,
                         DesktopShell& shell, ClipboardSource& clipboard, BuildInfo build, QObject* parent)
    : QObject(parent),
      m_roles(roles),
      m_openRequest(openRequest),
      m_defaults(defaults),
      m_clock(clock),
      m_shell(shell),
      m_clipboard(clipboard),
      m_build(std::move(build))
{
    connect(&m_defaults, &Defaults::changed, this, &BrimvaleApp::defaultsChanged);
}

// Defined here because the header only forward-declares AppDelegate, and destroying its unique_ptr
// needs the full type.
BrimvaleApp::~BrimvaleApp() = default;

// Only builds the list; nothing happens until the steps are run, so a step can rely on what an
// earlier one set. The store is opened before its names, hierarchy and clip IDs are put in order,
// and the media backfill and resumed analysis come last.
std::vector<LaunchStep> BrimvaleApp::initSteps()
{
    std::vector<LaunchStep> steps{
        {"installAppDelegate",
         [this] {
             m_delegate = std::make_unique<AppDelegate>(m_roles, m_shell, m_defaults, m_clock, m_clipboard);
             m_router = std::make_unique<LinkRouter>(m_roles.store, m_openRequest,
                                                     [this] { m_delegate->bringMainWindowToFront(); });
         }},
        {"openStore", [this] { m_cloudKitActive = m_roles.store.openStore(); }},
        {"bindMenuBarIconEnabled",
         [this] { m_menuBarIconEnabled = m_defaults.boolValue(SettingsKey::TrayIconEnabled); }},
        {"startUpdater", [this] { m_roles.updates.startUpdater(); }},
        {"configureTips", [this] { m_roles.updates.configureTips(); }},
        {"startNetworkPolicy", [this] { m_roles.sync.startNetworkPolicy(); }},
        {"startSyncImportProcessor",
         [this] {
             // Tested when the step runs, after openStore has set the flag. Testing it while the
             // list is built would see the initial false and leave the processor out.
             if (m_cloudKitActive)
                 m_roles.sync.startSyncImportProcessor();
         }},
        {"migrateSourceCollectionNames", [this] { m_roles.store.migrateSourceCollectionNames(); }},
        {"repairCollectionHierarchy", [this] { m_roles.store.repairCollectionHierarchy(); }},
        {"backfillClipIDs", [this] { m_roles.store.backfillClipIDs(); }},
        {"scheduleMediaBackfill", [this] { m_roles.sync.scheduleMediaBackfill(); }},
        {"resumeUnfinishedAnalysis", [this] { m_roles.analysis.resumeUnfinishedAnalysis(resumeAnalysisLimit); }},
    };
    return steps;
}

void BrimvaleApp::init(const LaunchObserver& observer) { runLaunchSteps(initSteps(), observer); }

LinkRouter::Route BrimvaleApp::handleOpenURL(const QString& url) { return m_router->handleOpenURL(url); }

void BrimvaleApp::handleRequest(const ForwardRequest& request, std::function<void(const ForwardAnswer&)> answered)
{
    ForwardAnswer answer;
    // A refused link does not stop the others: one Kovi link and one of another scheme give taken
    // 1 and one refused entry.
    for (const QString& link : request.links) {
        // The desktop hands Kovi only links of its own schemes.
        if (isKoviLink(link)) {
            // The route is not looked at, so a Kovi link counts as taken wherever the router sends
            // it.
            handleOpenURL(link);
            ++answer.taken;
        } else {
            KOVI_LOG_WARN("app") << "ignored a link of another scheme";
            answer.refused << link + QStringLiteral(": not a Kovi link");
        }
    }
    // Links or files take the place of the reopen. A request with none of the three shows nothing
    // but is still answered, with 0 taken.
    if (request.reopen && request.links.isEmpty() && request.files.isEmpty())
        m_delegate->bringMainWindowToFront();
    if (request.files.isEmpty()) {
        if (answered)
            answered(answer);
        return;
    }
    // The lambda keeps its own copy of the answer, since the local one ends with this call, and is
    // mutable so that it can add to it: 2 links taken and 3 files saved make taken 5.
    m_delegate->serviceProvider().importFiles(
        request.files, std::nullopt,
        [answer, answered = std::move(answered)](const ingest::ImportReport& report) mutable {
            answer.refused << report.refused;
            answer.taken += report.saved;
            if (answered)
                answered(answer);
        });
}


std::optional<QUrl> BrimvaleApp::feedbackMailURL() const
{
    return app::feedbackMailURL({m_build.version, m_build.build, QSysInfo::prettyProductName(),
                                 m_roles.analysis.taggerModelInstalled(), m_build.supportAddress});
}

bool BrimvaleApp::hasOnboarded() const { return m_defaults.boolValue(SettingsKey::HasOnboarded); }

int BrimvaleApp::onboardingPage() const { return int(m_defaults.intValue(SettingsKey::OnboardingPage)); }
void BrimvaleApp::setOnboardingPage(int page) { m_defaults.setValue(SettingsKey::OnboardingPage, page); }

QStringList BrimvaleApp::settingsTabs()
{
    // The first entry doubles as the fallback in settingsTab(), so reordering the list changes the
    // default tab.
    return {QStringLiteral("general"), QStringLiteral("capture"), QStringLiteral("browserExtension"),
            QStringLiteral("tags"), QStringLiteral("ai"), QStringLiteral("data"), QStringLiteral("dev")};
}

QString BrimvaleApp::settingsTab() const
{
    const QString tab = m_defaults.stringValue(SettingsKey::SettingsTab);
    return settingsTabs().contains(tab) ? tab : settingsTabs().first();
}

void BrimvaleApp::setSettingsTab(const QString& tab)
{
    // An unknown name is dropped and the tab stored before stays.
    if (settingsTabs().contains(tab))
        m_defaults.setValue(SettingsKey::SettingsTab, tab);
}

bool BrimvaleApp::updaterConfigured() const { return m_roles.updates.updaterConfigured(); }

void BrimvaleApp::requestWhatsNew()
{
    m_openRequest.openWhatsNew();
}

void BrimvaleApp::sendFeedback()
{
    if (const auto url = feedbackMailURL())
        m_shell.openExternalURL(*url);
}

void BrimvaleApp::finishOnboarding()
{
    // Written before the flag, so that whoever reacts to the end of onboarding already finds this
    // version marked as seen.
    m_defaults.setValue(SettingsKey::WhatsNewLastSeenVersion, m_build.version);
    m_defaults.setValue(SettingsKey::HasOnboarded, true);
}

void BrimvaleApp::openSettings() { m_shell.showSettings(); }
void BrimvaleApp::checkForUpdates() { m_roles.updates.checkForUpdates(); }
void BrimvaleApp::quit() { m_shell.quit(); }

void BrimvaleApp::defaultsChanged(const QString& key)
{
    if (key == SettingsKey::HasOnboarded)
        emit hasOnboardedChanged();
    else if (key == SettingsKey::OnboardingPage)
        emit onboardingPageChanged();
    else if (key == SettingsKey::SettingsTab)
        emit settingsTabChanged();
    else if (key == SettingsKey::TrayIconEnabled) {
        const bool enabled = m_defaults.boolValue(SettingsKey::TrayIconEnabled);
        // The cached copy filters out writes that leave the value as it was, and it is updated
        // before the signal so that a reader called by it gets the new value.
        if (enabled != m_menuBarIconEnabled) {
            m_menuBarIconEnabled = enabled;
            emit menuBarIconEnabledChanged();
        }
    }
}

void BrimvaleApp::captureScreen(const QString& kind)
{
    // Any kind other than these two captures an area.
    const CaptureMode mode = kind == QLatin1String("fullscreen") ? CaptureMode::fullScreen
                             : kind == QLatin1String("window")   ? CaptureMode::window
                                                                 : CaptureMode::area;
    m_roles.hotKeys.captureScreen(mode, {});
}

void BrimvaleApp::saveClipboard() { m_roles.hotKeys.saveClipboard({}); }

QString BrimvaleApp::hotKeyText(const QString& action) const
{
    // Only "saveClipboard" is matched; any other action name gets the area capture's shortcut.
    const auto combo = m_roles.hotKeys.hotKeyCombo(action == QLatin1String("saveClipboard") ? HotKeyAction::saveClipboard
                                                                                          : HotKeyAction::captureArea);
    return combo ? combo->display : QString();
}

} // namespace kovi::app
