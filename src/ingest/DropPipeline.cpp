/*
 * Turns files and links into saved clips. Each import writes its payload into the storage root
 * under a fresh UUID name, renders or fetches an image where the payload is not one itself, and
 * then has persistClip create and save the clip on the context's thread. Files come before the
 * clip, so a clip is not saved ahead of the files it names, and a failed save leads the import to
 * remove them. Videos, documents and links finish on a worker pool, while the "Now" variants do
 * the same work in the calling thread. Follow-ups go through one shared, replaceable Services
 * table.
 */
#include "DropPipeline.h"

#include <QCoreApplication>

#include "AtomicFile.h"
#include "PipelineSupport.h"
#include "WorkerThreads.h"
#include "media/VideoFrames.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/SafePath.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "sync/OriginalSync.h"
#include "web/FaviconCache.h"
#include "web/LinkPreview.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QtConcurrent>
#include <map>
#include <memory>

namespace kovi::ingest {

namespace DropPipeline {

const QSet<QString>& videoExtensions()
{
    static const QSet<QString> set{QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v")};
    return set;
}

const QSet<QString>& documentExtensions()
{
    static const QSet<QString> set{QStringLiteral("svg"), QStringLiteral("pdf")};
    return set;
}

bool isNoteHost(const QString& host)
{
    QString h = host.toLower();
    if (h.startsWith(QLatin1String("www.")))
        h = h.mid(4);
    return h == QLatin1String("x.com") || h == QLatin1String("twitter.com") || h == QLatin1String("mobile.twitter.com")
        || h == QLatin1String("instagram.com");
}

namespace {

// Keeps one cache per storage root, made on first request. Entries are never removed, so the
// returned reference stays valid after the lock is released.
web::FaviconCache& faviconCacheFor(const QString& root)
{
    static QMutex mutex;
    static std::map<QString, std::unique_ptr<web::FaviconCache>> caches;
    QMutexLocker lock(&mutex);
    auto& slot = caches[root];
    if (!slot)
        slot = std::make_unique<web::FaviconCache>(root);
    return *slot;
}

Services defaultServices()
{
    Services s;
    // The storage root is looked up at each call, so a changed root gets its own cache.
    s.prefetchFavicon = [](const QString& page) {
        faviconCacheFor(store::PersistenceController::storageRoot()).prefetchFaviconTask(page);
    };
    s.isSyncActive = [] { return sync::isICloudSyncActive(); };
    s.uploadVideoOriginal = [](const QUuid& id, const QString& path, const QString& name) {
        sync::OriginalSync::upload(sync::OriginalSync::Role::video, id, path, name, true, false, true);
    };
    // The application installs the clip analyzer; until then analysis ends at once.
    s.analyze = [](const os::ObjectID&, os::Context&, const QString&, OnAnalyzed done) {
        if (done)
            done();
    };
    s.fetchLinkPreview = [](const QUrl& link) {
        return web::LinkPreview::fetch(link).then([](const web::LinkPreview::Result& r) {
            return LinkPreviewData{r.imageData, r.ext, r.title, r.description};
        });
    };
    s.posterFrame = [](const QString& path) { return media::VideoFrames::posterFrameData(path); };
    return s;
}

// Built on first use, not during static initialisation. Worker threads read it without a lock, so
// members may be replaced only while no import is running.
Services& serviceStorage()
{
    static Services s = defaultServices();
    return s;
}

// Cuts text (whole code points) until its UTF-8 form is at most maxBytes.
QString fitUtf8(QString text, qsizetype maxBytes)
{
    // Stops at the empty text even for a negative limit, which then gives an empty result.
    while (!text.isEmpty() && text.toUtf8().size() > maxBytes) {
        text.chop(1);
        // Removing the low half of a surrogate pair leaves its high half at the end, which must go
        // too. With a limit of 4, "a" followed by an emoji takes 5 bytes and is cut to "a".
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

// Control characters would make the name unusable as a clip file name.
QString withoutControls(QString text)
{
    // A slash is replaced as well, since it would turn the name into a path through a folder. The
    // length in characters stays the same.
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c == QLatin1Char('/'))
            c = QLatin1Char('_');
    return text;
}

// A file name split at its last dot; the dot belongs to neither part.
struct NameParts {
    QString lastComponent;
    QString base;
    QString extension;
};

NameParts nameParts(const QString& sourcePath)
{
    const QString last = QFileInfo(sourcePath).fileName();
    // "a.tar.gz" gives base "a.tar" and extension "gz", and ".png" gives an empty base and "png".
    // A name without a dot is all base.
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {last, last, {}};
    return {last, last.left(dot), last.mid(dot + 1)};
}

// Counted in UTF-8 bytes, not characters: a name in a non-Latin script reaches it sooner.
constexpr qsizetype kMaxNameBytes = 255;

} // namespace

Services& services() { return serviceStorage(); }
void resetServices() { serviceStorage() = defaultServices(); }

// The fallback covers names such as ".png", whose base is empty and whose title is therefore
// ".png".
QString fileTitle(const QString& sourcePath)
{
    const NameParts parts = nameParts(sourcePath);
    return parts.base.isEmpty() ? parts.lastComponent : parts.base;
}

QString imageCopyName(const QString& sourcePath)
{
    const NameParts parts = nameParts(sourcePath);
    const QString prefix = detail::newFileUUID() + QLatin1Char('-');
    QString extension = withoutControls(parts.extension);
    QString base = withoutControls(parts.base);
    // The UUID with its hyphen takes 37 bytes and the dot one more, so 38 are fixed and 217
    // remain. With "jpg" as extension the base may use 214.
    const qsizetype fixed = prefix.toUtf8().size() + 1;
    // The base name gives way first; an extension too long by itself is cut too.
    extension = fitUtf8(extension, kMaxNameBytes - fixed);
    base = fitUtf8(base, kMaxNameBytes - fixed - extension.toUtf8().size());
    return prefix + base + QLatin1Char('.') + extension;
}

QString videoCopyName(const QString& sourcePath)
{
    QString extension = withoutControls(nameParts(sourcePath).extension);
    if (extension.isEmpty())
        extension = QStringLiteral("mov");
    // The UUID and the dot take 37 bytes, leaving 218 for the extension. The original base name is
    // not kept in the file name, only in the clip's title.
    const QString prefix = detail::newFileUUID() + QLatin1Char('.');
    return prefix + fitUtf8(extension, kMaxNameBytes - prefix.toUtf8().size());
}

// Needs no cut to the byte limit, because sanitizedExtension keeps at most 8 characters.
QString documentCopyName(const QString& sourcePath)
{
    return detail::newFileUUID() + QLatin1Char('.')
        + sanitizedExtension(nameParts(sourcePath).extension, QStringLiteral("pdf"));
}

// --- Imports -------------------------------------------------------------------

ImportOutcome importImageFile(const QString& sourcePath, os::Context& context, const ImportContext& importContext,
                              OnAnalyzed onAnalyzed, OnSaved onSaved)
{
    {
        // An unreadable file is sorted out before validation, so that it counts as worth retrying
        // and is not refused for good. The scope closes the probe before the file is read again.
        QFile probe(sourcePath);
        if (!probe.open(QIODevice::ReadOnly))
            return ImportOutcome::retry;
    }
    auto validated = ImagePayloadValidator::validateFile(sourcePath, ImagePayloadValidator::local);
    // Only a real validation error is final; another failure while checking the file says nothing
    // about its content.
    if (!validated.ok())
        return ImagePayloadValidator::validationError(validated.error()) ? ImportOutcome::invalid
                                                                          : ImportOutcome::retry;

    const auto copyPath = detail::storedFilePath(imageCopyName(sourcePath), context);
    if (!copyPath)
        return ImportOutcome::retry;
    if (Status s = copyFileAtomically(sourcePath, *copyPath); !s) {
        detail::logError("Image copy failed: %1", s.error().description());
        detail::removeFile(*copyPath);
        return ImportOutcome::retry;
    }
    const QString title = fileTitle(sourcePath);
    // The step may capture locals by reference because this call returns only after the step has
    // run on the context's thread.
    const ImportOutcome outcome = detail::performAndWait(context, [&] {
        return detail::persistClip(
            context, importContext, *copyPath,
            [&](store::Clip* clip) {
                clip->setKind(store::ClipKind::Image);
                clip->setTitle(title);
            },
            onSaved, onAnalyzed);
    });
    // After a successful save the clip refers to the copy, so it is removed on this outcome alone.
    if (outcome == ImportOutcome::retry)
        detail::removeFile(*copyPath);
    return outcome;
}

namespace {

// Copies a video or document into the storage root; nothing on failure.
std::optional<QString> copyIn(const QString& sourcePath, const QString& name, os::Context& context)
{
    const auto copyPath = detail::storedFilePath(name, context);
    if (!copyPath)
        return std::nullopt;
    // Whatever a failed copy may have left is removed here, so callers have nothing to clean up
    // when they get no path.
    if (!copyFileAtomically(sourcePath, *copyPath)) {
        detail::removeFile(*copyPath);
        return std::nullopt;
    }
    return copyPath;
}

using RenderPreview = std::function<std::optional<QByteArray>(const QString& copyPath)>;

// Renders the stored image of a copied video or document, writes it and
// persists the clip; removes both files when that fails.
ImportOutcome finishWithStoredImage(const QString& copyPath, const QString& imageName, const RenderPreview& render,
                                    const QString& title, bool isVideo, os::Context& context,
                                    const ImportContext& importContext, const OnAnalyzed& onAnalyzed,
                                    const OnSaved& onSaved)
{
    // Rendering reads the copy, not the source, so the stored image matches the file the clip
    // keeps.
    const std::optional<QByteArray> png = render(copyPath);
    const auto imagePath = detail::storedFilePath(imageName, context);
    // The write stands last in the condition, so no image file is written when rendering gave
    // nothing or no path was found.
    if (!png || png->isEmpty() || !imagePath || !writeFileAtomically(*imagePath, *png)) {
        detail::removeFile(copyPath);
        return ImportOutcome::retry;
    }
    // The clip stores bare file names, not paths. Its main file is the rendered image; the
    // original goes into the video or document field.
    const QString copyName = QFileInfo(copyPath).fileName();
    const ImportOutcome outcome = detail::performAndWait(context, [&] {
        return detail::persistClip(
            context, importContext, *imagePath,
            [&](store::Clip* clip) {
                clip->setKind(isVideo ? store::ClipKind::Video : store::ClipKind::Image);
                clip->setTitle(title);
                if (isVideo)
                    clip->setVideoFileName(copyName);
                else
                    clip->setDocumentFileName(copyName);
            },
            onSaved, onAnalyzed);
    });
    // Both files are in place by now and no clip refers to them, so both go.
    if (outcome == ImportOutcome::retry) {
        detail::removeFile(copyPath);
        detail::removeFile(*imagePath);
    }
    return outcome;
}

// Chooses by the extension of the copy, which documentCopyName has already cleaned: a source
// without one was named "pdf" and is read as a PDF. Another extension gets a renderer without a
// result, which makes the import end in retry.
RenderPreview documentRenderer(const QString& copyPath)
{
    const QString ext = QFileInfo(copyPath).suffix().toLower();
    if (ext == QLatin1String("pdf"))
        return [](const QString& p) { return pdfFirstPagePreview(p); };
    if (ext == QLatin1String("svg"))
        return [](const QString& p) { return svgPreview(p); };
    return [](const QString&) { return std::optional<QByteArray>(); };
}

RenderPreview posterRenderer()
{
    // The service is looked up when the poster is rendered, so a replacement installed before then
    // takes effect.
    return [](const QString& p) { return services().posterFrame(p); };
}

// Copies a video or document into the library, then renders its image
// (poster or preview) and saves the clip on a worker thread.
QFuture<ImportOutcome> importWithRenderedImage(const QString& sourcePath, const QString& copyName,
                                               const QString& imageSuffix, bool isVideo, os::Context& context,
                                               const ImportContext& importContext, OnAnalyzed onAnalyzed,
                                               OnSaved onSaved)
{
    // The copy is finished before the function returns, so the caller may remove the source
    // without waiting for the future.
    const auto copy = copyIn(sourcePath, copyName, context);
    // Failure is reported through a finished future, so callers handle it in the same way as a
    // failure in the task.
    if (!copy)
        return QtFuture::makeReadyFuture(ImportOutcome::retry);
    const QString title = fileTitle(sourcePath);
    // The task gets its own copies of everything but the context, which is held by reference and
    // must outlive it; waitForRunningWork serves that at quit.
    return QtConcurrent::run(detail::workerPool(), [copyPath = *copy, imageSuffix, isVideo, title, &context,
                                                    importContext, onAnalyzed, onSaved] {
        lowerThreadPriority();
        return finishWithStoredImage(copyPath, detail::newFileUUID() + imageSuffix,
                                     isVideo ? posterRenderer() : documentRenderer(copyPath), title, isVideo, context,
                                     importContext, onAnalyzed, onSaved);
    });
}

} // namespace

QFuture<ImportOutcome> importVideoFile(const QString& sourcePath, os::Context& context,
                                       const ImportContext& importContext, OnAnalyzed onAnalyzed, OnSaved onSaved)
{
    return importWithRenderedImage(sourcePath, videoCopyName(sourcePath), QStringLiteral("-poster.png"), true, context,
                                   importContext, std::move(onAnalyzed), std::move(onSaved));
}

QFuture<ImportOutcome> importDocumentFile(const QString& sourcePath, os::Context& context,
                                          const ImportContext& importContext, OnAnalyzed onAnalyzed, OnSaved onSaved)
{
    return importWithRenderedImage(sourcePath, documentCopyName(sourcePath), QStringLiteral("-preview.png"), false,
                                   context, importContext, std::move(onAnalyzed), std::move(onSaved));
}

QFuture<ImportOutcome> importLink(const QUrl& link, os::Context& context, const ImportContext& importContext,
                                  OnAnalyzed onAnalyzed, OnSaved onSaved)
{
    // Unlike the file imports, nothing is done in the caller's thread: the fetch, the write and
    // the wait for the save all occupy one worker.
    return QtConcurrent::run(detail::workerPool(), [link, &context, importContext, onAnalyzed, onSaved] {
        lowerThreadPriority();
        return detail::importLinkNow(link, context, importContext, onAnalyzed, onSaved);
    });
}

} // namespace DropPipeline

// --- Shared pieces ----------------------------------------------------------------

namespace detail {

using namespace DropPipeline;

// Queued even when called on the context's own thread, so the function runs after the current step
// has returned. Qt drops the call if the context is destroyed first.
void performLater(os::Context& context, std::function<void()> fn)
{
    QMetaObject::invokeMethod(&context, std::move(fn), Qt::QueuedConnection);
}

// Has a single permit, so a second holder waits until the first releases it.
QSemaphore& contextGate()
{
    static QSemaphore gate(1);
    return gate;
}

QThreadPool* workerPool()
{
    // The pool is never deleted, so no destructor waits for its tasks at exit; waitForRunningWork
    // does the waiting instead.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // At least two threads even on a single core, so that one import blocked on a fetch or a
        // save does not hold up all others.
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return p;
    }();
    return pool;
}

// Has threads of its own, so long inbox work does not use up those of workerPool, and the other
// way round.
QThreadPool* inboxPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return p;
    }();
    return pool;
}

// Gives 36 characters, upper-case and hyphenated; the byte counts of the copy names rest on that
// length.
QString newFileUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QString> storedFilePath(const QString& name, os::Context& context)
{
    return store::fileInStorageRoot(name, context);
}

// The result is ignored, so it may be called for a file that was never written. An empty path is
// skipped because QFile would warn about it.
void removeFile(const QString& path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

// The format needs a "%1" for the argument, which is redacted before it reaches the log.
void logError(const char* format, const QString& privateArgument)
{
    KOVI_LOG_ERROR("ingest").noquote() << QString::fromLatin1(format).arg(log::redact(privateArgument));
}

void startFaviconPrefetch(const QString& sourceURL)
{
    if (auto& prefetch = services().prefetchFavicon)
        prefetch(sourceURL);
}

// Goes on only for a clip with a video name and an id, while sync is active, when the id is not
// yet listed as uploaded and the file exists. Clips of other kinds leave at the first test.
void startVideoUploadIfNeeded(store::Clip* clip, os::Context& context)
{
    const auto name = clip->videoFileName();
    const auto id = clip->id();
    if (!name || name->isEmpty() || !id)
        return;
    // The member is tested before the call because calling an empty std::function throws.
    if (!services().isSyncActive || !services().isSyncActive())
        return;
    // The list is searched for an exact text, so the id must be written the same way: upper-case,
    // without braces.
    const QString idText = id->toString(QUuid::WithoutBraces).toUpper();
    if (Defaults::shared().stringList(QStringLiteral("videoSyncUploadedIDs")).contains(idText))
        return;
    const auto path = storedFilePath(*name, context);
    if (!path || !QFileInfo::exists(*path))
        return;
    if (auto& upload = services().uploadVideoOriginal)
        upload(*id, *path, *name);
}

void startAnalysis(const os::ObjectID& id, os::Context& context, const QString& imagePath, OnAnalyzed onAnalyzed)
{
    // Queuing lets the persist step return first, so a worker waiting for it is not held up by the
    // analysis. Values are captured by copy because the caller's locals are gone by then.
    performLater(context, [id, &context, imagePath, onAnalyzed = std::move(onAnalyzed)] {
        if (auto& analyze = services().analyze)
            analyze(id, context, imagePath, onAnalyzed);
    });
}

// Must run on the context's thread. The order is fixed: fill the clip, save it, then start the
// follow-ups, so that none of them sees a clip that failed to save.
ImportOutcome persistClip(os::Context& context, const ImportContext& importContext, const QString& storedImagePath,
                          const Configure& configure, const OnSaved& onSaved, const OnAnalyzed& onAnalyzed)
{
    auto* clip = context.insert<store::Clip>();
    clip->setId(importContext.id);
    clip->setCreatedAt(Clock::shared().now());
    clip->setFileName(QFileInfo(storedImagePath).fileName());
    // Runs after the common fields are set, so the import can add its own or override them.
    configure(clip);
    if (Status s = context.save(); !s) {
        // The unsaved clip is taken out again; left in the context, it could be written by a later
        // save although its files are gone.
        context.deleteObject(clip);
        logError("Import save failed: %1", s.error().description());
        return ImportOutcome::retry;
    }
    // A didPersist handler takes over completely: onSaved and onAnalyzed are not called on this
    // path, nor is a favicon, upload or analysis started.
    if (importContext.didPersist) {
        importContext.didPersist(clip, storedImagePath);
        return ImportOutcome::saved;
    }
    if (const auto source = clip->sourceURL())
        startFaviconPrefetch(*source);
    startVideoUploadIfNeeded(clip, context);
    const os::ObjectID id = clip->objectID();
    // Comes before analysis is queued, so the door knows the clip before any results for it are
    // written.
    if (onSaved)
        onSaved(id);
    startAnalysis(id, context, storedImagePath, onAnalyzed);
    return ImportOutcome::saved;
}

// For callers already off the context's thread: the copy, the poster and the wait for the save all
// happen in this call.
ImportOutcome importVideoFileNow(const QString& sourcePath, os::Context& context, const ImportContext& importContext,
                                 const OnAnalyzed& onAnalyzed, const OnSaved& onSaved)
{
    const auto copy = copyIn(sourcePath, videoCopyName(sourcePath), context);
    if (!copy)
        return ImportOutcome::retry;
    return finishWithStoredImage(*copy, newFileUUID() + QStringLiteral("-poster.png"), posterRenderer(),
                                 fileTitle(sourcePath), true, context, importContext, onAnalyzed, onSaved);
}

ImportOutcome importDocumentFileNow(const QString& sourcePath, os::Context& context,
                                    const ImportContext& importContext, const OnAnalyzed& onAnalyzed,
                                    const OnSaved& onSaved)
{
    // The renderer is chosen from this copy's name, so the copy has to come first.
    const auto copy = copyIn(sourcePath, documentCopyName(sourcePath), context);
    if (!copy)
        return ImportOutcome::retry;
    return finishWithStoredImage(*copy, newFileUUID() + QStringLiteral("-preview.png"), documentRenderer(*copy),
                                 fileTitle(sourcePath), false, context, importContext, onAnalyzed, onSaved);
}

ImportOutcome importLinkNow(const QUrl& link, os::Context& context, const ImportContext& importContext,
                            const OnAnalyzed& onAnalyzed, const OnSaved& onSaved)
{
    QFuture<LinkPreviewData> fetched = services().fetchLinkPreview(link);
    // Blocks the calling thread until the preview is there, which is why importLink runs this on a
    // worker.
    fetched.waitForFinished();
    // Checked before result(), which needs a result to exist; a cancelled fetch may have none.
    if (fetched.isCanceled() || fetched.resultCount() < 1)
        return ImportOutcome::retry;
    const LinkPreviewData preview = fetched.result();
    const QString name = newFileUUID() + QStringLiteral("-link.") + sanitizedExtension(preview.ext, QStringLiteral("png"));
    const auto path = storedFilePath(name, context);
    // The preview image is the clip's main file, so without it no clip is made.
    if (!path || !writeFileAtomically(*path, preview.imageData))
        return ImportOutcome::retry;
    // The fully encoded form gives one ASCII spelling of the address. That matters because
    // clipExistsWithSourceURL looks for exactly equal text.
    const QString absolute = link.toString(QUrl::FullyEncoded);
    // Also guarantees that the description exists where the step below dereferences it.
    const bool keepNote = preview.description && isNoteHost(link.host());
    const ImportOutcome outcome = performAndWait(context, [&] {
        return persistClip(
            context, importContext, *path,
            [&](store::Clip* clip) {
                clip->setKind(store::ClipKind::Link);
                clip->setTitle(preview.title);
                clip->setSourceURL(absolute);
                if (keepNote)
                    clip->setNote(*preview.description);
            },
            onSaved, onAnalyzed);
    });
    // The image is the one file this import wrote, so removing it leaves nothing behind.
    if (outcome == ImportOutcome::retry)
        removeFile(*path);
    return outcome;
}

} // namespace detail

void DropPipeline::waitForRunningWork()
{
    // An import may be blocked until the GUI thread runs its save, so waiting without serving
    // events would deadlock. Each round waits at most 20 ms per pool, and the loop ends only when
    // both are idle in the same round.
    while (!(detail::inboxPool()->waitForDone(20) && detail::workerPool()->waitForDone(20)))
        QCoreApplication::processEvents();
}

} // namespace kovi::ingest
