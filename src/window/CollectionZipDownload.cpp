#include "CollectionZipDownload.h"

#include "platform/Log.h"

#include <QFileInfo>
#include <QtConcurrent>

namespace kovi::window {

namespace {
// The files the archive holds: the export leaves out those still missing.
int storedFileCount(const QList<sync::DataExport::CollectionGroup>& groups)
{
    int count = 0;
    for (const auto& group : groups)
        for (const auto& file : group.files)
            count += QFileInfo::exists(file.path) ? 1 : 0;
    return count;
}
} // namespace

CollectionZipDownload::CollectionZipDownload(sync::LocalOriginals* originals, QString storageRoot, QObject* parent)
    : QObject(parent), m_storageRoot(std::move(storageRoot)), m_export(originals, m_storageRoot)
{
    m_pool.setMaxThreadCount(1);
}

CollectionZipDownload::~CollectionZipDownload() { m_pool.waitForDone(); }

int CollectionZipDownload::imageCount(store::ClipCollection& collection, const QString& storageRoot)
{
    int count = 0;
    for (const auto& group : sync::CollectionExport::groupsOf(collection, storageRoot))
        count += int(group.files.size());
    return count;
}

QString CollectionZipDownload::archiveName(store::ClipCollection& collection)
{
    return sync::CollectionExport::archiveName(collection);
}

void CollectionZipDownload::save(store::ClipCollection& collection, const QString& destination)
{
    if (m_busy)
        return;
    m_busy = true;
    auto groups = sync::CollectionExport::groupsOf(collection, m_storageRoot);
    m_export.start(collection, [this, destination, groups = std::move(groups)](const Result<QString>& archive) {
        archiveBuilt(archive, destination, groups);
    });
}

void CollectionZipDownload::archiveBuilt(const Result<QString>& archive, const QString& destination,
                                         const QList<sync::DataExport::CollectionGroup>& groups)
{
    if (!archive.ok()) {
        KOVI_LOG_WARN("window") << "collection ZIP not built:" << log::redact(archive.error().description());
        return end(false, 0);
    }
    const QString path = archive.value();
    QtConcurrent::run(&m_pool, [path, destination, groups]() -> Result<int> {
        const Status saved = sync::CollectionExport::saveArchive(path, destination);
        if (!saved.ok())
            return saved.error();
        return storedFileCount(groups);
    }).then(this, [this](const Result<int>& saved) {
        if (!saved.ok())
            KOVI_LOG_WARN("window") << "collection ZIP not saved:" << log::redact(saved.error().description());
        end(saved.ok(), saved.ok() ? saved.value() : 0);
    });
}

void CollectionZipDownload::end(bool ok, int count)
{
    m_busy = false;
    emit finished(ok, count);
}

} // namespace kovi::window
