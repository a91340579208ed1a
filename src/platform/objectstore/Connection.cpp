/*
 * Wraps SQLite for the object store: binds Qt values to prepared statements, steps them, reads
 * columns back as Qt values and reports failures as Status or Error. A Connection opens the
 * database, registers the SQL functions and owns the prepared statements in a cache keyed by SQL
 * text; a Statement is a light handle on one of them. The usual path is prepare, bind from index
 * 1, step, read columns from index 0, then reset. Error details live in the sqlite3 handle, so
 * lastError() must be called before further SQLite work replaces them.
 */
#include "Connection.h"

#include "DerivedFunctions.h"
#include "Fold.h"

#include <sqlite3.h>

namespace kovi::os {

namespace {

// Argument 0 is the text and argument 1 the flags for foldUtf8(). A NULL text gives NULL, so a row
// without a value does not turn into one with empty text.
void foldFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The text is fetched before its length: sqlite3_value_text may convert the value to UTF-8,
    // and sqlite3_value_bytes then counts the bytes of that form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    const int flags = sqlite3_value_int(argv[1]);
    std::string out = foldUtf8(text ? text : "", size_t(bytes), flags);
    sqlite3_result_text(ctx, out.data(), int(out.size()), SQLITE_TRANSIENT);
}

// One callback serves all the derived functions. registerFunctions() gives SQLite the matching
// DerivedFunction as user data, and sqlite3_user_data hands it back here.
void derivedFunctionCall(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    const auto* f = static_cast<const DerivedFunction*>(sqlite3_user_data(ctx));
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const QByteArray out = f->fn(QString::fromUtf8(text, sqlite3_value_bytes(argv[0]))).toUtf8();
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

// Copies v into out when every character is ASCII; false (out partly
// written) otherwise. out holds at least v.size() bytes.
bool copyAscii(const QString& v, char* out)
{
    const auto* p = reinterpret_cast<const char16_t*>(v.utf16());
    for (qsizetype n = 0; n < v.size(); ++n) {
        // Below 0x80 a UTF-16 unit equals its single UTF-8 byte, which is why callers may pass
        // v.size() as the byte count. A unit such as 0xE9 would need two bytes and ends the copy.
        if (p[n] >= 0x80)
            return false;
        out[n] = char(p[n]);
    }
    return true;
}

} // namespace

void Statement::bindNull(int i) { sqlite3_bind_null(m_stmt, i); }
void Statement::bind(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }
void Statement::bind(int i, double v) { sqlite3_bind_double(m_stmt, i, v); }
// Short ASCII texts (most keys and titles) go to SQLite from a buffer on
// the stack, without a UTF-8 copy on the heap; SQLite copies them anyway.
void Statement::bind(int i, const QString& v)
{
    constexpr qsizetype kShort = 256;
    char buffer[kShort];
    // The size is tested first because copyAscii() does not check the room in buffer: 256
    // characters still fit, 257 take the UTF-8 path. A null QString has size 0 and is bound as
    // empty text, not as NULL.
    if (v.size() <= kShort && copyAscii(v, buffer)) {
        sqlite3_bind_text(m_stmt, i, buffer, int(v.size()), SQLITE_TRANSIENT);
        return;
    }
    bindText(i, v.toUtf8());
}
void Statement::bindText(int i, const QByteArray& utf8)
{
    sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}
void Statement::bindVariant(int i, const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        bindNull(i);
        return;
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        bind(i, qint64(v.toLongLong()));
        return;
    case QMetaType::Float:
    case QMetaType::Double:
        bind(i, v.toDouble());
        return;
    case QMetaType::QString:
        bind(i, *static_cast<const QString*>(v.constData()));
        return;
    case QMetaType::QByteArray: {
        const QByteArray& bytes = *static_cast<const QByteArray*>(v.constData());
        // sqlite3_bind_blob binds NULL for a null pointer whatever the size, so a null array needs
        // some non-null address to become an empty blob.
        sqlite3_bind_blob(m_stmt, i, bytes.isNull() ? "" : bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        return;
    }
    default:
        break;
    }
    QString text;
    if (QMetaType::convert(v.metaType(), v.constData(), QMetaType::fromType<QString>(), &text))
        bind(i, text);
    else
        bindNull(i);
}
bool Statement::bindAscii(int i, const QString& v, char* buffer, qsizetype& used, qsizetype capacity)
{
    char* out = buffer + used;
    // `used` moves only on success, so what a failed copy left behind is overwritten by the next
    // text. With 500 of 512 bytes used, 12 ASCII characters fit and 13 do not.
    if (v.size() > capacity - used || !copyAscii(v, out))
        return false;
    used += v.size();
    sqlite3_bind_text(m_stmt, i, out, int(v.size()), SQLITE_STATIC);
    return true;
}

void Statement::bind(int i, const QByteArray& blob)
{
    if (blob.isNull())
        sqlite3_bind_null(m_stmt, i);
    else
        sqlite3_bind_blob(m_stmt, i, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    // SQLITE_DONE is the normal end of the rows. Callers see false either way and must ask
    // failed() before reset(), which clears the flag.
    m_failed = rc != SQLITE_DONE;
    return false;
}

void Statement::reset()
{
    // A statement that failed to prepare has nothing to reset
    // (sqlite3_clear_bindings does not take a null statement).
    if (!m_stmt)
        return;
    sqlite3_reset(m_stmt);
    // sqlite3_reset keeps the bindings. Clearing them stops old values from leaking into the next
    // use and lets go of buffers bound by bindAscii().
    sqlite3_clear_bindings(m_stmt);
    m_failed = false;
}

bool Statement::isNull(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }
qint64 Statement::int64(int col) const { return sqlite3_column_int64(m_stmt, col); }
double Statement::real(int col) const { return sqlite3_column_double(m_stmt, col); }
QString Statement::text(int col) const
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
    const int n = sqlite3_column_bytes(m_stmt, col);
    return p ? QString::fromUtf8(p, n) : QString();
}
QByteArray Statement::blob(int col) const
{
    const void* p = sqlite3_column_blob(m_stmt, col);
    const int n = sqlite3_column_bytes(m_stmt, col);
    // SQLite returns a null pointer for an empty blob as well as for NULL. Both become a non-null
    // empty array here, so callers that care must ask isNull() first, as Context::readColumn()
    // does.
    return p ? QByteArray(static_cast<const char*>(p), n) : QByteArray("");
}

// Statements are finalized first, since sqlite3_close refuses to close a database that still has
// some. Walking m_statements is enough: the other two maps hold the same pointers, and finalizing
// those too would free them twice.
Connection::~Connection()
{
    for (sqlite3_stmt* s : std::as_const(m_statements))
        sqlite3_finalize(s);
    if (m_db)
        sqlite3_close(m_db);
}

void Connection::handOffCheckpoints(std::function<void(int walPages)> afterCommit)
{
    m_afterCommit = std::move(afterCommit);
    // Replaces SQLite's own hook, which is what checkpoints automatically.
    sqlite3_wal_hook(
        m_db,
        [](void* self, sqlite3*, const char*, int pages) {
            static_cast<Connection*>(self)->m_afterCommit(pages);
            return SQLITE_OK;
        },
        this);
}

namespace {

void registerFunctions(sqlite3* db)
{
    // SQLITE_DETERMINISTIC lets SQLite use the function in indexes and reuse its results.
    // SQLITE_INNOCUOUS keeps it callable from a schema that openReadOnly() marks as untrusted.
    sqlite3_create_function(db, "kovi_fold", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                            foldFunction, nullptr, nullptr);
    for (const DerivedFunction& f : derivedFunctions()) {
        // The registry keeps its entries for the life of the process.
        const DerivedFunction* stable = derivedFunction(f.name);
        sqlite3_create_function(db, f.sqlName().toUtf8().constData(), 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                const_cast<DerivedFunction*>(stable), derivedFunctionCall, nullptr, nullptr);
    }
}

} // namespace

Status Connection::open(const QString& path)
{
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails. The message is read from it
        // before the close frees it, and m_db goes back to null so that isOpen() is false.
        Error e = lastError(QStringLiteral("open"));
        sqlite3_close(m_db);
        m_db = nullptr;
        return e;
    }
    // Set before the first statement, so that even the switch to WAL waits up to 10 seconds for
    // another connection's lock instead of failing at once.
    sqlite3_busy_timeout(m_db, 10000);
    registerFunctions(m_db);
    if (Status s = exec(QStringLiteral("PRAGMA journal_mode=WAL")); !s)
        return s;
    return exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
}

Status Connection::openReadOnly(const QString& path)
{
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        Error e = lastError(QStringLiteral("open"));
        sqlite3_close(m_db);
        m_db = nullptr;
        return e;
    }
    // These limits go on before exec() runs the first SQL, so they already hold when the file's
    // schema is read.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    registerFunctions(m_db);
    if (Status s = exec(QStringLiteral("PRAGMA cell_size_check=ON")); !s)
        return s;
    return exec(QStringLiteral("PRAGMA mmap_size=0"));
}

// Callers using the same SQL share one sqlite3_stmt: preparing a text again resets it, which would
// cut short a loop still stepping it. Finish with a statement before code that may prepare the
// same text.
Statement Connection::prepare(const QByteArray& sql)
{
    auto it = m_statements.find(sql);
    if (it != m_statements.end()) {
        sqlite3_reset(*it);
        sqlite3_clear_bindings(*it);
        return Statement(*it);
    }
    sqlite3_stmt* stmt = nullptr;
    // A text that does not compile is not cached, so it is tried again next time, for instance
    // once its table exists.
    if (sqlite3_prepare_v3(m_db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        return Statement();
    m_statements.insert(sql, stmt);
    return Statement(stmt);
}

Status Connection::exec(const QString& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        Error e{QStringLiteral("SQLite"), sqlite3_errcode(m_db), QString::fromUtf8(message ? message : "")};
        sqlite3_free(message);
        return e;
    }
    return {};
}

Status Connection::run(Statement& st, const QString& what)
{
    if (!st.isValid())
        return lastError(what);
    st.step();
    // Read before reset() clears the flag. lastError() still works afterwards, because
    // sqlite3_reset leaves the failed step's error on the connection.
    const bool failed = st.failed();
    st.reset();
    if (failed)
        return lastError(what);
    return {};
}

// Every save runs both, so their statements are kept prepared.
Status Connection::begin()
{
    Statement st = prepare(QByteArrayLiteral("BEGIN IMMEDIATE"));
    return run(st, {});
}
Status Connection::commit()
{
    Statement st = prepare(QByteArrayLiteral("COMMIT"));
    return run(st, {});
}

void Connection::rollback()
{
    // Autocommit is off only inside a transaction. SQLite ends the transaction itself after some
    // errors, such as a full disk, and there is then nothing left to roll back.
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Both run often (around short series of fetches), so their statements are
// kept prepared.
bool Connection::beginRead()
{
    // Inside an open transaction the reads already share one view of the data. Returning false
    // tells the caller not to call endRead(), which would commit the outer transaction.
    if (!m_db || !sqlite3_get_autocommit(m_db))
        return false;
    Statement st = prepare(QByteArrayLiteral("BEGIN"));
    st.step();
    const bool opened = !st.failed();
    st.reset();
    return opened;
}

void Connection::endRead()
{
    if (sqlite3_get_autocommit(m_db))
        return;
    Statement st = prepare(QByteArrayLiteral("COMMIT"));
    st.step();
    st.reset();
}

qint64 Connection::lastInsertRowId() const { return sqlite3_last_insert_rowid(m_db); }

Error Connection::lastError(const QString& context) const
{
    const QString msg = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("no database");
    return Error{QStringLiteral("SQLite"), m_db ? sqlite3_errcode(m_db) : 0, context.isEmpty() ? msg : context + ": " + msg};
}

} // namespace kovi::os
