#pragma once
// SQLite's session extension (built into Debian's libsqlite3), declared here
// once for the sync engine's sources.
#ifndef SQLITE_ENABLE_SESSION
#define SQLITE_ENABLE_SESSION 1
#endif
#ifndef SQLITE_ENABLE_PREUPDATE_HOOK
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#endif
#include <sqlite3.h>

#include <QByteArray>
#include <QVariant>
#include <memory>

namespace kovi::sync {

struct SessionDeleter {
    void operator()(sqlite3_session* s) const { sqlite3session_delete(s); }
};
using SessionHandle = std::unique_ptr<sqlite3_session, SessionDeleter>;

struct ChangesetIterDeleter {
    void operator()(sqlite3_changeset_iter* it) const { sqlite3changeset_finalize(it); }
};
using ChangesetIter = std::unique_ptr<sqlite3_changeset_iter, ChangesetIterDeleter>;

// The changes a session recorded so far, as one changeset.
inline QByteArray sessionChangeset(sqlite3_session* session, int* rc)
{
    int size = 0;
    void* data = nullptr;
    *rc = sqlite3session_changeset(session, &size, &data);
    QByteArray out = *rc == SQLITE_OK && data ? QByteArray(static_cast<const char*>(data), size) : QByteArray();
    sqlite3_free(data);
    return out;
}

// A SQLite value as a QVariant: integer, real, text (QString), blob (QByteArray) or null.
inline QVariant variantOf(sqlite3_value* v)
{
    if (!v)
        return {};
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
        return sqlite3_value_double(v);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
    case SQLITE_BLOB: {
        const void* p = sqlite3_value_blob(v);
        return QByteArray(p ? static_cast<const char*>(p) : "", sqlite3_value_bytes(v));
    }
    default:
        return {};
    }
}

} // namespace kovi::sync
