/*
 * Lets SQLite itself record which clips changed, through triggers that add rows to the table
 * SearchIndexChange. open builds the statements from the store's model and runs them in one
 * transaction; until it succeeds, the other methods answer with an error. A reader keeps a
 * position, asks since for what came after it, and calls forget once it no longer needs the older
 * entries.
 */
#include "SearchChangeLog.h"

#include "platform/objectstore/PersistentStore.h"
#include "store/ClipModel.h"

namespace kovi::search {

namespace {

enum class ChangeLogError { noClips = 1, notOpen, unreadable };
constexpr const char* errorDomain(ChangeLogError) { return "Kovi.SearchChangeLog"; }

QString quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Ends in a semicolon so that several can be joined in one trigger body.
QString logged(const QString& rowExpression)
{
    return QStringLiteral("INSERT INTO SearchIndexChange(clip) VALUES (%1);").arg(rowExpression);
}

// The statements that create the log and its triggers.
QStringList creationStatements(const os::Model& model)
{
    // AUTOINCREMENT keeps numbers rising after entries are deleted: with all up to 40 forgotten,
    // the next is 41. A plain key would start again at 1, and a reader at position 40 would miss
    // it.
    QStringList sql{QStringLiteral("CREATE TABLE IF NOT EXISTS SearchIndexChange "
                                   "(seq INTEGER PRIMARY KEY AUTOINCREMENT, clip INTEGER NOT NULL)")};
    // IF NOT EXISTS goes by the name alone: a trigger already in a store keeps its old body, so a
    // changed body needs a new name.
    auto trigger = [&](const QString& name, const QString& when, const QString& table, const QString& body) {
        sql << QStringLiteral("CREATE TRIGGER IF NOT EXISTS \"SearchIndexChange_%1\" AFTER %2 ON %3 BEGIN %4 END")
                   .arg(name, when, quoted(table), body);
    };
    const os::EntityDescription* clip = model.entity(QLatin1String(store::Clip::entityName));
    // An empty list tells open that the model does not fit; no partial set of triggers is made.
    if (!clip)
        return {};
    trigger(QStringLiteral("ClipInsert"), QStringLiteral("INSERT"), clip->name, logged(QStringLiteral("NEW.rowid")));
    trigger(QStringLiteral("ClipUpdate"), QStringLiteral("UPDATE"), clip->name, logged(QStringLiteral("NEW.rowid")));
    trigger(QStringLiteral("ClipDelete"), QStringLiteral("DELETE"), clip->name, logged(QStringLiteral("OLD.rowid")));
    // Links to tags and collections, and the titles (and tag order) those lend the clip.
    // What a clip's document reads of its tags (titles, in the order they
    // were made) and of its collections (titles).
    const QList<QPair<QString, QString>> owners = {{QStringLiteral("tags"), QStringLiteral("\"title\", \"createdAt\"")},
                                                   {QStringLiteral("clipCollections"), QStringLiteral("\"title\"")}};
    for (const auto& [name, columns] : owners) {
        const os::RelationshipDescription* r = clip->relationship(name);
        if (!r || r->joinTable.isEmpty() || !r->destinationEntity)
            return {};
        const QString self = quoted(r->joinSelfColumn);
        const QString other = quoted(r->joinOtherColumn);
        trigger(name + QStringLiteral("Insert"), QStringLiteral("INSERT"), r->joinTable, logged(QStringLiteral("NEW.") + self));
        trigger(name + QStringLiteral("Delete"), QStringLiteral("DELETE"), r->joinTable, logged(QStringLiteral("OLD.") + self));
        // A link moved from clip 7 to clip 9 changes both documents, so both are logged.
        trigger(name + QStringLiteral("Update"), QStringLiteral("UPDATE"), r->joinTable,
                logged(QStringLiteral("OLD.") + self) + logged(QStringLiteral("NEW.") + self));
        // Logs every clip linked to the changed tag or collection: a new title for a tag on 30
        // clips adds 30 entries.
        const QString members = QStringLiteral("INSERT INTO SearchIndexChange(clip) SELECT %1 FROM %2 WHERE %3 = %4.rowid;");
        // Fires only for updates that set the listed columns. A new tag or collection needs no
        // trigger, since its links are logged as they are inserted.
        trigger(name + QStringLiteral("OwnerUpdate"), QStringLiteral("UPDATE OF ") + columns, r->destinationEntity->name,
                members.arg(self, quoted(r->joinTable), other, QStringLiteral("NEW")));
        // Finds the clips whose links are still there; links deleted earlier were logged by the
        // join table's own trigger.
        trigger(name + QStringLiteral("OwnerDelete"), QStringLiteral("DELETE"), r->destinationEntity->name,
                members.arg(self, quoted(r->joinTable), other, QStringLiteral("OLD")));
    }
    return sql;
}

} // namespace

SearchChangeLog::SearchChangeLog(const os::PersistentStore& store) : m_store(store) {}

SearchChangeLog::~SearchChangeLog() = default;

Status SearchChangeLog::open()
{
    auto db = m_store.openConnection();
    if (!db.ok())
        return db.error();
    const QStringList statements = creationStatements(m_store.model());
    if (statements.isEmpty())
        return Error{ChangeLogError::noClips, QStringLiteral("The store has no clips to log.")};
    // One transaction, so that the table never stands with only some of its triggers.
    os::Connection& c = *db.value();
    if (Status s = c.begin(); !s)
        return s;
    for (const QString& sql : statements) {
        if (Status s = c.exec(sql); !s) {
            c.rollback();
            return s;
        }
    }
    if (Status s = c.commit(); !s)
        return s;
    // Kept only after the commit: a failed open leaves the connection it had before, if any.
    m_db = std::move(db.value());
    return {};
}

Result<SearchChangeLog::Changes> SearchChangeLog::since(qint64 position)
{
    if (!m_db)
        return Error{ChangeLogError::notOpen, QStringLiteral("The change log is not open.")};
    Changes out;
    // Stays at the asked position when nothing is newer. With entries 41 for clip 7, 42 for clip 9
    // and 43 for clip 7, since(40) gives last 43 and clips 7 and 9.
    out.last = position;
    os::Statement st = m_db->prepare(QByteArrayLiteral("SELECT seq, clip FROM SearchIndexChange WHERE seq > ? ORDER BY seq"));
    if (!st.isValid())
        return Error{ChangeLogError::unreadable, QStringLiteral("Cannot read the change log.")};
    st.bind(1, position);
    while (st.step()) {
        out.last = st.int64(0);
        out.clips.insert(st.int64(1));
    }
    // step returns false at the end and on an error alike; only failed tells them apart.
    const bool failed = st.failed();
    st.reset();
    if (failed)
        return Error{ChangeLogError::unreadable, QStringLiteral("Cannot read the change log.")};
    return out;
}

Result<qint64> SearchChangeLog::last()
{
    if (!m_db)
        return Error{ChangeLogError::notOpen, QStringLiteral("The change log is not open.")};
    // The sequence outlives forgotten entries: numbers are never handed out twice.
    os::Statement st = m_db->prepare(QByteArrayLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'SearchIndexChange'"));
    if (!st.isValid())
        return Error{ChangeLogError::unreadable, QStringLiteral("Cannot read the change log.")};
    // SQLite adds the table's row to sqlite_sequence at the first insert, so no row means nothing
    // was ever logged.
    const qint64 value = st.step() ? st.int64(0) : 0;
    const bool failed = st.failed();
    st.reset();
    if (failed)
        return Error{ChangeLogError::unreadable, QStringLiteral("Cannot read the change log.")};
    return value;
}

Result<qint64> SearchChangeLog::clipCount()
{
    if (!m_db)
        return Error{ChangeLogError::notOpen, QStringLiteral("The change log is not open.")};
    os::Statement st = m_db->prepare(QStringLiteral("SELECT count(*) FROM %1").arg(quoted(QLatin1String(store::Clip::entityName))));
    if (!st.isValid())
        return Error{ChangeLogError::unreadable, QStringLiteral("Cannot count the clips.")};
    // A count always yields a row, even for an empty table, so -1 can only mean that the read went
    // wrong.
    const qint64 value = st.step() ? st.int64(0) : -1;
    const bool failed = st.failed();
    st.reset();
    if (failed || value < 0)
        return Error{ChangeLogError::unreadable, QStringLiteral("Cannot count the clips.")};
    return value;
}

Status SearchChangeLog::forget(qint64 position)
{
    if (!m_db)
        return Error{ChangeLogError::notOpen, QStringLiteral("The change log is not open.")};
    // Includes position itself, matching the strict comparison in since: after forget(40),
    // since(40) still finds 41. Forget only what has been stored elsewhere, as SearchIndex does
    // after its cache file is committed; otherwise a later run could not learn of those changes.
    os::Statement st = m_db->prepare(QByteArrayLiteral("DELETE FROM SearchIndexChange WHERE seq <= ?"));
    st.bind(1, position);
    return m_db->run(st, QStringLiteral("forget search changes"));
}

} // namespace kovi::search
