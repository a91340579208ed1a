#pragma once
// The library's two ZIP exports. A backup holds the clips' files under
// "images", their metadata in "clips.json", a header in "backup.json" and a
// manifest "checksums.sha256" that sha256sum -c accepts; a collection export
// holds plain files named after the clips' titles, one folder per
// sub-collection. Records are made on the GUI thread; the exports block and
// run on a worker. Archives are written under a temporary name and renamed.
#include "platform/Result.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

namespace kovi::store {
class Clip;
}

namespace kovi::sync::DataExport {

// One clip in "clips.json".
struct ClipRecord {
    std::optional<QString> id; // upper-case canonical UUID text
    std::optional<QString> title;
    std::optional<QString> fileName;
    std::optional<QString> videoFileName;
    std::optional<QString> documentFileName;
    std::optional<QDateTime> createdAt;
    std::optional<QString> ocrText;
    std::optional<QString> summary;
    std::optional<QString> note;
    std::optional<QString> imageHash;
    QStringList tags;
    QStringList clipCollections;
    QStringList palette;
};

// A clip left out of a backup because one of its files could not be taken.
struct SkippedClip {
    QString clip;   // its id, or its file's name when it has none
    QString reason; // the refusal's message
    bool operator==(const SkippedClip&) const = default;
};

// The header in "backup.json".
struct BackupMetadata {
    int formatVersion = 2;
    QDateTime createdAt;
    int clipCount = 0;
    int assetCount = 0;
    QString checksumAlgorithm = QStringLiteral("SHA-256");
    QList<SkippedClip> skippedClips; // written only when there are any
};

// The export's own failures; their messages are shown to the person.
enum class ExportErrorCode { missingAsset = 1, fileNameCollision, unsafeSource, cancelled, writeFailed, unreadableAsset };
inline constexpr const char* kErrorDomain = "DataExport";
constexpr const char* errorDomain(ExportErrorCode) { return kErrorDomain; }
Error missingAsset(const QString& fileName);
Error fileNameCollision(const QString& fileName);
Error unsafeSource();

struct Records {
    QList<ClipRecord> records;
    QStringList assets; // absolute paths in the storage root; may repeat
    // For each asset, the index of the record it belongs to; empty: each
    // asset stands alone.
    QList<int> assetOwners;
};

// Reads the clips (on their context's thread) into plain values.
Records makeRecords(const QList<store::Clip*>& clips, const QString& storageRoot);

// "clips.json" and "backup.json": sorted keys, two-space indentation,
// " : " between key and value, escaped slashes, UTF-8, no final newline.
QByteArray encodeRecords(const QList<ClipRecord>& records);
QByteArray encodeMetadata(const BackupMetadata& metadata);

struct BackupOptions {
    QString storageRoot;
    // A private folder (0700) that receives the working folder and the ZIP.
    QString workFolder;
    // The current time; the folder's date is its local Gregorian date.
    std::function<QDateTime()> now;
    // (completed, total), on the exporting thread.
    std::function<void(int, int)> progress;
    // Raised when Kovi quits: the export ends after the file under way.
    const std::atomic<bool>* stop = nullptr;
};

// "kovi-backup-" + yyyy-MM-dd, Gregorian calendar and ASCII digits in any locale.
QString backupFolderName(const QDateTime& localNow);

struct BackupArchive {
    QString path;
    // Clips with a file that is missing, unsafe or of a name another file
    // takes: they are left out (and listed in "backup.json"), the rest is
    // exported.
    QList<SkippedClip> skipped;
};

// Writes the backup ZIP. Blocking.
Result<BackupArchive> exportBackup(const Records& records, const BackupOptions& options);

// The path to copy an asset from, when it is a regular file directly inside
// the storage root (no link, no control characters, not "." or "..").
Result<QString> validatedAssetURL(const QString& path, const QString& storageRoot);

// 64 lower-case hex digits, read in 1 MiB chunks.
Result<QString> sha256Hex(const QString& path);

// Archives the folder (as the ZIP's single top-level entry, files stored
// uncompressed, ZIP64 when needed) to destinationFolder + name + ".zip",
// replacing an older file only once the new one is complete.
Result<QString> zipFolder(const QString& folder, const QString& destinationFolder);

// Collection export ----------------------------------------------------------

struct CollectionFile {
    QString displayName;
    QString path;
};
struct CollectionGroup {
    std::optional<QString> folderName; // none: files go directly into the collection folder
    QList<CollectionFile> files;
};

// "/", ":" and "\" become "-", blanks are trimmed, an empty or dots-only name
// becomes "untitled", and a name is cut to at most 200 UTF-8 bytes on a
// character boundary.
QString sanitizedFolderName(const QString& name);
// The name, or the name + " 2", " 3"… whose lower-cased form is not in used;
// adds it to used.
QString uniqueName(const QString& name, QSet<QString>& used);

// A collection ZIP and what it holds. An original that is missing or cannot
// be read is left out and named, with the reason, in kNotIncludedFileName
// at the top of the collection's folder.
struct CollectionArchive {
    QString path;
    int stored = 0;               // files in the archive
    QList<SkippedClip> unreadable; // (the file's entry name, why)
};
inline const QString kNotIncludedFileName = QStringLiteral("Not included.txt");

// Writes the collection ZIP into workFolder. A file that cannot be written
// into the archive (no space, a name the file system refuses) fails the
// export instead of leaving it out silently.
Result<CollectionArchive> exportCollectionTree(const QString& collectionName, const QList<CollectionGroup>& groups,
                                               const QString& workFolder);

} // namespace kovi::sync::DataExport
