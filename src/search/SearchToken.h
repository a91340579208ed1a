#pragma once
// One chip of the search field: a tag, a collection, a source site, a named
// date range or a clip kind. The identifier leaves out titles and intervals,
// so two tokens can share an identity without being equal.
#include "platform/objectstore/ObjectID.h"
#include "store/ClipModel.h"

#include <QDateTime>
#include <QString>
#include <variant>

namespace kovi::search {

// A half-open interval [start, end) of instants.
struct DateInterval {
    QDateTime start;
    QDateTime end;
    bool contains(const QDateTime& t) const { return start <= t && t < end; }
    bool operator==(const DateInterval& o) const
    {
        return start.toMSecsSinceEpoch() == o.start.toMSecsSinceEpoch() && end.toMSecsSinceEpoch() == o.end.toMSecsSinceEpoch();
    }
};

class SearchToken {
public:
    enum class Case { Tag = 0, Collection = 1, Source = 2, DateRange = 3, Kind = 4 };

    static SearchToken tag(const os::ObjectID& id, const QString& title);
    static SearchToken collection(const os::ObjectID& id, const QString& title);
    static SearchToken source(const QString& host);
    // word: the one word the range was read from when that is a word of
    // text as well (a year, a month name): clips that hold it pass too.
    static SearchToken dateRange(const QString& label, const DateInterval& interval, const QString& word = {});
    static SearchToken kind(store::KindFilter kind);

    Case kindOfToken() const { return m_case; }
    bool is(Case c) const { return m_case == c; }
    const os::ObjectID& objectID() const { return m_objectID; }
    // Tag or collection title, source host or date label.
    const QString& text() const { return m_text; }
    const DateInterval& interval() const { return m_interval; }
    store::KindFilter kindFilter() const { return m_kind; }
    // A date range's word (see dateRange), lower-cased; empty for a phrase.
    const QString& word() const { return m_word; }

    // "tag-<uri>", "collection-<uri>", "source-<host>", "date-<label>", "kind-<raw>".
    QString id() const;

    bool operator==(const SearchToken& o) const;
    bool operator!=(const SearchToken& o) const { return !(*this == o); }
    size_t hash(size_t seed) const;

private:
    Case m_case = Case::Source;
    os::ObjectID m_objectID;
    QString m_text;
    DateInterval m_interval;
    QString m_word;
    store::KindFilter m_kind = store::KindFilter::Image;
};

inline size_t qHash(const SearchToken& t, size_t seed = 0)
{
    return t.hash(seed);
}

// Whether a normalized host is a site's own or one of its subdomains
// ("old.reddit.com" is reddit.com's; "notreddit.com" is not).
bool hostBelongsToSite(const QString& host, const QString& site);

// Calls fn(label, start) for each label of a dotted name but the last (a
// host's top-level domain, a file's extension) until fn returns true;
// whether one did. No copies are made.
template <typename Fn>
bool forNamingLabels(QStringView name, Fn fn)
{
    const qsizetype lastDot = name.lastIndexOf(QLatin1Char('.'));
    qsizetype start = 0;
    while (start < lastDot) {
        const qsizetype dot = name.indexOf(QLatin1Char('.'), start);
        if (dot > start && fn(name.sliced(start, dot - start), start))
            return true;
        start = dot + 1;
    }
    return false;
}

} // namespace kovi::search
