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
    // `finished` (with the number of images stored) follows on this
    // object's thread.
    void save(store::ClipCollection& collection, const QString& destination);

signals:
    void finished(bool ok, int count);

private:
    void archiveBuilt(const Result<QString>& archive, const QString& destination,
                      const QList<sync::DataExport::CollectionGroup>& groups);
    void end(bool ok, int count);

    QString m_storageRoot;
    sync::CollectionExport m_export;
    QThreadPool m_pool;
    bool m_busy = false;
};

} // namespace kovi::window
