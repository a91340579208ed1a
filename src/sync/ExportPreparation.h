#pragma once
// Before an export: fetches the originals that the clips name but that are
// missing from the storage root, one clip at a time, on a worker thread.
// Progress and the end are reported on the GUI thread. Without a transport
// nothing can be fetched and the preparation ends at once; the export then
// names the first missing file.
#include "OriginalTransfer.h"
#include "platform/Result.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <optional>

namespace kovi::store {
class Clip;
}

namespace kovi::sync {

class ExportPreparation : public QObject {
    Q_OBJECT
public:
    // The names of one clip whose files are wanted.
    struct ClipFiles {
        QUuid id;
        QString fileName;
        QString videoFileName;
        QString documentFileName;
    };

    ExportPreparation(OriginalTransfer& transfer, QString storageRoot, QObject* parent = nullptr);
    ~ExportPreparation() override;

    // The clips with a named file missing from the storage root, in order.
    static QList<ClipFiles> missingClips(const QList<store::Clip*>& clips, const QString& storageRoot);

    // progress(done, count): (0, m) first, then once per clip; nothing when
    // no file is missing. done gets an error with code kCancelled after
    // cancel(), or the first download error.
    void start(const QList<store::Clip*>& clips, std::function<void(int, int)> progress,
               std::function<void(const Status&)> done);
    // Takes effect before the next clip.
    void cancel() { m_cancelled = true; }

    static constexpr int kCancelled = 4;

private:
    void next(int index);
    Status fetch(const ClipFiles& clip) const;

    OriginalTransfer& m_transfer;
    QString m_storageRoot;
    QThreadPool m_pool;
    QList<ClipFiles> m_missing;
    std::function<void(int, int)> m_progress;
    std::function<void(const Status&)> m_done;
    bool m_cancelled = false;
};

} // namespace kovi::sync
