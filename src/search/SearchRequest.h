#pragma once
// How a typed search reads, the one reading of the window's search field and
// `kovi search`: the words "kind:K", "source:S", "tag:T" and "collection:C"
// name a token each (T and C as titled, letter case aside, quoted or as the
// longest run of words that names one), the search-text parser's phrases
// that apply (dates, kinds, sites named whole or after "from") become tokens,
// and the words left are the query ranked by keywords and meaning. A field
// word ("collection:Kitchen") that names nothing known finds nothing, with
// the reason in the request; the field's name is never a word of the query.
// A word with another prefix ("10:30", "std::move") is a word.
#include "SearchTextParser.h"
#include "SearchToken.h"

#include <QString>
#include <functional>
#include <optional>

namespace kovi::os {
class Context;
}

namespace kovi::search {

struct SearchRequest {
    QString query; // trimmed; empty: every clip the tokens accept
    QList<SearchToken> tokens;
    // What a field word names that is not there ("No collection is named
    // “Kitchen”."): nothing is found, and this says why. Empty when all is known.
    QString problem;
};

struct SearchNames {
    QStringList hosts; // the known source hosts, most used first
    std::function<std::optional<SearchToken>(const QString& title)> tag;
    std::function<std::optional<SearchToken>(const QString& title)> collection;
};

// The names of a library store: its source hosts, tags and collections.
SearchNames storeSearchNames(os::Context& context);

SearchRequest readSearchRequest(const QString& text, const SearchNames& names, const QDateTime& now,
                                const Calendar& calendar);

class LibrarySearch;
// `kovi search`: the clips a typed search finds, read as the window's field
// reads it: its tokens filter the clips its words rank (best first); with no
// words, every clip they accept, newest first. At most limit clips when the
// text names no token. done runs on the calling thread; nothing: the library
// could not be read. A text naming something unknown finds no clip (see
// SearchRequest::problem).
void searchLibrary(LibrarySearch& search, os::Context& context, const QString& text, int limit, const QDateTime& now,
                   const Calendar& calendar, std::function<void(std::optional<QList<os::ObjectID>>)> done);

// The text without the words of the suggestions (ranges of that text that do
// not overlap), its blanks collapsed where they were taken out, trimmed.
QString withoutPhrases(QString text, QList<ParsedSuggestion> suggestions);

} // namespace kovi::search
