#pragma once
// Reads typed search text and proposes tokens for the words it recognises:
// date ranges ("this week", "yesterday", a month with or without a year, a
// year), clip kinds ("photos", "pdf") and source sites ("from" and a site
// word, or a bare word that begins a known site's first label). A "from"
// just before a date phrase belongs to it ("videos from this week"), so that
// taking the date leaves no stray word behind.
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
    QString id() const { return token.id(); }
};

// hosts: the known source hosts, most used first.
QList<ParsedSuggestion> parseSuggestions(const QString& text, const QStringList& hosts, const QDateTime& now,
                                         const Calendar& calendar);

// "today", "yesterday", "this week" … "last year": label and interval.
std::optional<std::pair<QString, DateInterval>> relativeDateSuggestion(const QString& phrase, const QDateTime& now,
                                                                       const Calendar& calendar);

// A four-digit year from 1900 up to the current year.
std::optional<int> parseYear(const QString& word, const QDateTime& now, const Calendar& calendar);

} // namespace kovi::search
