#pragma once
// Imports note each file they are about to write into the storage root in
// the private folder ".importing" and drop the note once the import has
// ended (saved, or its files removed). A crash leaves the notes behind; the
// launch repair removes the files they name that no clip refers to, and
// Kovi's own temporary files of atomic writes and partial copies of saves.
// Nothing else is touched.
#include <QString>
#include <QStringList>

namespace kovi::os {
class Context;
}

namespace kovi::ingest {

// The files one import writes, noted until this object goes.
class PendingImportFiles {
public:
    explicit PendingImportFiles(QString storageRoot);
    ~PendingImportFiles();
    PendingImportFiles(const PendingImportFiles&) = delete;
    PendingImportFiles& operator=(const PendingImportFiles&) = delete;

    // Notes a file of the storage root about to be written; false when the
    // note couldn't be made (the file must then not be written). A note
    // already there (see notePendingImportFile) is taken over.
    bool add(const QString& filePath);

private:
    QString m_folder;
    QStringList m_notes;
};

// Notes a file written now whose import starts later (a capture's image
// before its clip is saved): the note stays until that import's
// PendingImportFiles takes it over and ends, or the launch repair.
bool notePendingImportFile(const QString& storageRoot, const QString& filePath);

// "<storage root>/.importing".
QString pendingImportsFolder(const QString& storageRoot);

// The launch repair: removes the noted files no clip refers to, the notes,
// ".kovi-<16 hex digits>.tmp" files in the storage root and the inbox, and
// the inbox's partial copies of saves cut short.
// Before any import starts. Returns the names of the files removed.
QStringList removeInterruptedImportFiles(const QString& storageRoot, os::Context& context);

} // namespace kovi::ingest
