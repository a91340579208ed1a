/*
 * Keeps crash notes for imports: an empty file in the notes folder, named after the file about to
 * be written, marks that file as unfinished. PendingImportFiles makes notes through makeNote and
 * removes them when it is destroyed, whatever the import's result. Notes still there at launch are
 * read by removeInterruptedImportFiles, which asks the store whether a clip uses each named file
 * and deletes the file if none does. It must run before new imports, whose fresh notes would look
 * just like leftovers.
 */
#include "InterruptedImports.h"

#include "InboxDoor.h"

#include "platform/Log.h"
#include "platform/SafePath.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <optional>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovi::ingest {

QString pendingImportsFolder(const QString& storageRoot) { return storageRoot + QStringLiteral("/.importing"); }

PendingImportFiles::PendingImportFiles(QString storageRoot) : m_folder(pendingImportsFolder(storageRoot)) {}

PendingImportFiles::~PendingImportFiles()
{
    for (const QString& note : m_notes)
        QFile::remove(note);
}

namespace {

// Makes the note of one file; its path, or nothing.
std::optional<QString> makeNote(const QString& folder, const QString& filePath)
{
    // Only the last part of the path is kept, so "<root>/a.png" is noted as ".importing/a.png".
    // The repair joins that name to the storage root again, so the file must lie directly in the
    // root.
    const auto note = joinSafe(folder, QFileInfo(filePath).fileName());
    if (!note)
        return std::nullopt;
    // Another import may make the folder between the check and mkdir, so EEXIST counts as success.
    if (!QFileInfo::exists(folder)) {
        // Private to this user, like every folder Kovi makes.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return std::nullopt;
    }
    // Without O_EXCL an existing note opens normally, which lets an import take over one made
    // earlier. O_NOFOLLOW refuses a symbolic link in the note's place. Nothing is written, as the
    // name says it all.
    const int fd = ::open(QFile::encodeName(*note).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    return note;
}

} // namespace

bool PendingImportFiles::add(const QString& filePath)
{
    const auto note = makeNote(m_folder, filePath);
    if (!note)
        return false;
    m_notes.append(*note);
    return true;
}

bool notePendingImportFile(const QString& storageRoot, const QString& filePath)
{
    return makeNote(pendingImportsFolder(storageRoot), filePath).has_value();
}

namespace {

bool isReferenced(const QString& name, os::Context& context, bool* failed)
{
    using os::Predicate;
    const Predicate refers = Predicate::equals(QStringLiteral("fileName"), name)
        || Predicate::equals(QStringLiteral("videoFileName"), name)
        || Predicate::equals(QStringLiteral("documentFileName"), name);
    auto n = context.count(os::FetchRequest{QString::fromLatin1(store::Clip::entityName), refers, {}, 1});
    // A failed query counts as a reference, so the file is kept; the flag lets the caller tell
    // this from a real one.
    if (!n.ok()) {
        *failed = true;
        return true;
    }
    return n.value() > 0;
}

// Temporary files of atomic writes left by a crash.
void removeTemporaryFiles(const QString& folder)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.kovi-[0-9a-f]{16}\\.tmp$"));
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (pattern.match(name).hasMatch())
            QFile::remove(folder + QLatin1Char('/') + name);
}

} // namespace

QStringList removeInterruptedImportFiles(const QString& storageRoot, os::Context& context)
{
    removeTemporaryFiles(storageRoot);
    removeTemporaryFiles(storageRoot + QStringLiteral("/inbox"));
    removeTemporaryFiles(storageRoot + QStringLiteral("/inbox/.rejected"));
    if (const QStringList parts = abandonedInboxPartials(storageRoot + QStringLiteral("/inbox"), true); !parts.isEmpty())
        KOVI_LOG_INFO("ingest") << "Removed" << parts.size() << "partial copies of saves that did not finish";

    QStringList removed;
    const QString folder = pendingImportsFolder(storageRoot);
    // Hidden entries are listed too, so that a note whose name starts with a dot is not missed.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const auto file = joinSafe(storageRoot, name);
        bool failed = false;
        if (file && !isReferenced(name, context, &failed) && QFile::remove(*file))
            removed.append(name);
        // Stops at the first failed query, keeping this note and those not yet reached.
        if (failed)
            return removed; // the notes stay for the next launch
        // The note goes after its file: a crash in between leaves a note for a missing file, which
        // the next launch just drops. Notes of files a clip uses go too, and those files stay.
        QFile::remove(folder + QLatin1Char('/') + name);
    }
    if (!removed.isEmpty())
        KOVI_LOG_INFO("ingest") << "Removed" << removed.size() << "files of imports a crash interrupted";
    return removed;
}

} // namespace kovi::ingest
