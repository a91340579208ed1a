/*
 * Exports one collection as a ZIP in two stages and words the outcome. save() has the collection
 * export build the archive, archiveBuilt saves the result to the destination on a one-thread pool,
 * and a continuation back on this object's thread calls end(). A failure at either stage also goes
 * through end(), so success and failure alike clear the busy flag and emit finished.
 */
#include "CollectionZipDownload.h"

#include "platform/Log.h"

#include <QFileInfo>
#include <QtConcurrent>

namespace kovi::window {

// m_export is built from the member because the parameter has already been moved from;
// m_storageRoot has to stay declared before m_export.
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
    // A call during a running save is dropped and emits no finished of its own.
    if (m_busy)
        return;
    m_busy = true;
    m_export.start(collection, [this, destination](const Result<sync::DataExport::CollectionArchive>& archive) {
        archiveBuilt(archive, destination);
    });
}

QString CollectionZipDownload::outcomeText(bool ok, int stored, int unreadable)
{
    if (!ok)
        return QStringLiteral("Couldn't save the zip");
    if (unreadable == 0)
        return QStringLiteral("Saved %1 %2").arg(stored).arg(stored == 1 ? "image" : "images");
    // With 0 stored and 1 unreadable the total is 1: "Saved 0 of 1 image; 1 file could not be
    // read".
    const int total = stored + unreadable;
    return QStringLiteral("Saved %1 of %2 %3; %4 %5 not be read")
        .arg(stored)
        .arg(total)
        .arg(total == 1 ? "image" : "images")
        .arg(unreadable)
        .arg(unreadable == 1 ? "file could" : "files could");
}

void CollectionZipDownload::archiveBuilt(const Result<sync::DataExport::CollectionArchive>& archive,
                                         const QString& destination)
{
    if (!archive.ok()) {
        KOVI_LOG_WARN("window") << "collection ZIP not built:" << log::redact(archive.error().description());
        return end(false, 0, 0);
    }
    if (!archive.value().unreadable.isEmpty())
        KOVI_LOG_WARN("window") << archive.value().unreadable.size()
                                << "files left out of a collection ZIP (missing or unreadable)";
    // Copied out here because the worker and the continuation run after this callback, when the
    // archive reference may be gone.
    const QString path = archive.value().path;
    const int stored = archive.value().stored;
    const int unreadable = int(archive.value().unreadable.size());
    QtConcurrent::run(&m_pool, [path, destination] {
        return sync::CollectionExport::saveArchive(path, destination);
    }).then(this, [this, stored, unreadable](const Status& saved) {
        if (!saved.ok())
            KOVI_LOG_WARN("window") << "collection ZIP not saved:" << log::redact(saved.error().description());
        end(saved.ok(), saved.ok() ? stored : 0, saved.ok() ? unreadable : 0);
    });
}

void CollectionZipDownload::end(bool ok, int stored, int unreadable)
{
    // Cleared first, so a slot on finished can start another save.
    m_busy = false;
    emit finished(ok, stored, unreadable);
}

} // namespace kovi::window
