#pragma once
// The files door: a file of the user's (or one the inbox, the clipboard or a
// drop hands over) copied into the storage root under a new name and made a
// clip. Images are validated from their header first (local limits); videos
// get a poster and PDF/SVG documents a preview as their stored image.
#include "ImportReport.h"
#include "IngestPipeline.h"

#include <QFuture>
#include <QSet>
#include <QString>

namespace kovi::ingest {

class SourceFile;

// The lower-cased extension of a file name ("" when it has none).
QString extensionOf(const QString& name);

// A caller-supplied extension made safe for a file name: lower-cased, only
// letters, digits and marks, at most 8 of them; the default when that leaves
// nothing.
QString sanitizedExtension(const QString& extension, const QString& defaultExtension);
// The text with only its alphanumeric scalars (letters, digits, marks).
QString keepAlphanumerics(const QString& text);

// The file names the imports give their copies (a fresh UUID each call),
// shortened to the 255-byte file-name limit: "<UUID>-<base>.<ext>",
// "<UUID>.<ext>" ("mov" when it has none), "<UUID>.<sanitized ext>".
QString imageCopyName(const QString& sourcePath);
QString videoCopyName(const QString& sourcePath);
QString documentCopyName(const QString& sourcePath);
// The title a file import gives its clip: the base name, or the whole last
// path component when the base name is empty.
QString fileTitle(const QString& sourcePath);

// Imports on the pipeline's workers. A file the user named is read where its
// path (links resolved) leads.
QFuture<ImportOutcome> importImageFile(const QString& sourcePath, IngestPipeline& pipeline,
                                       const ImportContext& importContext, OnSaved onSaved = {});
QFuture<ImportOutcome> importVideoFile(const QString& sourcePath, IngestPipeline& pipeline,
                                       const ImportContext& importContext, OnSaved onSaved = {});
QFuture<ImportOutcome> importDocumentFile(const QString& sourcePath, IngestPipeline& pipeline,
                                          const ImportContext& importContext, OnSaved onSaved = {});
// The video, document or image import chosen by the file's extension (the
// store's video and document extensions; every other file is an image).
QFuture<ImportOutcome> importFileByExtension(const QString& sourcePath, IngestPipeline& pipeline,
                                             const ImportContext& importContext, OnSaved onSaved = {});

// The kinds of files the doors take: a video or a document by the store's
// extensions of those kinds, every other file an image.
enum class FileKind { image, video, document };
FileKind fileKindOf(const QString& path);

// Why the open file can never import as that kind, or nothing when it may:
// an image's header must pass validation (local limits), and an image,
// video or document must hold all its container declares (neither cut short
// nor damaged); a video that can't be read, and a document that can't be
// rendered, are only known once its poster or preview is made.
std::optional<QString> fileRefusal(const SourceFile& source, FileKind kind);

// The import of files handed to Kovi by path, the one entry of every door
// that names files (the file chooser, dropped and pasted files, "Open with",
// `kovi add`, the sample photos). Each file is opened where its path leads
// (a link the user chose is followed), checked by fileRefusal and imported
// by its kind as a clip of its own: a fresh id each, the context's
// collection and didPersist. Only absolute paths of readable regular files
// are read. Runs on the pipeline's workers; the report comes once every
// import has ended.
QFuture<ImportReport> importFiles(const QStringList& paths, IngestPipeline& pipeline,
                                  const ImportContext& importContext = {}, OnSaved onSaved = {});

// What a window's toast says of the files the report refused, the first
// one named with its reason; empty when none was.
QString refusalToast(const ImportReport& report);

// The same on the calling (worker) thread, from a file already open: what is
// validated, copied and hashed is that one open file. A refusal's reason goes
// to why, when it is known.
ImportOutcome importOpenFile(const SourceFile& source, IngestPipeline& pipeline, const ImportContext& importContext,
                             const OnSaved& onSaved, QString* why = nullptr);

} // namespace kovi::ingest
