#pragma once
// Which clips are being analysed right now, in which phase each is, and how
// far the current batch has come: the progress the analyzer reports to and the
// window, tray and clip detail show. Made and used on the GUI thread; analysis
// reports to it from any thread through setPhase and finish.
#include "AnalysisProgress.h"
#include "platform/objectstore/ObjectID.h"

#include <QHash>
#include <QSet>

namespace kovi::os {
class Context;
}
namespace kovi::store {
struct StoreHooks;
}

namespace kovi::analysis {

class IngestProgress : public AnalysisProgress {
    Q_OBJECT
    Q_PROPERTY(int activeCount READ activeCount NOTIFY activeIDsChanged)
    Q_PROPERTY(int batchTotal READ batchTotal NOTIFY batchTotalChanged)
    Q_PROPERTY(int completedCount READ completedCount NOTIFY completedCountChanged)
public:
    using Phase = AnalysisPhase;

    explicit IngestProgress(QObject* parent = nullptr);

    QSet<os::ObjectID> activeIDs() const override { return m_active; }
    const QHash<os::ObjectID, Phase>& phases() const { return m_phases; }
    int activeCount() const { return int(m_active.size()); }
    int batchTotal() const override { return m_batchTotal; }
    bool isActive(const os::ObjectID& id) const { return m_active.contains(id); }

    // GUI thread. Registers a clip whose analysis starts; false when the
    // object no longer exists in the context or is deleted.
    bool begin(const os::ObjectID& id, os::Context& context) override;
    // Any thread; the change is made on the GUI thread.
    void setPhase(const os::ObjectID& id, Phase phase) override;
    // Any thread; the clip counts as completed.
    void finish(const os::ObjectID& id) override;
    // GUI thread. The clip leaves the batch (it left the library).
    void discard(const os::ObjectID& id);
    // GUI thread.
    void expect(const QList<os::ObjectID>& ids) override;
    void forget(const QList<os::ObjectID>& ids) override;
    int expectedCount() const override { return int(m_expected.size()); }

    // Makes the store's delete path drop clips from this instance; the owner
    // removes the hook before the instance goes.
    void installStoreHook(store::StoreHooks& hooks);
    static void removeStoreHook(store::StoreHooks& hooks);

Q_SIGNALS:
    void activeIDsChanged();
    void phasesChanged();
    void batchTotalChanged();
    void completedCountChanged();

private:
    void finishNow(const os::ObjectID& id);
    void setBatchTotal(int total);
    void resetWhenIdle();

    QSet<os::ObjectID> m_active;
    QSet<os::ObjectID> m_expected; // in the batch total, not begun yet
    QHash<os::ObjectID, Phase> m_phases;
    int m_batchTotal = 0;
};

} // namespace kovi::analysis
