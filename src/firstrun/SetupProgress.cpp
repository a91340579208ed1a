/*
 * Keeps the state of the set-up steps in memory and mirrors the lasting part in the settings. The
 * constructor loads the stored flags and then derives the extension flags through refresh().
 * refresh() and both mark methods end in evaluate(), which records the set-up as finished once the
 * offered steps are done. Later changes go through set(), so changed() is emitted only for a real
 * difference, and settings are written before the field so that listeners find both in agreement.
 */
#include "SetupProgress.h"

#include "platform/Defaults.h"
#include "platform/Events.h"

namespace kovi::firstrun {

namespace {
// Drives both the name lookup and doneCount(). Its length must match kStepCount, or evaluate()
// compares counts that cannot agree.
constexpr SetupProgress::Step kSteps[] = {SetupProgress::Step::firstItem, SetupProgress::Step::extensionEnabled,
                                          SetupProgress::Step::aiModel};
} // namespace

QString SetupProgress::rawValue(Step step)
{
    switch (step) {
    case Step::firstItem: return QStringLiteral("firstItem");
    case Step::extensionEnabled: return QStringLiteral("extensionEnabled");
    case Step::aiModel: return QStringLiteral("aiModel");
    }
    return {};
}

std::optional<SetupProgress::Step> SetupProgress::stepFromRawValue(const QString& raw)
{
    // Searches through rawValue() so that the names are spelled in one place.
    for (Step step : kSteps)
        if (rawValue(step) == raw)
            return step;
    return std::nullopt;
}

SetupProgress::SetupProgress(Defaults& defaults, Events& events, bool extensionOffered, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_extensionOffered(extensionOffered)
{
    m_firstItemSaved = m_defaults.boolValue(SettingsKey::SetupFirstItem);
    m_aiModelChosen = m_defaults.boolValue(SettingsKey::SetupAIModel);
    m_collapsed = m_defaults.boolValue(SettingsKey::SetupCollapsed);
    m_finished = m_defaults.boolValue(SettingsKey::SetupFinished);
    m_dismissed = m_defaults.boolValue(SettingsKey::SetupDismissed);
    // Needs the stored flags above, since it ends in evaluate(), which counts them. An extension
    // connected since the last run can thus finish the set-up right here.
    refresh();
    // Posted from another thread it arrives queued, on the GUI thread.
    connect(&events, &Events::setupProgressDidChange, this, &SetupProgress::refresh);
}

void SetupProgress::set(bool& field, bool value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

bool SetupProgress::isDone(Step step) const
{
    switch (step) {
    case Step::firstItem: return m_firstItemSaved;
    case Step::extensionEnabled: return m_extensionEnabled && m_extensionPaired;
    case Step::aiModel: return m_aiModelChosen;
    }
    return false;
}

bool SetupProgress::isDone(const QString& step) const
{
    const auto parsed = stepFromRawValue(step);
    return parsed && isDone(*parsed);
}

int SetupProgress::doneCount() const
{
    int done = 0;
    // Skips the extension step under the same condition as stepCount(). Otherwise a leftover
    // pairing could make 3 done of 2, and evaluate() would not see them as equal.
    for (Step step : kSteps)
        if (step != Step::extensionEnabled || m_extensionOffered)
            done += isDone(step) ? 1 : 0;
    return done;
}

void SetupProgress::refresh()
{
    set(m_extensionEnabled, m_defaults.boolValue(SettingsKey::ExtensionConnected));
    // Any string counts as a pairing, the empty one too.
    const QVariant token = m_defaults.value(SettingsKey::CapturePairingToken);
    set(m_extensionPaired, token.isValid() && token.typeId() == QMetaType::QString);
    // Waits until both extension flags are updated, because the step needs the two together.
    evaluate();
}

void SetupProgress::evaluate()
{
    // Finished is one-way: disconnecting the extension later lowers doneCount() but does not bring
    // the checklist back.
    if (m_finished || doneCount() != stepCount())
        return;
    m_defaults.setValue(SettingsKey::SetupFinished, true);
    set(m_finished, true);
}

void SetupProgress::markFirstItemSaved()
{
    if (m_firstItemSaved)
        return;
    m_defaults.setValue(SettingsKey::SetupFirstItem, true);
    set(m_firstItemSaved, true);
    evaluate();
}

void SetupProgress::markAIModelChosen()
{
    // A repeated call stores the value again, but set() emits nothing when the flag is already
    // true.
    m_defaults.setValue(SettingsKey::SetupAIModel, true);
    set(m_aiModelChosen, true);
    evaluate();
}

void SetupProgress::setCollapsed(bool collapsed)
{
    m_defaults.setValue(SettingsKey::SetupCollapsed, collapsed);
    set(m_collapsed, collapsed);
}

void SetupProgress::dismiss()
{
    // Dismissing hides the checklist without finishing it; the steps are still recorded
    // afterwards.
    if (m_dismissed)
        return;
    m_defaults.setValue(SettingsKey::SetupDismissed, true);
    set(m_dismissed, true);
}

} // namespace kovi::firstrun
