/*
 * Stores searchable items in two SQLite tables: a plain one that can be read back and an FTS5 one
 * that is searched. A shared row id is the only link between them, so inserts and deletes treat
 * both in one transaction. A search turns the typed terms into an FTS5 query, runs a whole-word
 * form first and fills the remaining places from a wider form. Call open() before anything else,
 * as it creates the tables the other methods use.
 */
#include "DesktopSearchIndexDatabase.h"

#include "platform/Calendar.h"
#include "platform/DateWords.h"
#include "platform/SearchWords.h"
#include "platform/WordNetAnalyzer.h"

#include <QRegularExpression>
#include <algorithm>

namespace kovi::integration {

namespace {
Status failure(os::Connection& db, const QString& what) { return db.lastError(what); }

// Null and empty text stay apart in the table, so optionalText() gives back an absent value as
// absent.
void bindOptional(os::Statement& st, int i, const std::optional<QString>& v)
{
    if (v)
        st.bind(i, *v);
    else
        st.bindNull(i);
}

std::optional<QString> optionalText(const os::Statement& st, int col)
{
    return st.isNull(col) ? std::nullopt : std::optional<QString>(st.text(col));
}

// Keywords are kept as one text, one keyword a line.
QString joinKeywords(const QStringList& keywords) { return keywords.join(QLatin1Char('\n')); }

// Runs the work in one write transaction.
template <typename Work>
Status inTransaction(os::Connection& db, Work&& work)
{
    // A failed step undoes everything the work did before it, and the caller gets that step's
    // error, not the rollback's.
    if (Status s = db.begin(); !s)
        return s;
    if (Status s = work(); !s) {
        db.rollback();
        return s;
    }
    return db.commit();
}
} // namespace

QString DesktopSearchIndexDatabase::pathIn(const QString& storageRoot)
{
    return storageRoot + QStringLiteral("/SearchIndex.sqlite");
}

Status DesktopSearchIndexDatabase::open(const QString& path)
{
    if (Status s = m_db.open(path); !s)
        return s;
    // These run at each open, and "IF NOT EXISTS" makes them pass over what is there. With WAL,
    // synchronous=NORMAL can lose the latest commits in a power cut but keeps the file consistent.
    // The tokenizer drops accents, so "cafe" finds "café".
    for (const char* sql : {
             "PRAGMA journal_mode=WAL",
             "PRAGMA synchronous=NORMAL",
             "CREATE TABLE IF NOT EXISTS items(rowid INTEGER PRIMARY KEY, identifier TEXT NOT NULL UNIQUE, "
             "domain TEXT NOT NULL, contentType TEXT NOT NULL, title TEXT, description TEXT, keywords TEXT, "
             "createdAt REAL, url TEXT, thumbnailJPEG BLOB)",
             "CREATE INDEX IF NOT EXISTS items_domain ON items(domain)",
             "CREATE VIRTUAL TABLE IF NOT EXISTS items_text USING fts5(title, keywords, description, textContent, "
             "tokenize='unicode61 remove_diacritics 2')",
         }) {
        if (Status s = m_db.exec(QString::fromLatin1(sql)); !s)
            return s;
    }
    // CREATE TABLE IF NOT EXISTS leaves an existing items table as it was, so a missing column has
    // to be added separately.
    return addThumbnailColumn();
}

// Index files written before thumbnails were kept lack their column; their
// items get a thumbnail when they are next written.
Status DesktopSearchIndexDatabase::addThumbnailColumn()
{
    os::Statement columns = m_db.prepare(QByteArrayLiteral("SELECT name FROM pragma_table_info('items')"));
    bool present = false;
    while (columns.step())
        present = present || columns.text(0) == QLatin1String("thumbnailJPEG");
    columns.reset();
    if (present)
        return {};
    return m_db.exec(QStringLiteral("ALTER TABLE items ADD COLUMN thumbnailJPEG BLOB"));
}

// Replaces by deleting the old pair of rows and inserting a new one, so an item's row id may
// change with each write. It opens no transaction itself: the caller must, or a failure halfway
// would lose the old item.
Status DesktopSearchIndexDatabase::writeOne(const SearchableItem& item)
{
    os::Statement find = m_db.prepare(QByteArrayLiteral("SELECT rowid FROM items WHERE identifier = ?1"));
    find.bind(1, item.identifier);
    if (find.step()) {
        // Copied out before the reset, after which the statement's columns can no longer be read.
        const qint64 old = find.int64(0);
        find.reset();
        os::Statement dropText = m_db.prepare(QByteArrayLiteral("DELETE FROM items_text WHERE rowid = ?1"));
        dropText.bind(1, old);
        dropText.step();
        os::Statement drop = m_db.prepare(QByteArrayLiteral("DELETE FROM items WHERE rowid = ?1"));
        drop.bind(1, old);
        drop.step();
        if (dropText.failed() || drop.failed())
            return failure(m_db, QStringLiteral("replace"));
    }
    find.reset();

    os::Statement insert = m_db.prepare(QByteArrayLiteral(
        "INSERT INTO items(identifier, domain, contentType, title, description, keywords, createdAt, url, thumbnailJPEG) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
    insert.bind(1, item.identifier);
    insert.bind(2, item.domain);
    insert.bind(3, item.contentType);
    bindOptional(insert, 4, item.title);
    bindOptional(insert, 5, item.contentDescription);
    insert.bind(6, joinKeywords(item.keywords));
    // Seconds since the epoch with the milliseconds as a fraction: 1500 ms is stored as 1.5, and
    // item() multiplies by 1000 again.
    if (item.createdAt)
        insert.bind(7, double(item.createdAt->toMSecsSinceEpoch()) / 1000.0);
    else
        insert.bindNull(7);
    bindOptional(insert, 8, item.url);
    if (item.thumbnailJPEG)
        insert.bind(9, *item.thumbnailJPEG);
    else
        insert.bindNull(9);
    insert.step();
    if (insert.failed())
        return failure(m_db, QStringLiteral("insert"));
    // The text row is inserted under this same id. Without it the join in matching() would not
    // find the item, and a later delete would miss its text.
    const qint64 row = m_db.lastInsertRowId();

    os::Statement text = m_db.prepare(QByteArrayLiteral(
        "INSERT INTO items_text(rowid, title, keywords, description, textContent) VALUES(?1, ?2, ?3, ?4, ?5)"));
    text.bind(1, row);
    bindOptional(text, 2, item.title);
    text.bind(3, joinKeywords(item.keywords));
    bindOptional(text, 4, item.contentDescription);
    // The text content is kept in the full-text table alone, so item() returns an item without it.
    bindOptional(text, 5, item.textContent);
    text.step();
    if (text.failed())
        return failure(m_db, QStringLiteral("insert text"));
    return {};
}

Status DesktopSearchIndexDatabase::write(const QList<SearchableItem>& items)
{
    if (items.isEmpty())
        return {};
    // One failing item rolls back the whole list. When an identifier occurs twice in the list, the
    // later item replaces the earlier, since writeOne() sees the rows already written in this
    // transaction.
    return inTransaction(m_db, [&]() -> Status {
        for (const SearchableItem& item : items)
            if (Status s = writeOne(item); !s)
                return s;
        return {};
    });
}

Status DesktopSearchIndexDatabase::remove(const QStringList& identifiers)
{
    if (identifiers.isEmpty())
        return {};
    return inTransaction(m_db, [&]() -> Status {
        for (const QString& id : identifiers) {
            // The text row goes first because its row id is looked up in items; the other way
            // round the lookup would find nothing and the text would stay behind. An unknown
            // identifier deletes nothing and is no error.
            os::Statement text = m_db.prepare(QByteArrayLiteral(
                "DELETE FROM items_text WHERE rowid IN (SELECT rowid FROM items WHERE identifier = ?1)"));
            text.bind(1, id);
            text.step();
            os::Statement row = m_db.prepare(QByteArrayLiteral("DELETE FROM items WHERE identifier = ?1"));
            row.bind(1, id);
            row.step();
            if (text.failed() || row.failed())
                return failure(m_db, QStringLiteral("delete"));
        }
        return {};
    });
}

Status DesktopSearchIndexDatabase::clearDomain(const QString& domain)
{
    return inTransaction(m_db, [&]() -> Status {
        // As in remove(), the text rows must go while items can still name their row ids.
        os::Statement text = m_db.prepare(
            QByteArrayLiteral("DELETE FROM items_text WHERE rowid IN (SELECT rowid FROM items WHERE domain = ?1)"));
        text.bind(1, domain);
        text.step();
        os::Statement rows = m_db.prepare(QByteArrayLiteral("DELETE FROM items WHERE domain = ?1"));
        rows.bind(1, domain);
        rows.step();
        if (text.failed() || rows.failed())
            return failure(m_db, QStringLiteral("clear"));
        return {};
    });
}

namespace {

// The words of the terms that hold a letter or a digit, in lower case.
QStringList wordsOf(const QStringList& terms)
{
    // One term may hold several words: "Red car" and "--" together give "red" and "car".
    // Punctuation within a kept word stays, and the tokenizer deals with it later.
    QStringList words;
    for (const QString& raw : terms)
        for (const QString& term : raw.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            if (std::any_of(term.begin(), term.end(), [](QChar c) { return c.isLetterOrNumber(); }))
                words << term.toLower();
    return words;
}

// Makes an FTS5 string, in which operators such as AND, NOT or a colon are plain text. A quote
// inside is doubled: 5" becomes "5""". Text that the tokenizer splits into several words is
// matched as a phrase.
QString quoted(QString text)
{
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

// Parts joined by a space are all required in FTS5. The result is also empty when only function
// words were given, which search() relies on to switch to its title phrase.
QString DesktopSearchIndexDatabase::matchExpression(const QStringList& terms, bool whole)
{
    QStringList parts;
    for (const QString& word : wordsOf(terms)) {
        // Function words are not searched, but for the words of the day.
        if (WordNetAnalyzer::isFunctionWordOfAnyLanguage(word) && !WordNetAnalyzer::isDayWord(word))
            continue;
        // The star stands outside the quotes, where FTS5 reads it as "starts with"; inside them it
        // would be text. Thus "bik" becomes "bik"*, which also finds "bike", provided
        // findsAsTypedBeginning() accepts the word.
        parts << quoted(word) + (whole || !findsAsTypedBeginning(foldedForSearch(word)) ? QString() : QStringLiteral("*"));
    }
    return parts.join(QLatin1Char(' '));
}

// Padded to a fixed width, so March 2024 gives kovimonth202403. Letters and digits alone keep it
// one word for the tokenizer. Index files hold these words, so a changed format would no longer
// match items already written.
QString DesktopSearchIndexDatabase::monthWord(int year, int month)
{
    return QStringLiteral("kovimonth%1%2").arg(year, 4, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0'));
}

QString DesktopSearchIndexDatabase::matchExpression(const QStringList& terms, const LanguageAnalyzer& analyzer,
                                                    bool whole, const QDateTime& now)
{
    // Years and months are required, as a word or as the time the clip was made.
    const Calendar calendar = Calendar::current();
    // Words naming a time are set apart because each of them is required, while one of the
    // remaining words is enough. For "red march" asked in May 2024, with no other forms of "red",
    // the whole-word query is (("red")) AND ("march" OR "kovimonth202403").
    QStringList dates;
    QStringList rest;
    for (const QString& word : wordsOf(terms)) {
        const auto named = timeNamedBy(word.toLower(), now, calendar);
        if (!named)
            rest << word;
        else if (named->month == 0)
            dates << quoted(word);
        else
            dates << QLatin1Char('(') + quoted(word.toLower()) + QStringLiteral(" OR ")
                    + quoted(monthWord(named->year, named->month)) + QLatin1Char(')');
    }
    QStringList groups;
    // Each word becomes one bracketed group of its token, forms and cuts, and any of them counts
    // as a hit.
    for (const QueryWord& w : queryWordsOf(analyzer, rest.join(QLatin1Char(' ')))) {
        QStringList alternatives = {quoted(w.token)};
        for (const QStringList* list : {&w.forms, &w.cuts})
            for (const QString& other : *list)
                alternatives << quoted(other);
        // The tokenizer splits a word at a dot, and a star would then apply only to the last
        // piece: "3.5"* would also find "3.50". Such words get no prefix form.
        if (!whole && findsAsTypedBeginning(w.typed) && !w.typed.contains(QLatin1Char('.')))
            alternatives << quoted(w.typed) + QLatin1Char('*');
        groups << QLatin1Char('(') + alternatives.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    // AND binds tighter than OR in FTS5, so the groups need brackets before a date is added;
    // otherwise the date would restrict only the last group. With no other words, the first date
    // is the whole query.
    QString match = groups.join(QStringLiteral(" OR "));
    for (const QString& date : dates)
        match = match.isEmpty() ? date : QLatin1Char('(') + match + QStringLiteral(") AND ") + date;
    return match;
}

QStringList DesktopSearchIndexDatabase::search(const QStringList& terms, int limit, const LanguageAnalyzer& analyzer,
                                               const QDateTime& now)
{
    // SQLite takes a negative LIMIT as no limit at all, so such values must end here.
    if (limit < 1)
        return {};
    const QString match = matchExpression(terms, analyzer, false, now);
    // Nothing was left to search for after the analysis; the plain search can still look for the
    // words as a phrase in titles.
    if (match.isEmpty())
        return search(terms, limit);
    QStringList out = matching(matchExpression(terms, analyzer, true, now), limit);
    if (out.size() < limit) {
        // The wider query may return the whole-word hits again, at most as many as are already in
        // the list. With a limit of 10 and 4 hits so far, 14 rows are read; at least 10 of them
        // would be new if there are that many, enough for the 6 free places.
        for (const QString& id : matching(match, limit + int(out.size())))
            if (out.size() < limit && !out.contains(id))
                out << id;
    }
    return out;
}

QStringList DesktopSearchIndexDatabase::search(const QStringList& terms, int limit)
{
    if (limit < 1)
        return {};
    const QString match = matchExpression(terms);
    if (match.isEmpty()) {
        // Terms made only of function words ("the", "to be or not to be")
        // find the items whose title holds them as one phrase.
        const QStringList words = wordsOf(terms);
        // "title :" restricts the phrase to that column, so the words must stand there side by
        // side and in this order.
        return words.isEmpty() ? QStringList() : matching(QStringLiteral("title : ") + quoted(words.join(u' ')), limit);
    }
    // Whole-word hits are listed before the prefix hits whatever their rank, as each query is
    // ranked by itself.
    QStringList out = matching(matchExpression(terms, true), limit);
    if (out.size() < limit) {
        for (const QString& id : matching(match, limit + int(out.size())))
            if (out.size() < limit && !out.contains(id))
                out << id;
    }
    return out;
}

QStringList DesktopSearchIndexDatabase::matching(const QString& match, int limit)
{
    // bm25() gives better matches lower numbers, so ascending order puts the best first. The
    // weights follow the column order of items_text (title, keywords, description, textContent)
    // and must change along with it.
    os::Statement st = m_db.prepare(QByteArrayLiteral(
        "SELECT items.identifier FROM items_text JOIN items ON items.rowid = items_text.rowid "
        "WHERE items_text MATCH ?1 ORDER BY bm25(items_text, 10.0, 5.0, 2.0, 1.0) LIMIT ?2"));
    st.bind(1, match);
    st.bind(2, qint64(limit));
    QStringList out;
    while (st.step())
        out << st.text(0);
    return out;
}

std::optional<SearchableItem> DesktopSearchIndexDatabase::item(const QString& identifier)
{
    os::Statement st = m_db.prepare(QByteArrayLiteral(
        "SELECT domain, contentType, title, description, keywords, createdAt, url, thumbnailJPEG FROM items "
        "WHERE identifier = ?1"));
    st.bind(1, identifier);
    if (!st.step())
        return std::nullopt;
    SearchableItem item;
    item.identifier = identifier;
    item.domain = st.text(0);
    item.contentType = st.text(1);
    item.title = optionalText(st, 2);
    item.contentDescription = optionalText(st, 3);
    // Undoes joinKeywords(). Without skipping empty parts, an item with no keywords would come
    // back with one empty keyword. A keyword that itself held a line break comes back as two.
    item.keywords = st.text(4).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!st.isNull(5))
        item.createdAt = QDateTime::fromMSecsSinceEpoch(qint64(st.real(5) * 1000.0), Qt::UTC);
    item.url = optionalText(st, 6);
    if (!st.isNull(7))
        item.thumbnailJPEG = st.blob(7);
    // Ends the read after its one row; a read left open keeps the connection on an old state of a
    // WAL file.
    st.reset();
    return item;
}

qint64 DesktopSearchIndexDatabase::count()
{
    os::Statement st = m_db.prepare(QByteArrayLiteral("SELECT count(*) FROM items"));
    const qint64 n = st.step() ? st.int64(0) : 0;
    st.reset();
    return n;
}

} // namespace kovi::integration
