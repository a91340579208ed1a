#include "Persistence.h"

#include "StoreHooks.h"
#include "platform/Log.h"
#include "platform/SafePath.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kovi::store {

namespace {

std::unique_ptr<PersistenceController>& sharedSlot()
{
    static std::unique_ptr<PersistenceController> slot;
    return slot;
}

QString dataFolder() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }

void makePrivateFolder(const QString& path)
{
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool copyRecursively(const QString& from, const QString& to)
{
    const QFileInfo info(from);
    if (info.isSymLink())
        return false;
    if (!info.isDir())
        return QFile::copy(from, to);
    if (!QDir().mkpath(to))
        return false;
    bool ok = true;
    const QDir dir(from);
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        ok = copyRecursively(dir.filePath(name), QDir(to).filePath(name)) && ok;
    return ok;
}

} // namespace

QString PersistenceController::storageRoot()
{
    static const QString root = [] {
        QString path = qEnvironmentVariable("KOVI_STORAGE_ROOT");
        if (path.isEmpty())
            path = dataFolder() + QStringLiteral("/macos-brimvale");
        path = QDir::cleanPath(QDir(path).absolutePath());
        makePrivateFolder(path);
        return path;
    }();
    return root;
}

QString PersistenceController::modelsDirectory()
{
    static const QString models = [] {
        const QString path = storageRoot() + QStringLiteral("/models");
        QDir().mkpath(path);
        return path;
    }();
    return models;
}

std::optional<QString> PersistenceController::fileInStorageRoot(const QString& name)
{
    return joinSafe(storageRoot(), name);
}

PersistenceController& PersistenceController::shared()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (sharedSlot())
            return;
        Options options;
        options.storageRoot = storageRoot();
        // Earlier layouts lived in the user's data folder; an explicit storage
        // root is another library, so nothing is carried into it.
        if (qEnvironmentVariable("KOVI_STORAGE_ROOT").isEmpty()) {
            options.legacyStorePath = dataFolder() + QStringLiteral("/ClipModel.sqlite");
            options.legacyFolder = dataFolder() + QStringLiteral("/macos-brimvale");
        }
        auto created = create(options, Defaults::shared(), Clock::shared());
        if (!created.ok()) {
            const QString message = QStringLiteral("Unresolved error ") + created.error().description() + QStringLiteral(", {}");
            KOVI_LOG_ERROR("store") << message;
            std::fprintf(stderr, "%s\n", qPrintable(message));
            std::exit(1);
        }
        sharedSlot() = std::move(created.value());
    });
    return *sharedSlot();
}

void PersistenceController::installShared(std::unique_ptr<PersistenceController> controller)
{
    sharedSlot() = std::move(controller);
}

Result<std::unique_ptr<PersistenceController>> PersistenceController::create(const Options& options, Defaults& defaults,
                                                                         Clock& clock)
{
    std::unique_ptr<PersistenceController> pc(new PersistenceController);
    pc->m_root = options.storageRoot;
    makePrivateFolder(pc->m_root);

    const bool syncActive = storeHooks().isSyncActive && storeHooks().isSyncActive();
    const QString storePath = pc->m_root + QStringLiteral("/ClipModel.sqlite");
    if (!options.legacyStorePath.isEmpty())
        copyLegacyStore(storePath, options.legacyStorePath);

    auto store = os::PersistentStore::open(clipModel(), storePath, {clock, defaults});
    if (!store.ok())
        return store.error();
    pc->m_store = std::move(store.value());
    if (storeHooks().trackHistory)
        storeHooks().trackHistory(*pc->m_store);

    if (syncActive) {
        Status mirrored = storeHooks().startMirroring
            ? storeHooks().startMirroring(*pc->m_store)
            : Status(Error{QStringLiteral("Sync"), 1, QStringLiteral("iCloud sync is not available on this system.")});
        if (mirrored.ok()) {
            pc->m_cloudKitActive = true;
            if (storeHooks().installSyncEvents)
                storeHooks().installSyncEvents(*pc->m_store);
        } else {
            defaults.setValue(QStringLiteral("iCloudSyncLastError"), mirrored.error().description());
            pc->m_cloudKitAttemptFailed = true;
        }
    }

    if (!options.legacyFolder.isEmpty())
        copyLegacyFolder(options.legacyFolder, pc->m_root);
    return pc;
}

QString storageRootOf(const os::Context& context)
{
    return QFileInfo(context.store().path()).absolutePath();
}

std::optional<QString> fileInStorageRoot(const QString& name, const os::Context& context)
{
    return joinSafe(storageRootOf(context), name);
}

void copyLegacyStore(const QString& newStorePath, const QString& oldStorePath)
{
    if (QFileInfo::exists(newStorePath) || !QFileInfo::exists(oldStorePath))
        return;
    if (QFileInfo(newStorePath).absoluteFilePath() == QFileInfo(oldStorePath).absoluteFilePath())
        return;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QString from = oldStorePath + QLatin1String(suffix);
        const QString to = newStorePath + QLatin1String(suffix);
        if (QFileInfo::exists(from) && !QFileInfo::exists(to))
            QFile::copy(from, to);
    }
}

void copyLegacyFolder(const QString& oldFolder, const QString& storageRoot)
{
    if (QDir::cleanPath(QFileInfo(oldFolder).absoluteFilePath()) == QDir::cleanPath(QFileInfo(storageRoot).absoluteFilePath()))
        return;
    const QDir old(oldFolder);
    if (!old.exists())
        return;
    const QStringList names = old.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString target = QDir(storageRoot).filePath(name);
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        copyRecursively(old.filePath(name), target);
    }
}

} // namespace kovi::store
