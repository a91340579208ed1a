#pragma once
// A token of the search field: a tag, a collection, a source site, a date
// range or a kind. Two tokens are the same choice when their identifiers are
// equal.
#include "store/ClipModel.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace kovi::window {

struct SearchToken {
    enum class Type { Tag, Collection, Source, DateRange, Kind };
    Type type = Type::Tag;
    QString objectURI;  // tag or collection
    QString title;      // tag or collection title
    QString host;       // source
    QString label;      // date range
    QDateTime from, to; // date range, [from, to)
    store::KindFilter kind = store::KindFilter::Image;

    static SearchToken tag(const QString& uri, const QString& title) { return named(Type::Tag, uri, title); }
    static SearchToken collection(const QString& uri, const QString& title)
    {
        return named(Type::Collection, uri, title);
    }
    static SearchToken named(Type type, const QString& uri, const QString& title)
    {
        SearchToken t;
        t.type = type;
        t.objectURI = uri;
        t.title = title;
        return t;
    }
    static SearchToken source(const QString& host)
    {
        SearchToken t;
        t.type = Type::Source;
        t.host = host;
        return t;
    }
    static SearchToken dateRange(const QString& label, const QDateTime& from, const QDateTime& to)
    {
        SearchToken t;
        t.type = Type::DateRange;
        t.label = label;
        t.from = from;
        t.to = to;
        return t;
    }
    static SearchToken ofKind(store::KindFilter kind)
    {
        SearchToken t;
        t.type = Type::Kind;
        t.kind = kind;
        return t;
    }

    // "tag-<uri>", "collection-<uri>", "source-<host>", "date-<label>", "kind-<raw>".
    QString identifier() const;
    // The text the field shows for the token; also the empty state's label.
    QString displayText() const;
    // Symbol name of the token's kind or type.
    QString symbol() const;

    bool operator==(const SearchToken& o) const { return identifier() == o.identifier(); }
};

// A phrase of the typed text that can become a token: the token and where the
// parser found it in the text (start and length), so accepting it removes
// exactly that range.
struct ParsedSuggestion {
    SearchToken token;
    QString matchedPhrase;
    int start = -1;
    int length = 0;
};

} // namespace kovi::window
