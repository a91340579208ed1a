/*
 * Checks a library's store and files, and turns the findings into text and an exit status. The
 * check works outwards from the store: whether its file is there, whether it opens, its integrity,
 * and then the file names in the clip rows against the files in the storage root. A store that is
 * absent or can't be opened ends the check early, since the later steps read through the open
 * connection. The names gathered from the rows serve twice, to find missing files and to tell
 * orphans from files in use.
 */
#include "LibraryCheck.h"

#include "ingest/InboxDoor.h"
#include "platform/SafePath.h"
#include "platform/objectstore/Connection.h"
#include "store/ClipModel.h"
#include "store/OutsideRows.h"
#include "store/Persistence.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cerrno>
#include <sys/stat.h>

namespace kovi::app {

namespace {

const QString kStoreName = QStringLiteral("ClipModel.sqlite");

// lstat does not follow links, so a symbolic link in a file's place does not count as a regular
// file, and neither does a folder or a path that can't be looked up.
bool isRegularFile(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

int LibraryCheckReport::exitCode() const
{
    // No library outranks every other finding. Orphans and partial saves have no say in the
    // status: three orphans and nothing else give 0, a single missing file gives 1.
    if (!noLibrary.isEmpty())
        return 2;
    return storeProblem.isEmpty() && integrityProblems.isEmpty() && missingFiles.isEmpty() ? 0 : 1;
}

QString LibraryCheckReport::text() const
{
    if (!noLibrary.isEmpty())
        return QStringLiteral("The library could not be checked: %1\n").arg(noLibrary);
    if (!storeProblem.isEmpty())
        return QStringLiteral("The library is damaged: its store %1 can't be opened: %2\n").arg(kStoreName, storeProblem);
    QString out;
    for (const QString& p : integrityProblems)
        out += QStringLiteral("integrity: %1\n").arg(p);
    for (const QString& m : missingFiles)
        out += QStringLiteral("missing: %1\n").arg(m);
    for (const QString& o : orphans)
        out += QStringLiteral("orphan: %1\n").arg(o);
    for (const QString& p : partialSaves)
        out += QStringLiteral("partial: %1\n").arg(p);
    // Picks the singular for exactly one: 1 and "missing" give "1 missing file", 0 and "orphan"
    // give "0 orphan files".
    auto files = [](qsizetype n, const QString& what) {
        return QStringLiteral("%1 %2 %3").arg(n).arg(what, n == 1 ? QStringLiteral("file") : QStringLiteral("files"));
    };
    out += QStringLiteral("%1; %2; %3.\n")
               .arg(integrityProblems.isEmpty() ? QStringLiteral("Integrity check passed") : QStringLiteral("Integrity check FAILED"),
                    files(missingFiles.size(), QStringLiteral("missing")), files(orphans.size(), QStringLiteral("orphan")));
    return out;
}

LibraryCheckReport checkLibrary(const QString& storageRoot)
{
    LibraryCheckReport report;
    const QString path = QDir(storageRoot).filePath(kStoreName);
    struct stat facts {};
    // Only ENOENT means there is no library. Another failure, such as a folder that may not be
    // searched, goes on to the store check below and is reported as a problem of the store.
    if (::lstat(QFile::encodeName(path).constData(), &facts) != 0 && errno == ENOENT) {
        report.noLibrary = QStringLiteral("there is no library at %1").arg(path);
        return report;
    }
    if (const auto problem = store::storeFileProblem(path)) {
        report.storeProblem = *problem;
        return report;
    }
    report.partialSaves = ingest::abandonedInboxPartials(QDir(storageRoot).filePath(QStringLiteral("inbox")), false);
    for (QString& name : report.partialSaves)
        name.prepend(QStringLiteral("inbox/"));
    // The model registers the derived functions its indexes use; the
    // connection registers them and the folding function.
    (void)store::clipModel();
    os::Connection db;
    if (Status s = db.open(path); !s) {
        report.storeProblem = s.error().description();
        return report;
    }
    {
        os::Statement st = db.prepare(QByteArrayLiteral("PRAGMA integrity_check"));
        if (!st.isValid()) {
            report.integrityProblems << db.lastError(QStringLiteral("integrity check")).description();
        } else {
            // A sound store yields the one row "ok", so any other row is a finding. The loop also
            // ends when a step fails, hence the question after it; without that, a check broken
            // off would pass for a clean one.
            while (st.step())
                if (const QString line = st.text(0); line != QLatin1String("ok"))
                    report.integrityProblems << line;
            if (st.failed())
                report.integrityProblems << db.lastError(QStringLiteral("integrity check")).description();
            st.reset();
        }
    }

    QSet<QString> named;
    const QStringList& attributes = store::clipFileAttributes();
    QStringList columns;
    for (const QString& a : attributes)
        columns << QLatin1Char('"') + a + QLatin1Char('"');
    os::Statement st = db.prepare(QStringLiteral("SELECT \"id\", %1 FROM \"Clip\"").arg(columns.join(QStringLiteral(", "))).toUtf8());
    if (!st.isValid()) {
        report.integrityProblems << db.lastError(QStringLiteral("clips")).description();
        return report;
    }
    while (st.step()) {
        const QString id = st.isNull(0) ? QStringLiteral("(no id)") : st.text(0);
        // Column 0 is the id, so attribute i sits in column i + 1; this relies on the columns
        // being selected in the order of the attribute list.
        for (int i = 0; i < attributes.size(); ++i) {
            if (st.isNull(i + 1))
                continue;
            const QString name = st.text(i + 1);
            if (name.isEmpty())
                continue;
            // Noted before the file is looked at, so a symbolic link in a clip's file's place is
            // listed as missing and not as an orphan as well.
            named.insert(name);
            const auto file = joinSafe(storageRoot, name);
            // A name that joinSafe won't place in the storage root counts as missing too.
            if (!file || !isRegularFile(*file))
                report.missingFiles << id + QLatin1Char(' ') + name;
        }
    }
    st.reset();
    // Looks at the root's top level only, sorted by name so that the report's order is steady.
    for (const QString& name : QDir(storageRoot).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (isMediaFileName(name) && !named.contains(name))
            report.orphans << name;
    return report;
}

} // namespace kovi::app
