// The inbox folder: files other processes (and Kovi's own doors) place in
// "inbox" become clips, once each.
#include "AtomicFile.h"
#include "DropPipeline.h"
#include "PipelineSupport.h"
#include "WorkerThreads.h"
#include "platform/Clock.h"
#include "platform/objectstore/PersistentStore.h"
#include "platform/SafePath.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPromise>
#include <QStringDecoder>
#include <QtConcurrent>
#include <memory>
#include <sys/stat.h>

namespace kovi::ingest::DropPipeline {

namespace {

// Finds files in the inbox folder, waits until their size and date hold still, and imports them on
// a worker pool. processInbox makes a pass: under the mutex of a shared table it starts settled
// files and books a later pass for those still waiting. On a worker, importInboxItem decides
// whether the file is new, a repeat or refused before, and picks an importer by extension. The
// outcome then deletes the file, leaves it for another try, or keeps it with a record in
// ".rejected". Ids derived from the name, and where needed the content, make repeats recognisable.
constexpr qint64 kReferenceDateOffset = 978307200; // 2001-01-01 in Unix time
// 1048576 bytes; a link file of exactly this size is still accepted, one byte more is refused as
// invalid.
constexpr qint64 kMaxLinkFileBytes = 1 << 20;

// Takes what follows the last dot, in lower case, so "Photo.JPG" gives "jpg" and "a.tar.gz" gives
// "gz". A name without a dot, or ending in one, gives an empty string.
QString extensionOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// Entries must be lower case without a dot, because they are compared with what extensionOf
// returns.
const QSet<QString>& imageExtensions()
{
    static const QSet<QString> set{QStringLiteral("png"),  QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                   QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("gif"),
                                   QStringLiteral("tiff")};
    return set;
}

struct FileFacts {
    bool symlink = false;
    bool regular = false;
    qint64 size = 0;
    // Whole nanoseconds, compared between passes to notice a change; modifiedAt is the form that
    // goes into rejection records.
    qint64 mtimeNs = 0;
    double modifiedAt = 0; // seconds since 2001
};

// Uses lstat, so a symbolic link is described itself and not its target; importInboxItem relies on
// this to leave links alone. *error is written only on failure.
std::optional<FileFacts> factsOf(const QString& path, int* error = nullptr)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        if (error)
            *error = errno;
        return std::nullopt;
    }
    FileFacts f;
    f.symlink = S_ISLNK(st.st_mode);
    f.regular = S_ISREG(st.st_mode);
    f.size = st.st_size;
    f.mtimeNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    f.modifiedAt = double(qint64(st.st_mtim.tv_sec) - kReferenceDateOffset) + double(st.st_mtim.tv_nsec) * 1e-9;
    return f;
}

void retryLog(const QString& description)
{
    detail::logError("Inbox import retained for retry: %1", description);
}

// Feeds the file to the hash as a stream, so a large video is not held in memory whole. Nothing is
// returned when opening or reading fails.
std::optional<QByteArray> sha256Of(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return std::nullopt;
    return hash.result();
}

// Compares sizes first, then 1 MiB chunks. Two empty files are equal; a file that can't be opened
// counts as different, which keeps the inbox file from being deleted as a repeat.
bool sameFileContent(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    constexpr qint64 chunk = 1 << 20;
    while (!fa.atEnd()) {
        const QByteArray x = fa.read(chunk);
        const QByteArray y = fb.read(chunk);
        // An empty read before the end means reading failed; without this check two failed reads
        // would compare as equal.
        if (x != y || x.isEmpty())
            return false;
    }
    return true;
}

// The web link a link file holds, or nothing when it holds none we accept.
std::optional<QUrl> linkOf(const QByteArray& bytes)
{
    // Stateless makes a multi-byte sequence cut off at the end an error instead of leaving it
    // pending for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Building the QString is what runs the decoder, so hasError() has to be asked after this
    // line. Trimming drops the newline many programs write at the end.
    const QString text = QString(decoder(bytes)).trimmed();
    if (decoder.hasError())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QByteArray> readLinkFile(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return std::nullopt;
    }
    // Reads one byte past the limit so that the caller can tell a file that is too large from one
    // that just fits: 1048577 bytes returned means too large.
    return f.read(kMaxLinkFileBytes + 1);
}

// Whether the inbox file holds what the clip imported from an earlier file
// of the same name holds. Unknown (the clip's file is gone) counts as
// different, so that nothing the user placed is dropped unseen.
bool repeatsClip(const QString& itemPath, const QUuid& id, os::Context& context)
{
    const QString ext = extensionOf(itemPath);
    // Plain copies of what the comparison needs, so that no clip pointer is used outside the block
    // run on the context.
    struct Stored {
        std::optional<QString> path;
        std::optional<QString> sourceURL;
    };
    // Only the lookup runs inside the context; the file reading and comparing below happen after
    // it has ended and don't hold the context up.
    const Stored stored = detail::performAndWait(context, [&] {
        Stored s;
        auto found = context.fetch<store::Clip>(os::Predicate::equals(QStringLiteral("id"), id), {}, 1);
        if (!found.ok() || found.value().isEmpty())
            return s;
        store::Clip* clip = found.value().first();
        std::optional<QString> name;
        if (ext == QLatin1String("weburl"))
            s.sourceURL = clip->sourceURL();
        else if (videoExtensions().contains(ext))
            name = clip->videoFileName();
        else if (documentExtensions().contains(ext))
            name = clip->documentFileName();
        else
            name = clip->fileName();
        if (name)
            s.path = detail::storedFilePath(*name, context);
        return s;
    });
    if (ext == QLatin1String("weburl")) {
        QString error;
        const auto bytes = readLinkFile(itemPath, &error);
        const auto link = bytes ? linkOf(*bytes) : std::nullopt;
        // Both sides must be the fully encoded form, since the comparison is of text. A missing
        // link or stored address counts as different.
        return link && stored.sourceURL && link->toString(QUrl::FullyEncoded) == *stored.sourceURL;
    }
    return stored.path && sameFileContent(itemPath, *stored.path);
}

// Stores the size and date of the refused version, while the file itself stays in the inbox. If
// the record can't be written, a later pass simply tries the import again.
void recordRejection(const QString& itemPath, const QString& marker, const FileFacts& facts)
{
    if (!QDir().mkpath(QFileInfo(marker).absolutePath())) {
        retryLog(QStringLiteral("The folder of rejected items couldn't be created."));
        return;
    }
    QFile::setPermissions(QFileInfo(marker).absolutePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Uses the facts read before the import began, so a file changed during the import doesn't
    // match its record and gets another try.
    const RejectedInput record{facts.size, facts.modifiedAt};
    if (Status s = writeFileAtomically(marker, record.encoded()); !s) {
        retryLog(s.error().description());
        return;
    }
    KOVI_LOG_ERROR("ingest") << "An invalid inbox item was retained for recovery";
}

// The record goes only after the file is gone; if removal fails, both stay and a later pass meets
// the item again.
void deleteImported(const QString& itemPath, const QString& marker)
{
    QFile item(itemPath);
    if (!item.remove()) {
        retryLog(item.errorString());
        return;
    }
    QFile::remove(marker);
}

// Runs on a worker thread. The order matters: the clip id is settled first, then an earlier
// refusal is looked up, and only then is the file imported. Every early return leaves the file in
// place, except where it proved to be a repeat.
void importInboxItem(const QString& itemPath, os::Context& context, const OnAnalyzed& onAnalyzed,
                     const DidPersist& didPersist)
{
    QUuid id = inboxItemID(itemPath);
    // Named after the file name's id and not recomputed when id changes below, so one name has one
    // record whichever clip id it ends up with.
    const QString marker = rejectedMarkerPath(itemPath);

    int err = 0;
    const auto facts = factsOf(itemPath, &err);
    if (!facts) {
        // A file that vanished since the pass listed it is normal and not logged.
        if (err != ENOENT)
            retryLog(QString::fromLocal8Bit(std::strerror(err)));
        return;
    }
    // Links and anything but plain files are never imported nor deleted.
    if (facts->symlink || !facts->regular)
        return;

    // Whether a clip was saved under the id is a question for the store, not
    // for the main context's unsaved state: a connection of this thread
    // answers it without a wait for the GUI thread.
    const std::unique_ptr<os::Context> reader = context.store().newContext();
    auto exists = clipExists(id, *reader);
    if (!exists.ok()) {
        retryLog(exists.error().description());
        return;
    }
    if (exists.value()) {
        // A file of a name imported before: a repeat of it goes; a new file
        // that reuses the name becomes a clip of its own.
        if (repeatsClip(itemPath, id, context)) {
            deleteImported(itemPath, marker);
            return;
        }
        const auto digest = sha256Of(itemPath);
        if (!digest) {
            retryLog(QStringLiteral("The inbox item couldn't be read."));
            return;
        }
        // The same name with the same content gives this id again. If "a.png" was imported with
        // content X and then with Y, a further "a.png" holding Y differs from the first clip but
        // is found here and removed.
        id = inboxContentItemID(itemPath, *digest);
        auto again = clipExists(id, *reader);
        if (!again.ok()) {
            retryLog(again.error().description());
            return;
        }
        if (again.value()) {
            deleteImported(itemPath, marker);
            return;
        }
    }

    {
        QFile recordFile(marker);
        if (recordFile.open(QIODevice::ReadOnly)) {
            const auto record = RejectedInput::decode(recordFile.read(4096));
            // Both values must match exactly. A record of 120 bytes and date 5.5 stops only a file
            // with those values; a new size or date lets the import run again.
            if (record && record->bytes == facts->size && record->modifiedAt == facts->modifiedAt)
                return;
        }
    }

    const ImportContext importContext{id, didPersist};
    const QString ext = extensionOf(itemPath);
    ImportOutcome outcome = ImportOutcome::retry;
    if (ext == QLatin1String("weburl")) {
        QString error;
        const auto bytes = readLinkFile(itemPath, &error);
        if (!bytes) {
            retryLog(error);
            return;
        }
        // The size is checked before decoding, so an oversized file is refused even if it holds
        // nothing but a link and white space.
        const auto link = bytes->size() > kMaxLinkFileBytes ? std::nullopt : linkOf(*bytes);
        outcome = link ? detail::importLinkNow(*link, context, importContext, onAnalyzed, {}) : ImportOutcome::invalid;
    } else if (videoExtensions().contains(ext)) {
        outcome = detail::importVideoFileNow(itemPath, context, importContext, onAnalyzed, {});
    } else if (documentExtensions().contains(ext)) {
        outcome = detail::importDocumentFileNow(itemPath, context, importContext, onAnalyzed, {});
    } else {
        outcome = importImageFile(itemPath, context, importContext, onAnalyzed, {});
    }

    // Only a saved clip lets the file be deleted. A retry leaves no record, so the next pass that
    // finds the file settled imports it again.
    switch (outcome) {
    case ImportOutcome::saved: deleteImported(itemPath, marker); break;
    case ImportOutcome::retry: break;
    case ImportOutcome::invalid: recordRejection(itemPath, marker, *facts); break;
    }
}

// Files of the inbox seen by a pass: waiting to settle, or importing.
struct Entry {
    // Shared with the worker's lambda, which also compares it to recognise its own entry in the
    // table.
    std::shared_ptr<QPromise<void>> promise;
    QFuture<void> future;
    // Set under the table's mutex before the worker is queued; it keeps later passes from starting
    // a second import of the same path.
    bool started = false;
    qint64 size = -1;
    qint64 mtimeNs = -1;
    // When the current size and date were first seen; invalid until a pass has looked at the file.
    QDateTime seenAt;
};

// The mutex guards both members, which passes and the workers change.
struct InboxTable {
    QMutex mutex;
    QHash<QString, Entry> entries;
    QSet<QString> repassScheduled; // inbox folders with a pass waiting on the clock
};

// One table for the whole process, shared by all inbox folders; this is why entries are keyed by
// full path.
InboxTable& table()
{
    static InboxTable t;
    return t;
}

} // namespace

const QSet<QString>& inboxExtensions()
{
    static const QSet<QString> set = [] {
        QSet<QString> s = imageExtensions();
        s.unite(videoExtensions());
        s.unite(documentExtensions());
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

QString inboxFolder(os::Context& context)
{
    return store::storageRootOf(context) + QStringLiteral("/inbox");
}

// Hashes the file name without its folder, so the id stays the same if the storage root moves.
// Changing the prefix or the hashing would give every name a new id, and files imported earlier
// would no longer be recognised.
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

// The folder's leading dot makes isInboxCandidate pass over it, so records are never taken for
// inbox items.
QString rejectedMarkerPath(const QString& itemPath)
{
    const QFileInfo info(itemPath);
    return info.absolutePath() + QStringLiteral("/.rejected/")
        + inboxItemID(itemPath).toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".json");
}

// Counts only objects with a permanent id, meaning saved ones. A failed fetch is returned as an
// error and not as false, so that callers retry instead of importing a second time.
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

QByteArray RejectedInput::encoded() const
{
    QJsonObject o;
    o.insert(QStringLiteral("bytes"), bytes);
    o.insert(QStringLiteral("modifiedAt"), modifiedAt);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Anything that isn't an object with two numbers and a whole byte count gives nothing;
// importInboxItem then acts as if there were no record and tries the import.
std::optional<RejectedInput> RejectedInput::decode(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue b = o.value(QStringLiteral("bytes"));
    const QJsonValue m = o.value(QStringLiteral("modifiedAt"));
    if (!b.isDouble() || !m.isDouble())
        return std::nullopt;
    const double bd = b.toDouble();
    if (bd != std::floor(bd))
        return std::nullopt;
    return RejectedInput{qint64(bd), m.toDouble()};
}

QList<QFuture<void>> processInbox(os::Context& context, OnAnalyzed onAnalyzed, DidPersist didPersist)
{
    const QString inbox = QDir::cleanPath(inboxFolder(context));
    QDir dir(inbox);
    if (!dir.exists())
        return {};
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);

    const QDateTime now = Clock::shared().now();
    QList<QFuture<void>> result;
    qint64 nextCheck = -1;
    QSet<QString> listed;
    auto& t = table();
    {
        // Held through the whole scan. A worker started below may finish its import meanwhile but
        // has to wait here before it can erase its entry.
        QMutexLocker lock(&t.mutex);
        for (const QString& name : names) {
            if (!isInboxCandidate(name))
                continue;
            const QString path = inbox + QLatin1Char('/') + name;
            listed.insert(path);
            // The reference is valid only until the table next gains or loses an entry, so it is
            // fetched anew for each name and the worker gets copies of the path and promise
            // instead.
            Entry& entry = t.entries[path];
            if (!entry.promise) {
                entry.promise = std::make_shared<QPromise<void>>();
                entry.promise->start();
                entry.future = entry.promise->future();
            }
            result.append(entry.future);
            if (entry.started)
                continue;
            // A file is imported once it has kept its size and date for the
            // settle time: a writer that is still at work changes them.
            const auto facts = factsOf(path);
            const qint64 size = facts ? facts->size : -1;
            const qint64 mtime = facts ? facts->mtimeNs : -1;
            qint64 wait = kInboxSettleMs;
            // seenAt is tested first because a new entry's -1 values would otherwise match a file
            // that has just vanished. A change restarts the settle time from now.
            if (!entry.seenAt.isValid() || size != entry.size || mtime != entry.mtimeNs) {
                entry.size = size;
                entry.mtimeNs = mtime;
                entry.seenAt = now;
            } else {
                const qint64 elapsed = entry.seenAt.msecsTo(now);
                if (elapsed >= kInboxSettleMs) {
                    entry.started = true;
                    auto promise = entry.promise;
                    // The context is captured by reference, so it has to outlive every import
                    // queued here.
                    auto running = QtConcurrent::run(detail::inboxPool(), [path, &context, onAnalyzed, didPersist, promise] {
                        lowerThreadPriority();
                        importInboxItem(path, context, onAnalyzed, didPersist);
                        {
                            QMutexLocker done(&table().mutex);
                            auto it = table().entries.find(path);
                            if (it != table().entries.end() && it->promise == promise)
                                table().entries.erase(it);
                        }
                        // Finishes after the entry has left the table and the lock is released, so
                        // whoever waited on the future can start a new pass for this path.
                        promise->finish();
                    });
                    Q_UNUSED(running);
                    continue;
                }
                // With a settle time of 500 ms, a file first seen at 0 and unchanged in a pass at
                // 200 is due again in 300.
                wait = kInboxSettleMs - elapsed;
            }
            // The earliest due file sets the next pass; waits of 500 and 300 give 300.
            nextCheck = nextCheck < 0 ? wait : std::min(nextCheck, wait);
        }
        // Files that went away while they were settling.
        for (auto it = t.entries.begin(); it != t.entries.end();) {
            // The table also holds other inboxes' entries, which this listing says nothing about;
            // the slash keeps "inbox2" from matching "inbox". Started entries are left to their
            // worker to end.
            if (!it->started && it.key().startsWith(inbox + QLatin1Char('/')) && !listed.contains(it.key())) {
                it->promise->finish();
                it = t.entries.erase(it);
            } else {
                ++it;
            }
        }
        // At most one pass waits per folder. If one is already booked, nextCheck is reset so that
        // nothing more is scheduled; that pass works out the remaining waits itself.
        if (nextCheck >= 0 && !t.repassScheduled.contains(inbox))
            t.repassScheduled.insert(inbox);
        else
            nextCheck = -1;
    }
    if (nextCheck >= 0) {
        Clock::shared().singleShot(nextCheck, &context, [inbox, &context, onAnalyzed, didPersist] {
            {
                // The flag is cleared before the pass, or that pass could not book a successor.
                // The inner scope releases the mutex first, because processInbox locks it again
                // and a QMutex is not recursive.
                QMutexLocker lock(&table().mutex);
                table().repassScheduled.remove(inbox);
            }
            processInbox(context, onAnalyzed, didPersist);
        });
    }
    return result;
}

} // namespace kovi::ingest::DropPipeline
