#pragma once
// The store file: opens (or creates and migrates) the SQLite database for a
// model, owns the main context, makes contexts for background work, and
// relays every context's save to the contexts that merge.
#include "Context.h"
#include "Model.h"
#include "platform/Result.h"

#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

namespace kovi {
class Clock;
class Defaults;
} // namespace kovi

namespace kovi::os {

// Codes of the domain "ObjectStore".
enum class ObjectStoreError {
    unknownEntity = 1,
    badRequest = 2, // a predicate, sort key or column the model does not have
    notALibraryStore = 10,
    newerVersion = 11,
    upgradeFailed = 12,
    noIdentifier = 13,
};
constexpr const char* errorDomain(ObjectStoreError) { return "ObjectStore"; }

// Watches the saves of every context of a store, on the saving thread: a
// capture begins right after a save's transaction opened and sees its writes
// before they commit (an error from willCommit rolls the save back).
class SaveCapture {
public:
    virtual ~SaveCapture() = default;
    virtual Status willCommit(Connection& db) = 0;
    virtual void ended(bool committed) = 0;
};

class SaveObserver {
public:
    virtual ~SaveObserver() = default;
    // Nothing: this save is not watched.
    virtual std::unique_ptr<SaveCapture> saveBegan(Connection& db) = 0;
};

// What a layer above the object store attaches to one store for the
// operations on its contexts to call (the library store's hooks into other
// subsystems). The object store only carries it; the attacher owns it and
// keeps it alive for as long as the store is open.
class StoreExtensions {
public:
    virtual ~StoreExtensions() = default;
};

// The clock and settings of the library a store holds: operations on its
// contexts stamp dates and read library settings (such as tag aliases)
// through them, so a test's store runs on a manual clock and its own settings.
struct StoreEnvironment {
    Clock& clock;
    Defaults& defaults;
    // None: nothing is attached.
    StoreExtensions* extensions = nullptr;
};

class PersistentStore : public QObject {
    Q_OBJECT
public:
    // Opens the store at path for the model (finalized), creating the schema
    // or migrating an older one. The main context belongs to the calling thread.
    static Result<std::unique_ptr<PersistentStore>> open(const Model& model, const QString& path,
                                                         StoreEnvironment environment);
    ~PersistentStore() override;

    const Model& model() const { return m_model; }
    const QString& path() const { return m_path; }
    // The store's UUID, the host of every object URI.
    const QString& identifier() const { return m_identifier; }
    Clock& clock() const { return m_environment.clock; }
    Defaults& defaults() const { return m_environment.defaults; }
    StoreExtensions* extensions() const { return m_environment.extensions; }

    Context& mainContext() const { return *m_main; }
    // A new context for the calling thread, with its own connection. It does
    // not merge other contexts' saves.
    std::unique_ptr<Context> newContext();
    // The same, but an error when the connection could not be opened.
    Result<std::unique_ptr<Context>> openContext();
    // Runs work on a thread of the caller's pool (its owner drains it before
    // the store goes) with a context of its own.
    QFuture<void> performBackgroundTask(QThreadPool& pool, std::function<void(Context&)> work);

    // A plain connection to the store file, for work below the object layer
    // (such as applying another machine's changes). Whoever writes through it
    // announces what changed with announceSave.
    Result<std::unique_ptr<Connection>> openConnection() const;

    // Emits didSave from the saving thread; the main context merges the
    // changes on its own thread (a queued call) and sees what was written
    // before.
    void announceSave(const ChangeSet& changes, const Context* origin);

    // The observer of every later save (none: saves are not watched).
    void setSaveObserver(std::shared_ptr<SaveObserver> observer);
    std::shared_ptr<SaveObserver> saveObserver() const;

    // A permanent object ID of this store from its URI text, or nothing when
    // the text is malformed, names another store or an unknown entity.
    std::optional<ObjectID> objectIDForURI(const QString& uri) const;

    // Waits until the write-ahead log checkpoints asked for so far have run.
    void waitForCheckpoints();

signals:
    void didSave(const kovi::os::ChangeSet& changes, const kovi::os::Context* origin);

private:
    PersistentStore(const Model& model, QString path, StoreEnvironment environment);
    Status prepare(Connection& db);
    // The main context commits on the GUI thread: its log is checkpointed
    // here, on a thread of the store's own, once it holds this many pages
    // (SQLite's own threshold for its automatic checkpoint).
    static constexpr int kCheckpointPages = 1000;
    void checkpointSoon();

    const Model& m_model;
    QString m_path;
    StoreEnvironment m_environment;
    QString m_identifier;
    std::unique_ptr<Context> m_main;
    mutable QMutex m_observerMutex;
    std::shared_ptr<SaveObserver> m_saveObserver;
    // One thread; its connection is used only by the checkpoint task.
    QThreadPool m_checkpoints;
    std::unique_ptr<Connection> m_checkpointDb;
    std::atomic<bool> m_checkpointQueued{false};
};

} // namespace kovi::os
