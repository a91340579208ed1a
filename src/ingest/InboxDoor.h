#pragma once
// The inbox door: files other processes (and Kovi's own doors) place in the
// "inbox" folder of the storage root become clips, once each. A file is
// opened once, without following links, and everything read of it (checks,
// hash, copy) comes from that open file; it is removed after its import only
// while it is still the same file. Files that can never import stay with a
// record in "<inbox>/.rejected" (and their reason beside it, "<ID>.why.txt")
// until they change; see RejectionRecords for how many records stay.
#include "IngestPipeline.h"
#include "RejectionRecords.h"

#include <functional>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace kovi::os {
class Context;
}

namespace kovi::ingest {

// The "inbox" folder of the pipeline's storage root.
QString inboxFolder(const IngestPipeline& pipeline);
QString inboxFolderIn(const QString& storageRoot);
// "<inbox>/.rejected": the records of refused files, and the files whose
// names could not be read.
QString rejectedFolderOf(const QString& inbox);
// Image, link ("weburl"), video and document extensions the inbox takes.
const QSet<QString>& inboxExtensions();
// Whether a name in the inbox is one to import: an accepted extension, not
// hidden, not a partial download or temporary file.
bool isInboxCandidate(const QString& fileName);

// Where a file copied into the inbox under name is written first: a hidden
// "<inbox>/.<name>.part" the inbox passes over, renamed into place once
// whole. Its writer holds a lock on it for as long as it writes.
QString inboxPartialPath(const QString& inbox, const QString& name);
// The partial copies in the inbox that no writer holds any more (a save cut
// short), by name; with remove, they are deleted as well.
QStringList abandonedInboxPartials(const QString& inbox, bool remove);

// How long an inbox file must stay unchanged before it is imported: seen
// unchanged by passes that long apart, or dated that long ago when first seen.
inline constexpr qint64 kInboxSettleMs = 500;

// Lists the inbox and starts at most one import per file. A file still being
// written waits: while a process holds it open for writing, and until it has
// stopped changing, unless finishedNames (names in the inbox) says its
// writer closed it or a rename moved it in. A file that ends before its
// image or video does is refused with its reason and tried again once it
// changes. Returns one future per accepted file, newly started or already
// running, in listing order; each ends when that file's import has ended.
// GUI thread.
QList<QFuture<void>> processInbox(IngestPipeline& pipeline, DidPersist didPersist = {},
                                  const QStringList& finishedNames = {});

// A title for something that came without a name, from the moment it came:
// "Pasted Image 2026-03-03 at 09.05.07" (local time).
QString timestampedTitle(const QString& prefix, const QDateTime& moment);
// The file name such a thing gets in the folder: the timestamped title and
// the extension, with " 2", " 3"… before the extension when the folder
// already holds that name or taken(path) says it is taken. The clip takes
// its title from it.
QString unusedTimestampedName(const QString& folder, const QString& prefix, const QDateTime& moment,
                              const QString& extension, const std::function<bool(const QString& path)>& taken = {});

// The clip id an inbox file name stands for (SHA-256 of "kovi-inbox-v1:" and
// the name, first 16 bytes).
QUuid inboxItemID(const QString& itemPath);
// The id of a file that reuses the name of an imported file with other content.
QUuid inboxContentItemID(const QString& itemPath, const QByteArray& contentDigest);
// "<inbox>/.rejected/<ID>.json".
QString rejectedMarkerPath(const QString& itemPath);
// Removes the record of a refused inbox file and its reason.
void removeRejectionRecord(const QString& itemPath);
// Whether a saved clip has this id.
Result<bool> clipExists(const QUuid& id, os::Context& context);

} // namespace kovi::ingest
