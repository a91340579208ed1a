#pragma once
// Which clips are being analysed right now, in which phase each is, and how
// far the current batch has come. Made and used on the GUI thread; analysis reports
// to it from any thread through setPhase and finish.
#include "platform/objectstore/ObjectID.h"

#include <QHash>
#include <QObject>
#include <QSet>

namespace kovi::os {
class Context;
}
namespace kovi::store {
struct StoreHooks;
}

namespace kovi::ingest {

class IngestProgress : public QObject {
    Q_OBJECT
    Q_PROPERTY(int activeCount READ activeCount NOTIFY activeIDsChanged)
    Q_PROPERTY(int batchTotal READ batchTotal NOTIFY batchTotalChanged)
    Q_PROPERTY(int completedCount READ completedCount NOTIFY completedCountChanged)
public:
    enum class Phase : quint8 { preparing = 0, loadingModel = 1, tagging = 2 };
    Q_ENUM(Phase)

    explicit IngestProgress(QObject* parent = nullptr);

    const QSet<os::ObjectID>& activeIDs() const { return m_active; }
    const QHash<os::ObjectID, Phase>& phases() const { return m_phases; }
    int activeCount() const { return int(m_active.size()); }
    int batchTotal() const { return m_batchTotal; }
    // The clips of the current batch that have ended.
    int completedCount() const;
    bool isActive(const os::ObjectID& id) const { return m_active.contains(id); }

    // GUI thread. Registers a clip whose analysis starts; false when the
    // object no longer exists in the context or is deleted.
    bool begin(const os::ObjectID& id, os::Context& context);
    // Any thread; the change is made on the GUI thread.
    void setPhase(const os::ObjectID& id, Phase phase);
    // Any thread; the clip counts as completed.
    void finish(const os::ObjectID& id);
    // GUI thread. The clip leaves the batch (it left the library).
    void discard(const os::ObjectID& id);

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
    QHash<os::ObjectID, Phase> m_phases;
    int m_batchTotal = 0;
};

} // namespace kovi::ingest
