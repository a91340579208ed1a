/*
 * Keeps the desktop search index in step with the clips in the store. Saves are noted as object
 * IDs, gathered over a short delay, then read on a single reader thread and handed to the index
 * writer; deletions go to the writer directly. A full run goes through all clips in batches and
 * keeps a cursor in the settings, so that a run cut short by quitting can go on at the next start.
 * Settings are written on the indexer's own thread, and worker tasks see only a stop flag and the
 * writer's copy of the on/off setting.
 */
#include "DesktopSearchIndexer.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipModel.h"

#include <algorithm>

namespace kovi::integration {

namespace {
bool isEntity(const os::ObjectID& id, const char* name) { return id.entityName() == QLatin1String(name); }

// The searchable items of these clips, read in the context (each makes a
// picture); fewer once the indexer stops, and then not to be written.
QList<SearchableItem> itemsOf(const QList<store::Clip*>& clips, const QString& storageRoot,
                              const std::atomic<bool>& stopping, const LanguageAnalyzer* analyzer)
{
    QList<SearchableItem> items;
    items.reserve(clips.size());
    for (const store::Clip* clip : clips) {
        if (stopping)
            break;
        items << searchableItem(DesktopSearchSnapshot::of(*clip, storageRoot), analyzer);
    }
    return items;
}

// The clips behind the changed clip, tag and collection IDs, each once.
QList<store::Clip*> changedClips(const QSet<os::ObjectID>& clipIDs, const QSet<os::ObjectID>& tagAndCollectionIDs,
                                 os::Context& context)
{
    QSet<os::ObjectID> ids = clipIDs;
    for (const os::ObjectID& id : tagAndCollectionIDs) {
        // An object deleted between the save and this read is no longer found and is passed over.
        os::Object* object = context.existingObject(id);
        if (!object)
            continue;
        // A change to a tag or collection reaches every clip it holds, even if the save did not
        // list those clips.
        QList<store::Clip*> members;
        if (isEntity(id, store::Tag::entityName))
            members = static_cast<store::Tag*>(object)->clips();
        else if (isEntity(id, store::ClipCollection::entityName))
            members = static_cast<store::ClipCollection*>(object)->clips();
        for (const store::Clip* c : members)
            ids.insert(c->objectID());
    }
    QList<store::Clip*> clips;
    for (const os::ObjectID& id : ids)
        if (isEntity(id, store::Clip::entityName))
            if (auto* clip = static_cast<store::Clip*>(context.existingObject(id)))
                clips << clip;
    return clips;
}
} // namespace

DesktopSearchIndexer::DesktopSearchIndexer(os::PersistentStore& store, Defaults& defaults, Clock& clock, QString storageRoot,
                                           const LanguageAnalyzer* analyzer, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_storageRoot(std::move(storageRoot))
    , m_analyzer(analyzer)
    , m_writer(std::make_unique<DesktopSearchIndexWriter>(DesktopSearchIndexDatabase::pathIn(m_storageRoot)))
{
    // With one reader thread, tasks run one after another: a flush that comes during a full run
    // waits for that run to end.
    m_readers.setMaxThreadCount(1);
    mirrorSetting();
}

DesktopSearchIndexer::~DesktopSearchIndexer()
{
    // The order matters. The flag makes a running reader task stop early, and dropping the
    // writer's queue releases a task that waits for its batch. The readers are then waited for
    // before the writer, because they use it and may still hand it work.
    m_stopping = true;
    m_clock.cancel(m_flushTimer);
    m_readers.clear();
    m_writer->dropWaiting();
    m_readers.waitForDone();
    m_writer->waitForDone();
}

void DesktopSearchIndexer::waitForIdle()
{
    // Readers first, since they are what queues work on the writer. Changes still waiting for the
    // flush timer are not covered.
    m_readers.waitForDone();
    m_writer->flushed().waitForFinished();
}

bool DesktopSearchIndexer::isIndexingEnabled() const { return m_defaults.boolValue(SettingsKey::DesktopSearchEnabled); }

// Worker threads cannot ask the settings, which live on the GUI thread, so the writer holds an
// atomic copy for them.
void DesktopSearchIndexer::mirrorSetting() { m_writer->setIndexingEnabled(isIndexingEnabled()); }

void DesktopSearchIndexer::start()
{
    if (m_started)
        return;
    m_started = true;
    // Connected before the backfill begins, so clips saved while it runs are noted and written by
    // a later flush.
    connect(&m_store, &os::PersistentStore::didSave, this,
            [this](const os::ChangeSet& changes, const os::Context*) { handleSave(changes); });
    connect(&m_defaults, &Defaults::changed, this, [this](const QString& key) {
        if (key == SettingsKey::DesktopSearchEnabled)
            mirrorSetting();
    });
    mirrorSetting();
    if (!isIndexingEnabled()) {
        m_writer->clearDomain();
        return;
    }
    // Goes on after the last row id an earlier run recorded; a cursor of 0 starts from the
    // beginning.
    if (!m_defaults.boolValue(SettingsKey::DesktopSearchBackfilled))
        indexClipsAfter(m_defaults.intValue(SettingsKey::DesktopSearchBackfillCursor),
                        [this] { m_defaults.setValue(SettingsKey::DesktopSearchBackfilled, true); });
}

void DesktopSearchIndexer::handleSave(const os::ChangeSet& changes)
{
    if (!isIndexingEnabled())
        return; // nothing of the save is recorded, deletions included
    QStringList deleted;
    for (const os::ObjectID& id : changes.deleted)
        if (isEntity(id, store::Clip::entityName))
            deleted << id.uriString();
    // The identifiers are all a deletion needs, so nothing has to be read from the store first.
    if (!deleted.isEmpty())
        m_writer->remove(deleted); // not debounced

    // Saves that touch only other kinds of objects leave a waiting timer alone.
    bool recorded = false;
    for (const QList<os::ObjectID>* list : {&changes.inserted, &changes.updated})
        for (const os::ObjectID& id : *list) {
            if (isEntity(id, store::Clip::entityName)) {
                m_pendingClipIDs.insert(id);
                recorded = true;
            } else if (isEntity(id, store::Tag::entityName) || isEntity(id, store::ClipCollection::entityName)) {
                m_pendingTagAndCollectionIDs.insert(id);
                recorded = true;
            }
        }
    if (recorded)
        scheduleFlush();
}

void DesktopSearchIndexer::scheduleFlush()
{
    if (!isIndexingEnabled())
        return;
    // Each recorded save starts the delay anew, so a burst ends in one flush: saves at 0 and at
    // half the delay are flushed at one and a half delays.
    m_clock.cancel(m_flushTimer);
    m_flushTimer = m_clock.singleShot(kFlushDelayMs, this, [this] { flushPending(); });
}

void DesktopSearchIndexer::flushPending()
{
    m_flushTimer = 0;
    // Taking the sets and leaving empty ones means that saves arriving while the worker reads go
    // into the next flush.
    const QSet<os::ObjectID> clipIDs = std::exchange(m_pendingClipIDs, {});
    const QSet<os::ObjectID> otherIDs = std::exchange(m_pendingTagAndCollectionIDs, {});
    DesktopSearchIndexWriter* writer = m_writer.get();
    const std::atomic<bool>* stopping = &m_stopping; // the worker is drained before it goes
    m_store.performBackgroundTask(m_readers, [clipIDs, otherIDs, writer, stopping, root = m_storageRoot, analyzer = m_analyzer](os::Context& context) {
        const QList<store::Clip*> clips = changedClips(clipIDs, otherIDs, context);
        QList<SearchableItem> items = itemsOf(clips, root, *stopping, analyzer);
        // Once stopping, the list may be cut short, so it is not written.
        if (!*stopping)
            writer->index(std::move(items));
    });
}

void DesktopSearchIndexer::rebuild(std::function<void()> done) { indexClipsAfter(0, std::move(done)); }

// Indexes the clips whose row id is above the given one, or everything anew for 0. With 200 given
// and clips 1 to 500 in the store, it begins at 201 and keeps the items already in the index.
void DesktopSearchIndexer::indexClipsAfter(qint64 after, std::function<void()> done)
{
    mirrorSetting();
    // Over: nothing is left to go on from.
    auto finish = [this, done = std::move(done)] {
        // flushed() takes its turn behind the operations already queued, so done runs after the
        // clear and the last batch. If the indexer is destroyed first, this step does not run and
        // the cursor stays where the run got to.
        m_writer->flushed().then(this, [this, done] {
            m_defaults.setValue(SettingsKey::DesktopSearchBackfillCursor, 0);
            if (done)
                done();
        });
    };
    if (!isIndexingEnabled()) {
        m_writer->clearDomain();
        finish();
        return;
    }
    // A rebuild puts the cursor of an earlier run back to 0 here, before the first batch moves it
    // on.
    m_defaults.setValue(SettingsKey::DesktopSearchBackfillCursor, after);
    DesktopSearchIndexWriter* writer = m_writer.get();
    const std::atomic<bool>* stopping = &m_stopping; // the worker is drained before it goes
    // On the GUI thread, where the settings live; dropped if the indexer has gone.
    const auto written = [this](qint64 lastRowId) {
        QMetaObject::invokeMethod(
            this, [this, lastRowId] { m_defaults.setValue(SettingsKey::DesktopSearchBackfillCursor, lastRowId); },
            Qt::QueuedConnection);
    };
    m_store
        .performBackgroundTask(m_readers,
                               [writer, stopping, written, after, root = m_storageRoot, analyzer = m_analyzer](os::Context& context) {
                                   const os::Context::ReadSnapshot snapshot(context);
                                   const auto fetched = context.fetch<store::Clip>();
                                   QList<store::Clip*> clips = fetched.ok() ? fetched.value() : QList<store::Clip*>{};
                                   // In the order they were made, so that a cut-short run can go on.
                                   std::sort(clips.begin(), clips.end(), [](store::Clip* a, store::Clip* b) {
                                       return a->objectID().rowId() < b->objectID().rowId();
                                   });
                                   // The clear is queued on the same writer ahead of the batches,
                                   // so it cannot remove what they write. When going on from a
                                   // cursor it must not run, as it would drop the items of the
                                   // earlier batches.
                                   if (after == 0)
                                       writer->clearDomain(); // items of clips that no longer exist go with it
                                   else
                                       clips.erase(std::remove_if(clips.begin(), clips.end(),
                                                                  [after](store::Clip* clip) {
                                                                      return clip->objectID().rowId() <= after;
                                                                  }),
                                                   clips.end());
                                   // With 250 clips and a batch size of 100, batches start at 0,
                                   // 100 and 200, and mid() cuts the last to 50.
                                   for (qsizetype at = 0; at < clips.size(); at += kBatchSize) {
                                       if (!writer->indexingEnabled() || *stopping)
                                           break; // switched off or quitting: stop before the next batch
                                       // One batch in memory at a time.
                                       const QList<store::Clip*> batch = clips.mid(at, kBatchSize);
                                       QList<SearchableItem> items = itemsOf(batch, root, *stopping, analyzer);
                                       // The batch may be incomplete. The cursor still points to
                                       // the end of the one before, so the next run reads this
                                       // batch again, and writing an item twice only replaces it.
                                       if (*stopping)
                                           break;
                                       // Waiting keeps the reader from piling up batches in the
                                       // writer's queue, and the cursor from moving past a batch
                                       // that has not had its turn.
                                       writer->index(std::move(items)).waitForFinished();
                                       if (*stopping)
                                           break; // the write may have been dropped
                                       written(batch.constLast()->objectID().rowId());
                                   }
                               })
        .then(this, std::move(finish));
}

void DesktopSearchIndexer::setEnabled(bool enabled, std::function<void()> done)
{
    m_defaults.setValue(SettingsKey::DesktopSearchEnabled, enabled);
    // Called directly because the settings signal is connected only in start(), and this may be
    // called before it.
    mirrorSetting();
    // The waiting flush is not needed: switching on reads all clips again, and switching off
    // clears the index.
    m_clock.cancel(m_flushTimer);
    m_flushTimer = 0;
    m_pendingClipIDs.clear();
    if (enabled) {
        rebuild([this, done = std::move(done)] {
            // Marks the index as filled, so the next start does not begin a backfill.
            m_defaults.setValue(SettingsKey::DesktopSearchBackfilled, true);
            if (done)
                done();
        });
        return;
    }
    // Items still queued ahead of the clear find the flag off and are dropped. done runs once the
    // clear has had its turn.
    m_writer->clearDomain().then(this, [done = std::move(done)] {
        if (done)
            done();
    });
}

} // namespace kovi::integration
