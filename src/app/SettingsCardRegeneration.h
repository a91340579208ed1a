#pragma once
// The AI tab's "Regenerate all cards": every clip of the library handed to
// the analysis for a fresh run. The analysis queues the runs behind its own
// throttle, so this returns at once; the run has ended once none of its
// clips is left in the analysis progress.
#include "analysis/AnalysisProgress.h"
#include "platform/objectstore/Context.h"
#include "settings/SettingsServices.h"

#include <QObject>
#include <QSet>
#include <functional>
#include <memory>

namespace kovi::app {

class SettingsCardRegeneration final : public settings::CardRegeneration {
public:
    using Reanalyze = std::function<void(const os::ObjectID&)>;
    SettingsCardRegeneration(os::Context& viewContext, Reanalyze reanalyze, analysis::AnalysisProgress& progress);
    ~SettingsCardRegeneration() override;
    // The number of clips handed on; a failed fetch counts as an empty library.
    Result<int> regenerateAllCards(std::function<void()> ended) override;

private:
    struct Watch;
    os::Context& m_context;
    Reanalyze m_reanalyze;
    analysis::AnalysisProgress& m_progress;
    std::unique_ptr<Watch> m_watch; // the run being watched
};

} // namespace kovi::app
