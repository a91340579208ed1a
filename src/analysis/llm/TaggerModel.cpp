/*
 * Joins the download of the visual model, the person's choice between it and the system model, and
 * the system model's reachability into one state for the views. Choices live in Defaults and
 * download state in the installer; their signals are turned into this object's own. Reachability
 * is probed on a worker thread and its result posted back. It starts as false and stays so until
 * refreshSystemModel is called and a probe succeeds. A finished download removes older models
 * before modelChosen is emitted.
 */
#include "TaggerModel.h"

#include "ModelSheetTexts.h"
#include "VlmTagger.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

#include <QDir>
#include <QPointer>

namespace kovi::analysis {

TaggerModel::TaggerModel(Defaults& defaults, QString modelsDir, ModelInstaller& installer, VlmTagger* vlm,
                         bool runtimeAvailable, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_modelsDir(std::move(modelsDir)), m_installer(installer), m_vlm(vlm),
      m_runtimeAvailable(runtimeAvailable)
{
    // One thread makes probes run in the order they were started, so after quick edits the result
    // for the newest settings arrives last.
    m_probe.setMaxThreadCount(1);
    // choiceChanged is needed too, as usesAdvancedModel depends on what is installed but notifies
    // through that signal.
    connect(&m_installer, &ModelInstaller::statusChanged, this, [this] {
        emit statusChanged();
        emit choiceChanged();
    });
    connect(&m_installer, &ModelInstaller::finished, this, &TaggerModel::downloadEnded);
    // Passes on changes written elsewhere as well. It only notifies; the new probe is started by
    // the setters.
    connect(&m_defaults, &Defaults::changed, this, [this](const QString& key) {
        if (key == SettingsKey::PreferSystemModel)
            emit choiceChanged();
        else if (key == SettingsKey::SystemModelURL || key == SettingsKey::SystemModelName)
            emit systemModelChanged();
    });
}

// Waits for running and queued probes, so destruction can take as long as their requests.
TaggerModel::~TaggerModel() { m_probe.waitForDone(); }

TaggerModel::Status TaggerModel::status() const
{
    // There is no default case, so a compiler can warn here when the installer gains a state.
    switch (m_installer.state()) {
    case ModelInstaller::State::Downloading:
        return Status::downloading;
    case ModelInstaller::State::Failed:
        return Status::failed;
    case ModelInstaller::State::Installed:
        return Status::installed;
    case ModelInstaller::State::NotInstalled:
        break;
    }
    return Status::notInstalled;
}

bool TaggerModel::prefersSystemModel() const { return m_defaults.boolValue(SettingsKey::PreferSystemModel); }

std::optional<ModelSpec> TaggerModel::installedSpec() const
{
    return installedModelSpec(m_modelsDir, prefersSystemModel());
}

// True when an older catalogue model is installed and the default one is not. With both installed,
// or neither, it is false.
bool TaggerModel::upgradesPreviousModel() const
{
    if (isSpecInstalled(defaultModelSpec(), m_modelsDir))
        return false;
    for (const ModelSpec& spec : modelCatalogue())
        if (!(spec == defaultModelSpec()) && isSpecInstalled(spec, m_modelsDir))
            return true;
    return false;
}

// The namespace must be spelled out, as the member of the same name would otherwise hide the free
// function. The same holds for the label methods at the end.
QString TaggerModel::runtimeMissingText() const { return m_runtimeAvailable ? QString() : analysis::runtimeMissingText(); }

QString TaggerModel::systemModelURL() const
{
    return m_defaults.stringValue(SettingsKey::SystemModelURL);
}

void TaggerModel::setSystemModelURL(const QString& url)
{
    const QString trimmed = url.trimmed();
    // Compared after trimming, so the same address with a stray space causes neither a write nor a
    // probe.
    if (trimmed == systemModelURL())
        return;
    m_defaults.setValue(SettingsKey::SystemModelURL, trimmed);
    refreshSystemModel();
}

QString TaggerModel::systemModelName() const
{
    return m_defaults.stringValue(SettingsKey::SystemModelName);
}

void TaggerModel::setSystemModelName(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed == systemModelName())
        return;
    m_defaults.setValue(SettingsKey::SystemModelName, trimmed);
    refreshSystemModel();
}

SystemModelSettings TaggerModel::systemModelSettings() const
{
    return SystemModelSettings{QUrl(systemModelURL()), systemModelName()};
}

// Writes and notifies even when the value stays the same. The Defaults handler can emit
// choiceChanged for the same write, so listeners must put up with repeats.
void TaggerModel::setPrefersSystemModel(bool prefers)
{
    m_defaults.setValue(SettingsKey::PreferSystemModel, prefers);
    emit choiceChanged();
    if (prefers && m_vlm)
        m_vlm->unload();
}

void TaggerModel::startDownload()
{
    if (!m_runtimeAvailable)
        return;
    setPrefersSystemModel(false);
    // With the model already on disk the choice is complete at once. Otherwise modelChosen follows
    // from downloadEnded.
    if (isSpecInstalled(defaultModelSpec(), m_modelsDir)) {
        markModelChosen();
        return;
    }
    m_installer.startDownload();
}

void TaggerModel::cancelDownload() { m_installer.cancel(); }

void TaggerModel::markModelChosen() { emit modelChosen(); }

void TaggerModel::refreshSystemModel()
{
    // The settings are copied here, so the worker need not read them from this object and a later
    // edit does not alter a running probe.
    const SystemModelSettings settings = systemModelSettings();
    QPointer<TaggerModel> self(this);
    m_probe.start([self, settings] {
        // The probe uses its own client options rather than the defaults of ChatClientOptions.
        const bool available = SystemModelTagger([settings] { return settings; }, ChatClientOptions{2'000, 5'000, 1 << 20})
                                   .isAvailable();
        if (!self)
            return;
        // The result is queued to this object's thread, so m_systemModelAvailable is written and
        // the signal emitted there. An unchanged result emits nothing.
        QMetaObject::invokeMethod(self, [self, available] {
            if (!self || self->m_systemModelAvailable == available)
                return;
            self->m_systemModelAvailable = available;
            emit self->systemModelChanged();
        }, Qt::QueuedConnection);
    });
}

// Older models go only once the new one is installed, so a failed or cancelled download leaves
// them in place. The signals come last, when the folders have their final state.
void TaggerModel::downloadEnded()
{
    if (m_installer.state() == ModelInstaller::State::Installed) {
        removeOlderModels();
        markModelChosen();
    }
    emit statusChanged();
    emit choiceChanged();
}

// Covers the folders named after catalogue ids; other folders in the models directory are not
// touched.
void TaggerModel::removeOlderModels()
{
    for (const ModelSpec& spec : modelCatalogue()) {
        if (spec == defaultModelSpec())
            continue;
        QDir folder(m_modelsDir + QLatin1Char('/') + spec.id);
        // A folder that is a symbolic link is left alone, so files kept elsewhere are not deleted
        // through it.
        if (folder.exists() && !QFileInfo(folder.path()).isSymLink()) {
            folder.removeRecursively();
            KOVI_LOG_INFO("vlm").noquote() << "removed the previous model" << spec.id;
        }
    }
}

QString TaggerModel::downloadingLabel() const { return analysis::downloadingLabel(progress()); }
QString TaggerModel::byteCountsText() const { return analysis::byteCountsText(received(), total()); }
QString TaggerModel::downloadButtonText(int context) const
{
    return analysis::downloadButtonText(BetterTagsContext(context), approxSizeText());
}
QString TaggerModel::retryButtonText(int context) const { return analysis::retryButtonText(BetterTagsContext(context)); }
QString TaggerModel::sizeLabel() const { return modelSizeLabel(status() == Status::installed, approxSizeText()); }

} // namespace kovi::analysis
