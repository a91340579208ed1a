#pragma once
// The whole library as a backup ZIP: fetches every clip from the main
// context (oldest first), fetches missing originals, makes the records on the
// GUI thread and packs the archive on a worker of its own. The archive lies
// in a private folder (0700) that this object removes when it goes.
#include "ExportPreparation.h"
#include "ExportWorkspace.h"

#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

namespace kovi {
class Clock;
}
namespace kovi::os {
class Context;
}

namespace kovi::sync {

class LibraryBackup : public QObject {
    Q_OBJECT
public:
    struct Outcome {
        QString archivePath; // empty on failure
        int cardCount = 0;
        QString error;       // the failure's description
        bool canceled = false;
        bool downloadFailed = false;
        bool nothingToExport = false;
        QStringList skippedClips; // ids of clips left out (a file missing or unsafe)
    };
    struct Progress {
        std::function<void(int, int)> downloading; // GUI thread
        std::function<void(int, int)> packing;     // the packing thread
    };

    // originals may be null: missing originals are not fetched.
    LibraryBackup(os::Context& mainContext, LocalOriginals* originals, Clock& clock, QObject* parent = nullptr);
    ~LibraryBackup() override;

    // done is called once, on the GUI thread. One export at a time.
    void start(const Progress& progress, std::function<void(const Outcome&)> done);
    // Cancels while originals are being fetched.
    void cancel();
    bool isRunning() const { return m_running; }

private:
    void pack(const QList<store::Clip*>& clips, const Progress& progress);
    void finish(const Outcome& outcome);

    os::Context& m_context;
    Clock& m_clock;
    QString m_storageRoot;
    std::unique_ptr<ExportWorkspace> m_workspace;
    ExportPreparation m_preparation;
    std::atomic<bool> m_stopping{false}; // raised when the backup object goes (quitting)
    QThreadPool m_pool;
    std::function<void(const Outcome&)> m_done;
    bool m_running = false;
};

} // namespace kovi::sync
