/*
 * Resolves a clip's file name to a local path in stages: choose the file, look on disk, and only
 * then queue a download. ensureLocal picks the name through fileOf and passes it to ensureFile,
 * which answers at once from disk or with an error, or hands the download to the pool. The result
 * comes back through arrived, which looks the clip up once more before answering. Workers carry
 * the clip's ID and not the clip, which belongs to the main context.
 */
#include "LocalOriginals.h"

#include "OriginalTransfer.h"
#include "platform/SafePath.h"
#include "platform/ThreadHandOff.h"
#include "store/ClipModel.h"
#include "store/ClipOperations.h"

#include <QFile>
#include <QFileInfo>

namespace kovi::sync {

namespace {
constexpr int kFetchThreads = 2;

bool named(const std::optional<QString>& name) { return name && !name->isEmpty(); }
} // namespace

LocalOriginals::LocalOriginals(OriginalTransfer& transfer, os::Context& mainContext, QString storageRoot, QObject* parent)
    : QObject(parent), m_transfer(transfer), m_context(mainContext), m_root(std::move(storageRoot))
{
    m_pool.setMaxThreadCount(kFetchThreads);
}

// Queued downloads hold this and the transfer, so the pool must be empty before either goes.
LocalOriginals::~LocalOriginals() { m_pool.waitForDone(); }

// Video goes before document, and document before image. With a video and an image, shown gives
// the video; with an image alone, videoOrDocument gives nothing.
std::optional<std::pair<OriginalSync::Role, QString>> LocalOriginals::fileOf(const store::Clip& clip, Want want)
{
    using Role = OriginalSync::Role;
    const auto video = clip.videoFileName(), document = clip.documentFileName(), image = clip.fileName();
    if (want != Want::image) {
        if (named(video))
            return std::pair{Role::video, *video};
        if (named(document))
            return std::pair{Role::document, *document};
    }
    if (want != Want::videoOrDocument && named(image))
        return std::pair{Role::image, *image};
    return std::nullopt;
}

// A missing file, a directory and an unsafe name all give the same empty answer.
std::optional<QString> LocalOriginals::localPath(const QString& fileName) const
{
    const auto path = joinSafe(m_root, fileName);
    if (path && QFileInfo(*path).isFile())
        return path;
    return std::nullopt;
}

bool LocalOriginals::canFetch() const { return m_transfer.capable() && m_transfer.syncActive(); }

void LocalOriginals::ensureLocal(const QUuid& clipID, Want want, QObject* receiver, Done done)
{
    const store::Clip* clip = clipID.isNull() ? nullptr : store::fetchClip(clipID, m_context);
    if (!clip)
        return done(Error{LocalOriginalsError::clipDeleted, QStringLiteral("The clip no longer exists.")});
    const auto file = fileOf(*clip, want);
    if (!file)
        return done(Error{LocalOriginalsError::noFile, QStringLiteral("This clip has no file to open.")});
    ensureFile(clipID, file->first, file->second, receiver, std::move(done));
}

void LocalOriginals::ensureFile(const QUuid& clipID, OriginalSync::Role role, const QString& fileName,
                                QObject* receiver, Done done)
{
    if (clipID.isNull() || !store::fetchClip(clipID, m_context))
        return done(Error{LocalOriginalsError::clipDeleted, QStringLiteral("The clip no longer exists.")});
    // This stands before the disk lookup because localPath gives nothing for an unsafe name, which
    // would otherwise go on to the download.
    if (fileName.isEmpty() || !isSafeFileName(fileName))
        return done(Error{LocalOriginalsError::noFile, QStringLiteral("This clip has no file to open.")});
    // A file on disk is answered even while sync is off, because canFetch is asked only
    // afterwards.
    if (const auto path = localPath(fileName))
        return done(*path);
    if (!canFetch())
        return done(Error{LocalOriginalsError::syncOff,
                          QStringLiteral("The original is on another computer, and sync is off on this one.")});
    OriginalTransfer* transfer = &m_transfer;
    // The download can outlast the receiver; the QPointer turns null when it is destroyed, and
    // arrived then skips done.
    QPointer<QObject> target(receiver);
    platform::startHandedOff(m_pool, [this, transfer, role, clipID, name = fileName, target, done = std::move(done)] {
        const Result<QString> placed = transfer->download(role, clipID, name);
        platform::postHandedOff(this, [this, clipID, placed, target, done] { arrived(clipID, placed, target, done); });
    });
}

void LocalOriginals::arrived(const QUuid& clipID, const Result<QString>& placed,
                             const QPointer<QObject>& receiver, const Done& done)
{
    if (!store::fetchClip(clipID, m_context)) {
        // Deleted while the file came: its files are gone, and so is this one.
        if (placed)
            QFile::remove(placed.value());
        if (receiver)
            done(Error{LocalOriginalsError::clipDeleted, QStringLiteral("The clip no longer exists.")});
        return;
    }
    if (receiver)
        done(placed);
}

} // namespace kovi::sync
