/*
 * Opens the clip store in its folder, carrying over an earlier library when there is no store yet,
 * and starts sync when the hooks ask for it. The order in open() matters: the old store is copied
 * before the new one is opened, and the other files follow once opening has succeeded. The free
 * functions below find files beside a context's own store, examine a store file without changing
 * the controller, and do the two copies. Neither copy replaces a file that already exists in the
 * new place.
 */
#include "Persistence.h"

#include "SyncError.h"
#include "platform/Log.h"
#include "platform/SafePath.h"
#include "platform/objectstore/Connection.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovi::store {

namespace {

QString dataFolder() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }

// mkpath leaves an existing folder's permissions alone, so they are set separately and a folder
// made earlier also becomes accessible to its owner only.
void makePrivateFolder(const QString& path)
{
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool copyRecursively(const QString& from, const QString& to)
{
    const QFileInfo info(from);
    // A symbolic link is not followed, since its target may lie outside the folder being copied.
    // It counts as a failure, but its neighbours are still copied.
    if (info.isSymLink())
        return false;
    // A second name for the same file where the folders share a file system:
    // a library of many gigabytes carries over at once and takes no more room.
    // Kovi replaces its files rather than rewriting them, so the old folder
    // keeps what it held.
    if (!info.isDir())
        return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 || QFile::copy(from, to);
    if (!QDir().mkpath(to))
        return false;
    bool ok = true;
    const QDir dir(from);
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        ok = copyRecursively(dir.filePath(name), QDir(to).filePath(name)) && ok;
    return ok;
}

// The default library in a data folder: "kovi" there, carrying over the
// earlier "macos-brimvale" (its store, then everything else in it) when the
// library has no store yet.
PersistenceController::Options defaultLibraryOptions(const QString& dataFolder)
{
    const QString old = dataFolder + QStringLiteral("/macos-brimvale");
    return {dataFolder + QStringLiteral("/kovi"), old + QStringLiteral("/ClipModel.sqlite"), old};
}

} // namespace

// Worked out on the first call and kept for the life of the process, so a later change of
// KOVI_STORAGE_ROOT has no effect on it. The path is made absolute at once, so it no longer
// depends on the working directory.
QString PersistenceController::storageRoot()
{
    static const QString root = [] {
        QString path = qEnvironmentVariable("KOVI_STORAGE_ROOT");
        if (path.isEmpty())
            path = defaultLibraryOptions(dataFolder()).storageRoot;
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

PersistenceController::Options PersistenceController::libraryOptions()
{
    // An explicit storage root is another library: nothing is carried into it.
    if (!qEnvironmentVariable("KOVI_STORAGE_ROOT").isEmpty())
        return {storageRoot(), {}, {}};
    Options options = defaultLibraryOptions(dataFolder());
    // Asking storageRoot() replaces the raw path with the cleaned, absolute one and makes sure the
    // folder exists.
    options.storageRoot = storageRoot();
    return options;
}

// m_root reads m_options because the parameter has been moved from by then, so m_options has to be
// declared before m_root.
PersistenceController::PersistenceController(Options options, Defaults& defaults, Clock& clock)
    : m_defaults(defaults), m_clock(clock), m_options(std::move(options)), m_root(m_options.storageRoot)
{
}

// The store goes first: nothing reaches the hooks once it is closed.
PersistenceController::~PersistenceController() { m_store.reset(); }

Result<std::unique_ptr<PersistenceController>> PersistenceController::create(const Options& options, Defaults& defaults,
                                                                         Clock& clock, StoreHooks hooks)
{
    auto pc = std::make_unique<PersistenceController>(options, defaults, clock);
    // The hooks must be in place before open(), which asks them about sync and hands their address
    // to the store.
    pc->m_hooks = std::move(hooks);
    if (Status opened = pc->open(); !opened)
        return opened.error();
    return pc;
}

// For a start that can't go on without a store: the error goes to both the log and stderr, and the
// process ends with code 1.
void PersistenceController::openOrExit()
{
    const Status opened = open();
    if (opened)
        return;
    const QString message = QStringLiteral("Unresolved error ") + opened.error().description() + QStringLiteral(", {}");
    KOVI_LOG_ERROR("store") << message;
    std::fprintf(stderr, "%s\n", qPrintable(message));
    std::exit(1);
}

Status PersistenceController::open()
{
    // A second call does nothing, so hooks are not installed twice on the same store.
    if (m_store)
        return {};
    makePrivateFolder(m_root);

    const bool syncActive = m_hooks.isSyncActive && m_hooks.isSyncActive();
    const QString storePath = m_root + QStringLiteral("/ClipModel.sqlite");
    // An earlier library is carried over once: into a library that has no
    // store yet.
    const bool newLibrary = !QFileInfo::exists(storePath);
    if (newLibrary && !m_options.legacyStorePath.isEmpty())
        copyLegacyStore(storePath, m_options.legacyStorePath);

    auto store = os::PersistentStore::open(clipModel(), storePath, {m_clock, m_defaults, &m_hooks});
    if (!store.ok())
        return store.error();
    m_store = std::move(store.value());
    // History tracking is set up before mirroring starts, so it is already there when sync begins
    // to use the store.
    if (m_hooks.trackHistory)
        m_hooks.trackHistory(*m_store);
    if (syncActive)
        startMirroring();

    if (newLibrary && !m_options.legacyFolder.isEmpty()) {
        // The store copied or created above already has its name in the new folder, so this pass
        // leaves it alone.
        copyLegacyFolder(m_options.legacyFolder, m_root);
        if (QFileInfo::exists(m_options.legacyStorePath))
            KOVI_LOG_INFO("store") << "carried the library over from" << log::redact(m_options.legacyFolder);
    }
    return {};
}

// A failure to start sync does not fail open(): the library stays usable locally, and the error
// text is kept in the settings. A missing hook is treated as the same kind of failure.
void PersistenceController::startMirroring()
{
    Status mirrored = m_hooks.startMirroring
        ? m_hooks.startMirroring(*m_store)
        : Status(Error{SyncError::unavailable, QStringLiteral("Sync is not available: no sync storage is chosen.")});
    if (mirrored.ok()) {
        m_cloudKitActive = true;
        if (m_hooks.installSyncEvents)
            m_hooks.installSyncEvents(*m_store);
    } else {
        m_defaults.setValue(SettingsKey::SyncLastError, mirrored.error().description());
        m_cloudKitAttemptFailed = true;
    }
}

// Derived from the path of the context's own store rather than from the process-wide root, so it
// also holds for a library opened elsewhere.
QString storageRootOf(const os::Context& context)
{
    return QFileInfo(context.store().path()).absolutePath();
}

std::optional<QString> fileInStorageRoot(const QString& name, const os::Context& context)
{
    return joinSafe(storageRootOf(context), name);
}

// Returns a reason the store can't be used, or nothing. The cheap checks on the file and its first
// 100 bytes come first, and SQLite opens it only when they pass.
std::optional<QString> storeFileProblem(const QString& storePath)
{
    const QByteArray path = QFile::encodeName(storePath);
    struct stat st {};
    // A store that does not exist yet is no problem; any other failure, such as a folder that
    // can't be entered, is reported.
    if (::stat(path.constData(), &st) != 0)
        return errno == ENOENT ? std::nullopt : std::optional<QString>(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("it is not a file");
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("it can't be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    unsigned char header[100] = {};
    const ssize_t got = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    if (st.st_size == 0)
        return std::nullopt; // SQLite makes a new store in an empty file
    // The text has 15 characters, and the comparison of 16 bytes includes the zero byte that ends
    // it in the header.
    if (got != ssize_t(sizeof header) || std::memcmp(header, "SQLite format 3", 16) != 0)
        return QStringLiteral("it is not a library store (its header is damaged)");
    // The page count in the header is valid when the change counter matches
    // the version it was written with; a file shorter than that lost its end.
    const auto be32 = [&](int at) { return quint32(header[at]) << 24 | quint32(header[at + 1]) << 16 | quint32(header[at + 2]) << 8 | header[at + 3]; };
    // The page size has two bytes, high byte first: 0x10 0x00 is 4096. The largest size, 65536,
    // does not fit and is stored as 1.
    const quint32 pageSize = header[16] == 0 && header[17] == 1 ? 65536u : quint32(header[16]) << 8 | header[17];
    const quint64 pages = be32(24) == be32(92) ? be32(28) : 0;
    // With 10 pages of 4096 bytes, a file under 40960 bytes is reported; a longer one passes. The
    // 64-bit page count keeps the product from overflowing for large stores.
    if (pages > 0 && quint64(st.st_size) < pages * pageSize)
        return QStringLiteral("it is cut short (%1 of %2 bytes)").arg(st.st_size).arg(pages * pageSize);
    (void)clipModel(); // registers the SQL functions of the store's indexes
    os::Connection db;
    if (Status opened = db.open(storePath); !opened)
        return opened.error().description();
    // Opening alone may read nothing from the file. Running a query over the schema makes SQLite
    // load it, so damage there shows up now.
    os::Statement schema = db.prepare(QByteArrayLiteral("SELECT count(*) FROM sqlite_schema"));
    if (!schema.isValid() || !schema.step() || schema.failed())
        return db.lastError(QStringLiteral("schema")).description();
    schema.reset();
    return std::nullopt;
}

void copyLegacyStore(const QString& newStorePath, const QString& oldStorePath)
{
    if (QFileInfo::exists(newStorePath) || !QFileInfo::exists(oldStorePath))
        return;
    if (QFileInfo(newStorePath).absoluteFilePath() == QFileInfo(oldStorePath).absoluteFilePath())
        return;
    // The "-wal" file can hold committed changes not yet written into the main file, so copying
    // the main file alone could lose the latest ones.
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
        // exists() follows a symbolic link and is false when its target is gone, so links are
        // tested separately to keep a dangling one from being taken for a free name.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        // The result is ignored on purpose of the loop: an entry that can't be copied does not
        // keep the ones after it from being carried over.
        copyRecursively(old.filePath(name), target);
    }
}

} // namespace kovi::store
