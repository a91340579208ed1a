#pragma once
// The CLIP encoders of one library together with the download of their
// files: construct it on the GUI thread with the storage root; `model()` is
// what analysis and search use, the properties are what Settings › AI and
// the library window show of "Search by meaning".
//
// Once start() ran (the application calls it after onboarding) the files
// download by themselves into "<storageRoot>/models" and the encoders are
// loaded on a worker; ready() then tells the owner that vectors can be made.
// A download waits while the network is offline, and on an expensive
// (metered) network unless the person allowed that; a failed one is tried
// again after a growing pause, and at once when the network comes back.
// An encode that finds the files missing asks for the download too.
#include "ClipModel.h"
#include "ModelInstaller.h"
#include "platform/NetworkPathMonitor.h"

#include <QObject>
#include <QThreadPool>
#include <memory>
#include <mutex>

namespace kovi {
class Clock;
class Defaults;
} // namespace kovi

namespace kovi::analysis {

class TorchClipModel;

class ClipModels : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString detailText READ detailText NOTIFY changed)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY changed)
    Q_PROPERTY(QString windowLine READ windowLine NOTIFY changed)
    Q_PROPERTY(bool downloadsOnExpensiveNetwork READ downloadsOnExpensiveNetwork WRITE setDownloadsOnExpensiveNetwork
                   NOTIFY changed)

public:
    enum class State { NotInstalled, Waiting, Downloading, Verifying, Ready, Failed };
    Q_ENUM(State)

    struct Options {
        DownloadOptions download;
        int threads = 8;
        // Timers of the retries; null: the system clock.
        Clock* clock = nullptr;
        // Where the expensive-network permission lives; null: never allowed.
        Defaults* defaults = nullptr;
    };

    // The pauses before the first, second, … retry of a failed download; the last repeats.
    static constexpr qint64 kRetryDelaysMs[] = {30'000, 120'000, 600'000, 1'800'000, 3'600'000};

    ClipModels(const QString& storageRoot, Options options, QObject* parent = nullptr);
    explicit ClipModels(const QString& storageRoot, DownloadOptions download = {}, int threads = 8);
    ~ClipModels() override; // drains the download and the load; callers have stopped encoding by then

    // Thread-safe; shared so that workers may hold it while they run.
    std::shared_ptr<ClipModel> model() const;
    // GUI thread only.
    ModelInstaller& installer() { return *m_installer; }

    State state() const { return m_state; }
    QString title() const { return QStringLiteral("Search by meaning"); }
    QString statusText() const;
    QString detailText() const;
    bool showsProgress() const { return m_state == State::Downloading || backfilling(); }
    double progress() const;
    bool canRetry() const { return m_state == State::Failed; }
    // The quiet line of the library window while the model arrives; empty otherwise.
    QString windowLine() const;
    bool downloadsOnExpensiveNetwork() const;
    void setDownloadsOnExpensiveNetwork(bool allowed);

    // From now on the files download by themselves and load once installed.
    void start();
    // Loads the encoders on a worker (before a search); starts the download
    // when the files are missing. GUI thread.
    Q_INVOKABLE void preload();
    // "Try Again": downloads at once, the network policy still applying.
    Q_INVOKABLE void retry();
    // The network path as last reported; online and cheap until told otherwise.
    void setNetworkPath(const kovi::NetworkPath& path);
    // How far the clips saved before the encoders are in getting their
    // vectors: while done < total the status shows it instead of "Ready".
    void setVectorBackfill(int done, int total);

Q_SIGNALS:
    void changed();
    // The encoders are loaded: vectors can be made from now on.
    void ready();

private:
    // Hands "files missing" from any thread to the GUI thread.
    struct DownloadTrigger {
        std::mutex mutex;
        ClipModels* owner = nullptr;
        void fire();
    };

    void requestDownload();
    void downloadIfAllowed();
    // Why the network policy holds the download now; empty: it may run.
    QString networkHold() const;
    void installerChanged();
    void installerFinished();
    void load();
    void loaded(bool available);
    void scheduleRetry();
    void cancelRetry();
    void setState(State state, const QString& detail = {});
    bool backfilling() const { return m_state == State::Ready && m_backfillDone < m_backfillTotal; }

    Options m_options;
    std::unique_ptr<Clock> m_ownClock;
    Clock* m_clock;
    std::shared_ptr<DownloadTrigger> m_trigger;
    std::unique_ptr<ModelInstaller> m_installer;
    std::shared_ptr<TorchClipModel> m_model;
    State m_state = State::NotInstalled;
    QString m_detail;
    NetworkPath m_path;
    bool m_started = false;
    bool m_wanted = false;   // a download was asked for and has not succeeded yet
    bool m_loading = false;
    bool m_announced = false; // ready() was sent for the encoders loaded now
    int m_failures = 0;      // failed downloads in a row
    int m_backfillDone = 0;
    int m_backfillTotal = 0;
    quint64 m_retryTimer = 0;
    QThreadPool m_loader;
};

} // namespace kovi::analysis
