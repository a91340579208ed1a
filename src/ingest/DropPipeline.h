#pragma once
// The ingest pipeline's imports: every door that brings a file, a link or
// captured web media ends here. An import writes the payload into the storage
// root under new names, creates the clip through one persist step on the
// context the door passes (the main context), and starts the follow-ups
// (favicon prefetch, video original upload, the door's onSaved, analysis).
// Failures are outcomes, never exceptions; a failed import removes every file
// it wrote.
//
// Threads: a context is used only on its own thread. Operations that say
// "on the context's thread" must be called there; the others move their
// store work there themselves by a blocking queued call, so the context's
// thread must keep running its event loop while it waits for their futures.
#include "ImagePayloadValidator.h"
#include "platform/Result.h"
#include "platform/objectstore/ObjectID.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>

namespace kovi::os {
class Context;
}
namespace kovi::store {
class Clip;
}

namespace kovi::ingest {

// A caller-supplied extension made safe for a file name: lower-cased, only
// letters, digits and marks, at most 8 of them; the default when that leaves
// nothing.
QString sanitizedExtension(const QString& extension, const QString& defaultExtension);
// The text with only its alphanumeric scalars (letters, digits, marks).
QString keepAlphanumerics(const QString& text);

namespace DropPipeline {

enum class ImportOutcome {
    saved,   // the clip exists and is saved; its files are in the storage root
    retry,   // nothing was kept; the same input may succeed later
    invalid, // an image that validation refuses; it will never import
};

// Called with the new clip's object ID right after a successful save, on the
// context's thread. Empty: no interest.
using OnSaved = std::function<void(const os::ObjectID&)>;
// Handed to analysis, which calls it once it has written the clip's results.
using OnAnalyzed = std::function<void()>;
// Replaces every default follow-up of a save: gets the new clip and the path
// of its stored image file, on the context's thread.
using DidPersist = std::function<void(store::Clip*, const QString& storedImagePath)>;

struct ImportContext {
    QUuid id = QUuid::createUuid(); // the id the new clip takes
    DidPersist didPersist;          // empty: the default follow-ups
};

// The lower-cased extensions that choose the video and document imports;
// every other file goes to the image import.
const QSet<QString>& videoExtensions();
const QSet<QString>& documentExtensions();

// --- File and link imports -------------------------------------------------

// Image file: validated (local limits), copied as "<UUID>-<base>.<ext>".
// Runs in the caller's thread; the persist step runs on the context's thread.
ImportOutcome importImageFile(const QString& sourcePath, os::Context& context, const ImportContext& importContext,
                              OnAnalyzed onAnalyzed = {}, OnSaved onSaved = {});
// Video file: copied in the caller's thread as "<UUID>.<ext>" ("mov" when it
// has none); the poster and the clip are made by the returned task.
QFuture<ImportOutcome> importVideoFile(const QString& sourcePath, os::Context& context,
                                       const ImportContext& importContext, OnAnalyzed onAnalyzed = {},
                                       OnSaved onSaved = {});
// PDF or SVG document: copied as "<UUID>.<sanitized ext>", previewed as
// "<UUID>-preview.png" by the returned task; a clip of kind "image".
QFuture<ImportOutcome> importDocumentFile(const QString& sourcePath, os::Context& context,
                                          const ImportContext& importContext, OnAnalyzed onAnalyzed = {},
                                          OnSaved onSaved = {});
// Web link: fetches its preview and saves a clip of kind "link" with the
// preview image as "<UUID>-link.<ext>". Never deduplicated.
QFuture<ImportOutcome> importLink(const QUrl& link, os::Context& context, const ImportContext& importContext,
                                  OnAnalyzed onAnalyzed = {}, OnSaved onSaved = {});

// The file names the imports give their copies (a fresh UUID each call),
// shortened to the 255-byte file-name limit.
QString imageCopyName(const QString& sourcePath);
QString videoCopyName(const QString& sourcePath);
QString documentCopyName(const QString& sourcePath);
// The title a file import gives its clip: the base name, or the whole last
// path component when the base name is empty.
QString fileTitle(const QString& sourcePath);

// --- Document previews -----------------------------------------------------

// PNG bytes of an image, keeping its alpha channel.
std::optional<QByteArray> pngData(const QImage& image);
// PNG of the first page of a PDF, long side 1600 (at most 4× the page).
std::optional<QByteArray> pdfFirstPagePreview(const QString& path);
// PNG of an SVG drawing on a transparent background, scaled the same way.
std::optional<QByteArray> svgPreview(const QString& path);
// min(4, 1600 / max(w, h)) for a document of natural size w × h.
double previewScale(double width, double height);

// --- Duplicate links and filing (on the context's thread) -----------------

// Whether any clip has exactly this source URL; a failed count is false.
bool clipExistsWithSourceURL(const QString& sourceURL, os::Context& context);
// Files the clip into the collection of that title (found or created,
// optionally under a parent of the other title). Saves nothing.
void fileIntoCollection(const std::optional<QString>& collection, const std::optional<QString>& parentCollection,
                        store::Clip* clip, os::Context& context);
// Files every clip with this source URL into the collection and saves. A
// failed save undoes exactly the changes this call made.
void linkExistingClip(const QString& sourceURL, const std::optional<QString>& collection,
                      const std::optional<QString>& parentCollection, os::Context& context);

// --- Web captures ------------------------------------------------------------

// Creates the image clip for a file the caller already wrote into the storage
// root. On the context's thread. A blank collection title counts as none.
void saveWebImage(const std::optional<QString>& collection, const std::optional<QString>& sourceURL,
                  os::Context& context, const std::optional<QString>& parentCollection, const QString& filePath,
                  const std::optional<QUuid>& id, const QString& fileName, const std::optional<QString>& title,
                  const std::optional<QString>& note, OnSaved onSaved = {}, OnAnalyzed onAnalyzed = {});
// Writes the video ("<UUID>-web.<ext>") and its poster into the storage root
// and creates the video clip. Any thread; store work runs on the context's
// thread. A failed save removes both files.
QFuture<void> saveWebVideo(const std::optional<QString>& collection, const std::optional<QString>& sourceURL,
                           os::Context& context, const std::optional<QString>& parentCollection,
                           const QString& extension, const QByteArray& data, const std::optional<QString>& note,
                           const std::optional<QUuid>& id, OnSaved onSaved = {}, OnAnalyzed onAnalyzed = {});

// --- Inbox ---------------------------------------------------------------------

// The "inbox" folder of the context's storage root.
QString inboxFolder(os::Context& context);
// Image, link ("weburl"), video and document extensions the inbox takes.
const QSet<QString>& inboxExtensions();
// Whether a name in the inbox is one to import: an accepted extension, not
// hidden, not a partial download or temporary file.
bool isInboxCandidate(const QString& fileName);

// How long an inbox file must stay unchanged before it is imported.
inline constexpr qint64 kInboxSettleMs = 500;

// Lists the inbox and starts at most one import per file (a file still being
// written waits until it has stopped changing). Returns one future per
// accepted file, newly started or already running, in listing order; each
// ends when that file's import has ended. Called on the context's thread.
QList<QFuture<void>> processInbox(os::Context& context, OnAnalyzed onAnalyzed = {}, DidPersist didPersist = {});

// Waits until no import runs on a worker thread, letting the GUI thread serve
// the steps they hand to it meanwhile. Called before the application quits,
// so that no import outlives the library it writes to.
void waitForRunningWork();

// The clip id an inbox file name stands for (SHA-256 of "kovi-inbox-v1:" and
// the name, first 16 bytes).
QUuid inboxItemID(const QString& itemPath);
// The id of a file that reuses the name of an imported file with other content.
QUuid inboxContentItemID(const QString& itemPath, const QByteArray& contentDigest);
// "<inbox>/.rejected/<ID>.json".
QString rejectedMarkerPath(const QString& itemPath);
// Whether a saved clip has this id.
Result<bool> clipExists(const QUuid& id, os::Context& context);

struct RejectedInput {
    qint64 bytes = 0;
    double modifiedAt = 0; // seconds since 2001-01-01 00:00:00 UTC
    bool operator==(const RejectedInput&) const = default;
    QByteArray encoded() const;
    static std::optional<RejectedInput> decode(const QByteArray& json);
};

// --- Follow-up services (replaceable in tests) ------------------------------

// What the link import reads of a link preview.
struct LinkPreviewData {
    QByteArray imageData;
    QString ext;
    QString title;
    std::optional<QString> description;
};

struct Services {
    // Favicon prefetch after a save with a source URL; result dropped.
    std::function<void(const QString& pageAddress)> prefetchFavicon;
    // isICloudSyncActive.
    std::function<bool()> isSyncActive;
    // OriginalSync.upload of a video: clip id, file path, file name.
    std::function<void(const QUuid& id, const QString& path, const QString& name)> uploadVideoOriginal;
    // analyzeClip; started on the context's thread after the save.
    std::function<void(const os::ObjectID&, os::Context&, const QString& imagePath, OnAnalyzed)> analyze;
    // LinkPreview.fetch.
    std::function<QFuture<LinkPreviewData>(const QUrl&)> fetchLinkPreview;
    // VideoFrames.posterFrame, blocking (called off the context's thread).
    std::function<std::optional<QByteArray>(const QString& videoPath)> posterFrame;
};

// The services the pipeline calls; tests may replace members. Reset with
// resetServices().
Services& services();
void resetServices();

// The hosts whose link previews keep their description as the clip's note.
bool isNoteHost(const QString& host);

} // namespace DropPipeline
} // namespace kovi::ingest
