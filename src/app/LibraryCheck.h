#pragma once
// "kovi check-library": checks a library from outside the running app. The
// store's integrity check runs with Kovi's own SQL functions registered (its
// indexes use them, so a plain sqlite3 cannot check it), every file a clip
// names must be in the storage root, and media files no clip names are
// listed as orphans, as are the inbox's partial copies of saves cut short.
#include <QString>
#include <QStringList>

namespace kovi::app {

struct LibraryCheckReport {
    QString noLibrary;             // there is no store to check
    QString storeProblem;          // the store is there but cannot be opened: why
    QStringList integrityProblems; // what the integrity check found; empty when sound
    QStringList missingFiles;      // "<clip id> <file name>"
    QStringList orphans;           // media files in the storage root no clip names
    QStringList partialSaves;      // "inbox/<name>": copies of saves cut short

    // 0: sound (orphans and partial saves may be listed); 1: damaged or
    // files missing; 2: no library.
    int exitCode() const;
    // What the command prints: one line per finding, then a summary.
    QString text() const;
};

// Checks the library in storageRoot (its store "ClipModel.sqlite"). Blocking.
LibraryCheckReport checkLibrary(const QString& storageRoot);

} // namespace kovi::app
