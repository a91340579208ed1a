#pragma once
// Keeps the desktop search index in step with the library. Once started,
// every save of the store (whichever context saved) feeds a debounced
// incremental update: changed clips, and every clip of a changed tag or
// collection, are re-indexed 1.5 s after the last save of a burst; deleted
// clips leave the index at once. The first start with indexing on indexes
// the whole library (SettingsKey::DesktopSearchBackfilled); a start with
// indexing off empties the index. The setting SettingsKey::DesktopSearchEnabled
// is switched through setEnabled(), which rebuilds or empties the index.
//
// GUI thread. The store is read in background contexts on the indexer's
// own worker, the index written by its DesktopSearchIndexWriter. Destroyed
// (quitting), it stops a rebuild after the batch under way and drops the
// writes not begun. The first start's indexing goes through the clips in
// the order they were made and records, after each batch written, the last
// clip it wrote (SettingsKey::DesktopSearchBackfillCursor); cut short, it
// goes on from there at the next start instead of starting again.
//
// A search result leads back into the library window through
// OpenRequest::openClipObject(), whose pending slot the window takes.
#include "DesktopSearchIndexWriter.h"
#include "platform/LanguageAnalyzer.h"
#include "platform/objectstore/Context.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace kovi {
class Clock;
class Defaults;
} // namespace kovi
namespace kovi::os {
class PersistentStore;
}

namespace kovi::integration {

class DesktopSearchIndexer : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kFlushDelayMs = 1500;
    static constexpr int kBatchSize = 200;

    // analyzer: reads the words of the clips as the library's search does
    // (see searchableItem); it outlives the indexer.
    DesktopSearchIndexer(os::PersistentStore& store, Defaults& defaults, Clock& clock, QString storageRoot,
                         const LanguageAnalyzer* analyzer = nullptr, QObject* parent = nullptr);
    // Stops, and waits for the store read and index write under way.
    ~DesktopSearchIndexer() override;

    // Starts following the store; only the first call does anything.
    void start();
    // Empties the index and indexes every clip (only empties it while
    // indexing is off); done on the GUI thread once over.
    void rebuild(std::function<void()> done = {});
    // Stores the setting; on: rebuild, off: drop what waits and empty the index.
    void setEnabled(bool enabled, std::function<void()> done = {});
    bool isIndexingEnabled() const;

    DesktopSearchIndexWriter& writer() { return *m_writer; }
    // Blocks until the store reads and index writes asked for so far are
    // over (tests, benchmarks, quitting).
    void waitForIdle();
    QString databasePath() const { return m_writer->databasePath(); }

private:
    void handleSave(const os::ChangeSet& changes);
    void scheduleFlush();
    void flushPending();
    void mirrorSetting();
    // Indexes the clips made after the one of row id `after` (every clip, on
    // an emptied index, when 0), recording each batch written; done on the
    // GUI thread once over.
    void indexClipsAfter(qint64 after, std::function<void()> done);

    os::PersistentStore& m_store;
    Defaults& m_defaults;
    Clock& m_clock;
    QString m_storageRoot;
    const LanguageAnalyzer* m_analyzer = nullptr;
    bool m_started = false;
    QSet<os::ObjectID> m_pendingClipIDs;
    QSet<os::ObjectID> m_pendingTagAndCollectionIDs;
    quint64 m_flushTimer = 0;
    std::unique_ptr<DesktopSearchIndexWriter> m_writer;
    std::atomic<bool> m_stopping{false}; // read by the rebuild between batches
    QThreadPool m_readers; // background contexts of the store
};

} // namespace kovi::integration
