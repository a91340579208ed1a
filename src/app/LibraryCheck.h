#pragma once
// "kovi check-library": checks a library from outside the running app. The
// store's integrity check runs with Kovi's own SQL functions registered (its
// indexes use them, so a plain sqlite3 cannot check it), every file a clip
// names must be in the storage root, and media files no clip names are
// listed as orphans.
#include <QString>
#include <QStringList>

namespace kovi::app {

struct LibraryCheckReport {
    QString openError;            // the library could not be opened
    QStringList integrityProblems; // what the integrity check found; empty when sound
    QStringList missingFiles;     // "<clip id> <file name>"
    QStringList orphans;          // media files in the storage root no clip names

    // 0: sound (orphans may be listed); 1: damaged or files missing; 2: not opened.
    int exitCode() const;
    // What the command prints: one line per finding, then a summary.
    QString text() const;
};

// Checks the library in storageRoot (its store "ClipModel.sqlite"). Blocking.
LibraryCheckReport checkLibrary(const QString& storageRoot);

} // namespace kovi::app
