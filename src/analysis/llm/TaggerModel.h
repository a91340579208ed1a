#pragma once
// The observable state of the downloadable visual model that the setup views
// and the settings window show: its download (through the shared model
// installer), the choice between it and the local system model, whether the
// runtime that runs it exists, and whether the system model answers.
// GUI thread, except installedSpec() and prefersSystemModel(), which any
// thread may call.
#include "ModelCatalogue.h"
#include "SystemModelTagger.h"
#include "analysis/clip/ModelInstaller.h"

#include <QObject>
#include <QThreadPool>

namespace kovi {
class Defaults;
}

namespace kovi::analysis {

class VlmTagger;

class TaggerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(double progress READ progress NOTIFY statusChanged)
    Q_PROPERTY(qint64 received READ received NOTIFY statusChanged)
    Q_PROPERTY(qint64 total READ total NOTIFY statusChanged)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY statusChanged)
    Q_PROPERTY(bool downloadRunning READ downloadRunning NOTIFY statusChanged)
    Q_PROPERTY(bool prefersSystemModel READ prefersSystemModel NOTIFY choiceChanged)
    Q_PROPERTY(bool usesAdvancedModel READ usesAdvancedModel NOTIFY choiceChanged)
    Q_PROPERTY(bool upgradesPreviousModel READ upgradesPreviousModel NOTIFY statusChanged)
    Q_PROPERTY(QString approxSizeText READ approxSizeText CONSTANT)
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(bool runtimeAvailable READ runtimeAvailable CONSTANT)
    Q_PROPERTY(QString runtimeMissingText READ runtimeMissingText CONSTANT)
    Q_PROPERTY(bool systemModelAvailable READ systemModelAvailable NOTIFY systemModelChanged)
    Q_PROPERTY(QString systemModelURL READ systemModelURL WRITE setSystemModelURL NOTIFY systemModelChanged)
    Q_PROPERTY(QString systemModelName READ systemModelName WRITE setSystemModelName NOTIFY systemModelChanged)

public:
    enum class Status { notInstalled, downloading, installed, failed };
    Q_ENUM(Status)

    // installer: the download job of the default spec; vlm: unloaded when the
    // system model is chosen (may be null); runtimeAvailable: llama-server exists.
    TaggerModel(Defaults& defaults, QString modelsDir, ModelInstaller& installer, VlmTagger* vlm,
                bool runtimeAvailable, QObject* parent = nullptr);
    ~TaggerModel() override;

    Status status() const;
    double progress() const { return m_installer.progress(); }
    qint64 received() const { return m_installer.received(); }
    qint64 total() const { return m_installer.total(); }
    QString failureMessage() const { return m_installer.failureMessage(); }
    bool downloadRunning() const { return m_installer.isRunning(); }
    bool prefersSystemModel() const;
    bool usesAdvancedModel() const { return installedSpec().has_value(); }
    bool upgradesPreviousModel() const;
    QString approxSizeText() const { return defaultModelSpec().approxSizeText; }
    QString displayName() const { return defaultModelSpec().displayName; }
    bool runtimeAvailable() const { return m_runtimeAvailable; }
    QString runtimeMissingText() const;
    bool systemModelAvailable() const { return m_systemModelAvailable; }
    QString systemModelURL() const;
    void setSystemModelURL(const QString& url);
    QString systemModelName() const;
    void setSystemModelName(const QString& name);

    // The model analysis uses, or none. Any thread.
    std::optional<ModelSpec> installedSpec() const;
    // The system model's settings. Any thread.
    SystemModelSettings systemModelSettings() const;

    // The person chose the system model (true) or the visual model (false);
    // choosing the system model unloads the visual one.
    Q_INVOKABLE void setPrefersSystemModel(bool prefers);
    // Turns the system-model preference off, then starts the download of
    // the default model unless it is installed or one runs. Nothing happens
    // while the runtime is missing.
    Q_INVOKABLE void startDownload();
    Q_INVOKABLE void cancelDownload();
    // The person settled on a model in the setup sheet (either one):
    // emits modelChosen, which the set-up checklist follows.
    Q_INVOKABLE void markModelChosen();
    // Asks the system model server again whether the model answers.
    Q_INVOKABLE void refreshSystemModel();

    // Texts of the model views (context 0: settings, 1: onboarding).
    Q_INVOKABLE QString downloadingLabel() const;
    Q_INVOKABLE QString byteCountsText() const;
    Q_INVOKABLE QString downloadButtonText(int context) const;
    Q_INVOKABLE QString retryButtonText(int context) const;
    Q_INVOKABLE QString sizeLabel() const;

signals:
    void statusChanged();
    void choiceChanged();
    void systemModelChanged();
    void modelChosen();

private:
    void downloadEnded();
    void removeOlderModels();

    Defaults& m_defaults;
    const QString m_modelsDir;
    ModelInstaller& m_installer;
    VlmTagger* m_vlm;
    const bool m_runtimeAvailable;
    bool m_systemModelAvailable = false;
    QThreadPool m_probe;
};

} // namespace kovi::analysis
