#include "ExportPreparation.h"

#include "platform/SafePath.h"
#include "store/ClipModel.h"

#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>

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

ExportPreparation::ExportPreparation(OriginalTransfer& transfer, QString storageRoot, QObject* parent)
    : QObject(parent), m_transfer(transfer), m_storageRoot(std::move(storageRoot))
{
    m_pool.setMaxThreadCount(1);
}

ExportPreparation::~ExportPreparation() { m_pool.waitForDone(); }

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
    m_missing = m_transfer.capable() ? missingClips(clips, m_storageRoot) : QList<ClipFiles>{};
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
        return m_done(Error{QStringLiteral("ExportPreparation"), kCancelled, QStringLiteral("Export canceled.")});
    const ClipFiles clip = m_missing[index];
    QtConcurrent::run(&m_pool, [this, clip] { return fetch(clip); })
        .then(this, [this, index](const Status& fetched) {
            if (!fetched.ok())
                return m_done(fetched);
            if (m_progress)
                m_progress(index + 1, int(m_missing.size()));
            next(index + 1);
        });
}

Status ExportPreparation::fetch(const ClipFiles& clip) const
{
    const auto ensure = [&](OriginalSync::Role role, const QString& name) -> Status {
        if (!missingFile(name, m_storageRoot))
            return {};
        if (clip.id.isNull())
            return Error{QStringLiteral("OriginalSync"), 35, QStringLiteral("The original is not available.")};
        const auto placed = m_transfer.download(role, clip.id, name);
        return placed.ok() ? Status{} : Status{placed.error()};
    };
    if (!clip.fileName.isEmpty())
        if (const Status s = ensure(OriginalSync::Role::image, clip.fileName); !s.ok())
            return s;
    if (!clip.videoFileName.isEmpty())
        return ensure(OriginalSync::Role::video, clip.videoFileName);
    if (!clip.documentFileName.isEmpty())
        return ensure(OriginalSync::Role::document, clip.documentFileName);
    return {};
}

} // namespace kovi::sync
