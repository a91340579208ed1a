#pragma once
// The one writer of the desktop search index: index, delete and clear run
// one at a time, each to its end, in the order they were asked for, on a
// worker of the writer's own (the worker opens the index file). Errors are
// logged and change nothing else. Callable from the GUI thread; every
// operation's future ends when it has been carried out.
#include "DesktopSearchIndexDatabase.h"

#include <QFuture>
#include <QThreadPool>
#include <atomic>
#include <memory>

namespace kovi::integration {

class DesktopSearchIndexWriter {
public:
    explicit DesktopSearchIndexWriter(QString databasePath);
    // Waits for the operations already asked for.
    ~DesktopSearchIndexWriter();

    // Whether indexing is on, mirrored from the setting by the indexer; read
    // by index() when asked and again when its turn comes.
    void setIndexingEnabled(bool enabled) { m_enabled->store(enabled); }
    bool indexingEnabled() const { return m_enabled->load(); }

    // Nothing is written while indexing is off (also when it is switched
    // off while the items wait their turn).
    QFuture<void> index(QList<SearchableItem> items);
    // Carried out whatever the setting.
    QFuture<void> remove(QStringList identifiers);
    QFuture<void> clearDomain();

    // Ends once every operation asked for before it has been carried out.
    QFuture<void> flushed();
    void waitForDone() { m_worker.waitForDone(); }
    // Quitting: the operations not begun are dropped (their futures end
    // cancelled); the one under way goes on to its end.
    void dropWaiting() { m_worker.clear(); }
    const QString& databasePath() const { return m_path; }

private:
    QFuture<void> enqueue(std::function<void(DesktopSearchIndexDatabase&)> work);

    QString m_path;
    std::shared_ptr<std::atomic<bool>> m_enabled = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<DesktopSearchIndexDatabase> m_db = std::make_shared<DesktopSearchIndexDatabase>();
    QThreadPool m_worker;
};

} // namespace kovi::integration
