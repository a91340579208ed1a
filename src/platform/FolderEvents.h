#pragma once
// Watches one folder (not its subfolders) through Linux's inotify: which
// files a writer has closed or a rename has moved in, the moments a file is
// whole as far as the writer is concerned, and that something else changed
// there (a file created, removed, renamed away, its attributes changed). Qt's
// file watcher reports neither closes nor which file changed. Lives on a
// thread with an event loop; the signals come on it.
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QSocketNotifier;

namespace kovi::platform {

class FolderEvents : public QObject {
    Q_OBJECT
public:
    explicit FolderEvents(QObject* parent = nullptr);
    ~FolderEvents() override;

    // Starts watching the folder; false, and nothing watched, when inotify
    // is not available or the folder can't be watched.
    bool watch(const QString& folder);
    bool watching() const { return m_fd >= 0; }

signals:
    // Names (in the folder) of files closed after writing or moved in, in
    // the order of their events (a name may come more than once).
    void filesFinished(const QStringList& names);
    // Anything else changed, or events were lost (the queue overflowed).
    void changed();

private:
    void readEvents();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace kovi::platform
