/*
 * Carries out the named intents: perform() checks a call's JSON arguments and passes them to one
 * method, which answers through a Reply or returns an IntentResult that perform() sends. File
 * copies and tag changes run on m_copyPool while their replies wait in m_pendingSaves and
 * m_pendingTags, under tickets from one shared counter. A reply is taken out of its map when it is
 * answered, so none goes out twice, and the destructor answers those still there. A file save goes
 * through three steps: copy into the inbox, wait for the imports, then look up the clips by the
 * ids derived from the inbox paths.
 */
#include "IntentService.h"

#include "OpenRequest.h"
#include "ingest/FileImports.h"
#include "ingest/InboxDoor.h"
#include "ingest/SourceFile.h"
#include "platform/Clock.h"
#include "platform/Continuation.h"
#include "platform/objectstore/Fold.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipOperations.h"
#include "store/DeepLink.h"
#include "store/NoteBlock.h"
#include "store/TagOperations.h"
#include "web/AddressRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <limits>
#include <QMimeDatabase>
#include <QSet>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <utility>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kovi::integration {

namespace {
// For calls refused by their arguments; its uses all come before anything is stored.
IntentResult invalidRequest(const QString& why)
{
    return IntentResult::fail(QStringLiteral("invalidRequest"), why);
}

IntentResult nothingSaved() { return IntentResult::fail(QStringLiteral("saveFailed"), QStringLiteral("Nothing could be saved.")); }

// Nothing saved, and why when the reason is plain: the library's disk has
// less room than the files need (at least a megabyte).
IntentResult nothingSavedOn(const QString& storageRoot, qint64 neededBytes)
{
    struct statvfs fs {};
    // This is asked after a save came to nothing, so it words the failure and prevents nothing.
    // f_bavail counts the blocks open to ordinary processes, in units of f_frsize. With 5 MiB
    // needed and 3 MiB free the disk is called full; with 100 bytes needed and 2 MiB free it is
    // not. If statvfs itself fails, the plain message is used.
    if (::statvfs(QFile::encodeName(storageRoot).constData(), &fs) == 0
        && qint64(fs.f_bavail) * qint64(fs.f_frsize) < std::max<qint64>(neededBytes, 1 << 20))
        return IntentResult::fail(QStringLiteral("saveFailed"), QStringLiteral("Nothing could be saved: the disk is full."));
    return nothingSaved();
}

qint64 totalSize(const QStringList& paths)
{
    qint64 bytes = 0;
    // A path that does not exist counts as 0 bytes, and the max keeps a negative size from
    // lowering the sum.
    for (const QString& path : paths)
        bytes += std::max<qint64>(QFileInfo(path).size(), 0);
    return bytes;
}

IntentResult storeError(const Error& error)
{
    return IntentResult::fail(QStringLiteral("storeError"), error.description());
}

// Argument readers for perform(): strict about types, lenient about absence
// only where the intent has a default.
std::optional<QString> stringArg(const QJsonObject& args, const char* key)
{
    // An absent key and a value of another type both give nothing; callers that need the argument
    // turn that into invalidRequest.
    const QJsonValue v = args.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

std::optional<QStringList> stringListArg(const QJsonObject& args, const char* key)
{
    const QJsonValue v = args.value(QLatin1String(key));
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    // One item that is no string refuses the whole list: ["a", 3] gives nothing, not ["a"]. An
    // empty array passes as an empty list, and the intent decides what that means.
    for (const QJsonValue& item : v.toArray()) {
        if (!item.isString())
            return std::nullopt;
        out << item.toString();
    }
    return out;
}

// Item references: UUIDs or clip links. Anything else names no item.
QList<QUuid> clipIDs(const QStringList& references)
{
    // Order and duplicates are kept. A list in which no text names an item comes out empty, which
    // openItem answers with clipNotFound.
    QList<QUuid> out;
    for (const QString& r : references)
        if (const auto id = store::DeepLink::clipID(r.trimmed()))
            out << *id;
    return out;
}
} // namespace

// --- Results and calls -----------------------------------------------------

IntentResult IntentResult::say(QString dialog, QJsonArray entities)
{
    IntentResult r;
    r.dialog = std::move(dialog);
    r.entities = std::move(entities);
    return r;
}

IntentResult IntentResult::fail(KoviIntentError error) { return fail(integration::errorName(error), errorText(error)); }

// Setting error is what marks an answer as failed, even with an empty text: toJson writes the
// error keys when it is set, and say() leaves it unset.
IntentResult IntentResult::fail(QString name, QString text)
{
    IntentResult r;
    r.errorName = std::move(name);
    r.error = std::move(text);
    return r;
}

QByteArray IntentResult::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("dialog"), dialog);
    if (error) {
        o.insert(QStringLiteral("error"), *error);
        o.insert(QStringLiteral("errorName"), errorName);
    }
    o.insert(QStringLiteral("entities"), entities);
    // Written when a search left matches out; fromJson reads the missing keys as 0 and false.
    if (more > 0) {
        o.insert(QStringLiteral("more"), more);
        o.insert(QStringLiteral("limitAtMost"), limitAtMost);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<IntentResult> IntentResult::fromJson(const QByteArray& json)
{
    const auto doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue dialog = o.value(QStringLiteral("dialog"));
    const QJsonValue error = o.value(QStringLiteral("error"));
    const QJsonValue name = o.value(QStringLiteral("errorName"));
    const QJsonValue entities = o.value(QStringLiteral("entities"));
    const QJsonValue more = o.value(QStringLiteral("more"));
    const QJsonValue atMost = o.value(QStringLiteral("limitAtMost"));
    // All or nothing: one key of the wrong type refuses the whole answer. dialog and entities must
    // be there; the others may be missing. toInt(-1) gives -1 for a number that is not whole, so
    // more = 3 passes while 2.5 and -2 are refused.
    if (!dialog.isString() || !(error.isUndefined() || error.isString()) || !(name.isUndefined() || name.isString())
        || !entities.isArray() || !(more.isUndefined() || (more.isDouble() && more.toInt(-1) >= 0))
        || !(atMost.isUndefined() || atMost.isBool()))
        return std::nullopt;
    IntentResult r;
    r.dialog = dialog.toString();
    // Set only when the key was there, since an error that is present, even an empty one, means
    // failure.
    if (error.isString())
        r.error = error.toString();
    r.errorName = name.toString();
    r.entities = entities.toArray();
    r.more = more.toInt(0);
    r.limitAtMost = atMost.toBool(false);
    return r;
}

QByteArray IntentCall::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("intent"), intent);
    o.insert(QStringLiteral("arguments"), arguments);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<IntentCall> IntentCall::fromJson(const QByteArray& json)
{
    const auto doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonValue intent = doc.object().value(QStringLiteral("intent"));
    const QJsonValue args = doc.object().value(QStringLiteral("arguments"));
    // The arguments object must be there even when it is empty. The intent's name is not checked
    // here; perform() answers unknown ones.
    if (!intent.isString() || !args.isObject())
        return std::nullopt;
    return IntentCall{intent.toString(), args.toObject()};
}

// --- The service -------------------------------------------------------------

IntentService::IntentService(IntentEnvironment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment))
{
}

// The order matters. Draining the pool first means that no worker is still writing an outcome when
// the tag replies read it, or still copying when the save replies speak of copied files. The wait
// blocks until running and queued work has ended. Both maps are emptied before their replies run,
// so a reply that comes back into them finds nothing to answer again.
IntentService::~IntentService()
{
    // A save still waiting for its imports when Kovi stops is answered with
    // what will become of it: the files it copied stay in the inbox, which
    // imports them at the next start.
    m_copyPool.waitForDone();
    // Tag changes have ended by now; their answers say how.
    for (const PendingTags& tagging : std::exchange(m_pendingTags, {}))
        tagging.reply(tagging.outcome->result);
    const auto pending = std::exchange(m_pendingSaves, {});
    for (const Reply& reply : pending)
        reply(IntentResult::fail(QStringLiteral("interrupted"),
                                 QStringLiteral("Kovi stopped before the files were imported; they will be imported when Kovi starts again.")));
}

// Each branch ends in a return, and reply is moved away only in a branch's last step, so the
// refusals before it still hold a usable callback. A new intent needs its branch above the final
// line, which answers names that matched nothing.
void IntentService::perform(const IntentCall& call, Reply reply)
{
    const QJsonObject& a = call.arguments;
    const QString& name = call.intent;
    if (name == QLatin1String("saveFiles")) {
        const auto files = stringListArg(a, "files");
        if (!files)
            return reply(invalidRequest(QStringLiteral("\"files\" must be a list of paths")));
        return saveFiles(*files, std::move(reply));
    }
    if (name == QLatin1String("saveLink")) {
        const auto url = stringArg(a, "url");
        if (!url)
            return reply(invalidRequest(QStringLiteral("\"url\" is required")));
        return saveLink(*url, std::move(reply));
    }
    if (name == QLatin1String("saveNote")) {
        const auto text = stringArg(a, "text");
        if (!text)
            return reply(invalidRequest(QStringLiteral("\"text\" is required")));
        return saveNote(*text, stringArg(a, "title"), std::move(reply));
    }
    if (name == QLatin1String("search")) {
        const auto query = stringArg(a, "query");
        if (!query)
            return reply(invalidRequest(QStringLiteral("\"query\" is required")));
        std::optional<store::ClipKind> kind;
        // No kind means every kind, but an unknown one is refused; ignoring it would widen the
        // search without a word.
        if (const auto raw = stringArg(a, "kind")) {
            kind = store::clipKindFromRaw(*raw);
            if (!kind)
                return reply(invalidRequest(QStringLiteral("\"kind\" must be image, video, link or note")));
        }
        const QJsonValue limit = a.value(QStringLiteral("limit"));
        if (!limit.isUndefined() && !limit.isDouble())
            return reply(invalidRequest(QStringLiteral("\"limit\" must be a number")));
        // toInt falls back to the default for a missing limit and also for one that is not whole,
        // such as 2.5. The range is enforced in searchClips.
        return searchClips(*query, stringArg(a, "collection"), kind, limit.toInt(kDefaultSearchLimit),
                           std::move(reply));
    }
    if (name == QLatin1String("openItem")) {
        const auto item = stringArg(a, "item");
        if (!item)
            return reply(invalidRequest(QStringLiteral("\"item\" is required")));
        // This checks the form of the reference, not whether the item exists: a well-formed id of
        // a deleted item still goes on to openClip.
        const auto ids = clipIDs({*item});
        return reply(ids.isEmpty() ? IntentResult::fail(KoviIntentError::clipNotFound) : openClip(ids.first()));
    }
    if (name == QLatin1String("openCollection")) {
        const auto collection = stringArg(a, "collection");
        if (!collection)
            return reply(invalidRequest(QStringLiteral("\"collection\" is required")));
        return reply(openCollection(*collection));
    }
    if (name == QLatin1String("addToCollection")) {
        const auto items = stringListArg(a, "items");
        const auto collection = stringArg(a, "collection");
        if (!items || !collection)
            return reply(invalidRequest(QStringLiteral("\"items\" and \"collection\" are required")));
        return reply(addToCollection(clipIDs(*items), *collection));
    }
    if (name == QLatin1String("addTags")) {
        const auto items = stringListArg(a, "items");
        const auto tags = stringListArg(a, "tags");
        const QJsonValue replace = a.value(QStringLiteral("replace"));
        // A missing replace means false. One of another type is refused rather than read as false,
        // since the flag decides whether existing tags are removed.
        if (!items || !tags || !(replace.isUndefined() || replace.isBool()))
            return reply(invalidRequest(QStringLiteral("\"items\" and \"tags\" are required")));
        return addTags(clipIDs(*items), *tags, replace.toBool(false), std::move(reply));
    }
    if (name == QLatin1String("listCollections"))
        return reply(listCollections(stringArg(a, "matching").value_or(QString())));
    if (name == QLatin1String("capture")) {
        const auto kind = stringArg(a, "kind");
        if (!kind)
            return reply(invalidRequest(QStringLiteral("\"kind\" is required")));
        return capture(*kind, std::move(reply));
    }
    if (name == QLatin1String("saveClipboard"))
        return saveClipboard(std::move(reply));
    reply(invalidRequest(QStringLiteral("unknown intent: ") + name));
}

// --- Capture intents ---------------------------------------------------------

namespace {
// A capture door's outcome as the intent's answer.
CaptureDone answerCapture(IntentService::Reply reply)
{
    // The full stop is added here, so the doors pass their message without one: "Saved" becomes
    // "Saved." A refusal carries the machine name of nothingToDo with the door's own message in
    // place of the fixed text.
    return [reply = std::move(reply)](bool saved, const QString& message) {
        reply(saved ? IntentResult::say(message + QLatin1Char('.'))
                    : IntentResult::fail(errorName(KoviIntentError::nothingToDo), message + QLatin1Char('.')));
    };
}
} // namespace

void IntentService::capture(const QString& kind, Reply reply)
{
    // The words on the left are what callers send. A new one also belongs in the refusal text
    // below.
    static const QList<QPair<QString, CaptureMode>> kinds{
        {QStringLiteral("area"), CaptureMode::area},
        {QStringLiteral("fullscreen"), CaptureMode::fullScreen},
        {QStringLiteral("window"), CaptureMode::window},
    };
    const auto found = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == kind; });
    if (found == kinds.end())
        return reply(invalidRequest(QStringLiteral("\"kind\" must be area, fullscreen or window")));
    // The environment's functions may be unset, and calling an empty std::function would throw.
    // The kind is checked first, so a wrong one is called invalid even while Kovi is starting.
    if (!m_env.captureScreen)
        return reply(IntentResult::fail(QStringLiteral("storeError"), QStringLiteral("Kovi is still starting.")));
    m_env.captureScreen(found->second, answerCapture(std::move(reply)));
}

void IntentService::saveClipboard(Reply reply)
{
    if (!m_env.saveClipboard)
        return reply(IntentResult::fail(QStringLiteral("storeError"), QStringLiteral("Kovi is still starting.")));
    m_env.saveClipboard(answerCapture(std::move(reply)));
}

// --- Save intents ------------------------------------------------------------

QString IntentService::inboxExtension(const QString& fileName, const QString& preferredSuffixOfType)
{
    // The file's own suffix comes first; the suffix of the detected type is used when the name has
    // none. "photo.jpg" passes on jpg, and so does a JPEG called "scan". Of several suffixes the
    // last counts, so "a.tar.gz" passes on gz.
    const QString own = QFileInfo(fileName).suffix();
    return ingest::sanitizedExtension(own.isEmpty() ? preferredSuffixOfType : own, QStringLiteral("png"));
}

namespace {

// Copies the open file to a hidden name the inbox passes over, then renames
// it into place: the inbox never sees half a file.
// The inbox name of a saved file: its own base name, so that the clip keeps
// it as its title (as `kovi add` does), and an extension the inbox takes. A
// name the inbox ignores (a hidden one) loses its leading dots; a name too
// long for the folder is cut.
QString inboxBaseName(const QString& fileName)
{
    // completeBaseName cuts at the last dot: "trip.day1.jpg" gives "trip.day1". ".hidden.png"
    // gives ".hidden" and then "hidden"; ".png" gives an empty base and ends as "Saved File".
    QString base = QFileInfo(fileName).completeBaseName();
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    // Measured in UTF-8 bytes because file systems commonly limit names to 255 bytes, not
    // characters; 200 leaves room for a number and the extension. A name of 100 two-byte letters
    // stays whole, and one of 101 loses its last.
    while (base.toUtf8().size() > 200)
        base.chop(1);
    return base.trimmed().isEmpty() ? QStringLiteral("Saved File") : base;
}

// Copies the open file into the inbox under the first free one of "base.ext",
// "base 2.ext"…; the finished copy takes its name at once (nothing half
// written is ever seen there). The name it got, or nothing.
std::optional<QString> copyToInbox(const ingest::SourceFile& source, const QString& inbox, const QString& base,
                                   const QString& extension)
{
    const QString partial = ingest::inboxPartialPath(inbox, QUuid::createUuid().toString(QUuid::WithoutBraces));
    // The random name keeps copies running at the same time apart. O_EXCL and O_NOFOLLOW refuse a
    // path that is already there, a link included, and 0600 asks for a file that its owner alone
    // may read.
    const int out = ::open(QFile::encodeName(partial).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return std::nullopt;
    // Held while the copy is written: a start cleans only parts no one holds.
    ::flock(out, LOCK_EX);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    bool copied = true;
    // pread takes its own offset, so the copy starts at byte 0 whatever was read through this
    // descriptor before. A read of 0 bytes is the end of the file and a success; an interrupted
    // read is repeated at the same offset.
    for (off_t offset = 0; copied;) {
        const ssize_t n = ::pread(source.fd(), buffer.data(), size_t(buffer.size()), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            copied = n == 0;
            break;
        }
        // write may take less than it was offered: if it takes 400,000 of 1,048,576 bytes, the
        // next round goes on from there. A write of 0 bytes counts as failure, which keeps the
        // loop from running forever, and the max keeps -1 out of the sum.
        for (ssize_t done = 0; done < n && copied;) {
            const ssize_t w = ::write(out, buffer.constData() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            copied = w > 0;
            done += std::max<ssize_t>(w, 0);
        }
        offset += n;
    }
    // The data is forced to disk before the file gets its visible name, and a write error that
    // surfaces late is caught here. Closing the descriptor also gives up the lock.
    copied = ::fsync(out) == 0 && copied;
    ::close(out);
    if (copied) {
        // link() never replaces a name another save took meanwhile.
        const QByteArray from = QFile::encodeName(partial);
        // The plain name is tried first, then "base 2" up to "base 1000". EEXIST alone moves on to
        // the next number, as other errors would not go away with another name. link() works
        // within one file system, so the partial file must lie on the same one as the inbox. After
        // it the file has two names, and removing the partial one leaves the final.
        for (int n = 1; n <= 1000; ++n) {
            const QString name = (n == 1 ? base : QStringLiteral("%1 %2").arg(base).arg(n)) + QLatin1Char('.') + extension;
            const QString final = inbox + QLatin1Char('/') + name;
            if (::link(from.constData(), QFile::encodeName(final).constData()) == 0) {
                QFile::remove(partial);
                return final;
            }
            if (errno != EEXIST)
                break;
        }
    }
    // A failed read, write, sync or link ends here, so no partial copy is left behind.
    QFile::remove(partial);
    return std::nullopt;
}

} // namespace

// Runs on a worker thread, so it gets what it needs as arguments and touches no member. Nothing in
// return means that this file is skipped.
std::optional<IntentService::WrittenFile> IntentService::writeToInbox(const QString& path, const QString& inbox)
{
    // Opened once, without following a link or waiting on a FIFO; only a
    // regular file is read.
    auto source = ingest::SourceFile::open(path);
    if (!source)
        return std::nullopt;
    // The first bytes let the type be found from the content as well as the name, which matters
    // for files without a suffix.
    const auto head = source.value().readHead(4096);
    if (!head)
        return std::nullopt;
    // The kinds every door takes, by the extension the copy gets in the
    // inbox (which the inbox's import goes by).
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(path, *head);
    const QString fileName = QFileInfo(path).fileName();
    const QString extension = inboxExtension(fileName, type.preferredSuffix());
    // The kind is judged from a made-up name with the inbox extension, not from the original name:
    // a JPEG called "scan" is checked as "x.jpg", the way the inbox will see it.
    if (!ingest::inboxExtensions().contains(extension)
        || ingest::fileRefusal(source.value(), ingest::fileKindOf(QStringLiteral("x.") + extension)))
        return std::nullopt;
    const auto final = copyToInbox(source.value(), inbox, inboxBaseName(fileName), extension);
    if (!final)
        return std::nullopt;
    return WrittenFile{*final};
}

void IntentService::saveFiles(const QStringList& paths, Reply reply)
{
    // The files are checked and copied on a worker: a large file, or a name
    // that is not a file, never holds the GUI thread.
    const QString inbox = m_env.storageRoot + QStringLiteral("/inbox");
    // addTags draws from the same counter, so a ticket is unique across both maps.
    const quint64 ticket = ++m_lastSave;
    m_pendingSaves.insert(ticket, std::move(reply));
    // From here on reply looks the real callback up by its ticket. take() removes it, so a second
    // call, or one after the destructor emptied the map, gets an empty callback and does nothing.
    reply = [this, ticket](const IntentResult& result) {
        if (const Reply pending = m_pendingSaves.take(ticket))
            pending(result);
    };
    // Paths and inbox are captured by value because the worker runs on after this method has
    // returned. A file that cannot be copied is skipped and the rest go on: of three paths with
    // one folder among them, two are written.
    QFuture<QList<WrittenFile>> copies = QtConcurrent::run(&m_copyPool, [paths, inbox] {
        QDir().mkpath(inbox);
        QList<WrittenFile> written;
        for (const QString& path : paths)
            if (auto file = writeToInbox(path, inbox))
                written << *file;
        return written;
    });
    // Giving this as the context brings the continuation back to this object's thread and drops it
    // if the object is gone.
    copies.then(this, [this, reply, paths](const QList<WrittenFile>& written) {
        if (written.isEmpty())
            return reply(nothingSavedOn(m_env.storageRoot, totalSize(paths)));
        importWritten(written, reply);
    });
}

void IntentService::importWritten(const QList<WrittenFile>& written, const Reply& reply)
{
    if (written.isEmpty())
        return reply(nothingSaved());

    // Every import the inbox has in flight, those of other files included,
    // ends before the answer.
    const QList<QFuture<void>> imports = m_env.processInbox ? m_env.processInbox() : QList<QFuture<void>>{};
    // A plain counter is enough because the continuations below all run on this object's thread.
    // It is shared because each of them holds its own copy of the lambda.
    auto left = std::make_shared<qsizetype>(imports.size());
    auto finish = [this, written, reply] { answerSavedFiles(written, reply); };
    // Without a future no continuation would run, and the caller would wait for good.
    if (imports.isEmpty())
        return finish();
    for (QFuture<void> f : imports)
        f.then(this, [left, finish] {
            // With three imports the count goes 3, 2, 1, 0, and the last to end, whichever it is,
            // gives the answer.
            if (--*left == 0)
                finish();
        });
}

void IntentService::answerSavedFiles(const QList<WrittenFile>& written, const Reply& reply)
{
    QList<QUuid> saved;
    QStringList left;
    for (const WrittenFile& file : written) {
        left << file.inboxPath;
        // The id is derived from the path, so this must be the exact name that copyToInbox gave
        // the file; the original path would lead to another id.
        const QUuid id = ingest::inboxItemID(file.inboxPath);
        const auto exists = ingest::clipExists(id, m_env.context);
        // A lookup that fails counts as not saved, but the file is removed only if a rejection
        // marker is there too. One with neither a clip nor a marker stays in the inbox.
        if (exists.ok() && exists.value()) {
            saved << id;
        } else if (const QString marker = ingest::rejectedMarkerPath(file.inboxPath); QFileInfo::exists(marker)) {
            // A copy the import refused is this intent's own: it goes (the
            // person's file stays where it was).
            QFile::remove(file.inboxPath);
            ingest::removeRejectionRecord(file.inboxPath);
        }
    }
    // Copies removed above count as 0 bytes in the sum; the floor of one megabyte still applies.
    // When only some files failed, the answer is a success for the others.
    if (saved.isEmpty())
        return reply(nothingSavedOn(m_env.storageRoot, totalSize(left)));
    // The saved items in the order of their files.
    QHash<QUuid, qsizetype> place;
    // entitiesFor answers in the store's order, so each id's position is noted for the sort. If B
    // was saved before A, B gets 0 and A gets 1, and B comes first again.
    for (qsizetype i = 0; i < saved.size(); ++i)
        place.insert(saved[i], i);
    QList<ClipEntity> items = ClipEntityQuery::entitiesFor(saved, m_env.context);
    std::sort(items.begin(), items.end(),
              [&](const ClipEntity& a, const ClipEntity& b) { return place.value(a.id) < place.value(b.id); });
    if (saved.size() == 1)
        return reply(IntentResult::say(QStringLiteral("Saved to Kovi."), toJson(items)));
    reply(IntentResult::say(QStringLiteral("Saved %1 items to Kovi.").arg(saved.size()), toJson(items)));
}

void IntentService::saveLink(const QString& link, Reply reply)
{
    if (!web::fitsWebAddressLimit(link.trimmed()))
        return reply(invalidRequest(web::webAddressTooLongMessage()));
    // Strict mode makes a malformed address invalid instead of repairing it into one the person
    // did not give.
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!web::isWebAddress(url))
        return reply(invalidRequest(QStringLiteral("Not a web link: ") + link));
    if (!m_env.importLink)
        return reply(IntentResult::fail(QStringLiteral("storeError"), QStringLiteral("Kovi is still starting.")));

    // Shared by the timer, the announcement of the clip and the end of the import, which may come
    // in different orders. The first to call answer wins, and answered turns the later ones away.
    struct Wait {
        Reply reply;
        bool answered = false;
        bool saved = false;
        quint64 timer = 0;
    };
    auto wait = std::make_shared<Wait>();
    wait->reply = std::move(reply);
    auto answer = [this, wait](IntentResult result) {
        if (wait->answered)
            return;
        wait->answered = true;
        m_env.clock.cancel(wait->timer);
        wait->reply(result);
    };
    // Started before the import, so that an import that answers at once finds a timer to cancel.
    // When the time runs out the caller is told that saving goes on; the import is not stopped,
    // and its later result is not reported.
    wait->timer = m_env.clock.singleShot(kLinkWaitMs, this, [answer] {
        answer(IntentResult::say(QStringLiteral("Saving link to Kovi in the background\u2026")));
    });
    QFuture<bool> import = m_env.importLink(url, [this, wait, answer](const os::ObjectID& id) {
        wait->saved = true;
        QList<store::Clip*> saved;
        // The cast gives null for an object that is missing or is not a clip. The answer then
        // still says that the link was saved, but lists no item.
        if (auto* clip = dynamic_cast<store::Clip*>(m_env.context.existingObject(id)))
            saved << clip;
        answer(IntentResult::say(QStringLiteral("Link saved to Kovi."), toJson(clipEntities(saved))));
    });
    // A saved import announces its clip on the GUI thread soon after; one
    // that failed will never, and says so instead of claiming to go on.
    import.then(this, [answer](bool saved) {
        if (!saved)
            answer(IntentResult::fail(QStringLiteral("saveFailed"), QStringLiteral("The link could not be saved.")));
    });
}

void IntentService::saveNote(const QString& text, const std::optional<QString>& title, Reply reply)
{
    auto created = store::createNoteClip(m_env.context);
    if (!created.ok())
        return reply(storeError(created.error()));
    store::Clip* clip = created.value();
    clip->setNote(text);
    // A blank title is ignored, so the clip keeps whatever createNoteClip gave it. Any other is
    // stored as it came, spaces included.
    if (title && !title->trimmed().isEmpty())
        clip->setTitle(*title);
    const Status saved = m_env.context.save();
    if (!saved.ok())
        return reply(storeError(saved.error()));
    // Asked for after the save has succeeded, and only for a text in which NoteBlock::structure
    // finds something.
    if (!store::NoteBlock::structure(clip->note()).isEmpty() && m_env.analyzeNote)
        m_env.analyzeNote(clip->objectID());
    reply(IntentResult::say(QStringLiteral("Note saved to Kovi."), toJson(clipEntities({clip}))));
}

// --- Library intents ---------------------------------------------------------

void IntentService::searchClips(const QString& query, const std::optional<QString>& collectionID,
                                std::optional<store::ClipKind> kind, int limit, Reply reply)
{
    // Noted before the clamp, which would hide it: a request at or above the maximum is marked,
    // one below is not. The clamp also raises 0 and negative limits to 1.
    const bool atMost = limit >= kMaxSearchLimit;
    limit = std::clamp(limit, 1, kMaxSearchLimit);
    std::optional<QSet<os::ObjectID>> members;
    if (collectionID) {
        auto found = findCollection(*collectionID);
        if (auto* failed = std::get_if<IntentResult>(&found))
            return reply(*failed);
        const store::ClipCollection* collection = std::get<store::ClipCollection*>(found);
        // An empty set and no set differ: a collection without clips must let nothing through,
        // while no collection means no filter.
        members.emplace();
        for (const store::Clip* c : collection->allClips())
            members->insert(c->objectID());
    }
    // Everything is captured by value, as the search may answer after this method has returned. No
    // list means that the search failed; an empty one means that nothing matched.
    auto answer = [this, query, members, kind, limit, atMost,
                   reply](const std::optional<QList<os::ObjectID>>& found) {
        if (!found)
            return reply(IntentResult::fail(QStringLiteral("storeError"),
                                            QStringLiteral("The search failed; try again.")));
        QList<store::Clip*> kept;
        int more = 0; // found beyond the limit, counted so that the cut is said
        for (const os::ObjectID& id : *found) {
            // Matches outside the collection or of another kind are skipped before counting, so
            // they do not appear in more. With a limit of 2 and five matches, one of them outside
            // the collection, two are kept and more is 2.
            if (members && !members->contains(id))
                continue;
            // The static cast relies on the search handing over ids of clips alone. An id whose
            // object is gone gives null and is neither kept nor counted.
            auto* clip = static_cast<store::Clip*>(m_env.context.existingObject(id));
            if (!clip || (kind && clip->clipKind() != *kind))
                continue;
            if (kept.size() < limit)
                kept << clip;
            else
                ++more;
        }
        const QList<ClipEntity> entities = clipEntities(kept);
        if (entities.isEmpty())
            return reply(IntentResult::say(QStringLiteral("Nothing in Kovi matches \u201C") + query
                                           + QStringLiteral("\u201D.")));
        IntentResult result = IntentResult::say(QStringLiteral("Found %1 in Kovi.").arg(entities.size()), toJson(entities));
        result.more = more;
        result.limitAtMost = atMost;
        reply(result);
    };
    // A query with a problem of its own is answered with that text, instead of a search that would
    // claim there are no matches.
    if (m_env.searchProblem)
        if (const QString problem = m_env.searchProblem(query); !problem.isEmpty())
            return reply(IntentResult::fail(QStringLiteral("nameNotFound"), problem));
    if (!m_env.searchClips)
        return answer(QList<os::ObjectID>{});
    // Every match, so that those beyond the limit can be counted.
    m_env.searchClips(query, std::numeric_limits<int>::max() / 2, answer);
}

IntentResult IntentService::openClip(const QUuid& clipID)
{
    // The window resolves the item; one deleted meanwhile is dropped there.
    m_env.openRequest.openClip(clipID);
    if (m_env.bringMainWindowToFront)
        m_env.bringMainWindowToFront();
    // An empty dialog is still a success, as error stays unset: the result is the window, not a
    // text.
    return IntentResult::say(QString());
}

// Tries the reference as an entity id, then as a title, then as a short id, and the order decides.
// A collection titled "c12" is found by that title even when another one has row 12. The variant
// holds either a live collection or the finished failure for the caller to pass on.
std::variant<store::ClipCollection*, IntentResult> IntentService::findCollection(const QString& reference)
{
    if (store::ClipCollection* byID = store::collectionForEntityID(reference, m_env.context); byID && !byID->isDeleted())
        return byID;
    const QString title = reference.trimmed();
    const QString folded = os::fold(title, os::FoldCase);
    auto all = m_env.context.fetch<store::ClipCollection>();
    if (!all.ok())
        return storeError(all.error());
    QList<store::ClipCollection*> named;
    // Whole titles are compared, trimmed and with case folded on both sides, unlike the list's
    // search for a part of the title. A collection without a title is not matched by "Untitled",
    // which is just what is shown for it.
    for (store::ClipCollection* c : all.value())
        if (!c->isDeleted() && c->title() && os::fold(c->title()->trimmed(), os::FoldCase) == folded)
            named << c;
    if (named.size() == 1)
        return named.first();
    if (named.size() > 1) {
        QStringList which;
        // Each candidate is named by what tells it apart: two called Work may read "c4, c9 (in
        // Home)".
        for (const store::ClipCollection* c : named) {
            const CollectionEntity e = collectionEntity(*c);
            which << e.shortID + (e.parentTitle ? QStringLiteral(" (in ") + *e.parentTitle + QLatin1Char(')') : QString());
        }
        // The title and the list go in with one arg call, which fills both places in a single
        // pass. In separate calls, a title containing "%3" would have that part replaced by the
        // list.
        return IntentResult::fail(QStringLiteral("collectionAmbiguous"),
                                  QStringLiteral("%1 collections are called \u201C%2\u201D: %3. Name one by its id.")
                                      .arg(named.size())
                                      .arg(title, which.join(QStringLiteral(", "))));
    }
    if (const auto row = shortCollectionRow(title))
        for (store::ClipCollection* c : all.value())
            if (!c->isDeleted() && c->objectID().rowId() == *row)
                return c;
    // Quoting an empty text or an object URI back as a name would help nobody, so these get the
    // fixed text. The machine name is the same either way.
    if (title.isEmpty() || reference.startsWith(QLatin1String("x-coredata:"), Qt::CaseInsensitive))
        return IntentResult::fail(KoviIntentError::collectionNotFound);
    return IntentResult::fail(QStringLiteral("collectionNotFound"),
                              QStringLiteral("No collection is called \u201C%1\u201D.").arg(title));
}

IntentResult IntentService::openCollection(const QString& collectionID)
{
    auto found = findCollection(collectionID);
    if (auto* failed = std::get_if<IntentResult>(&found))
        return *failed;
    const store::ClipCollection* collection = std::get<store::ClipCollection*>(found);
    // The request gets the URI of the collection that was found, not the caller's text, which may
    // have been a title or a short id.
    m_env.openRequest.openCollection(collection->objectID().uriString());
    if (m_env.bringMainWindowToFront)
        m_env.bringMainWindowToFront();
    return IntentResult::say(QString());
}

IntentResult IntentService::addToCollection(const QList<QUuid>& clipIDs, const QString& collectionID)
{
    auto found = findCollection(collectionID);
    if (auto* failed = std::get_if<IntentResult>(&found))
        return *failed;
    store::ClipCollection* collection = std::get<store::ClipCollection*>(found);
    // Ids without a clip drop out here, and the call fails only when none is left.
    const QList<store::Clip*> clips = store::fetchClips(clipIDs, m_env.context);
    if (clips.isEmpty())
        return IntentResult::fail(KoviIntentError::clipNotFound);
    // Membership is read before the first addition, so that the count covers what this call added.
    // Three items of which one was already there give "Added 2".
    const QSet<store::Clip*> before = collection->clipSet();
    qint64 added = 0;
    for (store::Clip* clip : clips) {
        if (before.contains(clip))
            continue;
        const Status s = store::addClip(clip, {collection}, m_env.context);
        if (!s.ok())
            return storeError(s.error());
        ++added;
    }
    const QString title = collection->title().value_or(QStringLiteral("Untitled"));
    // The title is filled in last, so a "%1" or "%2" inside it stays as written.
    if (added > 0)
        return IntentResult::say(QStringLiteral("Added %1 to %2.").arg(added).arg(title));
    return IntentResult::say(QStringLiteral("Already in %1.").arg(title));
}

namespace {

// Gives the clip the tags (with replace, in place of its tags other than
// colour tags); whether anything changed.
bool applyTagsTo(store::Clip* clip, const QList<store::Tag*>& tags, const QSet<store::Tag*>& given, bool replace)
{
    bool changed = false;
    // Tags that are about to be given stay on the clip, so replacing a set with the same set
    // removes nothing and need not count as a change. A clip with cat and the colour tag red,
    // given dog, ends with red and dog.
    if (replace)
        for (store::Tag* old : clip->nonColorTags())
            if (!given.contains(old)) {
                clip->removeTag(old);
                changed = true;
            }
    for (store::Tag* tag : tags) {
        // Marking a tag as given by a person can change the suggested titles even when the clip
        // already carries the tag. Comparing them before and after catches that change, which
        // hasTag below would miss, and without it the clip might not be saved.
        const QStringList suggestedBefore = clip->suggestedTagTitles();
        clip->markTagsGivenByPerson({tag->title().value_or(QString())});
        changed = changed || clip->suggestedTagTitles() != suggestedBefore;
        if (!clip->hasTag(tag)) {
            clip->addTag(tag);
            changed = true;
        }
    }
    return changed;
}

} // namespace

void IntentService::addTags(const QList<QUuid>& clipIDs, const QStringList& tags, bool replace, Reply reply)
{
    const auto requested = store::requestedTagTitles(tags);
    if (const auto* problem = std::get_if<store::TagRequestProblem>(&requested)) {
        switch (*problem) {
        // An empty request ends here before replace is looked at, so replace cannot be used to
        // clear a clip's tags.
        case store::TagRequestProblem::noTags: return reply(IntentResult::fail(KoviIntentError::nothingToDo));
        case store::TagRequestProblem::tooMany:
            return reply(invalidRequest(QStringLiteral("Give at most %1 tags.").arg(store::kMaxRequestedTags)));
        case store::TagRequestProblem::tooLong:
            return reply(invalidRequest(
                QStringLiteral("A tag can be at most %1 bytes long (in UTF-8).").arg(store::kMaxRequestedTagBytes)));
        }
    }
    // The tags are found or made and the clips saved on a worker with a
    // context of its own, in one save; the main context merges it.
    const quint64 ticket = ++m_lastSave;
    // Shared by the worker, which fills it, and the waiting entry, from which the destructor can
    // still read the result if the continuation does not run.
    auto outcome = std::make_shared<TagOutcome>();
    m_pendingTags.insert(ticket, {std::move(reply), outcome});
    const QStringList titles = std::get<QStringList>(requested);
    // The clips and tags in here belong to the worker's context and must not leave it. What goes
    // out is the result and plain object ids, and this is not captured.
    auto tagOnWorker = [clipIDs, titles, replace, outcome](os::Context& context) {
        const QList<store::Clip*> clips = store::fetchClips(clipIDs, context);
        if (clips.isEmpty()) {
            outcome->result = IntentResult::fail(KoviIntentError::clipNotFound);
            return;
        }
        QList<store::Tag*> resolved;
        QSet<store::Tag*> given;
        for (const QString& title : titles) {
            auto tag = store::findOrCreateTag(title, context);
            if (!tag.ok()) {
                outcome->result = storeError(tag.error());
                return;
            }
            // Two requested titles can resolve to the same tag, which is kept once, at its first
            // place. The list keeps the order and the set answers quickly whether a tag is in it.
            if (!given.contains(tag.value())) {
                given.insert(tag.value());
                resolved << tag.value();
            }
        }
        QList<store::Clip*> changed;
        for (store::Clip* clip : clips)
            if (applyTagsTo(clip, resolved, given, replace))
                changed << clip;
        if (!changed.isEmpty()) {
            // A failed save rolls the worker's context back, and returning here leaves
            // outcome->changed empty, so no clip is reported as changed.
            if (const Status s = context.save(); !s.ok()) {
                context.rollback();
                outcome->result = storeError(s.error());
                return;
            }
        }
        for (store::Clip* clip : changed)
            outcome->changed << clip->objectID();
        // Counts the clips found, not those that changed: tagging three items that already had the
        // tag still says 3.
        outcome->result = clips.size() == 1
            ? IntentResult::say(QStringLiteral("Tagged 1 item."))
            : IntentResult::say(QStringLiteral("Tagged %1 items.").arg(clips.size()));
    };
    const QFuture<void> tagged = m_env.context.store().performBackgroundTask(m_copyPool, std::move(tagOnWorker));
    // Answered from the event loop, after the worker's save has reached the
    // main context, even when the worker finished before this line.
    platform::afterFinished(tagged, this, [this, ticket] {
        // The destructor may have answered already; take() then gives an entry with an empty reply
        // and there is nothing left to do.
        const PendingTags pending = m_pendingTags.take(ticket);
        if (!pending.reply)
            return;
        // Requested on the main side before the answer goes out, for the clips that really
        // changed. After a failure the list is empty and nothing is asked for.
        if (m_env.autoAddToSmartCollections)
            for (const os::ObjectID& id : pending.outcome->changed)
                m_env.autoAddToSmartCollections(id);
        pending.reply(pending.outcome->result);
    });
}

IntentResult IntentService::listCollections(const QString& matching)
{
    // A blank text lists every main collection and its children. Finding none is a success with a
    // sentence, not an error.
    const QList<CollectionEntity> found = CollectionEntityQuery::entitiesMatching(matching, m_env.context);
    if (found.isEmpty())
        return IntentResult::say(QStringLiteral("No collections."));
    return IntentResult::say(found.size() == 1 ? QStringLiteral("1 collection.")
                                               : QStringLiteral("%1 collections.").arg(found.size()),
                             toJson(found));
}

} // namespace kovi::integration
