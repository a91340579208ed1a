#pragma once
// "Export as ZIP" of one collection, for the library window's collection
// menu. On the GUI thread it gathers the collection's own image clips that
// have a file (first group, no sub-folder) and one group per sub-collection,
// fetches missing originals, then writes the ZIP on a worker of its own. The
// ZIP lies in a private folder (0700) removed when this object goes;
// saveArchive() copies it to where the person chose, through a temporary
// file beside the target that is renamed over it.
#include "DataExport.h"
#include "ExportPreparation.h"
#include "ExportWorkspace.h"

#include <QObject>
#include <QThreadPool>
#include <functional>
#include <memory>

namespace kovi::store {
class ClipCollection;
}

namespace kovi::sync {

class CollectionExport : public QObject {
    Q_OBJECT
public:
    // originals may be null: missing originals are not fetched.
    CollectionExport(LocalOriginals* originals, QString storageRoot, QObject* parent = nullptr);
    ~CollectionExport() override;

    // The groups of a collection: its own image clips with a file, then one
    // group per sub-collection in collection order.
    static QList<DataExport::CollectionGroup> groupsOf(store::ClipCollection& collection, const QString& storageRoot);
    // The ZIP's file name for the collection ("Mood-Board- 2024.zip").
    static QString archiveName(store::ClipCollection& collection);

    // done(the archive or an error) on the GUI thread. One export at a time.
    // An original that can't be fetched or read is left out and named in
    // the archive (see DataExport::exportCollectionTree).
    void start(store::ClipCollection& collection, std::function<void(const Result<DataExport::CollectionArchive>&)> done);
    // Copies the archive to destination (temporary file + rename).
    static Status saveArchive(const QString& archivePath, const QString& destination);

private:
    QString m_storageRoot;
    ExportPreparation m_preparation;
    QThreadPool m_pool;
    std::unique_ptr<ExportWorkspace> m_workspace;
    bool m_running = false;
};

} // namespace kovi::sync
