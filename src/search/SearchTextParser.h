#pragma once
// Reads typed search text and proposes tokens for the words it recognises:
// date ranges ("this week", "yesterday", a month with or without a year, a
// year), clip kinds ("photos", "pdf") and source sites ("from" and a site
// word, or a bare word that names a known site or begins its name). A "from"
// just before a date phrase belongs to it ("videos from this week"), so that
// taking the date leaves no stray word behind.
//
// Dates, kinds and "from" sites apply as the text is read. A bare word never
// filters by source, even one that names a site whole ("reddit",
// "apple.com"): it is searched for (a link's host is searchable text) and
// the site's chip is offered. A site is named with its subdomains
// ("reddit" is reddit.com, which takes old.reddit.com along).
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

// The site a word names among the known hosts: a host itself, a site a host
// belongs to, or a host's label but its domain ("reddit" is reddit.com for
// old.reddit.com), else the site of the first host with a label beginning
// with the word; letter case aside.
std::optional<QString> hostNamed(const QString& word, const QStringList& hosts);

// "today", "yesterday", "this week" … "last year": label and interval.
std::optional<std::pair<QString, DateInterval>> relativeDateSuggestion(const QString& phrase, const QDateTime& now,
                                                                       const Calendar& calendar);

// The time a lone month name ("march": its latest month that has begun) or
// year ("2024") names; a date that is a word of titles too.
std::optional<DateInterval> bareDateWord(const QString& word, const QDateTime& now, const Calendar& calendar);

} // namespace kovi::search
