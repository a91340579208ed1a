#pragma once
// Watches the "inbox" folder of the storage root, into which other processes
// of the user (and the application's own intents) place files. Every change,
// after a short debounce, removes the "share-event-" markers (each counts one
// use of a system capture door) and runs the inbox import, told which files
// their writers closed or a rename moved in meanwhile (through inotify; where
// that is not available, Qt's watcher, and the import waits for files to
// settle). The first pass runs at start, so files that arrived while Kovi
// was closed are imported at launch.
#include <QObject>
#include <QString>
#include <QSet>
#include <QStringList>
#include <memory>

class QFileSystemWatcher;

namespace kovi::platform {
class FolderEvents;
}

namespace kovi {
class Clock;
}

namespace kovi::app {

class IngestDoorsRole;
class LibraryStoreRole;
class UpdatesAndTipsRole;

class InboxWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 debounceMs = 250;

    InboxWatcher(LibraryStoreRole& store, UpdatesAndTipsRole& tips, IngestDoorsRole& ingest, Clock& clock, QObject* parent = nullptr);
    ~InboxWatcher() override;

    // Creates the inbox folder, starts watching it and runs the first pass.
    // When the folder cannot be created or watched, nothing is watched and no
    // pass runs.
    void start();
    bool watching() const;
    QString inboxPath() const { return m_inbox; }

    // Deletes the entries whose names begin with "share-event-" and returns
    // how many were deleted.
    static int removeShareEventMarkers(const QString& inbox);

private:
    void changed();
    void pass();

    LibraryStoreRole& m_store;
    UpdatesAndTipsRole& m_tips;
    IngestDoorsRole& m_ingest;
    Clock& m_clock;
    QString m_inbox;
    std::unique_ptr<platform::FolderEvents> m_events;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QSet<QString> m_finished; // closed or moved in since the last pass
    quint64 m_pending = 0;
};

} // namespace kovi::app
