#include "ExportPreparation.h"

#include "LocalOriginals.h"
#include "platform/SafePath.h"
#include "store/ClipModel.h"

#include <QFileInfo>

namespace kovi::sync {

namespace {

bool missingFile(const QString& name, const QString& root)
{
    if (name.isEmpty())
        return false;
    const auto path = joinSafe(root, name);
    return !path || !QFileInfo::exists(*path);
}

} // namespace

ExportPreparation::ExportPreparation(LocalOriginals* originals, QString storageRoot, QObject* parent)
    : QObject(parent), m_originals(originals), m_storageRoot(std::move(storageRoot))
{
}

ExportPreparation::~ExportPreparation() = default;

QList<ExportPreparation::ClipFiles> ExportPreparation::missingClips(const QList<store::Clip*>& clips,
                                                                   const QString& storageRoot)
{
    QList<ClipFiles> out;
    for (store::Clip* clip : clips) {
        ClipFiles files{clip->id().value_or(QUuid()), clip->fileName().value_or(QString()),
                        clip->videoFileName().value_or(QString()), clip->documentFileName().value_or(QString())};
        for (const QString& name : {files.fileName, files.videoFileName, files.documentFileName})
            if (missingFile(name, storageRoot)) {
                out << files;
                break;
            }
    }
    return out;
}

void ExportPreparation::start(const QList<store::Clip*>& clips, std::function<void(int, int)> progress,
                              std::function<void(const Status&)> done)
{
    m_cancelled = false;
    m_progress = std::move(progress);
    m_done = std::move(done);
    m_missing = m_originals && m_originals->canFetch() ? missingClips(clips, m_storageRoot) : QList<ClipFiles>{};
    if (m_missing.isEmpty())
        return m_done(Status{});
    if (m_progress)
        m_progress(0, int(m_missing.size()));
    next(0);
}

void ExportPreparation::next(int index)
{
    if (index >= m_missing.size())
        return m_done(Status{});
    if (m_cancelled)
        return m_done(Error{ExportPreparationError::cancelled, QStringLiteral("Export canceled.")});
    // The image first, then the video, else the document.
    const ClipFiles& clip = m_missing[index];
    Files files;
    if (!clip.fileName.isEmpty())
        files.append({OriginalSync::Role::image, clip.fileName});
    if (!clip.videoFileName.isEmpty())
        files.append({OriginalSync::Role::video, clip.videoFileName});
    else if (!clip.documentFileName.isEmpty())
        files.append({OriginalSync::Role::document, clip.documentFileName});
    fetch(index, files);
}

void ExportPreparation::fetch(int index, Files files)
{
    while (!files.isEmpty() && !missingFile(files.first().second, m_storageRoot))
        files.removeFirst();
    if (files.isEmpty()) {
        if (m_progress)
            m_progress(index + 1, int(m_missing.size()));
        return next(index + 1);
    }
    const QUuid id = m_missing[index].id;
    if (id.isNull())
        return m_done(Error{OriginalSyncError::notAvailable, QStringLiteral("The original is not available.")});
    const auto [role, name] = files.takeFirst();
    m_originals->ensureFile(id, role, name, this, [this, index, files](const Result<QString>& placed) {
        if (!placed.ok() && !placed.error().is(LocalOriginalsError::clipDeleted))
            return m_done(placed.error());
        fetch(index, files); // a clip deleted meanwhile: its other files are not fetched either
    });
}

} // namespace kovi::sync
