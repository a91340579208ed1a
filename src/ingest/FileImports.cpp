/*
 * Turns user files into clips: each is opened, checked, copied into the storage root under a fresh
 * name, and recorded through detail::persistClip. The path-based entry points hand this work to
 * the pipeline's workers, while importOpenFile does it on the calling thread; both meet in
 * importAs, which branches by kind. Images are stored as they are; videos and documents also get a
 * rendered PNG that becomes the clip's stored image. Each written file is registered with a
 * PendingImportFiles before its bytes land, and the copies are removed when no clip results. The
 * outcome separates files that can't be imported (invalid) from attempts worth repeating (retry).
 */
#include "FileImports.h"

#include "AtomicFile.h"
#include "DocumentPreview.h"
#include "media/FileCompleteness.h"
#include "media/ImageValidation.h"
#include "InterruptedImports.h"
#include "PipelineSupport.h"
#include "SourceFile.h"
#include "platform/BackgroundPriority.h"
#include "platform/ThreadHandOff.h"
#include "platform/FileSystemError.h"
#include "store/ClipModel.h"

#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent>

namespace kovi::ingest {

// Works on whole code points rather than UTF-16 units, so a letter outside the basic plane is
// tested once instead of as two surrogates. Marks are kept so that a combining accent stays with
// its letter.
QString keepAlphanumerics(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isLetterOrNumber(c) || QChar::isMark(c))
            out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

// Lower-casing and filtering come before the count, so dropped characters don't use up the 8
// places: "TAR-GZ" gives "targz", and "abcdefghij" gives "abcdefgh". The default is returned as
// given, neither filtered nor cut.
QString sanitizedExtension(const QString& extension, const QString& defaultExtension)
{
    const QList<uint> scalars = keepAlphanumerics(extension.toLower()).toUcs4();
    QString out;
    for (qsizetype i = 0; i < scalars.size() && i < 8; ++i) {
        const char32_t c = scalars[i];
        out.append(QString::fromUcs4(&c, 1));
    }
    return out.isEmpty() ? defaultExtension : out;
}

// Only the last path component is searched, so a dot in a folder name doesn't count.
// "archive.tar.GZ" gives "gz", "notes." gives the same empty string as a name with no dot, and
// ".env" gives "env".
QString extensionOf(const QString& name)
{
    const QString last = QFileInfo(name).fileName();
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : last.mid(dot + 1).toLower();
}

namespace {

// Cuts text (whole code points) until its UTF-8 form is at most maxBytes.
QString fitUtf8(QString text, qsizetype maxBytes)
{
    // The size is measured again after each cut, because one character can take one to four bytes
    // in UTF-8. A limit of zero or less ends with an empty string.
    while (!text.isEmpty() && text.toUtf8().size() > maxBytes) {
        text.chop(1);
        // One cut removes one UTF-16 unit. If that was the low half of a surrogate pair, the high
        // half left behind is no valid character and has to go as well.
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

// Control characters would make the name unusable as a clip file name.
QString withoutControls(QString text)
{
    // Each character is replaced, not dropped, so a non-empty part stays non-empty. A slash would
    // otherwise be read as a folder separator.
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c == QLatin1Char('/'))
            c = QLatin1Char('_');
    return text;
}

// A file name split at its last dot, which belongs to neither part. The extension keeps its case
// here, unlike the result of extensionOf.
struct NameParts {
    QString lastComponent;
    QString base;
    QString extension;
};

NameParts nameParts(const QString& sourcePath)
{
    const QString last = QFileInfo(sourcePath).fileName();
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // Without a dot the whole name is the base. A name such as ".env" does have one, and yields an
    // empty base with the extension "env".
    if (dot < 0)
        return {last, last, {}};
    return {last, last.left(dot), last.mid(dot + 1)};
}

// Counted in UTF-8 bytes, not characters, so names in non-Latin scripts reach it sooner.
constexpr qsizetype kMaxNameBytes = 255;

} // namespace

// "trip.day1.jpg" gives "trip.day1", as only the last dot splits; ".png" has an empty base and
// gives ".png".
QString fileTitle(const QString& sourcePath)
{
    const NameParts parts = nameParts(sourcePath);
    return parts.base.isEmpty() ? parts.lastComponent : parts.base;
}

// Fits the name to the limit in a fixed order: prefix and dot are reserved, then the extension,
// then the base. With a 37-byte prefix, 38 bytes are reserved and the extension may take up to
// 217; "jpg" takes 3, which leaves the base 214.
QString imageCopyName(const QString& sourcePath)
{
    const NameParts parts = nameParts(sourcePath);
    const QString prefix = detail::newFileUUID() + QLatin1Char('-');
    // Controls are replaced before anything is measured, since a replacement can change the byte
    // count: a control of two UTF-8 bytes becomes a one-byte underscore.
    QString extension = withoutControls(parts.extension);
    QString base = withoutControls(parts.base);
    // The extra 1 is the dot added in the return, which is written even when the extension is
    // empty.
    const qsizetype fixed = prefix.toUtf8().size() + 1;
    // The base name gives way first; an extension too long by itself is cut too.
    extension = fitUtf8(extension, kMaxNameBytes - fixed);
    // The extension has already been cut to its own limit, so the space left for the base is at
    // least zero.
    base = fitUtf8(base, kMaxNameBytes - fixed - extension.toUtf8().size());
    return prefix + base + QLatin1Char('.') + extension;
}

// The source's base name isn't used, so the extension is the one part that may need cutting. Its
// case is kept.
QString videoCopyName(const QString& sourcePath)
{
    QString extension = withoutControls(nameParts(sourcePath).extension);
    if (extension.isEmpty())
        extension = QStringLiteral("mov");
    const QString prefix = detail::newFileUUID() + QLatin1Char('.');
    return prefix + fitUtf8(extension, kMaxNameBytes - prefix.toUtf8().size());
}

QString documentCopyName(const QString& sourcePath)
{
    // No cut to the byte limit is needed: eight code points take at most 32 bytes. The default
    // also decides the rendering, because importAs picks the renderer from this copy's extension.
    return detail::newFileUUID() + QLatin1Char('.')
        + sanitizedExtension(nameParts(sourcePath).extension, QStringLiteral("pdf"));
}

namespace {

// Copies the open file into the storage root; nothing (and a log line) on failure.
std::optional<QString> copyIn(const SourceFile& source, const QString& name, IngestPipeline& pipeline,
                              PendingImportFiles& pending)
{
    // The path is registered with pending before the copy starts, so pending already knows of the
    // file if the work stops halfway. The caller owns pending and must keep it until the clip is
    // saved or the files are removed.
    const auto copyPath = pipeline.storedFilePath(name);
    if (!copyPath || !pending.add(*copyPath))
        return std::nullopt;
    // Reads from the open descriptor, not the path, so the bytes come from the file that was
    // checked even if the path has since been given to another one.
    if (Status s = copyOpenFileAtomically(source.fd(), *copyPath); !s) {
        detail::logError(pipeline, "Copying an import into the library failed: %1", s.error().description());
        detail::removeFile(*copyPath);
        return std::nullopt;
    }
    return copyPath;
}

// Validates, copies, then saves the clip, in that order, so a refused image leaves nothing in the
// storage root.
ImportOutcome importImage(const SourceFile& source, IngestPipeline& pipeline, const ImportContext& importContext,
                          const OnSaved& onSaved, QString* why)
{
    namespace V = media::ImageValidation;
    auto validated = V::validateOpenFile(source.fd(), V::local);
    if (!validated.ok()) {
        if (why)
            *why = validated.error().description();
        // Only an error that the validator counts as a validation error condemns the file; other
        // failures leave it open to another try.
        return V::validationError(validated.error()) ? ImportOutcome::invalid : ImportOutcome::retry;
    }
    PendingImportFiles pending(pipeline.storageRoot());
    const auto copy = copyIn(source, imageCopyName(source.path()), pipeline, pending);
    if (!copy)
        return ImportOutcome::retry;
    const QString title = fileTitle(source.path());
    // The callback borrows title by reference, so it must have run by the time persistClip
    // returns.
    const ImportOutcome outcome = detail::persistClip(
        pipeline, importContext, *copy,
        [&](store::Clip* clip, os::Context&) {
            clip->setKind(store::ClipKind::Image);
            clip->setTitle(title);
        },
        onSaved);
    if (outcome != ImportOutcome::saved)
        detail::removeFile(*copy);
    return outcome;
}

// The stored image a video or document gets: its PNG bytes and, when the
// renderer held the pixels, the card images made from them.
struct RenderedImage {
    QByteArray png;
    // Empty for videos, whose poster service returns only PNG bytes.
    std::optional<media::CardImages> cards;
};
using RenderImage = std::function<std::optional<RenderedImage>(const QString& copyPath)>;

// A video or document: copied in, its stored image (poster or preview)
// rendered from the copy and written, the clip saved. A file whose image
// can't be rendered never imports (invalid); every file written is removed
// on failure.
ImportOutcome importWithRenderedImage(const SourceFile& source, const QString& copyName, const QString& imageSuffix,
                                      const RenderImage& render, bool isVideo, IngestPipeline& pipeline,
                                      const ImportContext& importContext, const OnSaved& onSaved)
{
    // Declared before the first write and alive until the return, so one object covers both the
    // copy and its rendered image.
    PendingImportFiles pending(pipeline.storageRoot());
    const auto copy = copyIn(source, copyName, pipeline, pending);
    if (!copy)
        return ImportOutcome::retry;
    // Rendered from the stored copy, not the source, so the picture shows what the library really
    // holds.
    std::optional<RenderedImage> rendered = render(*copy);
    if (!rendered || rendered->png.isEmpty()) {
        detail::logError(pipeline, "An import's poster or preview couldn't be made: %1", source.path());
        detail::removeFile(*copy);
        return ImportOutcome::invalid;
    }
    // The image gets a UUID of its own, so its name can't be derived from the copy's; the clip is
    // what ties the two files together.
    const auto imagePath = pipeline.storedFilePath(detail::newFileUUID() + imageSuffix);
    if (!imagePath || !pending.add(*imagePath) || !writeFileAtomically(*imagePath, rendered->png)) {
        detail::logError(pipeline, "Writing an import's poster or preview failed: %1", source.path());
        detail::removeFile(*copy);
        return ImportOutcome::retry;
    }
    // The clip records the bare file name, so the link doesn't hold the storage root's full path.
    const QString copyFileName = QFileInfo(*copy).fileName();
    const QString title = fileTitle(source.path());
    // The rendered image takes the place that the copied picture has in importImage. The original
    // video or document is attached through its file name in the callback.
    const ImportOutcome outcome = detail::persistClip(
        pipeline, importContext, *imagePath,
        [&](store::Clip* clip, os::Context&) {
            // A document is stored with kind Image too; its document file name is what sets it
            // apart from a plain picture.
            clip->setKind(isVideo ? store::ClipKind::Video : store::ClipKind::Image);
            clip->setTitle(title);
            if (isVideo)
                clip->setVideoFileName(copyFileName);
            else
                clip->setDocumentFileName(copyFileName);
        },
        onSaved, std::move(rendered->cards));
    // Two files were written by now, so both must go, or they would stay in the storage root with
    // no clip pointing to them.
    if (outcome != ImportOutcome::saved) {
        detail::removeFile(*copy);
        detail::removeFile(*imagePath);
    }
    return outcome;
}

// A document page is rendered once: its PNG and its card images come from
// the same pixels.
std::optional<RenderedImage> renderedDocument(const QImage& image)
{
    auto png = pngData(image);
    if (!png)
        return std::nullopt;
    return RenderedImage{*png, media::makeCardImages(image)};
}

// An extension that is neither PDF nor SVG gets a renderer that returns nothing, which
// importWithRenderedImage turns into invalid.
RenderImage documentRenderer(const QString& extension)
{
    const auto kind = store::fileKindOf(extension);
    if (kind == store::KindFilter::Pdf)
        return [](const QString& p) { return renderedDocument(pdfFirstPageImage(p)); };
    if (kind == store::KindFilter::Svg)
        return [](const QString& p) { return renderedDocument(svgImage(p)); };
    return [](const QString&) { return std::optional<RenderedImage>(); };
}

// What is wrong with the open file's container: cut short (or still being
// written) or damaged.
std::optional<media::StructureFault> structureFault(const SourceFile& source)
{
    return media::structureFault(source.fd());
}

// Passing yes is the caller's word that fileRefusal has accepted this same open source for this
// same kind.
enum class Checked { no, yes };

// Imports the open file as the kind; a file cut short never imports
// (invalid), unless fileRefusal has already looked (checked).
ImportOutcome importAs(FileKind kind, const SourceFile& source, IngestPipeline& pipeline,
                       const ImportContext& importContext, const OnSaved& onSaved, QString* why = nullptr,
                       Checked checked = Checked::no)
{
    // Only the container check is skipped here; importImage still validates the header itself.
    if (checked == Checked::no) {
        if (auto fault = structureFault(source)) {
            if (fault->kind == media::StructureFault::Kind::cutShort)
                detail::logError(pipeline, "An import's file is incomplete: %1", source.path());
            else
                detail::logError(pipeline, "An import's file is damaged: %1", source.path());
            if (why)
                *why = fault->reason;
            return ImportOutcome::invalid;
        }
    }
    switch (kind) {
    case FileKind::video:
        return importWithRenderedImage(
            source, videoCopyName(source.path()), QStringLiteral("-poster.png"),
            [&pipeline](const QString& p) -> std::optional<RenderedImage> {
                // The service may be unset. That counts as a poster that couldn't be made, so the
                // video ends as invalid.
                const auto& poster = pipeline.services().posterFrame;
                const auto png = poster ? poster(p) : std::nullopt;
                if (!png)
                    return std::nullopt;
                return RenderedImage{*png, std::nullopt};
            },
            true, pipeline, importContext, onSaved);
    case FileKind::document: {
        // Made once and used twice, for the copy and for choosing the renderer. "Plan.PDF" becomes
        // "<UUID>.pdf" and is rendered as a PDF, and so is a file with no extension that was sent
        // here as a document.
        const QString copyName = documentCopyName(source.path());
        return importWithRenderedImage(source, copyName, QStringLiteral("-preview.png"),
                                       documentRenderer(extensionOf(copyName)), false, pipeline, importContext,
                                       onSaved);
    }
    // Images alone pass why on. For the other kinds it stays empty after this point, and the
    // callers that report a reason fall back to whyNotSaved.
    case FileKind::image: return importImage(source, pipeline, importContext, onSaved, why);
    }
    return ImportOutcome::retry;
}

// Opens a file the user named: a link the user chose is followed to its
// target, and the file is named after what the user chose.
Result<SourceFile> openUserFile(const QString& sourcePath)
{
    const QFileInfo info(sourcePath);
    // canonicalFilePath is empty when the link's target doesn't exist; the link's own path is then
    // opened, so the failure comes from SourceFile::open. For a link "cat.jpg" to "/data/0001",
    // the bytes come from the target and the name from the link.
    const QString target = info.isSymLink() ? info.canonicalFilePath() : sourcePath;
    return SourceFile::open(target.isEmpty() ? sourcePath : target, sourcePath);
}

// Why an import that ended without a clip did not make one.
QString whyNotSaved(FileKind kind, ImportOutcome outcome)
{
    // Tested before the kind, because a failed save says nothing about whether the file can be
    // read.
    if (outcome == ImportOutcome::retry)
        return QStringLiteral("it could not be saved; try again");
    switch (kind) {
    case FileKind::video: return QStringLiteral("not a video Kovi can read");
    case FileKind::document: return QStringLiteral("not a document Kovi can read");
    case FileKind::image: break;
    }
    return QStringLiteral("not an image Kovi can read");
}

// One file of importFiles, on a worker: empty when it became a clip, else
// "<path>: <why>".
QString importNamedFile(const QString& path, IngestPipeline& pipeline, const ImportContext& importContext,
                        const OnSaved& onSaved)
{
    // The separator must stay two characters long: importFiles cuts the reason back out by
    // skipping the path's length plus 2.
    const auto refused = [&path](const QString& why) { return path + QStringLiteral(": ") + why; };
    // A relative path would depend on the process's working directory, which need not be the one
    // the user meant.
    if (!QFileInfo(path).isAbsolute())
        return refused(QStringLiteral("not a readable file"));
    auto source = openUserFile(path);
    if (!source.ok())
        return refused(QStringLiteral("not a readable file"));
    // Taken from the path the user chose, not from a link's target, so a link's own extension
    // decides.
    const FileKind kind = fileKindOf(path);
    // This call is what justifies Checked::yes below; if it is dropped or given another source,
    // the container check is lost.
    if (const auto why = fileRefusal(source.value(), kind))
        return refused(*why);
    QString why;
    const ImportOutcome outcome =
        importAs(kind, source.value(), pipeline, importContext, onSaved, &why, Checked::yes);
    if (outcome == ImportOutcome::saved)
        return {};
    return refused(why.isEmpty() ? whyNotSaved(kind, outcome) : why);
}

// Opens a file the user named (a link the user chose is followed to its
// target) and imports it as the given kind on the pipeline's workers.
QFuture<ImportOutcome> startUserFileImport(FileKind kind, const QString& sourcePath, IngestPipeline& pipeline,
                                           const ImportContext& importContext, OnSaved onSaved)
{
    // The path, context and callback are copied into the task, but the pipeline is held by
    // reference and must outlive it.
    return QtConcurrent::run(&pipeline.workers(), platform::HandedOffCall([kind, sourcePath, &pipeline, importContext, onSaved] {
        platform::runThisThreadInBackground();
        auto source = openUserFile(sourcePath);
        if (!source.ok()) {
            detail::logError(pipeline, "An import's file couldn't be opened: %1", source.error().description());
            // A missing file may be tried again; other failures to open it are final.
            return isNoSuchFile(source.error()) ? ImportOutcome::retry : ImportOutcome::invalid;
        }
        // Named after what the user chose, read from what it leads to.
        return importAs(kind, source.value(), pipeline, importContext, onSaved);
    }));
}

} // namespace

// The extension arrives lower-cased, so the store's lists are matched in lower case. Video is
// looked up first and would win if an extension stood in both lists; a file with no extension
// counts as an image.
FileKind fileKindOf(const QString& path)
{
    const QString extension = extensionOf(path);
    if (store::videoExtensions().contains(extension))
        return FileKind::video;
    if (store::documentExtensions().contains(extension))
        return FileKind::document;
    return FileKind::image;
}

std::optional<QString> fileRefusal(const SourceFile& source, FileKind kind)
{
    // The header comes first for images, so its reason is the one reported when the container is
    // faulty too.
    if (kind == FileKind::image) {
        namespace V = media::ImageValidation;
        const auto validated = V::validateOpenFile(source.fd(), V::local);
        if (!validated.ok())
            return validated.error().description();
    }
    if (auto fault = structureFault(source))
        return fault->reason;
    return std::nullopt;
}

// paths, promises and imports share one index, which is how each result finds its way back to its
// file.
QFuture<ImportReport> importFiles(const QStringList& paths, IngestPipeline& pipeline,
                                  const ImportContext& importContext, OnSaved onSaved)
{
    // The empty report has nothing saved and nothing refused, so failed() is false for it.
    if (paths.isEmpty())
        return QtFuture::makeReadyFuture(ImportReport{});
    // Every import's future is joined before any import starts, so that the
    // join is made whole before a worker can end it. An import dropped by
    // quitting before it began ends its promise unfinished: cancelled.
    QList<std::shared_ptr<QPromise<QString>>> promises;
    QList<QFuture<QString>> imports;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // Shared between this list and the worker's task. When the last holder lets go of a
        // started promise that was never finished, Qt cancels its future, which is how a dropped
        // import still ends and lets the join complete.
        promises << std::make_shared<QPromise<QString>>();
        promises.last()->start();
        imports << promises.last()->future();
    }
    // Takes its own copy of paths, since it can run long after importFiles has returned.
    QFuture<ImportReport> joined = QtFuture::whenAll(imports.begin(), imports.end()).then([paths](const QList<QFuture<QString>>& ended) {
        ImportReport report;
        // The futures arrive in the order they were joined, not the order they ended, so ended[i]
        // belongs to paths[i].
        for (qsizetype i = 0; i < ended.size(); ++i) {
            // An import dropped by quitting before it began has no result.
            const QString refusal = ended[i].resultCount() > 0
                ? ended[i].result()
                : paths[i] + QStringLiteral(": Kovi stopped before it was imported");
            if (refusal.isEmpty()) {
                ++report.saved;
            } else {
                report.refused << refusal;
                // For "/a/b.png: not a readable file" the path has 8 characters, so the reason
                // starts at index 10.
                report.refusals.append({paths[i], refusal.mid(paths[i].size() + 2)});
            }
        }
        return report;
    });
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // Each file gets a copy of the context with a new id, because sharing one id would give
        // several clips the same identity.
        ImportContext own = importContext;
        own.id = QUuid::createUuid();
        platform::startHandedOff(pipeline.workers(), [path = paths[i], &pipeline, own, onSaved, promise = promises[i]] {
            platform::runThisThreadInBackground();
            // The result must be added before finish: a finished promise takes no more, and the
            // file would be reported as never started.
            promise->addResult(importNamedFile(path, pipeline, own, onSaved));
            promise->finish();
        });
    }
    return joined;
}

QString refusalToast(const ImportReport& report)
{
    if (report.refusals.isEmpty())
        return {};
    // Taken from the split list, so a path that itself contains ": " can't confuse the name and
    // the reason.
    const ImportReport::Refusal& first = report.refusals.first();
    // Both values go into one arg call, which fills them in together, so a "%2" within a file name
    // isn't taken for a placeholder.
    const QString named = QStringLiteral("\u201C%1\u201D: %2").arg(QFileInfo(first.path).fileName(), first.why);
    if (report.refusals.size() == 1)
        return QStringLiteral("Couldn't import %1").arg(named);
    // The count goes in before the file's text, so a "%1" or "%2" in a file name is never
    // replaced. Three refusals read "Couldn't import 3 files.", followed by the first one's name
    // and reason.
    return QStringLiteral("Couldn't import %1 files. %2").arg(report.refusals.size()).arg(named);
}

// The kind is fixed by the caller, whatever the extension says: a path ending in ".pdf" is still
// validated as an image here.
QFuture<ImportOutcome> importImageFile(const QString& sourcePath, IngestPipeline& pipeline,
                                       const ImportContext& importContext, OnSaved onSaved)
{
    return startUserFileImport(FileKind::image, sourcePath, pipeline, importContext, std::move(onSaved));
}

QFuture<ImportOutcome> importVideoFile(const QString& sourcePath, IngestPipeline& pipeline,
                                       const ImportContext& importContext, OnSaved onSaved)
{
    return startUserFileImport(FileKind::video, sourcePath, pipeline, importContext, std::move(onSaved));
}

QFuture<ImportOutcome> importDocumentFile(const QString& sourcePath, IngestPipeline& pipeline,
                                          const ImportContext& importContext, OnSaved onSaved)
{
    return startUserFileImport(FileKind::document, sourcePath, pipeline, importContext, std::move(onSaved));
}

// The kind is settled on the calling thread from the name alone, before the file is opened.
QFuture<ImportOutcome> importFileByExtension(const QString& sourcePath, IngestPipeline& pipeline,
                                             const ImportContext& importContext, OnSaved onSaved)
{
    return startUserFileImport(fileKindOf(sourcePath), sourcePath, pipeline, importContext, std::move(onSaved));
}

// Runs the container check itself, as importAs is called with its default. The reason passed in
// should start empty, because text already there would be kept as if it were this file's.
ImportOutcome importOpenFile(const SourceFile& source, IngestPipeline& pipeline, const ImportContext& importContext,
                             const OnSaved& onSaved, QString* why)
{
    const FileKind kind = fileKindOf(source.path());
    const ImportOutcome outcome = importAs(kind, source, pipeline, importContext, onSaved, why);
    // The general sentence is filled in only for invalid. On retry, why may stay empty, unlike in
    // importNamedFile, which words that case too.
    if (why && why->isEmpty() && outcome == ImportOutcome::invalid)
        *why = whyNotSaved(kind, outcome);
    return outcome;
}

} // namespace kovi::ingest
