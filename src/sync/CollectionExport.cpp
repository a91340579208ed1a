/*
 * Builds a collection's ZIP in steps that hop between threads. start() turns the collection into
 * plain names and paths, has the preparation fetch missing originals, then hands the writing to a
 * one-thread pool and returns to this object's thread with the result. m_running spans all of that
 * and is cleared on each way out, just before the callback. saveArchive() is a separate, later
 * step that needs only the archive's path.
 */
#include "CollectionExport.h"

#include "ExportWorkspace.h"
#include "platform/Log.h"
#include "platform/SafePath.h"
#include "store/ClipModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent>

namespace kovi::sync {

namespace {

enum class CollectionExportError { alreadyRunning = 1, noWorkspace, saveFailed };
constexpr const char* errorDomain(CollectionExportError) { return "CollectionExport"; }

QList<store::Clip*> imageClipsWithFile(const QList<store::Clip*>& clips)
{
    QList<store::Clip*> out;
    for (store::Clip* clip : clips)
        if (clip->clipKind() == store::ClipKind::Image && !clip->fileName().value_or(QString()).isEmpty())
            out << clip;
    // The sort is stable, so clips with the same date, or with none, keep the order they came in.
    std::stable_sort(out.begin(), out.end(), [](store::Clip* a, store::Clip* b) {
        return a->createdAt().value_or(QDateTime()) < b->createdAt().value_or(QDateTime());
    });
    return out;
}

DataExport::CollectionGroup groupOf(const QList<store::Clip*>& clips, const QString& root,
                                    std::optional<QString> folderName)
{
    DataExport::CollectionGroup group{std::move(folderName), {}};
    // A name that joinSafe() rejects is left out of the group without an error.
    for (store::Clip* clip : imageClipsWithFile(clips))
        if (const auto path = joinSafe(root, *clip->fileName()))
            group.files << DataExport::CollectionFile{clip->title().value_or(QString()), *path};
    return group;
}

// Must select the same clips as groupsOf(), or files would be listed for the archive without
// having been fetched first.
QList<store::Clip*> clipsOfGroups(store::ClipCollection& collection)
{
    QList<store::Clip*> out = imageClipsWithFile(collection.clips());
    for (store::ClipCollection* child : collection.sortedChildren())
        out << imageClipsWithFile(child->clips());
    return out;
}

} // namespace

CollectionExport::CollectionExport(LocalOriginals* originals, QString storageRoot, QObject* parent)
    : QObject(parent), m_storageRoot(std::move(storageRoot)), m_preparation(originals, m_storageRoot)
{
    m_pool.setMaxThreadCount(1);
}

// The wait comes before members are destroyed, so the workspace folder still exists while the
// worker writes into it.
CollectionExport::~CollectionExport() { m_pool.waitForDone(); }

QList<DataExport::CollectionGroup> CollectionExport::groupsOf(store::ClipCollection& collection, const QString& root)
{
    QList<DataExport::CollectionGroup> groups{groupOf(collection.clips(), root, std::nullopt)};
    // An untitled sub-collection gets an empty name rather than none, because no name marks the
    // collection's own files.
    for (store::ClipCollection* child : collection.sortedChildren())
        groups << groupOf(child->clips(), root, child->title().value_or(QString()));
    return groups;
}

QString CollectionExport::archiveName(store::ClipCollection& collection)
{
    return DataExport::sanitizedFolderName(collection.title().value_or(QString())) + QStringLiteral(".zip");
}

void CollectionExport::start(store::ClipCollection& collection,
                             std::function<void(const Result<DataExport::CollectionArchive>&)> done)
{
    // Here and when no workspace can be made, done runs before start() returns.
    if (m_running)
        return done(Error{CollectionExportError::alreadyRunning, QStringLiteral("An export is already running.")});
    if (!m_workspace || !m_workspace->isValid())
        m_workspace = std::make_unique<ExportWorkspace>();
    if (!m_workspace->isValid())
        return done(Error{CollectionExportError::noWorkspace, QStringLiteral("Couldn't create a private temporary folder.")});
    m_running = true;
    const QString name = collection.title().value_or(QString());
    // Gathered now, since the worker gets copies of titles and paths and must not touch store
    // objects from its thread. Changes made to the collection during the fetch don't reach the
    // archive.
    const QList<DataExport::CollectionGroup> groups = groupsOf(collection, m_storageRoot);
    const QString work = m_workspace->path();
    m_preparation.start(clipsOfGroups(collection), {}, [this, name, groups, work, done](const Status& prepared) {
        // An original that couldn't be fetched is named in the archive as missing.
        if (!prepared.ok() && prepared.error().is(ExportPreparationError::cancelled)) {
            m_running = false;
            return done(prepared.error());
        }
        if (!prepared.ok())
            KOVI_LOG_WARN("sync") << "an original of the collection could not be fetched:"
                                  << log::redact(prepared.error().description());
        // The worker captures no pointer to this object; the continuation has it as context, so
        // m_running is only touched on its thread. Clearing the flag before done lets the callback
        // start another export.
        QtConcurrent::run(&m_pool, [name, groups, work] { return DataExport::exportCollectionTree(name, groups, work); })
            .then(this, [this, done](const Result<DataExport::CollectionArchive>& archive) {
                m_running = false;
                done(archive);
            });
    });
}

Status CollectionExport::saveArchive(const QString& archivePath, const QString& destination)
{
    const auto fail = [](const QString& why) { return Status{Error{CollectionExportError::saveFailed, why}}; };
    if (QFileInfo(destination).isDir())
        return fail(QStringLiteral("“%1” is a folder.").arg(QFileInfo(destination).fileName()));
    QFile in(archivePath);
    if (!in.open(QIODevice::ReadOnly))
        return fail(in.errorString());
    QSaveFile out(destination);
    // Without the fallback, open() fails where no temporary file can be created, instead of
    // writing straight over the destination.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    // read() gives 0 at the end and a negative number on error. A 2.5 MiB archive takes reads of
    // 1, 1 and 0.5 MiB, then 0. Returning early leaves the output uncommitted, so an existing
    // destination file stays as it was.
    for (qint64 n; (n = in.read(buffer.data(), buffer.size())) != 0;) {
        if (n < 0 || out.write(buffer.constData(), n) != n)
            return fail(n < 0 ? in.errorString() : out.errorString());
    }
    if (!out.commit())
        return fail(out.errorString());
    return {};
}

} // namespace kovi::sync
