#pragma once
// The progress of clips in analysis as the pipeline and the analyzing pill
// see it: which clips are active, in which phase, and how far the current
// batch has come. IngestProgress is the application's; tests use a plain
// implementation. GUI thread.
#include "platform/objectstore/ObjectID.h"

#include <QObject>
#include <QSet>

namespace kovi::os {
class Context;
}

namespace kovi::analysis {

enum class AnalysisPhase { preparing, loadingModel, tagging };

class AnalysisProgress : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Registers a clip whose analysis starts; false when the clip no longer
    // exists in the context.
    virtual bool begin(const os::ObjectID& id, os::Context& context) = 0;
    virtual void setPhase(const os::ObjectID& id, AnalysisPhase phase) = 0;
    // The clip's analysis ended (with or without results).
    virtual void finish(const os::ObjectID& id) = 0;
    virtual QSet<os::ObjectID> activeIDs() const = 0;
    virtual int batchTotal() const = 0;
    // Clips announced to begin soon (the queue of a backfill): counted in the
    // batch total from the start, so that it stays the same while they come
    // one by one. Forgotten ones will not begin after all.
    virtual void expect(const QList<os::ObjectID>& ids) { Q_UNUSED(ids) }
    virtual void forget(const QList<os::ObjectID>& ids) { Q_UNUSED(ids) }
    virtual int expectedCount() const { return 0; }
    // batchTotal minus the active and the expected clips, never below 0.
    int completedCount() const
    {
        return std::max(0, batchTotal() - int(activeIDs().size()) - expectedCount());
    }

Q_SIGNALS:
    // Any of the active set, the phases or the batch total changed.
    void changed();
};

} // namespace kovi::analysis
