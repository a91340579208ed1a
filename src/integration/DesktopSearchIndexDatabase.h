#pragma once
// The desktop search index on disk: an SQLite file of its own in the storage
// root ("SearchIndex.sqlite") with a full-text table (FTS5) over the items'
// titles, keywords, descriptions and text. One object per thread: the
// writer's worker writes, the search providers read on the GUI thread (the
// file is in WAL mode, so reads never wait for a write).
#include "DesktopSearchItem.h"
#include "platform/LanguageAnalyzer.h"
#include "platform/Result.h"
#include "platform/objectstore/Connection.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kovi::integration {

class DesktopSearchIndexDatabase {
public:
    static QString pathIn(const QString& storageRoot);

    // Opens (creating the file and its tables when missing).
    Status open(const QString& path);
    bool isOpen() const { return m_db.isOpen(); }

    // Adds the items, replacing those with the same identifiers; one transaction.
    Status write(const QList<SearchableItem>& items);
    Status remove(const QStringList& identifiers);
    Status clearDomain(const QString& domain);

    // The identifiers of the items that contain every term (as a word or the
    // start of one), best first: those holding every term as a whole word
    // above those that hold some only as the start of one, then title above
    // keywords above descriptions above the other text.
    QStringList search(const QStringList& terms, int limit);
    // The same read as the library's search reads words (items written with
    // the analyzer's words, see searchableItem): an item holding any of the
    // words, as a form of it, a word it is cut short to or, typed, the start
    // of a longer word; a year ("2024") or a month's name ("march", its
    // latest month by now) is required, held as a word or as the time the
    // clip was made. Items with the words whole come first.
    QStringList search(const QStringList& terms, int limit, const LanguageAnalyzer& analyzer,
                       const QDateTime& now = QDateTime::currentDateTime());
    std::optional<SearchableItem> item(const QString& identifier);
    qint64 count();

    // The FTS5 query for the terms: each quoted (a prefix unless whole), all
    // required; empty when no term has a letter or digit.
    static QString matchExpression(const QStringList& terms, bool whole = false);
    static QString matchExpression(const QStringList& terms, const LanguageAnalyzer& analyzer, bool whole,
                                   const QDateTime& now);
    // The word an item's text holds for the month it was made in (no word a
    // person types), so that a month's name finds the clips made then.
    static QString monthWord(int year, int month);

private:
    QStringList matching(const QString& match, int limit);
    Status addThumbnailColumn();
    Status writeOne(const SearchableItem& item);
    os::Connection m_db;
};

} // namespace kovi::integration
