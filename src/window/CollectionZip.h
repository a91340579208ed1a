#pragma once
// ZIP downloads of the selection (a collection's ZIP is the collection
// export's, see CollectionZipDownload): the entry names, and a writer that
// builds the archive on its own worker thread into a temporary file beside the destination and renames
// it into place, so a failed export never destroys the file that was there.
#include "platform/Result.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <functional>

namespace kovi::window {

struct ZipSource {
    QString folder;   // "" for the archive's top level
    QString title;    // the clip's title; the file's own name when empty
    QString filePath; // the file to store
};

// One entry name per source, in order: "<folder>/<name>.<ext>", names made a
// single safe path component and numbered within their folder when taken
// ("Sky.jpg", "Sky 2.png", …); folder names numbered the same way.
QStringList zipEntryNames(const QList<ZipSource>& sources);

// Writes the archive to `destination` through a temporary file beside it.
// `progress` gets (done, total) after each entry. Returns the number of entries.
Result<int> writeZipArchive(const QList<ZipSource>& sources, const QString& destination,
                            const std::function<void(int, int)>& progress = {});

class CollectionZipWriter : public QObject {
    Q_OBJECT
public:
    explicit CollectionZipWriter(QObject* parent = nullptr);
    ~CollectionZipWriter() override;

    bool busy() const { return m_busy; }
    // Starts writing; `finished` follows on this object's thread.
    void write(QList<ZipSource> sources, const QString& destination);

signals:
    void progressed(int done, int total);
    void finished(bool ok, int count);

private:
    QThreadPool m_pool;
    bool m_busy = false;
};

} // namespace kovi::window
