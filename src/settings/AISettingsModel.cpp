/*
 * Turns the state of the tagging models, the stored settings, card regeneration and AI client
 * access into texts and flags for a settings tab, and passes the tab's actions back to those
 * services. The three service pointers may be null, and the methods that use them check first.
 * Model and last-access texts are computed on each call, so views follow the notify signals, which
 * the constructor relays from Defaults and the setup model. Exporting a bundle takes two steps:
 * installClientExtension() builds the file and keeps its path, then saveBundle() copies it to the
 * chosen place.
 */
#include "AISettingsModel.h"
#include "platform/Plural.h"

#include "FileSave.h"
#include "platform/SaveFolder.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "store/DisplayHelpers.h"

#include <QFileInfo>

namespace kovi::settings {

AISettingsModel::AISettingsModel(Defaults& defaults, Desktop& desktop, Clock& clock, TaggingModels* models,
                                 CardRegeneration* regeneration, AIClientAccess* access, QObject* searchByMeaning,
                                 QObject* parent)
    : QObject(parent), m_defaults(defaults), m_desktop(desktop), m_clock(clock), m_models(models),
      m_regeneration(regeneration), m_access(access), m_searchByMeaning(searchByMeaning)
{
    // One signal reports changes to different keys, so the key decides which properties are
    // announced; other keys are ignored. The setters below rely on this, as they emit nothing
    // themselves.
    connect(&m_defaults, &Defaults::changed, this, [this](const QString& key) {
        if (key == SettingsKey::PauseTaggingOnBattery || key == SettingsKey::McpEnabled)
            emit settingsChanged();
        else if (key == SettingsKey::McpLastAccess || key == SettingsKey::McpLastClient)
            emit accessChanged();
        else if (key == SettingsKey::PreferSystemModel)
            emit modelChanged();
    });
    // The setup sheet's model tells when the choice or the download changed.
    if (QObject* setup = modelSetup()) {
        // The setup model is known here only as a QObject, so its signals are connected by name.
        // Such names are checked at run time, not by the compiler: after a rename the connection
        // would fail with just a warning.
        connect(setup, SIGNAL(choiceChanged()), this, SIGNAL(modelChanged()));
        connect(setup, SIGNAL(systemModelChanged()), this, SIGNAL(modelChanged()));
    }
}

namespace {

using Tagger = TaggingModels::Tagger;

// The tagger of the last tags; before any, the one the next analysis uses.
Tagger shownTagger(const TaggingModels::State& s)
{
    // What made the last tags wins over what is available now. With no last tagger, no advanced
    // model in use and a system model that answers, the result is systemModel.
    if (s.lastTagger)
        return *s.lastTagger;
    if (s.advancedModelInUse)
        return Tagger::advancedModel;
    return s.systemModelAnswers ? Tagger::systemModel : Tagger::basic;
}

} // namespace

QString AISettingsModel::taggingModelLabel() const
{
    if (!m_models)
        return QStringLiteral("Basic tags (no model)");
    switch (shownTagger(m_models->state())) {
    case Tagger::advancedModel:
        return QStringLiteral("Advanced Kovi Model");
    case Tagger::systemModel:
        return QStringLiteral("System model");
    case Tagger::basic:
        break;
    }
    return QStringLiteral("Basic tags (no model)");
}

QString AISettingsModel::taggingModelReason() const
{
    if (!m_models)
        return {};
    const TaggingModels::State s = m_models->state();
    if (shownTagger(s) != Tagger::basic)
        return {};
    QStringList reasons;
    if (!s.systemModelAnswers)
        reasons << QStringLiteral("no model server answers at %1").arg(s.systemModelAddress);
    if (!s.advancedModelInUse)
        reasons << QStringLiteral("no visual model is installed");
    // Basic is shown although both models are ready. This happens only when the last tags were
    // basic, since without a last tagger shownTagger() would have picked a model.
    if (reasons.isEmpty())
        return QStringLiteral("A model is ready now; new saves use it.");
    QString text = reasons.join(QStringLiteral(" and ")) + QLatin1Char('.');
    // At least one reason was added, so index 0 exists. With both missing the text reads "No model
    // server answers at … and no visual model is installed."
    text[0] = text[0].toUpper();
    return text;
}

QString AISettingsModel::modelFooter() const
{
    if (!m_models)
        return QStringLiteral("Both models run on this computer. The Advanced Kovi Model is not installed in this build; "
                              "new saves use the system model.");
    return QStringLiteral("Both models run on this computer. Choose the system model or download Advanced Kovi Model (")
           + m_models->approxSizeText()
           + QStringLiteral(") for more detailed visual tagging. Your choice applies to new saves.");
}

bool AISettingsModel::pauseTaggingOnBattery() const { return m_defaults.boolValue(SettingsKey::PauseTaggingOnBattery); }

void AISettingsModel::setPauseTaggingOnBattery(bool on)
{
    if (on != pauseTaggingOnBattery())
        m_defaults.setValue(SettingsKey::PauseTaggingOnBattery, on);
}

bool AISettingsModel::mcpEnabled() const { return m_defaults.boolValue(SettingsKey::McpEnabled); }

void AISettingsModel::setMcpEnabled(bool on)
{
    if (on != mcpEnabled())
        m_defaults.setValue(SettingsKey::McpEnabled, on);
}

QString AISettingsModel::lastAccessText() const
{
    const auto date = m_access ? m_access->lastAccessDate() : std::nullopt;
    // A null m_access also ends here, since it yields no date; below this check m_access is known
    // to be set.
    if (!date)
        return QStringLiteral("No AI app has connected yet");
    QString client = m_access->lastClient();
    if (client.isEmpty())
        client = QStringLiteral("Unknown client");
    return client + QStringLiteral(" · ") + store::relativeDateText(date, m_clock.now());
}

// Reads nothing itself: the signals make views call the getters again, which query the services
// afresh.
void AISettingsModel::refresh()
{
    emit modelChanged();
    emit accessChanged();
}

void AISettingsModel::chooseModel()
{
    if (!m_models)
        return;
    m_models->showModelSetup();
    // The sheet needs a model to show, so it is requested only when the service supplies one.
    if (modelSetup())
        emit modelSetupRequested();
}

QString AISettingsModel::regenerateMessage() const
{
    return QStringLiteral("Every card is analysed again in the background. As new results arrive, they replace the "
                          "suggested tags of each picture, video and link, along with its AI title and summary. Tags "
                          "you added yourself stay.");
}

void AISettingsModel::regenerateAllCards()
{
    if (!m_regeneration || m_isRegenerating)
        return;
    // The cooldown may end before the background work does, so runs can overlap. If run 1 finishes
    // after run 2 began, 1 != 2 and its callback leaves the newer status alone.
    const quint64 run = ++m_regenerationRuns;
    const Result<int> queued = m_regeneration->regenerateAllCards([this, run] {
        // A later run has its own status.
        if (run != m_regenerationRuns)
            return;
        m_regenStatus.clear();
        emit regenerationChanged();
    });
    // An error counts as 0 and takes the same early exit, which starts no cooldown.
    const int count = queued.ok() ? queued.value() : 0;
    if (count == 0) {
        m_regenStatus = QStringLiteral("No cards to regenerate.");
        emit regenerationChanged();
        return;
    }
    m_isRegenerating = true;
    m_regenStatus = QStringLiteral("Regenerating %1 in the background…").arg(countOf(count, QStringLiteral("card"), QStringLiteral("cards")));
    emit regenerationChanged();
    // This ends just the pause between two requests; the status text stays until the run's own
    // callback clears it.
    m_clock.singleShot(regenerateCooldownMs, this, [this] {
        m_isRegenerating = false;
        emit regenerationChanged();
    });
}

void AISettingsModel::setStatus(const QString& text)
{
    m_status = text;
    emit statusChanged();
}

void AISettingsModel::copy(const QString& text, const QString& status)
{
    m_desktop.copyText(text);
    setStatus(status);
}

void AISettingsModel::copySetupCommand()
{
    if (m_access)
        copy(m_access->cliCommand(), QStringLiteral("Command copied. Paste it into a terminal and press Enter."));
}

void AISettingsModel::copyTomlSnippet()
{
    if (m_access)
        copy(m_access->tomlSnippet(),
             QStringLiteral("Snippet copied. Add it to ~/.codex/config.toml, or paste the URL and header into Codex's "
                            "custom MCP form."));
}

void AISettingsModel::copyJsonSnippet()
{
    if (m_access)
        copy(m_access->jsonSnippet(), QStringLiteral("Snippet copied. Add it to the app's MCP configuration."));
}

void AISettingsModel::copyStdioSnippet()
{
    if (!m_access)
        return;
    const Result<QString> snippet = m_access->stdioSnippet();
    // On failure nothing is copied; only the status changes.
    if (!snippet.ok()) {
        setStatus(QStringLiteral("Couldn't set up the bridge: ") + snippet.error().description());
        return;
    }
    copy(snippet.value(), QStringLiteral("Settings copied. Add them to the app's MCP configuration; the app starts the "
                                         "bridge with Node.js."));
}

void AISettingsModel::installClientExtension()
{
    if (!m_access)
        return;
    const Result<QString> bundle = m_access->writeBundle();
    if (!bundle.ok()) {
        setStatus(QStringLiteral("Couldn't build the bundle: ") + bundle.error().description());
        return;
    }
    // Kept until saveBundle() takes it; building again before that replaces the pending path.
    m_bundlePath = bundle.value();
    emit saveBundleRequested(QFileInfo(m_bundlePath).fileName(), saveFolderURL());
}

void AISettingsModel::saveBundle(const QString& urlOrPath)
{
    // Taking the path also clears it, so each built bundle gets one answer: a cancel drops it, and
    // a second call finds an empty source and does nothing.
    const QString source = std::exchange(m_bundlePath, QString());
    if (urlOrPath.isEmpty() || source.isEmpty())
        return;
    const Status saved = copyReplacing(source, localPathFromDialog(urlOrPath));
    setStatus(saved.ok() ? QStringLiteral("Saved. Install it in an AI app that takes MCP bundles (.mcpb).")
                         : QStringLiteral("Couldn't save: ") + saved.error().description());
}

void AISettingsModel::resetAccessToken()
{
    if (!m_access)
        return;
    m_access->resetAccessToken();
    setStatus(QStringLiteral("Token reset. Set up each AI app again to reconnect it."));
}

} // namespace kovi::settings
