#pragma once
// Per-clip card-thumbnail migrations. The starved migration makes again the
// thumbnails of very elongated images that an older rule kept too narrow;
// the alpha migration makes again the thumbnail and preview of every PNG
// clip, so that transparency survives. A starved thumbnail that already has
// the size the current rule gives its file (the image's own short side is
// below 500 px, as the import makes it) is only marked done, never made
// again. Each remembers the clips it has dealt
// with in the defaults ("…DoneIDs") and skips them from then on. One clip at
// a time: the file is tested and encoded on this object's worker; every ten
// changed clips are written and saved in a context of the worker's own, and
// each changed clip is followed by a short pause. Once stopped (quitting) a
// run goes no further than the step under way: a clip's download and each of
// its encodes are steps, a save of the pending clips is one and is never cut
// in two; the clips made and not yet saved are made again by a later run.
#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <atomic>

namespace kovi {
class Clock;
class Defaults;
} // namespace kovi
namespace kovi::os {
class Context;
class PersistentStore;
} // namespace kovi::os

namespace kovi::sync {

class OriginalTransfer;

struct MigrationCounts {
    int regenerated = 0;
    int unresolved = 0;
    bool operator==(const MigrationCounts&) const = default;
};

class ThumbnailMigrations : public QObject {
    Q_OBJECT
public:
    enum class Kind { starved, alpha };
    static constexpr int kPauseMs = 100;
    static constexpr int kSaveEvery = 10;

    ThumbnailMigrations(os::PersistentStore& store, Defaults& defaults, Clock& clock, OriginalTransfer& transfer,
                        QObject* parent = nullptr);
    // Stops, and waits for the step under way.
    ~ThumbnailMigrations() override;

    QFuture<MigrationCounts> migrateStarvedThumbnails(os::Context& mainContext);
    QFuture<MigrationCounts> migrateAlphaThumbnails(os::Context& mainContext);
    // Runs end after the step under way (their futures then finish with what
    // was saved) and no new one starts; steps not begun are dropped. Any thread.
    void stop();

private:
    class Run;
    QFuture<MigrationCounts> start(os::Context& mainContext, Kind kind);

    os::PersistentStore& m_store;
    Defaults& m_defaults;
    Clock& m_clock;
    OriginalTransfer& m_transfer;
    std::atomic<bool> m_stopping{false};
    QThreadPool m_pool;
};

} // namespace kovi::sync
