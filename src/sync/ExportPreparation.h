#pragma once
// Before an export: fetches the originals that the clips name but that are
// missing from the storage root, one clip at a time, through LocalOriginals.
// Progress and the end are reported on the GUI thread. When nothing can be
// fetched (no LocalOriginals, no transport or sync off) the preparation ends
// at once; the export then names the first missing file. A clip deleted
// meanwhile is passed over.
#include "OriginalSync.h"
#include "platform/Result.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <utility>

namespace kovi::store {
class Clip;
}

namespace kovi::sync {

class LocalOriginals;

// Codes of the domain "ExportPreparation".
enum class ExportPreparationError { cancelled = 4 };
constexpr const char* errorDomain(ExportPreparationError) { return "ExportPreparation"; }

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

    // originals may be null: nothing is fetched.
    ExportPreparation(LocalOriginals* originals, QString storageRoot, QObject* parent = nullptr);
    ~ExportPreparation() override;

    // The clips with a named file missing from the storage root, in order.
    static QList<ClipFiles> missingClips(const QList<store::Clip*>& clips, const QString& storageRoot);

    // progress(done, count): (0, m) first, then once per clip; nothing when
    // no file is missing. done gets ExportPreparationError::cancelled after
    // cancel(), or the first download error (a clip deleted meanwhile is none).
    void start(const QList<store::Clip*>& clips, std::function<void(int, int)> progress,
               std::function<void(const Status&)> done);
    // Takes effect before the next clip.
    void cancel() { m_cancelled = true; }

private:
    using Files = QList<std::pair<OriginalSync::Role, QString>>;
    void next(int index);
    // The clip's files in order, then the next clip.
    void fetch(int index, Files files);

    LocalOriginals* m_originals;
    QString m_storageRoot;
    QList<ClipFiles> m_missing;
    std::function<void(int, int)> m_progress;
    std::function<void(const Status&)> m_done;
    bool m_cancelled = false;
};

} // namespace kovi::sync
