/*
 * Drives the model from missing files to loaded encoders as a state machine on the object's own
 * thread. Every request passes through requestDownload(), which either loads installed files or
 * asks downloadIfAllowed() to start the installer; the installer's signals then move the state on,
 * and a finished install leads to load(). Loading runs on a one-thread pool and reports back
 * through a queued call to loaded(). A failed download arms a retry timer, and while that is
 * pending downloadIfAllowed() does nothing, so code that wants an immediate attempt has to cancel
 * it first.
 */
#include "ClipModels.h"

#include "ClipModelFiles.h"
#include "TorchClipModel.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kovi::analysis {

namespace {

// Decimal megabytes, rounded to the nearest: 217'291'570 bytes give "217".
QString megabytes(qint64 bytes)
{
    return QString::number(std::llround(double(bytes) / 1'000'000.0));
}

} // namespace

// The lock is held while the call is posted, so the destructor cannot clear the owner and go on in
// between. The queued call makes requestDownload() run on the owner's thread, whichever thread
// fired.
void ClipModels::DownloadTrigger::fire()
{
    std::lock_guard lock(mutex);
    if (owner)
        QMetaObject::invokeMethod(owner, &ClipModels::requestDownload, Qt::QueuedConnection);
}

ClipModels::ClipModels(const QString& storageRoot, DownloadOptions download, int threads)
    : ClipModels(storageRoot, Options{std::move(download), threads, nullptr, nullptr})
{
}

ClipModels::ClipModels(const QString& storageRoot, Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_trigger(std::make_shared<DownloadTrigger>())
{
    if (!m_options.clock)
        m_ownClock = std::make_unique<SystemClock>();
    m_clock = m_options.clock ? m_options.clock : m_ownClock.get();
    // One thread, so two loads never run side by side.
    m_loader.setMaxThreadCount(1);
    const QString models = modelsDirectory(storageRoot);
    m_installer = std::make_unique<ModelInstaller>(clipManifests(), models, m_options.download);
    connect(m_installer.get(), &ModelInstaller::statusChanged, this, &ClipModels::installerChanged);
    connect(m_installer.get(), &ModelInstaller::finished, this, &ClipModels::installerFinished);
    m_trigger->owner = this;
    TorchClipModel::Options modelOptions;
    modelOptions.modelsDir = models;
    modelOptions.threads = m_options.threads;
    // The callback holds the trigger and not this object: a worker may keep the model alive longer
    // than ClipModels, and fire() then finds a null owner and does nothing.
    modelOptions.onFilesMissing = [trigger = m_trigger] { trigger->fire(); };
    m_model = std::make_shared<TorchClipModel>(std::move(modelOptions));
    // Ready means only that the files are installed at this point. m_announced is still false, so
    // the first successful load emits ready() all the same.
    m_state = m_installer->isInstalled() ? State::Ready : State::NotInstalled;
}

// The trigger is cut off first, so that no encode can ask for a download during the teardown. The
// wait comes last because a running load job still uses this object to post its result.
ClipModels::~ClipModels()
{
    {
        std::lock_guard lock(m_trigger->mutex);
        m_trigger->owner = nullptr;
    }
    cancelRetry();
    m_installer.reset();
    m_loader.waitForDone();
}

std::shared_ptr<ClipModel> ClipModels::model() const
{
    return m_model;
}

QString ClipModels::statusText() const
{
    switch (m_state) {
    case State::NotInstalled:
        return QStringLiteral("Not installed");
    case State::Waiting:
        return QStringLiteral("Waiting for the network");
    case State::Downloading:
        return QStringLiteral("Downloading %1 of %2 MB")
            .arg(megabytes(m_installer->received()), megabytes(m_installer->total()));
    case State::Verifying:
        return QStringLiteral("Verifying…");
    case State::Ready:
        if (backfilling())
            return QStringLiteral("Preparing clips: %1 of %2").arg(m_backfillDone).arg(m_backfillTotal);
        return QStringLiteral("Ready");
    case State::Failed:
        return QStringLiteral("Failed: %1").arg(m_detail);
    }
    return {};
}

double ClipModels::progress() const
{
    // backfilling() requires done < total, so with counts from zero up the divisor is at least 1;
    // 30 of 120 gives 0.25.
    if (backfilling())
        return double(m_backfillDone) / double(m_backfillTotal);
    return m_installer->progress();
}

void ClipModels::setVectorBackfill(int done, int total)
{
    if (done == m_backfillDone && total == m_backfillTotal)
        return;
    m_backfillDone = done;
    m_backfillTotal = total;
    Q_EMIT changed();
}

QString ClipModels::detailText() const
{
    switch (m_state) {
    case State::NotInstalled:
        // The two pinned sizes, 215'934'653 and 1'356'917 bytes, come to about 217 MB.
        return QStringLiteral("About %1 MB, downloaded by itself in the background.")
            .arg(megabytes(clipWeightsManifest().totalSize() + clipVocabularyManifest().totalSize()));
    case State::Waiting:
        return m_detail;
    case State::Downloading:
    case State::Verifying:
        return QStringLiteral("Search and analysis keep working meanwhile; clips are matched by meaning once it is "
                              "ready.");
    case State::Ready:
        if (backfilling())
            return QStringLiteral("Clips saved before the model arrived are found by what they show once each is "
                                  "prepared; until then they are found by their words.");
        return QStringLiteral("Clips are found by what they show, not only by their words.");
    case State::Failed:
        // Only a failed download arms the timer; files that did not load get no promise of another
        // try.
        return m_retryTimer ? QStringLiteral("Kovi tries again by itself in a while.") : QString();
    }
    return {};
}

QString ClipModels::windowLine() const
{
    if (m_state == State::Downloading)
        return QStringLiteral("Downloading the model for search by meaning… %1 of %2 MB")
            .arg(megabytes(m_installer->received()), megabytes(m_installer->total()));
    // Loading installed files also shows as Verifying; the running installer tells the two apart,
    // so the window line stays empty during a plain load.
    if (m_state == State::Verifying && m_installer->isRunning())
        return QStringLiteral("Verifying the model for search by meaning…");
    return {};
}

bool ClipModels::downloadsOnExpensiveNetwork() const
{
    return m_options.defaults && m_options.defaults->boolValue(SettingsKey::ClipModelDownloadOnMeteredNetwork);
}

void ClipModels::setDownloadsOnExpensiveNetwork(bool allowed)
{
    if (!m_options.defaults || allowed == downloadsOnExpensiveNetwork())
        return;
    m_options.defaults->setValue(SettingsKey::ClipModelDownloadOnMeteredNetwork, allowed);
    Q_EMIT changed();
    // A download held back by the metered network starts now; if the computer is offline,
    // networkHold() keeps it waiting.
    if (allowed && m_wanted && m_state == State::Waiting)
        downloadIfAllowed();
}

void ClipModels::start()
{
    if (std::exchange(m_started, true))
        return;
    requestDownload();
}

void ClipModels::preload()
{
    requestDownload();
}

void ClipModels::retry()
{
    // A pending timer would make downloadIfAllowed() return without doing anything.
    cancelRetry();
    if (m_installer->isInstalled()) {
        // The files are there but did not load: check every digest again,
        // fetching what is damaged; the new marker lets the load run again.
        m_wanted = true;
        m_installer->reinstall();
        return;
    }
    requestDownload();
}

void ClipModels::requestDownload()
{
    if (m_installer->isInstalled()) {
        load();
        return;
    }
    // Remembered even when the download cannot start now, so that setNetworkPath() can start it
    // later.
    m_wanted = true;
    downloadIfAllowed();
}

// Being offline is checked first, since the permission for metered networks cannot help there.
QString ClipModels::networkHold() const
{
    if (!m_path.online)
        return QStringLiteral("This computer is offline. The model downloads once it is online again.");
    if ((m_path.expensive || m_path.constrained) && !downloadsOnExpensiveNetwork())
        return QStringLiteral("The network is metered. The model downloads on another network, or now if you allow "
                              "downloads on metered networks.");
    return {};
}

void ClipModels::downloadIfAllowed()
{
    // A pending retry blocks other requests too, so encodes that keep finding the files missing do
    // not cut the pause short.
    if (m_installer->isRunning() || m_retryTimer)
        return;
    if (m_installer->isInstalled()) {
        load();
        return;
    }
    if (const QString hold = networkHold(); !hold.isEmpty()) {
        setState(State::Waiting, hold);
        return;
    }
    KOVI_LOG_INFO("clip") << "downloading the CLIP model";
    m_installer->startDownload();
}

// A running download is cancelled if the new path forbids it and otherwise left alone. With
// nothing running, the path matters only while a download is wanted and not yet installed: it then
// starts or shows why it waits.
void ClipModels::setNetworkPath(const NetworkPath& path)
{
    if (path == m_path)
        return;
    m_path = path;
    const QString hold = networkHold();
    if (m_installer->isRunning()) {
        if (!hold.isEmpty())
            m_installer->cancel(); // finished() then shows the wait
        return;
    }
    if (!m_wanted || m_installer->isInstalled())
        return;
    // m_failures is kept, so if this attempt fails as well the next pause still grows.
    cancelRetry(); // a network that came back is tried at once
    if (hold.isEmpty())
        downloadIfAllowed();
    else
        setState(State::Waiting, hold);
}

void ClipModels::installerChanged()
{
    // Once the installer has stopped, installerFinished() decides the state; a late status change
    // must not overwrite it.
    if (!m_installer->isRunning())
        return;
    // Without the check on total, 0 of 0 bytes would count as everything received.
    const bool allReceived = m_installer->total() > 0 && m_installer->received() >= m_installer->total();
    setState(allReceived ? State::Verifying : State::Downloading);
}

void ClipModels::installerFinished()
{
    switch (m_installer->state()) {
    case ModelInstaller::State::Installed:
        m_failures = 0;
        m_wanted = false;
        load();
        break;
    case ModelInstaller::State::Failed:
        // Counted before scheduleRetry(), which takes the pause from m_failures - 1.
        ++m_failures;
        KOVI_LOG_WARN("clip") << "the CLIP model download failed:" << m_installer->failureMessage();
        // Armed before setState(), because changed() makes readers ask for detailText(), which
        // looks at the timer.
        scheduleRetry();
        setState(State::Failed, m_installer->failureMessage());
        break;
    default: {
        // Cancelled: by an expensive or lost network, or by quitting.
        const QString hold = networkHold();
        setState(hold.isEmpty() ? State::NotInstalled : State::Waiting, hold);
        break;
    }
    }
}

// Loads on the pool thread and returns at once; a call during a running load is dropped. A state
// that is already Ready stays so, which keeps a preload before a search from showing as Verifying.
void ClipModels::load()
{
    if (m_loading)
        return;
    m_loading = true;
    if (m_state != State::Ready)
        setState(State::Verifying);
    // The job holds its own reference to the model while it runs.
    std::shared_ptr<TorchClipModel> model = m_model;
    m_loader.start([this, model] {
        model->preload();
        const bool available = model->isAvailable();
        QMetaObject::invokeMethod(this, [this, available] { loaded(available); }, Qt::QueuedConnection);
    });
}

void ClipModels::loaded(bool available)
{
    m_loading = false;
    if (!available) {
        setState(State::Failed, QStringLiteral("The model files could not be loaded."));
        return;
    }
    // Read before setState() changes the state. Repeated loads of announced encoders stay silent,
    // while a load after a failure emits ready() again because leaving Ready cleared m_announced.
    const bool wasReady = m_state == State::Ready && m_announced;
    setState(State::Ready);
    if (!wasReady) {
        m_announced = true;
        KOVI_LOG_INFO("clip") << "the CLIP model is ready";
        Q_EMIT ready();
    }
}

// Needs m_failures to be at least 1. The first failure takes index 0, a pause of 30 seconds; the
// fifth takes index 4, an hour, and a seventh is clamped from 6 to 4 and waits an hour too.
void ClipModels::scheduleRetry()
{
    cancelRetry();
    const auto count = qsizetype(std::size(kRetryDelaysMs));
    const qint64 delay = kRetryDelaysMs[std::min<qsizetype>(m_failures - 1, count - 1)];
    m_retryTimer = m_clock->singleShot(delay, this, [this] {
        // Cleared first, or downloadIfAllowed() would take the timer that just fired for a pending
        // one.
        m_retryTimer = 0;
        downloadIfAllowed();
    });
}

void ClipModels::cancelRetry()
{
    // The id is zeroed along with the cancel, since zero stands for no timer pending.
    if (m_retryTimer)
        m_clock->cancel(std::exchange(m_retryTimer, 0));
}

// The detail is replaced on each call, so leaving it out clears the previous message. changed() is
// emitted even when the state is the same, which is how download progress reaches the properties.
void ClipModels::setState(State state, const QString& detail)
{
    if (state != State::Ready)
        m_announced = false;
    m_state = state;
    m_detail = detail;
    Q_EMIT changed();
}

} // namespace kovi::analysis
