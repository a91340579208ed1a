/*
 * Turns changes in the inbox folder into import passes. start() picks one of two event sources,
 * both of which end in changed(); that schedules a single pass(), which clears the markers and
 * then calls the ingest role. Names of finished files gather in m_finished between passes and are
 * handed over once.
 */
#include "InboxWatcher.h"

#include "roles/IngestDoorsRole.h"
#include "roles/LibraryStoreRole.h"
#include "roles/UpdatesAndTipsRole.h"
#include "platform/Clock.h"
#include "platform/FolderEvents.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>

namespace kovi::app {

InboxWatcher::InboxWatcher(LibraryStoreRole& store, UpdatesAndTipsRole& tips, IngestDoorsRole& ingest, Clock& clock,
                           QObject* parent)
    : QObject(parent), m_store(store), m_tips(tips), m_ingest(ingest), m_clock(clock)
{
}

// Withdraws the scheduled pass so that its callback cannot run on a destroyed watcher.
InboxWatcher::~InboxWatcher()
{
    if (m_pending)
        m_clock.cancel(m_pending);
}

bool InboxWatcher::watching() const
{
    return (m_events && m_events->watching()) || (m_watcher && !m_watcher->directories().isEmpty());
}

void InboxWatcher::start()
{
    m_inbox = QDir(m_store.storageRoot()).filePath(QStringLiteral("inbox"));
    // mkpath also succeeds for an existing folder, so the owner-only permissions are set again at
    // every start.
    if (QDir().mkpath(m_inbox))
        QFile::setPermissions(m_inbox, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!QFileInfo(m_inbox).isDir()) {
        KOVI_LOG_ERROR("ingest") << "cannot watch the inbox folder" << log::redact(m_inbox);
        return;
    }
    auto events = std::make_unique<platform::FolderEvents>();
    if (events->watch(m_inbox)) {
        // The names are stored before the pass is scheduled, so the pass that follows finds them.
        connect(events.get(), &platform::FolderEvents::filesFinished, this, [this](const QStringList& names) {
            m_finished.unite(QSet<QString>(names.begin(), names.end()));
            changed();
        });
        connect(events.get(), &platform::FolderEvents::changed, this, [this] { changed(); });
        m_events = std::move(events);
    } else {
        auto watcher = std::make_unique<QFileSystemWatcher>();
        if (!watcher->addPath(m_inbox)) {
            KOVI_LOG_ERROR("ingest") << "cannot watch the inbox folder" << log::redact(m_inbox);
            return;
        }
        connect(watcher.get(), &QFileSystemWatcher::directoryChanged, this, [this] { changed(); });
        m_watcher = std::move(watcher);
    }
    pass();
}

void InboxWatcher::changed()
{
    // Files usually arrive in bursts (a temporary name, then a rename): one
    // pass shortly after the first event covers the whole burst.
    if (m_pending)
        return;
    // The delay runs from the first event and is not extended: events at 0, 100 and 240 ms share
    // the pass at 250 ms. m_pending is cleared before pass() so that a change reported during the
    // pass can schedule another.
    m_pending = m_clock.singleShot(debounceMs, this, [this] {
        m_pending = 0;
        pass();
    });
}

void InboxWatcher::pass()
{
    // Markers go first, so the import doesn't meet them as files.
    if (const int n = removeShareEventMarkers(m_inbox); n > 0)
        m_tips.donateSystemCaptureUsed(n);
    // The set is emptied before the import starts; names that arrive later belong to the next
    // pass.
    const QSet<QString> finished = std::exchange(m_finished, {});
    m_ingest.processInbox(QStringList(finished.begin(), finished.end()));
}

int InboxWatcher::removeShareEventMarkers(const QString& inbox)
{
    const QDir dir(inbox);
    if (!dir.exists())
        return 0;
    int removed = 0;
    // Hidden and System are needed to list dot files and, on Unix, broken symbolic links, which a
    // plain listing leaves out.
    const auto names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // QFile::remove unlinks the entry itself (a symbolic link, never its
        // target) and fails on folders, which are then not counted.
        if (name.startsWith(QLatin1String("share-event-")) && QFile::remove(dir.filePath(name)))
            ++removed;
    }
    return removed;
}

} // namespace kovi::app
