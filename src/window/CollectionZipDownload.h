#pragma once
// The sidebar's "Export as ZIP" of one collection. The archive's names and
// contents are the data side's collection export (missing originals fetched
// first); the finished archive is then copied to the chosen file on a worker
// of this object's own, through a temporary file beside it renamed into place.
#include "sync/CollectionExport.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

namespace kovi::store {
class ClipCollection;
}

namespace kovi::window {

class CollectionZipDownload : public QObject {
    Q_OBJECT
public:
    // originals may be null: missing originals are not fetched.
    CollectionZipDownload(sync::LocalOriginals* originals, QString storageRoot, QObject* parent = nullptr);
    ~CollectionZipDownload() override;

    // How many images the collection's ZIP is made of (sub-collections
    // included), their files present or not.
    static int imageCount(store::ClipCollection& collection, const QString& storageRoot);
    static QString archiveName(store::ClipCollection& collection);

    bool busy() const { return m_busy; }
    // Builds the collection's archive and saves it as destination;
    // `finished` (with the number of images stored and of those left out
    // because their file is missing or unreadable) follows on this object's
    // thread.
    void save(store::ClipCollection& collection, const QString& destination);

    // The toast for a finished save: "Saved 3 images", "Saved 18 of 20
    // images; 2 files could not be read", or the failure.
    static QString outcomeText(bool ok, int stored, int unreadable);

signals:
    void finished(bool ok, int stored, int unreadable);

private:
    void archiveBuilt(const Result<sync::DataExport::CollectionArchive>& archive, const QString& destination);
    void end(bool ok, int stored, int unreadable);

    QString m_storageRoot;
    sync::CollectionExport m_export;
    QThreadPool m_pool;
    bool m_busy = false;
};

} // namespace kovi::window
