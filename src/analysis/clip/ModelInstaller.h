#pragma once
// The download job of a set of model files as the views see it: one job at a
// time on the installer's own worker thread, its state in properties on the
// GUI thread. The job cancels at the next file boundary or at once during a
// transfer; a cancelled job reports installed or not installed by the markers.
#include "ModelDownload.h"

#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <memory>

namespace kovi::analysis {

class ModelInstaller : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY statusChanged)
    Q_PROPERTY(double progress READ progress NOTIFY statusChanged)
    Q_PROPERTY(qint64 received READ received NOTIFY statusChanged)
    Q_PROPERTY(qint64 total READ total NOTIFY statusChanged)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY statusChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY statusChanged)

public:
    enum class State { NotInstalled, Downloading, Installed, Failed };
    Q_ENUM(State)

    ModelInstaller(std::vector<ModelManifest> manifests, QString modelsDir, DownloadOptions options,
                   QObject* parent = nullptr);
    ~ModelInstaller() override; // cancels a running job and waits for it

    State state() const { return m_state; }
    double progress() const { return m_total < 1 ? 0.0 : double(m_received) / double(m_total); }
    qint64 received() const { return m_received; }
    qint64 total() const { return m_total; }
    QString failureMessage() const { return m_failure; }
    bool isRunning() const { return m_running; }
    // Every manifest's marker exists.
    bool isInstalled() const;

    // Starts the job unless everything is installed or a job runs.
    Q_INVOKABLE void startDownload();
    // Starts the job even when everything is installed: every file is
    // verified again and what does not match is fetched anew.
    Q_INVOKABLE void reinstall();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void statusChanged();
    // The job ended: installed, failed or cancelled.
    void finished();

private:
    void setStatus(State state, qint64 received, qint64 total, const QString& failure = {});
    void jobEnded(const Status& status);
    State installedState() const;
    void runJob();

    const std::vector<ModelManifest> m_manifests;
    const QString m_modelsDir;
    const DownloadOptions m_options;
    State m_state = State::NotInstalled;
    qint64 m_received = 0;
    qint64 m_total = 0;
    QString m_failure;
    bool m_running = false;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    QThreadPool m_pool;
};

} // namespace kovi::analysis
