// The inbox folder: files other processes (and Kovi's own doors) place in
// "inbox" become clips, once each.
#include "InboxDoor.h"

#include "AtomicFile.h"
#include "FileImports.h"
#include "InboxState.h"
#include "LinkFile.h"
#include "LinkImport.h"
#include "PipelineSupport.h"
#include "SourceFile.h"
#include "platform/BackgroundPriority.h"
#include "platform/Clock.h"
#include "platform/FileSystemError.h"
#include "platform/ThreadHandOff.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtConcurrent>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovi::ingest {

namespace {

constexpr qint64 kReferenceDateOffset = 978307200; // 2001-01-01 in Unix time

double modifiedAtOf(const struct stat& st)
{
    return double(qint64(st.st_mtim.tv_sec) - kReferenceDateOffset) + double(st.st_mtim.tv_nsec) * 1e-9;
}

void retryLog(IngestPipeline& pipeline, const QString& description)
{
    detail::logError(pipeline, "Inbox import retained for retry: %1", description);
}

QString recordIDOf(const QString& itemPath) { return inboxItemID(itemPath).toString(QUuid::WithoutBraces).toUpper(); }

bool isLinkFile(const QString& path) { return extensionOf(path) == QLatin1String("weburl"); }

// --- The steps of one inbox item ---------------------------------------------

// One inbox file on its way: opened once, its clip id decided.
struct InboxItem {
    SourceFile file;
    QUuid id;
    QString recordID; // of its name, whatever id its clip takes
    QString why;      // why its import refused it, when it did
};

// Opens the item without following links. A link, or anything but a plain
// file, is never imported nor deleted; a file gone meanwhile is no error.
std::optional<SourceFile> openItem(const QString& itemPath, IngestPipeline& pipeline)
{
    auto opened = SourceFile::open(itemPath);
    if (opened.ok())
        return std::move(opened.value());
    const Error& error = opened.error();
    if (!isNoSuchFile(error) && !isSymbolicLinkRefused(error) && !isNotAPlainFile(error))
        retryLog(pipeline, opened.error().description());
    return std::nullopt;
}

// Whether the open item holds what the clip imported from an earlier file of
// the same name holds. Unknown (the clip's file is gone) counts as
// different, so that nothing the user placed is dropped unseen.
bool repeatsClip(const SourceFile& item, const QUuid& id, os::Context& reader, const IngestPipeline& pipeline)
{
    auto found = reader.fetch<store::Clip>(os::Predicate::equals(QStringLiteral("id"), id), {}, 1);
    if (!found.ok() || found.value().isEmpty())
        return false;
    store::Clip* clip = found.value().first();
    const QString ext = extensionOf(item.path());
    if (ext == QLatin1String("weburl")) {
        const auto bytes = item.readHead(kMaxLinkFileBytes + 1);
        const auto link = bytes ? linkOf(*bytes) : std::nullopt;
        return link && clip->sourceURL() && link->toString(QUrl::FullyEncoded) == *clip->sourceURL();
    }
    std::optional<QString> name;
    if (store::videoExtensions().contains(ext))
        name = clip->videoFileName();
    else if (store::documentExtensions().contains(ext))
        name = clip->documentFileName();
    else
        name = clip->fileName();
    const auto stored = name ? pipeline.storedFilePath(*name) : std::nullopt;
    return stored && item.sameContentAs(*stored);
}

enum class ItemDecision { import, alreadyImported, retry };

// Decides the id the item's clip takes: the name's id, or for a new file
// that reuses an imported name, an id from its content. A repeat of an
// imported file is `alreadyImported`. Asks the store through a context of
// this thread, never the GUI thread's.
ItemDecision decideItemID(InboxItem& item, IngestPipeline& pipeline)
{
    auto opened = pipeline.openWorkContext();
    if (!opened.ok()) {
        retryLog(pipeline, opened.error().description());
        return ItemDecision::retry;
    }
    os::Context& reader = *opened.value();
    auto exists = clipExists(item.id, reader);
    if (!exists.ok()) {
        retryLog(pipeline, exists.error().description());
        return ItemDecision::retry;
    }
    if (!exists.value())
        return ItemDecision::import;
    if (repeatsClip(item.file, item.id, reader, pipeline))
        return ItemDecision::alreadyImported;
    const auto digest = item.file.sha256();
    if (!digest) {
        retryLog(pipeline, QStringLiteral("The inbox item couldn't be read."));
        return ItemDecision::retry;
    }
    item.id = inboxContentItemID(item.file.path(), *digest);
    auto again = clipExists(item.id, reader);
    if (!again.ok()) {
        retryLog(pipeline, again.error().description());
        return ItemDecision::retry;
    }
    return again.value() ? ItemDecision::alreadyImported : ItemDecision::import;
}

RejectedInput versionOf(const InboxItem& item)
{
    return RejectedInput{qint64(item.file.facts().st_size), modifiedAtOf(item.file.facts())};
}

// Whether the item was refused before in exactly this version.
bool refusedBefore(const InboxItem& item, IngestPipeline& pipeline)
{
    return pipeline.inbox().rejections.refusedBefore(item.recordID, versionOf(item));
}

void recordRejection(const InboxItem& item, const QString& why, IngestPipeline& pipeline)
{
    const QString reason = QStringLiteral("%1: %2\nKovi leaves the file in the inbox and tries it again once it changes.\n")
                               .arg(QFileInfo(item.file.path()).fileName(), why);
    if (Status s = pipeline.inbox().rejections.record(item.recordID, versionOf(item), reason.toUtf8()); !s) {
        retryLog(pipeline, s.error().description());
        return;
    }
    const QString retained = QStringLiteral("An inbox item that can't be imported was retained for recovery");
    if (pipeline.repeatedErrors().admit(retained))
        KOVI_LOG_ERROR("ingest").noquote() << retained;
}

// Removes the imported item, but only while its name still holds the file
// that was imported: a file renamed over the name meanwhile stays for the
// next pass.
void removeImported(const InboxItem& item, IngestPipeline& pipeline)
{
    const QString path = item.file.path();
    const auto now = identityAt(path);
    if (!now || *now != item.file.identity())
        return;
    if (!QFile::remove(path)) {
        retryLog(pipeline, QStringLiteral("The imported inbox item couldn't be removed."));
        return;
    }
    pipeline.inbox().rejections.remove(item.recordID);
}

// What the import's outcome means for the item (logged here, once).
void concludeItem(const InboxItem& item, ImportOutcome outcome, IngestPipeline& pipeline)
{
    switch (outcome) {
    case ImportOutcome::saved: removeImported(item, pipeline); break;
    case ImportOutcome::retry: retryLog(pipeline, QStringLiteral("The import didn't finish.")); break;
    case ImportOutcome::invalid:
        recordRejection(item,
                        !item.why.isEmpty()              ? item.why
                            : isLinkFile(item.file.path()) ? QStringLiteral("it holds no web address Kovi can save")
                                                           : QStringLiteral("Kovi can't read it"),
                        pipeline);
        break;
    }
}

// Starts the item's import: a link file's link is imported (its preview is
// fetched without a wait); every other file from the open item.
QFuture<ImportOutcome> startItemImport(InboxItem& item, IngestPipeline& pipeline, const DidPersist& didPersist)
{
    const ImportContext importContext{item.id, didPersist};
    if (!isLinkFile(item.file.path()))
        return QtFuture::makeReadyFuture(importOpenFile(item.file, pipeline, importContext, {}, &item.why));
    const auto bytes = item.file.readHead(kMaxLinkFileBytes + 1);
    if (!bytes)
        return QtFuture::makeReadyFuture(ImportOutcome::retry);
    const auto link = linkOf(*bytes);
    if (!link)
        return QtFuture::makeReadyFuture(ImportOutcome::invalid);
    return importLink(*link, pipeline, importContext);
}

// Imports one inbox item; done() runs once it has ended, on any thread.
void importInboxItem(const QString& itemPath, IngestPipeline& pipeline, const DidPersist& didPersist,
                     std::function<void()> done)
{
    auto file = openItem(itemPath, pipeline);
    if (!file) {
        done();
        return;
    }
    auto item = std::make_shared<InboxItem>(InboxItem{std::move(*file), inboxItemID(itemPath), recordIDOf(itemPath)});
    switch (decideItemID(*item, pipeline)) {
    case ItemDecision::retry: done(); return;
    case ItemDecision::alreadyImported:
        removeImported(*item, pipeline);
        done();
        return;
    case ItemDecision::import: break;
    }
    if (refusedBefore(*item, pipeline)) {
        done();
        return;
    }
    QFuture<ImportOutcome> outcome = startItemImport(*item, pipeline, didPersist);
    if (outcome.isFinished()) {
        concludeItem(*item, outcome.result(), pipeline);
        done();
        return;
    }
    outcome.then(&pipeline.inboxWorkers(), [item, done, &pipeline, held = pipeline.holdOpen()](ImportOutcome result) {
        concludeItem(*item, result, pipeline);
        done();
    });
}

// --- Passes over the inbox folder ---------------------------------------------

// Size and modification time of what the name holds now; -1 when it is gone.
std::pair<qint64, qint64> sizeAndTime(const QString& path)
{
    const auto identity = identityAt(path);
    return identity ? std::pair{identity->size, identity->mtimeNs} : std::pair{qint64(-1), qint64(-1)};
}

// A pass after ms milliseconds, unless one is already due. GUI thread.
void scheduleRepass(IngestPipeline& pipeline, const DidPersist& didPersist, qint64 ms)
{
    {
        QMutexLocker lock(&pipeline.inbox().mutex);
        if (std::exchange(pipeline.inbox().repassScheduled, true))
            return;
    }
    pipeline.clock().singleShot(ms, pipeline.guiReceiver(), [&pipeline, didPersist] {
        {
            QMutexLocker lock(&pipeline.inbox().mutex);
            pipeline.inbox().repassScheduled = false;
        }
        processInbox(pipeline, didPersist);
    });
}

// Starts the entry's import on the inbox workers; the entry leaves the table
// (and its future ends) when the import has ended. A file some process still
// holds open for writing is not imported: its entry waits again (its settle
// time begins once the writer has let go), looked at by the next pass.
void startEntry(IngestPipeline& pipeline, const QString& path, InboxEntry& entry, const DidPersist& didPersist)
{
    entry.started = true;
    auto promise = entry.promise;
    platform::startHandedOff(pipeline.inboxWorkers(), [path, &pipeline, didPersist, promise] {
        platform::runThisThreadInBackground();
        if (heldOpenForWriting(path).value_or(false)) {
            {
                InboxState& state = pipeline.inbox();
                QMutexLocker lock(&state.mutex);
                auto it = state.entries.find(path);
                if (it != state.entries.end() && it->promise == promise) {
                    it->started = false;
                    it->seenAt = QDateTime();
                }
            }
            pipeline.postToGui([&pipeline, didPersist] { scheduleRepass(pipeline, didPersist, kInboxSettleMs); });
            return;
        }
        importInboxItem(path, pipeline, didPersist, [path, &pipeline, promise] {
            InboxState& state = pipeline.inbox();
            {
                QMutexLocker lock(&state.mutex);
                auto it = state.entries.find(path);
                if (it != state.entries.end() && it->promise == promise)
                    state.entries.erase(it);
            }
            promise->finish();
        });
    });
}

// Whether the file's own modification time already lies the settle time or
// more in the past: every write moves it to the present, so the file has
// kept its content at least that long. A time ahead of the clock proves nothing.
bool settledByItsDate(qint64 mtimeNs, const QDateTime& now)
{
    const qint64 ageMs = now.toMSecsSinceEpoch() - mtimeNs / 1000000;
    return mtimeNs > 0 && ageMs >= kInboxSettleMs;
}

// One listed file in a pass. One its writer has closed (or a rename moved
// in) starts at once; any other starts once it has kept its size and date
// for the settle time (a writer still at work changes them), or at once when
// first seen with a date that old. (A file still held open for writing waits
// on from there.) The milliseconds until it should be looked at again, or -1.
qint64 settleOrStart(IngestPipeline& pipeline, const QString& path, InboxEntry& entry, const QDateTime& now,
                     const DidPersist& didPersist, bool finished)
{
    if (entry.started)
        return -1;
    if (finished) {
        startEntry(pipeline, path, entry, didPersist);
        return -1;
    }
    const auto [size, mtime] = sizeAndTime(path);
    if (!entry.seenAt.isValid() && size >= 0 && settledByItsDate(mtime, now)) {
        startEntry(pipeline, path, entry, didPersist);
        return -1;
    }
    if (!entry.seenAt.isValid() || size != entry.size || mtime != entry.mtimeNs) {
        entry.size = size;
        entry.mtimeNs = mtime;
        entry.seenAt = now;
        return kInboxSettleMs;
    }
    const qint64 elapsed = entry.seenAt.msecsTo(now);
    if (elapsed < kInboxSettleMs)
        return kInboxSettleMs - elapsed;
    startEntry(pipeline, path, entry, didPersist);
    return -1;
}

// Files that went away while they were settling end their futures.
void forgetVanished(InboxState& state, const QSet<QString>& listed)
{
    for (auto it = state.entries.begin(); it != state.entries.end();) {
        if (!it->started && !listed.contains(it.key())) {
            it->promise->finish();
            it = state.entries.erase(it);
        } else {
            ++it;
        }
    }
}

// A file whose name is not valid UTF-8 cannot be reached by the name Kovi
// reads for it: it goes to ".rejected" under a readable name, with a note
// saying why, instead of being passed over without a word.
void rejectUndecodableNames(const QString& inbox)
{
    const QByteArray folder = QFile::encodeName(inbox);
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const QString rejected = rejectedFolderOf(inbox);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw.startsWith('.'))
            continue;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString readable = utf8(raw);
        struct stat st {};
        if (!utf8.hasError() || ::fstatat(::dirfd(dir), raw.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(st.st_mode))
            continue;
        readable.replace(QChar::ReplacementCharacter, QLatin1Char('_'));
        if (!QDir().mkpath(rejected))
            break;
        QFile::setPermissions(rejected, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QString target = rejected + QLatin1Char('/') + readable;
        for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
            target = rejected + QLatin1Char('/') + QStringLiteral("%1 (%2)").arg(readable).arg(n);
        if (::rename((folder + '/' + raw).constData(), QFile::encodeName(target).constData()) != 0)
            continue;
        const QString why = QStringLiteral(
            "Kovi moved this file here from the inbox: its name is not valid UTF-8, so it could not be imported.\n"
            "Give it a new name and move it back into the inbox to import it.\n");
        (void)writeFileAtomically(target + QStringLiteral(".why.txt"), why.toUtf8());
        KOVI_LOG_WARN("ingest") << "An inbox file whose name is not valid UTF-8 was moved to .rejected";
    }
    ::closedir(dir);
}

QStringList candidatesIn(const QString& inbox)
{
    // Qt's listing leaves out names it cannot decode: those are looked for
    // in the raw listing first.
    rejectUndecodableNames(inbox);
    QStringList out;
    const QStringList names =
        QDir(inbox).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names)
        if (isInboxCandidate(name))
            out.append(inbox + QLatin1Char('/') + name);
    return out;
}

} // namespace

const QSet<QString>& inboxExtensions()
{
    static const QSet<QString> set = [] {
        QSet<QString> s = store::imageExtensions();
        s.unite(store::videoExtensions());
        s.unite(store::documentExtensions());
        s.insert(QStringLiteral("weburl"));
        return s;
    }();
    return set;
}

bool isInboxCandidate(const QString& fileName)
{
    // Hidden files are other programs' work in progress (and ".rejected");
    // partial downloads and temporary files carry other extensions.
    if (fileName.isEmpty() || fileName.startsWith(QLatin1Char('.')))
        return false;
    return inboxExtensions().contains(extensionOf(fileName));
}

QString inboxPartialPath(const QString& inbox, const QString& name)
{
    return inbox + QStringLiteral("/.") + name + QStringLiteral(".part");
}

QStringList abandonedInboxPartials(const QString& inbox, bool remove)
{
    QStringList found;
    const QDir folder(inbox);
    for (const QString& name : folder.entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // A writer still at work holds the lock; only plain files of this user are touched.
        const bool abandoned = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid()
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (abandoned) {
            found << name;
            if (remove)
                ::unlink(path.constData());
        }
        ::close(fd);
    }
    return found;
}

QString inboxFolder(const IngestPipeline& pipeline) { return inboxFolderIn(pipeline.storageRoot()); }

QString inboxFolderIn(const QString& storageRoot) { return storageRoot + QStringLiteral("/inbox"); }

QString rejectedFolderOf(const QString& inbox) { return inbox + QStringLiteral("/.rejected"); }

QString timestampedTitle(const QString& prefix, const QDateTime& moment)
{
    return prefix + QLatin1Char(' ') + moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
}

QString unusedTimestampedName(const QString& folder, const QString& prefix, const QDateTime& moment,
                              const QString& extension, const std::function<bool(const QString& path)>& taken)
{
    const QString base = timestampedTitle(prefix, moment);
    QString name = base + QLatin1Char('.') + extension;
    const auto isTaken = [&](const QString& path) { return QFileInfo::exists(path) || (taken && taken(path)); };
    for (int n = 2; isTaken(QDir(folder).filePath(name)); ++n)
        name = QStringLiteral("%1 %2.%3").arg(base).arg(n).arg(extension);
    return name;
}

QUuid inboxItemID(const QString& itemPath)
{
    const QByteArray text = "kovi-inbox-v1:" + QFileInfo(itemPath).fileName().toUtf8();
    const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Sha256);
    return QUuid::fromRfc4122(QByteArrayView(digest).first(16));
}

QUuid inboxContentItemID(const QString& itemPath, const QByteArray& contentDigest)
{
    const QByteArray text = "kovi-inbox-v1:" + QFileInfo(itemPath).fileName().toUtf8() + ':' + contentDigest.toHex();
    const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Sha256);
    return QUuid::fromRfc4122(QByteArrayView(digest).first(16));
}

QString rejectedMarkerPath(const QString& itemPath)
{
    return rejectedFolderOf(QFileInfo(itemPath).absolutePath()) + QLatin1Char('/') + recordIDOf(itemPath)
        + QStringLiteral(".json");
}

void removeRejectionRecord(const QString& itemPath)
{
    RejectionRecords(rejectedFolderOf(QFileInfo(itemPath).absolutePath())).remove(recordIDOf(itemPath));
}

Result<bool> clipExists(const QUuid& id, os::Context& context)
{
    auto found = context.fetch<store::Clip>(os::Predicate::equals(QStringLiteral("id"), id));
    if (!found.ok())
        return found.error();
    for (store::Clip* clip : found.value())
        if (!clip->objectID().isTemporary())
            return true;
    return false;
}

QList<QFuture<void>> processInbox(IngestPipeline& pipeline, DidPersist didPersist, const QStringList& finishedNames)
{
    const QString inbox = QDir::cleanPath(inboxFolder(pipeline));
    if (!QDir(inbox).exists())
        return {};
    const QStringList paths = candidatesIn(inbox);
    const QSet<QString> finishedSet(finishedNames.begin(), finishedNames.end());
    const QDateTime now = pipeline.clock().now();
    QList<QFuture<void>> result;
    qint64 nextCheck = -1;
    InboxState& state = pipeline.inbox();
    {
        QMutexLocker lock(&state.mutex);
        for (const QString& path : paths) {
            InboxEntry& entry = state.entries[path];
            if (!entry.promise) {
                entry.promise = std::make_shared<QPromise<void>>();
                entry.promise->start();
                entry.future = entry.promise->future();
            }
            result.append(entry.future);
            const bool finished = finishedSet.contains(QFileInfo(path).fileName());
            const qint64 wait = settleOrStart(pipeline, path, entry, now, didPersist, finished);
            if (wait >= 0)
                nextCheck = nextCheck < 0 ? wait : std::min(nextCheck, wait);
        }
        forgetVanished(state, QSet<QString>(paths.begin(), paths.end()));
    }
    QSet<QString> listed;
    for (const QString& path : paths)
        listed.insert(recordIDOf(path));
    state.rejections.keepOnly(listed);
    if (nextCheck >= 0)
        scheduleRepass(pipeline, didPersist, nextCheck);
    return result;
}

} // namespace kovi::ingest
