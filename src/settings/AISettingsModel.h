#pragma once
// The AI tab: the tagging model, the battery hold, regenerating every card,
// access of AI clients (MCP) with one-click set-up texts, the last access and
// the reset of the access token.
#include "SettingsServices.h"

#include <QObject>
#include <QString>

namespace kovi {
class Clock;
class Defaults;
} // namespace kovi

namespace kovi::settings {

class AISettingsModel : public QObject {
    Q_OBJECT
    // What made the last tags ("Basic tags (no model)"), and why when no
    // model did (empty otherwise).
    Q_PROPERTY(QString taggingModelLabel READ taggingModelLabel NOTIFY modelChanged)
    Q_PROPERTY(QString taggingModelReason READ taggingModelReason NOTIFY modelChanged)
    Q_PROPERTY(bool modelSetupAvailable READ modelSetupAvailable CONSTANT)
    Q_PROPERTY(QString modelFooter READ modelFooter NOTIFY modelChanged)
    Q_PROPERTY(QObject* modelSetup READ modelSetup CONSTANT)
    // The model of search by meaning (title, statusText, detailText,
    // showsProgress, progress, canRetry, retry(),
    // downloadsOnExpensiveNetwork); null when analysis is not in this build.
    Q_PROPERTY(QObject* searchByMeaning READ searchByMeaning CONSTANT)
    Q_PROPERTY(bool pauseTaggingOnBattery READ pauseTaggingOnBattery WRITE setPauseTaggingOnBattery NOTIFY settingsChanged)
    Q_PROPERTY(bool regenerationAvailable READ regenerationAvailable CONSTANT)
    Q_PROPERTY(bool isRegenerating READ isRegenerating NOTIFY regenerationChanged)
    // What the confirmation of "Regenerate all cards" says will happen.
    Q_PROPERTY(QString regenerateMessage READ regenerateMessage CONSTANT)
    Q_PROPERTY(QString regenStatus READ regenStatus NOTIFY regenerationChanged)
    Q_PROPERTY(bool mcpEnabled READ mcpEnabled WRITE setMcpEnabled NOTIFY settingsChanged)
    Q_PROPERTY(bool clientAccessAvailable READ clientAccessAvailable CONSTANT)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString lastAccessText READ lastAccessText NOTIFY accessChanged)
public:
    static constexpr qint64 regenerateCooldownMs = 3000;

    AISettingsModel(Defaults& defaults, Desktop& desktop, Clock& clock, TaggingModels* models,
                    CardRegeneration* regeneration, AIClientAccess* access, QObject* searchByMeaning = nullptr,
                    QObject* parent = nullptr);

    QString taggingModelLabel() const;
    QString taggingModelReason() const;
    bool modelSetupAvailable() const { return m_models != nullptr; }
    QString modelFooter() const;
    // The model state the setup sheet shows; null when the sheet is unavailable.
    QObject* modelSetup() const { return m_models ? m_models->setupModel() : nullptr; }
    QObject* searchByMeaning() const { return m_searchByMeaning; }
    bool pauseTaggingOnBattery() const;
    void setPauseTaggingOnBattery(bool on);
    bool regenerationAvailable() const { return m_regeneration != nullptr; }
    bool isRegenerating() const { return m_isRegenerating; }
    QString regenerateMessage() const;
    QString regenStatus() const { return m_regenStatus; }
    bool mcpEnabled() const;
    void setMcpEnabled(bool on);
    bool clientAccessAvailable() const { return m_access != nullptr; }
    QString status() const { return m_status; }
    QString lastAccessText() const;

    // The tab came on screen: re-reads the model and the last access.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void chooseModel();
    // Runs after the person confirmed.
    Q_INVOKABLE void regenerateAllCards();
    Q_INVOKABLE void copySetupCommand();
    Q_INVOKABLE void copyTomlSnippet();
    Q_INVOKABLE void copyJsonSnippet();
    // The stdio bridge's settings for clients that start it themselves.
    Q_INVOKABLE void copyStdioSnippet();
    // Builds the bundle (.mcpb) for any client that installs such bundles
    // and asks (saveBundleRequested) where to save it.
    Q_INVOKABLE void installClientExtension();
    // The save dialog's answer; an empty path is a cancel.
    Q_INVOKABLE void saveBundle(const QString& urlOrPath);
    // Runs after the person confirmed.
    Q_INVOKABLE void resetAccessToken();

    QString pendingBundlePath() const { return m_bundlePath; }

signals:
    void modelChanged();
    void settingsChanged();
    void regenerationChanged();
    void statusChanged();
    void accessChanged();
    // The save dialog starts in folder (Downloads) with the file name filled in.
    void saveBundleRequested(const QString& fileName, const QUrl& folder);
    // The person asked to choose the tagging model: the tab opens the setup sheet.
    void modelSetupRequested();

private:
    void setStatus(const QString& text);
    void copy(const QString& text, const QString& status);

    Defaults& m_defaults;
    Desktop& m_desktop;
    Clock& m_clock;
    TaggingModels* m_models;
    CardRegeneration* m_regeneration;
    AIClientAccess* m_access;
    QObject* m_searchByMeaning;
    bool m_isRegenerating = false;
    QString m_regenStatus;
    quint64 m_regenerationRuns = 0;
    QString m_status;
    QString m_bundlePath;
};

} // namespace kovi::settings
