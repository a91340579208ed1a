#pragma once
// Plain reads of stored rows, without objects: for read-only passes over a
// whole table where making an object per row costs far more than reading its
// values (the library window's list of every clip). A reader has its own
// connection, sees only what is saved (never a context's unsaved changes)
// and is used on the thread that opened it.
#include "Connection.h"
#include "Model.h"
#include "Predicate.h"
#include "platform/Result.h"

#include <QDateTime>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace kovi::os {

class PersistentStore;

class RowReader {
public:
    static Result<std::unique_ptr<RowReader>> open(const PersistentStore& store);

    // One row: its values by position in the list of names asked for, read
    // as a context reads them; then, after them, whether each name asked for
    // presence has a value (without reading the value itself).
    class Row {
    public:
        explicit Row(Statement& st) : m_st(st) {}
        qint64 rowId() const { return m_st.int64(0); }
        bool has(int i) const;        // the value at i is not null
        bool present(int i) const;    // the presence asked for at i (counted after the values)
        std::optional<QString> string(int i) const;
        std::optional<QDateTime> date(int i) const;
        std::optional<QUuid> uuid(int i) const; // absent for a null UUID too

    private:
        Statement& m_st;
    };

    // Every stored row of an entity in the order of sort (as a fetch orders
    // them), or the first limit rows of that order when limit is not
    // negative. Names are attributes, or to-one relationships whose key this
    // entity keeps.
    Status forEachRow(const EntityDescription& entity, const QStringList& values, const QStringList& presence,
                      const QList<SortDescriptor>& sort, const std::function<void(const Row&)>& onRow,
                      qint64 limit = -1);
    // The stored row of an entity with this row id: false (and onRow not
    // called) when there is none.
    Result<bool> forRow(const EntityDescription& entity, qint64 rowId, const QStringList& values,
                        const QStringList& presence, const std::function<void(const Row&)>& onRow);
    // The number of stored rows of an entity.
    Result<qint64> count(const EntityDescription& entity);
    // Every stored pair of a to-many relationship: the row and a member's
    // row, ordered by row and, within one row, as loading it reads them.
    Status forEachPair(const RelationshipDescription& r, const std::function<void(qint64 row, qint64 member)>& onPair);

    // While the guard lives, the reader's reads see one state of the store.
    class Snapshot {
    public:
        explicit Snapshot(RowReader& reader) : m_db(reader.m_db), m_opened(m_db.beginRead()) {}
        ~Snapshot()
        {
            if (m_opened)
                m_db.endRead();
        }
        Snapshot(const Snapshot&) = delete;
        Snapshot& operator=(const Snapshot&) = delete;

    private:
        Connection& m_db;
        const bool m_opened;
    };

private:
    RowReader() = default;
    static Result<QString> selectSql(const EntityDescription& entity, const QStringList& values,
                                     const QStringList& presence);
    Connection m_db;
};

} // namespace kovi::os
