#pragma once
// The apply of a sync sweep, on the GUI thread with the main context: stores
// the pending re-tag list, starts a few re-tags, starts the downloads of
// missing files (one after another, on a worker), then merges each group of
// duplicate tags and collections into its oldest member and repairs the
// collection hierarchy, one short step per event-loop turn. Everything the
// plan names is looked up again before it is acted on.
#include "SweepPlan.h"

#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>

namespace kovi {
class Defaults;
}
namespace kovi::os {
class Context;
class Object;
} // namespace kovi::os
namespace kovi::store {
class Clip;
}

namespace kovi::sync {

class OriginalTransfer;

class SweepApplier : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRetagsPerSweep = 4;

    struct Hooks {
        // A downloaded tagging model is installed and in use. Empty: none.
        std::function<bool()> retagModelInstalled;
        // The clip's analysis is running.
        std::function<bool(const os::ObjectID&)> isAnalysing;
        // Analyses the clip again (its file is local by then).
        std::function<void(const os::ObjectID&)> reanalyze;
        // The name the sync target knows the object by, the same on every
        // machine; breaks ties between survivors. Empty or none: the object URI.
        std::function<std::optional<QString>(const os::ObjectID&)> recordName;
    };

    SweepApplier(os::Context& mainContext, Defaults& defaults, OriginalTransfer& originals, Hooks hooks,
                 QObject* parent = nullptr);
    // Waits for the downloads and re-tag look-ups still running.
    ~SweepApplier() override;

    // done runs when the merges and the repair are done, before applied().
    void apply(const SweepPlan& plan, std::function<void()> done = {});

    // Clips handed to re-tagging in this process.
    const QSet<os::ObjectID>& dispatchedRetagIDs() const { return m_dispatched; }

    // Of a group of duplicates, the one to keep: the earliest creation date
    // (none counts as latest), then the smaller record name.
    os::Object* pickSurvivor(const QList<os::Object*>& group) const;

signals:
    // The merges and the hierarchy repair of one apply are done.
    void applied();
    // At least one missing original was downloaded ("vexel.syncFilesMaterialized").
    void filesMaterialized();

private:
    struct Run;
    void startRetags(const QList<QUuid>& candidates);
    void retag(store::Clip* clip);
    void startDownloads(const QList<MissingDownload>& downloads);
    void nextStep(const std::shared_ptr<Run>& run);
    void mergeTagGroup(const QList<os::ObjectID>& group);
    void mergeCollectionGroup(const QList<os::ObjectID>& group);
    QList<os::Object*> resolve(const QList<os::ObjectID>& group, const char* entityName) const;
    QString tieKey(const os::Object& object) const;

    os::Context& m_context;
    Defaults& m_defaults;
    OriginalTransfer& m_originals;
    Hooks m_hooks;
    QSet<os::ObjectID> m_dispatched;
    QThreadPool m_pool; // downloads and re-tag look-ups
};

} // namespace kovi::sync
