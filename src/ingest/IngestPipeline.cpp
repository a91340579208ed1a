/*
 * Sets up what imports share (two thread pools, a decode budget, the inbox table, a count of steps
 * running outside the pools) and winds it down in order. A saved clip passes through
 * announceSaved, which brings its follow-ups to the GUI thread through m_gui, the receiver of
 * everything posted there. Shutdown relies on drain, which returns only when both pools and the
 * held count are idle together.
 */
#include "IngestPipeline.h"

#include "InboxDoor.h"
#include "InboxState.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/objectstore/PersistentStore.h"
#include "platform/SafePath.h"
#include "platform/ThreadHandOff.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace kovi::ingest {

IngestPipeline::IngestPipeline(os::PersistentStore& store, QString storageRoot, Clock& clock, Defaults& defaults,
                               IngestServices services, AnalyzeHook analyze)
    : m_store(store),
      m_storageRoot(std::move(storageRoot)),
      m_clock(clock),
      m_defaults(defaults),
      m_services(std::move(services)),
      m_analyze(std::move(analyze)),
      m_gui(std::make_unique<QObject>()),
      m_inbox(std::make_unique<InboxState>(rejectedFolderOf(QDir::cleanPath(inboxFolderIn(m_storageRoot))))),
      m_repeatedErrors("ingest", QtCriticalMsg, [&clock] { return clock.now().toMSecsSinceEpoch(); })
{
    // A budget passed in with the services is only borrowed, so it must outlive the pipeline; the
    // pipeline owns one only when none was given.
    if (!m_services.decodeAdmission)
        m_ownAdmission = std::make_unique<media::DecodeAdmission>();
    m_decodeAdmission = m_services.decodeAdmission ? m_services.decodeAdmission : m_ownAdmission.get();
    // Half as many imports again as cores: each one spends part of its time
    // waiting, for the decoder's own threads to hand over its pixels and for
    // the disk, and one per core left about a fifth of the processor idle.
    const int threads = std::max(2, QThread::idealThreadCount() * 3 / 2);
    // The integer division rounds down: 8 cores give 12 threads and 3 give 4, while 1 core gives
    // 1, which the lower bound raises to 2. Each pool gets the full number.
    m_workers.setMaxThreadCount(threads);
    m_inboxWorkers.setMaxThreadCount(threads);
}

IngestPipeline::~IngestPipeline()
{
    // Must come before m_gui goes, because imports still finishing may post to it.
    drain();
    // Steps still posted to the GUI thread are dropped with their receiver.
    m_gui.reset();
}

QString IngestPipeline::dropFolder()
{
    if (!m_dropFolder)
        m_dropFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kovi-drop-XXXXXX"));
    return m_dropFolder->isValid() ? m_dropFolder->path() : QString();
}

os::Context& IngestPipeline::mainContext() const { return m_store.mainContext(); }

void IngestPipeline::drain()
{
    // Work in one pool or a held step can queue more work in a pool already waited for, so one
    // pass isn't enough: everything is checked again until all of it is idle at once.
    for (;;) {
        m_inboxWorkers.waitForDone();
        m_workers.waitForDone();
        std::unique_lock lock(m_heldMutex);
        if (m_held == 0 && m_inboxWorkers.activeThreadCount() == 0 && m_workers.activeThreadCount() == 0)
            return;
        // The wait is bounded so that the pools are looked at again at least about every 50 ms,
        // even if no token is dropped.
        if (m_held > 0)
            m_heldReleased.wait_for(lock, std::chrono::milliseconds(50));
    }
}

void IngestPipeline::dropQueued()
{
    m_inboxWorkers.clear();
    m_workers.clear();
}

std::shared_ptr<void> IngestPipeline::holdOpen()
{
    {
        const std::lock_guard lock(m_heldMutex);
        ++m_held;
    }
    // A shared_ptr runs its deleter even for a null pointer, so the count falls once, when the
    // last copy of the token goes. The deleter uses this pipeline, which drain keeps alive until
    // then.
    return std::shared_ptr<void>(nullptr, [this](void*) {
        const std::lock_guard lock(m_heldMutex);
        --m_held;
        m_heldReleased.notify_all();
    });
}

Result<std::unique_ptr<os::Context>> IngestPipeline::openWorkContext() const { return m_store.openContext(); }

void IngestPipeline::postToGui(std::function<void()> fn) const
{
    platform::postHandedOff(m_gui.get(), std::move(fn));
}

std::optional<QString> IngestPipeline::storedFilePath(const QString& name) const
{
    return joinSafe(m_storageRoot, name);
}

void IngestPipeline::announceSaved(const SavedClip& saved, OnSaved onSaved) const
{
    // Holds its own copy of the clip's details, since it may run after the caller has returned.
    auto followUps = [this, saved, onSaved = std::move(onSaved)] {
        if (saved.sourceURL && m_services.prefetchFavicon)
            m_services.prefetchFavicon(*saved.sourceURL);
        startVideoUploadIfNeeded(saved);
        if (onSaved)
            onSaved(saved.objectID);
        if (m_analyze)
            m_analyze(saved.objectID, saved.storedImagePath);
    };
    // On the GUI thread the follow-ups run before this call returns; from any other thread they
    // run later.
    if (QThread::currentThread() == m_gui->thread())
        followUps();
    else
        postToGui(std::move(followUps));
}

void IngestPipeline::startVideoUploadIfNeeded(const SavedClip& saved) const
{
    const auto& name = saved.videoFileName;
    if (!name || name->isEmpty() || saved.id.isNull())
        return;
    if (!m_services.isSyncActive || !m_services.isSyncActive() || !m_services.uploadVideoOriginal)
        return;
    // The uploaded list is searched for the exact text, so the id must be in this form: upper
    // case, without braces.
    const QString idText = saved.id.toString(QUuid::WithoutBraces).toUpper();
    if (m_defaults.stringList(SettingsKey::UploadedVideoIDs).contains(idText))
        return;
    const auto path = storedFilePath(*name);
    if (!path || !QFileInfo::exists(*path))
        return;
    m_services.uploadVideoOriginal(saved.id, *path, *name);
}

} // namespace kovi::ingest
