#include "OriginalFetch.h"

#include "media/ImageStore.h"
#include "media/ThumbnailDecodeQueue.h"
#include "platform/SafePath.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "sync/LocalOriginals.h"

#include <QFileInfo>

namespace kovi::detail {

namespace {

bool isHere(const QString& name, const os::Context* context)
{
    const auto path = context ? store::fileInStorageRoot(name, *context) : std::nullopt;
    return path && QFileInfo(*path).isFile();
}

// The clip's file of that name when it should be fetched: named, a single
// path component, and not in the storage root.
std::optional<QString> missing(const std::optional<QString>& name, const os::Context* context)
{
    if (!name || name->isEmpty() || !isSafeFileName(*name) || isHere(*name, context))
        return std::nullopt;
    return name;
}

} // namespace

OriginalFetch::OriginalFetch(Services services, QObject* parent) : QObject(parent), m_services(std::move(services)) {}

OriginalFetch::~OriginalFetch() = default;

void OriginalFetch::show(const QString& uri)
{
    m_uri = uri;
    start();
}

void OriginalFetch::retry() { start(); }

void OriginalFetch::originalArrived(const QUuid& clipID)
{
    store::Clip* clip = m_uri.isEmpty() || !m_services.lookup ? nullptr : m_services.lookup(m_uri);
    if (!clip || clip->id() != clipID)
        return;
    start(); // the arrived file is here now; what is still missing is fetched
    if ((clip = m_services.lookup(m_uri)))
        announceArrival(*clip);
}

void OriginalFetch::start()
{
    ++m_generation; // results of the last run no longer count
    m_videoStatus = VideoStatus::none;
    m_videoError.clear();
    m_originalError.clear();
    if (store::Clip* clip = m_uri.isEmpty() || !m_services.lookup ? nullptr : m_services.lookup(m_uri)) {
        if (clip->clipKind() == store::ClipKind::Video)
            startVideo(*clip);
        else
            startOriginals(*clip);
    }
    emit stateChanged();
}

void OriginalFetch::startVideo(const store::Clip& clip)
{
    const os::Context* context = m_services.context ? m_services.context() : nullptr;
    const auto name = clip.videoFileName();
    if (name && !name->isEmpty() && isHere(*name, context))
        return;
    const auto file = missing(name, context);
    if (!clip.id() || !file) {
        m_videoStatus = VideoStatus::unavailable;
        return;
    }
    sync::LocalOriginals* originals = m_services.originals;
    if (!originals || !originals->canFetch()) {
        m_videoStatus = VideoStatus::syncOff;
        return;
    }
    m_videoStatus = VideoStatus::downloading;
    fetch(m_generation, *clip.id(), {{sync::OriginalSync::Role::video, *file}}, true, {});
}

void OriginalFetch::startOriginals(const store::Clip& clip)
{
    sync::LocalOriginals* originals = m_services.originals;
    if (!originals || !originals->canFetch())
        return;
    const os::Context* context = m_services.context ? m_services.context() : nullptr;
    // Images first; a failed image does not keep the document from coming,
    // and a failed document does not undo an arrived image.
    Files files;
    if (const auto image = missing(clip.fileName(), context))
        files.append({sync::OriginalSync::Role::image, *image});
    if (const auto document = missing(clip.documentFileName(), context))
        files.append({sync::OriginalSync::Role::document, *document});
    if (!files.isEmpty())
        fetch(m_generation, clip.id().value_or(QUuid()), files, false, {});
}

void OriginalFetch::fetch(int generation, const QUuid& clipID, Files files, bool video, Outcome outcome)
{
    if (generation != m_generation)
        return; // another clip is shown, or the same one was asked again
    if (files.isEmpty())
        return finished(generation, video, outcome);
    const auto [role, name] = files.takeFirst();
    const auto next = [this, generation, clipID, files, video, outcome](const Result<QString>& placed) mutable {
        if (placed.ok())
            outcome.arrived = true;
        else
            outcome.error = placed.error().description();
        fetch(generation, clipID, files, video, outcome);
    };
    m_services.originals->ensureFile(clipID, role, name, this, std::move(next));
}

void OriginalFetch::finished(int generation, bool video, const Outcome& outcome)
{
    if (generation != m_generation || !m_services.lookup)
        return; // another clip is shown, or the same one was asked again
    store::Clip* clip = m_services.lookup(m_uri);
    if (!clip)
        return; // deleted meanwhile
    if (video) {
        m_videoStatus = outcome.arrived ? VideoStatus::none : VideoStatus::failed;
        m_videoError = outcome.error;
    } else {
        m_originalError = outcome.error;
    }
    if (outcome.arrived)
        announceArrival(*clip);
    emit stateChanged();
}

void OriginalFetch::announceArrival(const store::Clip& clip)
{
    ++m_version;
    if (media::ImageStore* images = m_services.images) {
        // The stale card and detail pictures go; the card is decoded
        // afresh from the original, first in line.
        images->evict(m_uri);
        images->gridImage(media::ClipImageRef{m_uri, clip.fileName(), {}, {}}, media::distantFuture());
    }
    emit arrived();
}

} // namespace kovi::detail
