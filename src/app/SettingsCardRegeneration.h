#pragma once
// The AI tab's "Regenerate all cards": every clip of the library handed to
// the analysis for a fresh run. The analysis queues the runs behind its own
// throttle, so this returns at once.
#include "platform/objectstore/Context.h"
#include "settings/SettingsServices.h"

#include <functional>

namespace kovi::app {

class SettingsCardRegeneration final : public settings::CardRegeneration {
public:
    using Reanalyze = std::function<void(const os::ObjectID&)>;
    SettingsCardRegeneration(os::Context& viewContext, Reanalyze reanalyze)
        : m_context(viewContext), m_reanalyze(std::move(reanalyze))
    {
    }
    // The number of clips handed on; a failed fetch counts as an empty library.
    Result<int> regenerateAllCards() override;

private:
    os::Context& m_context;
    Reanalyze m_reanalyze;
};

} // namespace kovi::app
