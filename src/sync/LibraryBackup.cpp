#include "LibraryBackup.h"

#include "ExportWorkspace.h"
#include "DataExport.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"

#include <QDir>
#include <QPointer>
#include <QtConcurrent>

namespace kovi::sync {

LibraryBackup::LibraryBackup(os::Context& mainContext, LocalOriginals* originals, Clock& clock, QObject* parent)
    : QObject(parent),
      m_context(mainContext),
      m_clock(clock),
      m_storageRoot(store::storageRootOf(mainContext)),
      m_preparation(originals, m_storageRoot)
{
    m_pool.setMaxThreadCount(1);
}

LibraryBackup::~LibraryBackup()
{
    m_stopping = true;
    m_pool.waitForDone();
}

void LibraryBackup::start(const Progress& progress, std::function<void(const Outcome&)> done)
{
    if (m_running)
        return;
    m_done = std::move(done);
    auto fetched = m_context.fetch<store::Clip>({}, {os::SortDescriptor{QStringLiteral("createdAt"), true}});
    const QList<store::Clip*> clips = fetched.ok() ? fetched.value() : QList<store::Clip*>{};
    if (clips.isEmpty()) {
        Outcome nothing;
        nothing.nothingToExport = true;
        return m_done(nothing);
    }
    m_running = true;
    // The clips stay registered in the main context while the originals are fetched.
    const QList<os::ObjectID> ids = [&] {
        QList<os::ObjectID> out;
        for (store::Clip* c : clips)
            out << c->objectID();
        return out;
    }();
    m_preparation.start(clips, progress.downloading, [this, ids, progress](const Status& prepared) {
        if (!prepared.ok() && prepared.error().is(ExportPreparationError::cancelled)) {
            Outcome canceled;
            canceled.canceled = true;
            canceled.error = prepared.error().description();
            return finish(canceled);
        }
        // Originals that could not be fetched leave their clips out of the
        // backup (listed in it); every other clip is still backed up.
        if (!prepared.ok())
            KOVI_LOG_WARN("sync") << "backup: some originals could not be fetched:" << prepared.error().description();
        QList<store::Clip*> live;
        for (const os::ObjectID& id : ids)
            if (auto* object = m_context.existingObject(id))
                live << static_cast<store::Clip*>(object);
        pack(live, progress);
    });
}

void LibraryBackup::pack(const QList<store::Clip*>& clips, const Progress& progress)
{
    if (!m_workspace || !m_workspace->isValid())
        m_workspace = std::make_unique<ExportWorkspace>();
    if (!m_workspace->isValid()) {
        Outcome failed;
        failed.error = QStringLiteral("Couldn't create a private temporary folder.");
        return finish(failed);
    }
    DataExport::Records records = DataExport::makeRecords(clips, m_storageRoot);
    DataExport::BackupOptions options;
    options.storageRoot = m_storageRoot;
    options.workFolder = m_workspace->path();
    const QDateTime now = m_clock.now();
    options.now = [now] { return now; };
    options.progress = progress.packing;
    options.stop = &m_stopping;
    const int cards = int(records.records.size());
    QtConcurrent::run(&m_pool, [records = std::move(records), options] { return DataExport::exportBackup(records, options); })
        .then(this, [this, cards](const Result<DataExport::BackupArchive>& archive) {
            Outcome outcome;
            if (archive.ok()) {
                outcome.archivePath = archive.value().path;
                outcome.cardCount = cards - int(archive.value().skipped.size());
                for (const DataExport::SkippedClip& skipped : archive.value().skipped)
                    outcome.skippedClips << skipped.clip;
            } else {
                outcome.error = archive.error().description();
                KOVI_LOG_WARN("sync") << "backup export failed:" << outcome.error;
            }
            finish(outcome);
        });
}

void LibraryBackup::finish(const Outcome& outcome)
{
    m_running = false;
    if (m_done)
        m_done(outcome);
}

void LibraryBackup::cancel() { m_preparation.cancel(); }

} // namespace kovi::sync
