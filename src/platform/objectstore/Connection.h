#pragma once
// A SQLite connection with a cache of prepared statements and the folding
// function "kovi_fold(text, flags)" registered. One per context and thread.
#include "platform/Result.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace kovi::os {

class Statement {
public:
    explicit Statement(sqlite3_stmt* stmt = nullptr) : m_stmt(stmt) {}
    sqlite3_stmt* handle() const { return m_stmt; }
    bool isValid() const { return m_stmt != nullptr; }

    void bindNull(int i);
    void bind(int i, qint64 v);
    void bind(int i, double v);
    void bind(int i, const QString& v);
    void bind(int i, const QByteArray& blob);
    void bindText(int i, const QByteArray& utf8);
    // Binds a value by its type: bools and integers as integers, floating
    // point as reals, texts as texts, byte arrays as blobs (a null one as the
    // empty blob: Qt holds it as a value equal to the empty one), an invalid
    // value or nullptr as NULL, and any other type as its text when it has
    // one, else as NULL.
    void bindVariant(int i, const QVariant& v);
    // Binds an ASCII text through `buffer`, which must outlive the binding
    // (until reset()): SQLite reads it there without a copy of its own.
    // False, binding nothing, when the text is not ASCII or does not fit in
    // the `capacity - used` bytes left; `used` grows by the bytes taken.
    bool bindAscii(int i, const QString& v, char* buffer, qsizetype& used, qsizetype capacity);
    // SQLITE_ROW: true; SQLITE_DONE: false; errors: false and error() set.
    bool step();
    bool failed() const { return m_failed; }
    void reset();

    bool isNull(int col) const;
    qint64 int64(int col) const;
    double real(int col) const;
    QString text(int col) const;
    QByteArray blob(int col) const;

private:
    sqlite3_stmt* m_stmt;
    bool m_failed = false;
};

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Status open(const QString& path);
    // A file from elsewhere, opened for reading only: SQLite's defensive
    // mode on and its schema untrusted, so that only innocuous functions
    // (the store's own among them) run from it.
    Status openReadOnly(const QString& path);
    bool isOpen() const { return m_db != nullptr; }
    sqlite3* handle() const { return m_db; }

    // A prepared statement for this SQL text, reset and with its bindings cleared.
    // The connection owns it; an invalid Statement when the SQL does not compile.
    Statement prepare(const QByteArray& sql);
    Statement prepare(const QString& sql) { return prepare(sql.toUtf8()); }
    // A prepared statement found by a short key; the SQL text is made only
    // the first time the key is seen.
    template <typename MakeSql>
    Statement prepareKeyed(const QString& key, MakeSql&& makeSql)
    {
        auto it = m_keyed.constFind(key);
        if (it != m_keyed.constEnd()) {
            Statement st(*it);
            st.reset();
            return st;
        }
        Statement st = prepare(makeSql().toUtf8());
        if (st.isValid())
            m_keyed.insert(key, st.handle());
        return st;
    }
    // The same for a binary key (such as a fetch's shape), except that a
    // statement found again is as its last user left it: its users reset
    // it when they are done.
    template <typename MakeSql>
    Statement prepareShaped(const std::string& key, MakeSql&& makeSql)
    {
        auto it = m_shaped.find(key);
        if (it != m_shaped.end())
            return Statement(it->second);
        Statement st = prepare(makeSql().toUtf8());
        if (st.isValid())
            m_shaped.emplace(key, st.handle());
        return st;
    }
    Status exec(const QString& sql);
    // Steps a prepared write once and resets it; an invalid statement or a
    // failed step is the connection's error, named by what.
    Status run(Statement& st, const QString& what);

    Status begin();   // BEGIN IMMEDIATE: take the write lock up front
    Status commit();
    void rollback();
    // A read transaction (BEGIN DEFERRED) when none is open; true when this
    // call opened one, which endRead() then closes.
    bool beginRead();
    void endRead();

    qint64 lastInsertRowId() const;
    Error lastError(const QString& context = {}) const;

    // Stops this connection from checkpointing the write-ahead log itself
    // after its commits (SQLite's automatic checkpoint runs on the committing
    // thread and waits for the disk); after each commit, afterCommit hears
    // how many pages the log holds, so that another thread can checkpoint.
    void handOffCheckpoints(std::function<void(int walPages)> afterCommit);

private:
    sqlite3* m_db = nullptr;
    std::function<void(int)> m_afterCommit;
    QHash<QByteArray, sqlite3_stmt*> m_statements;
    QHash<QString, sqlite3_stmt*> m_keyed; // statements also owned by m_statements
    std::unordered_map<std::string, sqlite3_stmt*> m_shaped; // likewise
};

} // namespace kovi::os
