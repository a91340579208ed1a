#pragma once
// The analyses' progress for benchmarks: which clips are being analysed, and
// how many have finished.
#include "analysis/AnalysisProgress.h"
#include "platform/objectstore/Context.h"

#include <QSet>

namespace kovi::bench {

class CountingProgress final : public analysis::AnalysisProgress {
public:
    bool begin(const os::ObjectID& id, os::Context& context) override
    {
        if (!context.existingObject(id))
            return false;
        m_active.insert(id);
        Q_EMIT changed(); // as the application's progress does: the analyzer follows it
        return true;
    }
    void setPhase(const os::ObjectID&, analysis::AnalysisPhase) override {}
    void finish(const os::ObjectID& id) override
    {
        m_active.remove(id);
        ++finished;
        Q_EMIT changed();
    }
    QSet<os::ObjectID> activeIDs() const override { return m_active; }
    int batchTotal() const override { return int(m_active.size()); }
    int finished = 0;

private:
    QSet<os::ObjectID> m_active;
};

} // namespace kovi::bench
