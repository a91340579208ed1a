/*
 * Opens a library file in SQLite, creates or upgrades its schema, and hands out contexts that work
 * on it. open() builds the main context, runs prepare() on its connection, and only then connects
 * checkpoints and save announcements. Contexts made later open their own connections to the same
 * path, and didSave carries saved changes to the main context. prepare() also sets m_identifier,
 * which permanent object IDs carry as their store part. Checkpoints run on a separate
 * single-thread pool with a connection of its own.
 */
#include "PersistentStore.h"

#include "DerivedFunctions.h"
#include "platform/ThreadHandOff.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QThreadPool>
#include <QUuid>
#include <sqlite3.h>
#include <unicode/uversion.h>

namespace kovi::os {

namespace {


Result<QString> metadata(Connection& db, const QString& key)
{
    Statement st = db.prepare(QStringLiteral("SELECT value FROM StoreMetadata WHERE key = ?"));
    if (!st.isValid())
        return db.lastError(QStringLiteral("metadata"));
    st.bind(1, key);
    // A key with no row gives an empty string, not an error; prepare() uses this to notice a store
    // without an identifier.
    QString value = st.step() ? st.text(0) : QString();
    st.reset();
    return value;
}

Status setMetadata(Connection& db, const QString& key, const QString& value)
{
    Statement st = db.prepare(QStringLiteral("INSERT OR REPLACE INTO StoreMetadata (key, value) VALUES (?, ?)"));
    st.bind(1, key);
    st.bind(2, value);
    return db.run(st, QStringLiteral("metadata"));
}

Result<qint64> scalar(Connection& db, const QString& sql)
{
    Statement st = db.prepare(sql);
    if (!st.isValid())
        return db.lastError(sql);
    const qint64 v = st.step() ? st.int64(0) : 0;
    st.reset();
    return v;
}

// Runs steps in one transaction: committed when they succeed, rolled back otherwise.
template <typename Steps>
Status inTransaction(Connection& db, Steps&& steps)
{
    // If begin() fails there is nothing to undo, so the steps do not run and no rollback is tried.
    if (Status s = db.begin(); !s)
        return s;
    Status result = steps();
    if (result)
        result = db.commit();
    // A failed commit is rolled back too, because SQLite can leave the transaction open after one.
    // The caller gets the first error.
    if (!result)
        db.rollback();
    return result;
}

} // namespace

PersistentStore::PersistentStore(const Model& model, QString path, StoreEnvironment environment)
    : m_model(model), m_path(std::move(path)), m_environment(environment)
{
    // With one thread, checkpoint runs follow one another, so m_checkpointDb is not used by two at
    // once and needs no lock.
    m_checkpoints.setMaxThreadCount(1);
}

PersistentStore::~PersistentStore()
{
    // Queued runs use the store's path and checkpoint connection, so they must end before the
    // members are destroyed.
    m_checkpoints.waitForDone();
}

void PersistentStore::checkpointSoon()
{
    // Requests made while a run is queued but not started are dropped: three commits before it
    // starts lead to one run.
    if (m_checkpointQueued.exchange(true))
        return;
    m_checkpoints.start([this] {
        // Commits from now on ask again: they may add to a log this run has
        // already passed.
        m_checkpointQueued = false;
        // The connection is opened by the first run and kept for later ones. If opening fails,
        // this run ends and the next request tries again.
        if (!m_checkpointDb) {
            auto db = std::make_unique<Connection>();
            if (Status s = db->open(m_path); !s) {
                qWarning("Cannot open a connection for checkpoints: %s", qPrintable(s.error().description()));
                return;
            }
            m_checkpointDb = std::move(db);
        }
        // Passive: copies what no reader still needs and never waits for
        // readers or writers.
        sqlite3_wal_checkpoint_v2(m_checkpointDb->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    });
}

void PersistentStore::waitForCheckpoints() { m_checkpoints.waitForDone(); }

Result<std::unique_ptr<PersistentStore>> PersistentStore::open(const Model& model, const QString& path,
                                                              StoreEnvironment environment)
{
    // Qt needs the type registered to queue didSave's arguments when a save is announced from
    // another thread.
    qRegisterMetaType<kovi::os::ChangeSet>();
    std::unique_ptr<PersistentStore> store(new PersistentStore(model, path, environment));
    store->m_main.reset(new Context(store.get(), true));
    if (Status s = store->m_main->openConnection(path); !s)
        return s.error();
    // On failure the store is destroyed on return, so callers do not get one without a schema and
    // identifier.
    if (Status s = store->prepare(store->m_main->m_db); !s)
        return s.error();
    // Set after prepare(), so commits made while creating or upgrading the schema do not reach
    // this handler.
    store->m_main->m_db.handOffCheckpoints([s = store.get()](int walPages) {
        if (walPages >= kCheckpointPages)
            s->checkpointSoon();
    });
    Context* main = store->m_main.get();
    // With main as the receiver, a save announced on another thread is queued to main's thread,
    // and the connection ends when main is destroyed.
    connect(store.get(), &PersistentStore::didSave, main,
            [main, s = store.get()](const ChangeSet& changes, const Context* origin) {
                // Pairs with the handOff() that announceSave() makes on the same store before it
                // emits.
                platform::takeOver(s);
                main->mergeRemote(changes, origin);
            });
    return store;
}

Status PersistentStore::prepare(Connection& db)
{
    // SQLite reports 0 when user_version was never set, which fits both a new file and some other
    // program's database. The table count below tells them apart, and only a file without tables
    // gets the schema.
    auto version = scalar(db, QStringLiteral("PRAGMA user_version"));
    if (!version.ok())
        return version.error();
    if (version.value() == 0) {
        auto tables = scalar(db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"));
        if (!tables.ok())
            return tables.error();
        if (tables.value() > 0)
            return Error{ObjectStoreError::notALibraryStore, QStringLiteral("The file is not a library store.")};
        const Status created = inTransaction(db, [&]() -> Status {
            QStringList statements = m_model.createStatements();
            statements << QStringLiteral("CREATE TABLE StoreMetadata (key TEXT PRIMARY KEY, value TEXT)");
            for (const QString& sql : statements)
                if (Status s = db.exec(sql); !s)
                    return s;
            // The identifier is made once, when the library is created. The last two facts are
            // compared at each later open to decide whether indexes must be rebuilt.
            const QList<QPair<QString, QString>> facts{
                {QStringLiteral("identifier"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                {QStringLiteral("model"), m_model.name()},
                {QStringLiteral("icuVersion"), QStringLiteral(U_ICU_VERSION)},
                {QStringLiteral("derivedFunctions"), derivedFunctionsSignature()},
            };
            for (const auto& [key, value] : facts)
                if (Status s = setMetadata(db, key, value); !s)
                    return s;
            // The version is written in the same transaction as the tables, so an interrupted
            // creation leaves version 0 and no tables, and the next open starts afresh.
            return db.exec(QStringLiteral("PRAGMA user_version = %1").arg(m_model.version()));
        });
        if (!created)
            return created;
    } else if (version.value() > m_model.version()) {
        return Error{ObjectStoreError::newerVersion, QStringLiteral("The library was written by a newer version of Kovi.")};
    } else if (version.value() < m_model.version()) {
        const Status migrated = inTransaction(db, [&]() -> Status {
            // Migrations run in the order they were registered, without sorting, so they must be
            // added by ascending version. A file at version 2 under a model at 4 runs those for 3
            // and 4.
            for (const auto& [to, migrate] : m_model.migrations()) {
                if (to <= version.value() || to > m_model.version())
                    continue;
                if (!migrate(db))
                    return Error{ObjectStoreError::upgradeFailed, QStringLiteral("The library could not be upgraded to version %1.").arg(to)};
            }
            // All steps share one transaction, so if one fails the file keeps its old version and
            // none of the steps.
            return db.exec(QStringLiteral("PRAGMA user_version = %1").arg(m_model.version()));
        });
        if (!migrated)
            return migrated;
    }

    auto identifier = metadata(db, QStringLiteral("identifier"));
    if (!identifier.ok())
        return identifier.error();
    if (identifier.value().isEmpty())
        return Error{ObjectStoreError::noIdentifier, QStringLiteral("The library store has no identifier.")};
    m_identifier = identifier.value();

    // Folded-text and derived indexes depend on ICU's tables and on the
    // derived functions' rules: rebuild them when either changed.
    auto icu = metadata(db, QStringLiteral("icuVersion"));
    auto derived = metadata(db, QStringLiteral("derivedFunctions"));
    // A failed read counts as unchanged, while a missing entry reads as empty, differs from the
    // current version and causes a rebuild.
    const bool icuChanged = icu.ok() && icu.value() != QLatin1String(U_ICU_VERSION);
    const bool derivedChanged = derived.ok() && derived.value() != derivedFunctionsSignature();
    if (icuChanged || derivedChanged) {
        // The new values are recorded only after a successful rebuild, so a failed one is tried
        // again at the next open.
        if (db.exec(QStringLiteral("REINDEX"))) {
            (void)setMetadata(db, QStringLiteral("icuVersion"), QStringLiteral(U_ICU_VERSION));
            (void)setMetadata(db, QStringLiteral("derivedFunctions"), derivedFunctionsSignature());
        }
    }
    return {};
}

std::unique_ptr<Context> PersistentStore::newContext()
{
    std::unique_ptr<Context> ctx(new Context(this, false));
    // A failed open is only logged and the context is returned all the same; openContext() is for
    // callers that need the error.
    if (Status s = ctx->openConnection(m_path); !s)
        qWarning("Cannot open a store connection: %s", qPrintable(s.error().description()));
    return ctx;
}

Result<std::unique_ptr<Context>> PersistentStore::openContext()
{
    std::unique_ptr<Context> ctx(new Context(this, false));
    if (Status s = ctx->openConnection(m_path); !s)
        return s.error();
    return ctx;
}

QFuture<void> PersistentStore::performBackgroundTask(QThreadPool& pool, std::function<void(Context&)> work)
{
    // The context is created inside the task, so its connection is opened and closed on the worker
    // thread. The destructor does not wait for these tasks, so the store must be kept until the
    // future finishes.
    return QtConcurrent::run(&pool, [this, work = std::move(work)] {
        std::unique_ptr<Context> ctx = newContext();
        work(*ctx);
    });
}

void PersistentStore::announceSave(const ChangeSet& changes, const Context* origin)
{
    platform::handOff(this);
    emit didSave(changes, origin);
}

Result<std::unique_ptr<Connection>> PersistentStore::openConnection() const
{
    auto db = std::make_unique<Connection>();
    if (Status s = db->open(m_path); !s)
        return s.error();
    return db;
}

void PersistentStore::setSaveObserver(std::shared_ptr<SaveObserver> observer)
{
    QMutexLocker lock(&m_observerMutex);
    m_saveObserver = std::move(observer);
}

std::shared_ptr<SaveObserver> PersistentStore::saveObserver() const
{
    // The caller gets its own shared pointer, so an observer replaced in the meantime lives on
    // until the caller lets go of it.
    QMutexLocker lock(&m_observerMutex);
    return m_saveObserver;
}

std::optional<ObjectID> PersistentStore::objectIDForURI(const QString& uri) const
{
    const auto parts = parseObjectURI(uri);
    // Row ids repeat between libraries and ObjectID comparison ignores the store, so a URI from
    // another library has to be turned away here.
    if (!parts || parts->storeId != m_identifier)
        return std::nullopt;
    const EntityDescription* e = m_model.entity(parts->entityName);
    if (!e)
        return std::nullopt;
    // The row is not looked up, so an ID can be returned for an object that no longer exists.
    return ObjectID(e, m_identifier, parts->rowId);
}

} // namespace kovi::os
