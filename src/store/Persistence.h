#pragma once
// The persistence controller: finds the library folder (the storage root),
// carries over files of earlier layouts, opens the store "ClipModel.sqlite"
// and owns it, with its main context, for the life of the process.
#include "ClipModel.h"
#include "StoreHooks.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Result.h"
#include "platform/objectstore/PersistentStore.h"

#include <QString>
#include <memory>
#include <optional>

namespace kovi::store {

class PersistenceController {
public:
    struct Options {
        QString storageRoot;
        // Earlier layouts to carry over; empty paths skip the copies.
        QString legacyStorePath;
        QString legacyFolder;
    };

    // The user's library: the storage root, and the earlier layouts carried
    // into it when it is the default one.
    static Options libraryOptions();

    // A controller for the library at options.storageRoot. Its store opens
    // with open(), once the subsystems above it installed their hooks. The
    // store's operations stamp dates with clock and read library settings
    // (tag aliases) from defaults.
    PersistenceController(Options options, Defaults& defaults, Clock& clock);
    PersistenceController(const PersistenceController&) = delete;
    PersistenceController& operator=(const PersistenceController&) = delete;
    ~PersistenceController();

    // A controller with its store open, its hooks set to hooks from the start.
    static Result<std::unique_ptr<PersistenceController>> create(const Options& options, Defaults& defaults,
                                                                 Clock& clock, StoreHooks hooks = {});

    // Opens the store; does nothing once it is open.
    Status open();
    // The same, but a store that cannot be opened ends the application:
    // Kovi never runs without its store.
    void openOrExit();
    bool isOpen() const { return m_store != nullptr; }

    // This library's calls into the subsystems above the store, attached to
    // its store (see StoreHooks.h). Those read while opening (sync) are
    // installed before open().
    StoreHooks& hooks() { return m_hooks; }

    // The open store (after open()).
    os::PersistentStore& container() const { return *m_store; }
    os::Context& mainContext() const { return m_store->mainContext(); }
    bool cloudKitActive() const { return m_cloudKitActive; }
    bool cloudKitAttemptFailed() const { return m_cloudKitAttemptFailed; }
    const QString& root() const { return m_root; }

    static const os::Model& managedObjectModel() { return clipModel(); }
    // $KOVI_STORAGE_ROOT, else "kovi" in the user's data folder ($XDG_DATA_HOME);
    // created (mode 0700) on first use and fixed for the life of the process.
    static QString storageRoot();
    // "models" in the storage root, created on first use.
    static QString modelsDirectory();
    // The path of a clip file in the storage root, or nothing for a name that
    // is not a single safe path component.
    static std::optional<QString> fileInStorageRoot(const QString& name);

private:
    // Mirrors the open store, or records why it cannot.
    void startMirroring();

    Defaults& m_defaults;
    Clock& m_clock;
    const Options m_options;
    const QString m_root;
    // Declared before the store, which holds a pointer to them.
    StoreHooks m_hooks;
    std::unique_ptr<os::PersistentStore> m_store;
    bool m_cloudKitActive = false;
    bool m_cloudKitAttemptFailed = false;
};

// The storage root that holds a context's store file.
QString storageRootOf(const os::Context& context);
// The path of a clip file in the context's storage root, or nothing for a
// name that is not a single safe path component.
std::optional<QString> fileInStorageRoot(const QString& name, const os::Context& context);

// Why the store file at storePath cannot serve as a library: it cannot be
// read, is not a store, is cut short or its schema cannot be read. Nothing
// when it is sound enough to open, or when there is no file yet (a new
// library is made there). Blocking; reads the header and the schema only.
std::optional<QString> storeFileProblem(const QString& storePath);

// Copies an old store (with its "-wal" and "-shm" files) to the new path,
// unless a store already exists there.
void copyLegacyStore(const QString& newStorePath, const QString& oldStorePath);
// Copies each top-level entry of the old folder that the storage root lacks.
void copyLegacyFolder(const QString& oldFolder, const QString& storageRoot);

} // namespace kovi::store
