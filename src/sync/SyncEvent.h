#pragma once
// One event of the library's sync: setting up the target, importing other
// machines' changes, exporting this machine's. The sync engine reports an
// event when it starts (no end) and again when it ends, on the GUI thread;
// the sync state recorder keeps the import dates and the last success or
// error from them.
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

namespace kovi::sync {

struct SyncEvent {
    enum class Type { setup, import, exportChanges };

    QUuid identifier; // the same for the start and the end of one event
    Type type = Type::setup;
    QDateTime startDate;
    std::optional<QDateTime> endDate; // none while the event runs
    bool succeeded = false;
    std::optional<QString> error; // the failure's message, when it failed with one
};

} // namespace kovi::sync
