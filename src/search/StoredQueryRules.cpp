/*
 * Converts between search tokens and a stored query, and derives the query's range, label, summary
 * and emptiness. Dates and kinds are read back through dateRangeOf and kindFilters, so an unusable
 * range or an unknown kind counts as absent in the summary, the emptiness check and the tokens
 * alike. Tags are stored by title and must be looked up again to become tokens. Titles that find
 * no tag are lost on that way, and carryingUnresolvedTags puts them back into a rebuilt query.
 */
#include "StoredQueryRules.h"

#include "TextTokens.h"
#include "platform/objectstore/Context.h"
#include "store/TagOperations.h"

#include <QLocale>
#include <QSet>
#include <unicode/datefmt.h>
#include <unicode/timezone.h>

namespace kovi::search {

namespace {

QString abbreviatedDate(const QDateTime& t)
{
    // The caller owns the format that ICU creates, hence the unique_ptr.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale(QLocale::system().name().toUtf8().constData())));
    if (!format)
        return QLocale::system().toString(t.toLocalTime().date(), QLocale::ShortFormat);
    icu::UnicodeString out;
    // UDate counts milliseconds since the epoch, so the Qt value fits without scaling. Both string
    // types hold UTF-16, which allows the cast below; the length is passed because the ICU buffer
    // need not end in a null.
    format->format(UDate(t.toMSecsSinceEpoch()), out);
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

} // namespace

StoredSearchQuery queryFromTokens(const QList<SearchToken>& tokens, const QString& text)
{
    StoredSearchQuery q;
    q.text = text.trimmed();
    struct Range {
        QString label;
        DateInterval interval;
        QString word;
    };
    QList<Range> ranges;
    for (const SearchToken& t : tokens) {
        switch (t.kindOfToken()) {
        case SearchToken::Case::Tag:
            q.tags << t.text();
            break;
        case SearchToken::Case::Collection:
            break;
        case SearchToken::Case::Source: {
            QString host = t.text().toLower();
            if (host.startsWith(QLatin1String("www.")))
                host.remove(0, 4);
            if (!host.isEmpty())
                q.sources << host;
            break;
        }
        case SearchToken::Case::Kind:
            q.kinds << store::rawValue(t.kindFilter());
            break;
        case SearchToken::Case::DateRange:
            ranges.append({t.text(), t.interval(), t.word()});
            break;
        }
    }
    if (ranges.isEmpty())
        return q;
    // The overlap runs from the latest start to the earliest end: 1 to 10 June with 5 to 20 June
    // gives 5 to 10 June.
    QDateTime latestStart = ranges.first().interval.start;
    QDateTime earliestEnd = ranges.first().interval.end;
    for (const auto& r : ranges) {
        latestStart = std::max(latestStart, r.interval.start);
        earliestEnd = std::min(earliestEnd, r.interval.end);
    }
    // Ranges that only touch, where one ends as the other starts, do not overlap, since the end is
    // exclusive.
    const bool one = ranges.size() == 1 || !(earliestEnd > latestStart);
    if (!one) {
        // No label or word is stored here, as those of a single range would not describe the
        // overlap; dateRangeLabel then builds one from the dates.
        q.dateStart = latestStart;
        q.dateEnd = earliestEnd;
        return q;
    }
    const Range& kept = ranges.first();
    q.dateStart = kept.interval.start;
    q.dateEnd = kept.interval.end;
    q.dateLabel = kept.label;
    if (!kept.word.isEmpty())
        q.dateWord = kept.word;
    return q;
}

std::optional<DateInterval> dateRangeOf(const StoredSearchQuery& query)
{
    if (!query.dateStart || !query.dateEnd || !(*query.dateEnd > *query.dateStart))
        return std::nullopt;
    return DateInterval{*query.dateStart, *query.dateEnd};
}

std::optional<QString> dateRangeLabel(const StoredSearchQuery& query)
{
    const auto range = dateRangeOf(query);
    if (!range)
        return std::nullopt;
    // A stored label counts only while the range itself is valid, which is checked above.
    if (query.dateLabel && !query.dateLabel->isEmpty())
        return *query.dateLabel;
    return abbreviatedDate(range->start) + QStringLiteral(" \u2013 ") + abbreviatedDate(range->end);
}

QList<store::KindFilter> kindFilters(const StoredSearchQuery& query)
{
    QList<store::KindFilter> out;
    // Raw values that name no kind are passed over here but stay in the query.
    for (const QString& k : query.kinds)
        if (auto f = store::kindFilterFromRaw(k))
            out << *f;
    return out;
}

QString summary(const StoredSearchQuery& query)
{
    QStringList parts;
    for (const QString& tag : query.tags)
        parts << QLatin1Char('#') + tag;
    parts << query.sources;
    for (store::KindFilter f : kindFilters(query))
        parts << store::label(f);
    if (auto label = dateRangeLabel(query))
        parts << *label;
    if (!query.text.isEmpty())
        parts << QStringLiteral("\u201C") + query.text + QStringLiteral("\u201D");
    return parts.join(QStringLiteral(" \u00B7 "));
}

// A query holding only unknown kinds or a reversed range is empty. The text is not trimmed here;
// queryFromTokens has done that for the queries it builds.
bool isEmpty(const StoredSearchQuery& query)
{
    return query.text.isEmpty() && query.tags.isEmpty() && query.sources.isEmpty() && kindFilters(query).isEmpty()
        && !dateRangeOf(query);
}

// The free text has no token, so a caller that rebuilds a query must carry query.text along
// itself.
QList<SearchToken> searchTokens(const StoredSearchQuery& query, os::Context& context)
{
    QList<SearchToken> out;
    for (const QString& stored : query.tags) {
        const QString title = stored.trimmed();
        if (title.isEmpty())
            continue;
        auto tag = store::fetchTag(title, context);
        if (tag.ok() && tag.value() && tag.value()->title())
            out << SearchToken::tag(tag.value()->objectID(), *tag.value()->title());
    }
    for (const QString& host : query.sources)
        out << SearchToken::source(host);
    for (store::KindFilter f : kindFilters(query))
        out << SearchToken::kind(f);
    // An unset word becomes an empty one, which queryFromTokens turns back into unset.
    if (auto range = dateRangeOf(query))
        out << SearchToken::dateRange(dateRangeLabel(query).value_or(QString()), *range, query.dateWord.value_or(QString()));
    return out;
}

StoredSearchQuery carryingUnresolvedTags(const StoredSearchQuery& newQuery, const StoredSearchQuery& previous,
                                         os::Context& context)
{
    StoredSearchQuery result = newQuery;
    QSet<QString> known;
    for (const QString& t : newQuery.tags)
        known.insert(t.toLower());
    for (const QString& title : previous.tags) {
        if (known.contains(title.toLower()))
            continue;
        // A title that does name a tag is left out, because it had a token and its absence from
        // newQuery means it was dropped. A failed lookup keeps the title, so an error does not
        // lose it.
        auto tag = store::fetchTag(title, context);
        if (tag.ok() && tag.value())
            continue;
        result.tags << title;
    }
    return result;
}

} // namespace kovi::search
