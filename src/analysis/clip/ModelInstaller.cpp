/*
 * Runs installModels on a one-thread pool and mirrors its course in the object's state. runJob
 * starts the worker, which posts progress and its final status back as queued calls, so m_state
 * and its companions are changed on the object's own thread. The cancel flag is the one thing both
 * threads write or read while a job runs.
 */
#include "ModelInstaller.h"

namespace kovi::analysis {

ModelInstaller::ModelInstaller(std::vector<ModelManifest> manifests, QString modelsDir, DownloadOptions options,
                               QObject* parent)
    : QObject(parent)
    , m_manifests(std::move(manifests))
    , m_modelsDir(std::move(modelsDir))
    , m_options(std::move(options))
{
    m_pool.setMaxThreadCount(1);
    m_state = installedState();
}

ModelInstaller::~ModelInstaller()
{
    // The worker uses `this` and its members, so they must not be destroyed before it has
    // returned.
    cancel();
    m_pool.waitForDone();
}

bool ModelInstaller::isInstalled() const
{
    return std::all_of(m_manifests.begin(), m_manifests.end(),
                       [this](const ModelManifest& m) { return isModelInstalled(m_modelsDir, m.id); });
}

ModelInstaller::State ModelInstaller::installedState() const
{
    return isInstalled() ? State::Installed : State::NotInstalled;
}

void ModelInstaller::startDownload()
{
    if (m_running)
        return;
    if (isInstalled()) {
        setStatus(State::Installed, 0, 0);
        return;
    }
    runJob();
}

void ModelInstaller::reinstall()
{
    if (!m_running)
        runJob();
}

void ModelInstaller::runJob()
{
    m_running = true;
    // Each job gets a fresh flag, and the worker holds its own reference, so resetting m_cancel in
    // jobEnded does not take the flag away from it.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    setStatus(State::Downloading, 0, 0);

    auto cancelled = m_cancel;
    m_pool.start([this, cancelled] {
        const InstallProgress progress = [this](qint64 received, qint64 total) {
            QMetaObject::invokeMethod(
                this, [this, received, total] { setStatus(State::Downloading, received, total); },
                Qt::QueuedConnection);
        };
        const Status status = installModels(m_manifests, m_modelsDir, m_options, progress, *cancelled);
        QMetaObject::invokeMethod(this, [this, status] { jobEnded(status); }, Qt::QueuedConnection);
    });
}

void ModelInstaller::cancel()
{
    if (m_cancel)
        m_cancel->store(true);
}

void ModelInstaller::jobEnded(const Status& status)
{
    // Read before the reset below. Success is tested first, so a cancel that came too late still
    // ends as Installed.
    const bool wasCancelled = m_cancel && m_cancel->load();
    m_running = false;
    m_cancel.reset();
    if (status.ok())
        setStatus(State::Installed, m_total, m_total);
    else if (wasCancelled)
        setStatus(installedState(), 0, 0);
    else
        setStatus(State::Failed, m_received, m_total, status.error().description());
    Q_EMIT finished();
}

void ModelInstaller::setStatus(State state, qint64 received, qint64 total, const QString& failure)
{
    // Progress posted by a job that has already ended is stale.
    if (state == State::Downloading && !m_running)
        return;
    m_state = state;
    m_received = received;
    m_total = total;
    m_failure = failure;
    Q_EMIT statusChanged();
}

} // namespace kovi::analysis
