#pragma once
// First run, What's New, tips and updates, brought together for the app:
// the set-up progress and its checklist, onboarding, the extension set-up,
// the library window's What's New sheet, the tips and the updater. The
// library window's QML reaches it and its parts through the AppScene.
#include "roles/UpdatesAndTipsRole.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QQmlEngine;

namespace kovi::os {
class Context;
class ObjectID;
}

namespace kovi {
class Clock;
class Defaults;
class Events;
} // namespace kovi

namespace kovi::analysis {
class TaggerModel;
}

namespace kovi::firstrun {
class DirectUpdater;
class ExtensionSetup;
class Onboarding;
class SetupProgress;
class TipCenter;
class WhatsNewSheet;
} // namespace kovi::firstrun

namespace kovi::app {

class DesktopShell;

class FirstRunScene : public QObject, public UpdatesAndTipsRole {
    Q_OBJECT
public:
    struct Parts {
        Defaults& defaults;
        Events& events;
        Clock& clock;
        // Opens the settings window on a tab (a release note's action).
        std::function<void(const QString& tab)> openSettingsTab;
        DesktopShell& shell;
        QString version;
        QString build;
        QString tipsFile; // the tips' JSON file
        // How many clips the library holds; negative when the count failed.
        std::function<int()> clipCount;
        // Takes a pending request for What's New (the menu command).
        std::function<bool()> takeWhatsNewRequest;
    };
    static constexpr int kLargeLibraryClips = 50;

    explicit FirstRunScene(Parts parts, QObject* parent = nullptr);
    ~FirstRunScene() override;

    // Once the store is open: while the first step is open, every save and
    // every activation of the application counts the clips again.
    void followLibrary(os::Context& mainContext);

    // The browser icons for the views.
    void expose(QQmlEngine& engine);
    // The model of the checklist's AI model sheet (null without on-device
    // analysis): a model chosen there marks the step done.
    void offerModelChoice(analysis::TaggerModel* model);

    // The clip detail's Regenerate, wrapped so that each request first offers
    // or withdraws the tagging tip (a clip that is not a note, no downloaded
    // model in use); `regenerate` may be empty.
    using Regenerate = std::function<void(const os::ObjectID&)>;
    Regenerate offeringTaggingTip(Regenerate regenerate, os::Context& mainContext,
                                  const analysis::TaggerModel* model);
    // Opens the settings window at a tab ("ai", …); an unknown tab does nothing.
    Q_INVOKABLE void openSettingsTab(const QString& tab) { handleReleaseAction(QStringLiteral("settingsTab"), tab); }

    firstrun::SetupProgress& progress() { return *m_progress; }
    firstrun::Onboarding& onboarding() { return *m_onboarding; }
    firstrun::ExtensionSetup& extensionSetup() { return *m_extensionSetup; }
    firstrun::TipCenter& tips() { return *m_tips; }
    firstrun::DirectUpdater& updater() { return *m_updater; }
    firstrun::WhatsNewSheet& whatsNew() { return *m_whatsNew; }

    void startUpdater() override;
    bool updaterConfigured() override;
    void checkForUpdates() override;
    void configureTips() override;
    void donateSystemCaptureUsed(int times) override;

    // The library window came on screen: counts clips for the first step and
    // the tips, and shows What's New when it is due.
    Q_INVOKABLE void libraryWindowAppeared();
    Q_INVOKABLE void libraryWindowDisappeared();
    // The library's clips changed, or the application became active.
    Q_INVOKABLE void recountClips();

private:
    void handleReleaseAction(const QString& kind, const QString& value);
    void defaultsChanged(const QString& key);

    Parts m_parts;
    std::unique_ptr<firstrun::SetupProgress> m_progress;
    std::unique_ptr<firstrun::Onboarding> m_onboarding;
    std::unique_ptr<firstrun::ExtensionSetup> m_extensionSetup;
    std::unique_ptr<firstrun::WhatsNewSheet> m_whatsNew;
    std::unique_ptr<firstrun::TipCenter> m_tips;
    std::unique_ptr<firstrun::DirectUpdater> m_updater;
};

} // namespace kovi::app
