#pragma once
// Reads typed search text and proposes tokens for the words it recognises:
// date ranges ("this week", "yesterday", a month with or without a year, a
// year), clip kinds ("photos", "pdf") and source sites ("from" and a site
// word, or a bare word that begins a known site's first label). A "from"
// just before a date phrase belongs to it ("videos from this week"), so that
// taking the date leaves no stray word behind.
//
// Dates, kinds and "from" sites apply as the text is read. A bare word is a
// site filter only when it names the site whole ("reddit.com" anywhere;
// "reddit" when no other word of the text is left to search for); a bare word
// that only begins a site's name ("red") is proposed, never applied, for it
// is far more often a word the person is looking for.
#include "SearchToken.h"
#include "platform/Calendar.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kovi::search {

struct ParsedSuggestion {
    SearchToken token;
    // The lower-cased words that produced the token.
    QString matchedPhrase;
    // Where those words stand in the parsed text: the first word's start and
    // the length up to the last word's end (spaces between them included).
    int start = -1;
    int length = 0;
    // Whether reading the text applies the token; false: it is only offered.
    bool applies = true;
    QString id() const { return token.id(); }
};

// hosts: the known source hosts, most used first.
QList<ParsedSuggestion> parseSuggestions(const QString& text, const QStringList& hosts, const QDateTime& now,
                                         const Calendar& calendar);

// The known host a site word names: the host itself or its first label
// ("reddit.com", "reddit"), else the first host whose first label begins
// with the word; letter case aside.
std::optional<QString> hostNamed(const QString& word, const QStringList& hosts);

// "today", "yesterday", "this week" … "last year": label and interval.
std::optional<std::pair<QString, DateInterval>> relativeDateSuggestion(const QString& phrase, const QDateTime& now,
                                                                       const Calendar& calendar);

// A four-digit year from 1900 up to the current year.
std::optional<int> parseYear(const QString& word, const QDateTime& now, const Calendar& calendar);

} // namespace kovi::search
