/*
 * Turns the batch counts and the current hold into the pill's texts, icons and visibility. Apart
 * from the model line nothing is cached: the getters read the progress and the control afresh, and
 * one shared changed signal makes bindings read them again. A button press only goes to the
 * control; the pill alters once a change signal comes back.
 */
#include "AnalyzingPillModel.h"

#include "AnalysisProgress.h"
#include "TaggingControl.h"

namespace kovi::analysis {

using Hold = TaggingControl::HoldReason;

// Both sources are kept by reference, so they must outlive this model.
AnalyzingPillModel::AnalyzingPillModel(AnalysisProgress& progress, TaggingControl& control, bool showsCount,
                                       int minimumCount, QObject* parent)
    : QObject(parent), m_progress(progress), m_control(control), m_showsCount(showsCount), m_minimumCount(minimumCount)
{
    connect(&m_progress, &AnalysisProgress::changed, this, &AnalyzingPillModel::changed);
    connect(&m_control, &TaggingControl::activeHoldChanged, this, &AnalyzingPillModel::changed);
}

void AnalyzingPillModel::setModelLine(const QString& line)
{
    // The signal re-evaluates every property bound to it, so an equal line stays silent.
    if (line == m_modelLine)
        return;
    m_modelLine = line;
    Q_EMIT changed();
}

int AnalyzingPillModel::activeCount() const
{
    return int(m_progress.activeIDs().size());
}

bool AnalyzingPillModel::visible() const
{
    // With a minimum of 2 a single clip stays hidden; with 0 the pill shows even when idle.
    return activeCount() >= m_minimumCount;
}

bool AnalyzingPillModel::detailed() const
{
    return m_showsCount && m_progress.batchTotal() > 1;
}

QString AnalyzingPillModel::stateIcon() const
{
    const auto hold = m_control.activeHold();
    if (!hold)
        return QStringLiteral("spinner");
    // Any hold other than manual is presented as the battery one, here and in the texts below.
    return *hold == Hold::manual ? QStringLiteral("pause.circle.fill") : QStringLiteral("battery.25");
}

QString AnalyzingPillModel::statusText() const
{
    const auto hold = m_control.activeHold();
    // Counts finished clips, so a fresh batch of 8 starts at "0 of 8".
    if (!hold)
        return QStringLiteral("Analyzing %1 of %2…").arg(m_progress.completedCount()).arg(m_progress.batchTotal());
    const QString prefix = *hold == Hold::manual ? QStringLiteral("Paused: ") : QStringLiteral("On battery: ");
    return prefix + QStringLiteral("%1 waiting").arg(activeCount());
}

QString AnalyzingPillModel::compactText() const
{
    // A hold overrides m_showsCount: the waiting count appears even in a pill without counts.
    if (m_control.activeHold())
        return statusText();
    return m_showsCount ? QStringLiteral("Analyzing %1…").arg(activeCount()) : QStringLiteral("Analyzing…");
}

int AnalyzingPillModel::progressValue() const
{
    return m_progress.completedCount();
}

int AnalyzingPillModel::progressTotal() const
{
    const int total = m_progress.batchTotal();
    // Never below 1, so an empty batch still gives the bar a range.
    return total < 2 ? 1 : total;
}

bool AnalyzingPillModel::pauseControlShown() const
{
    // A single held clip has no detailed form but still needs its way to resume.
    return detailed() || m_control.activeHold().has_value();
}

QString AnalyzingPillModel::pauseControlText() const
{
    const auto hold = m_control.activeHold();
    if (!hold)
        return {};
    return *hold == Hold::manual ? QStringLiteral("Resume") : QStringLiteral("Tag now");
}

QString AnalyzingPillModel::pauseControlIcon() const
{
    return m_control.activeHold() ? QStringLiteral("play.fill") : QStringLiteral("pause.fill");
}

QString AnalyzingPillModel::pauseControlToolTip() const
{
    const auto hold = m_control.activeHold();
    if (!hold)
        return QStringLiteral("Pause tagging (the current item finishes)");
    return *hold == Hold::manual ? QStringLiteral("Resume tagging")
                                 : QStringLiteral("Tag these now, without waiting for power");
}

QString AnalyzingPillModel::skipToolTip() const
{
    return QStringLiteral("Skip the waiting items — they stay saved without AI tags (Regenerate adds them later)");
}

void AnalyzingPillModel::togglePause()
{
    m_control.togglePause();
}

void AnalyzingPillModel::skip()
{
    // Reaches taggers already working too: the analyzer cancels runs holding an older token.
    m_control.cancelAll();
}

} // namespace kovi::analysis
