#pragma once
// The clips whose search documents may have changed, logged by the store
// file itself: triggers on the clips, on their tag and collection links and
// on tags and collections append the clip's row id with a rising number.
// Every connection's writes are logged (another process's too), so an index
// kept from an earlier run learns exactly which clips to read again.
// Used on one thread, with a connection of its own.
#include "platform/Result.h"

#include <QSet>
#include <memory>

namespace kovi::os {
class Connection;
class PersistentStore;
} // namespace kovi::os

namespace kovi::search {

class SearchChangeLog {
public:
    explicit SearchChangeLog(const os::PersistentStore& store);
    ~SearchChangeLog();

    // Opens the connection and creates the log and its triggers when missing.
    Status open();

    struct Changes {
        qint64 last = 0;    // the highest number logged so far
        QSet<qint64> clips; // the clips' row ids logged after the asked number
    };
    Result<Changes> since(qint64 position);
    // The highest number logged so far (0: none).
    Result<qint64> last();
    // The number of clips in the store.
    Result<qint64> clipCount();
    // Forgets the entries up to position.
    Status forget(qint64 position);

private:
    const os::PersistentStore& m_store;
    std::unique_ptr<os::Connection> m_db;
};

} // namespace kovi::search
