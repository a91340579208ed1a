#pragma once
// The few keywords a text of prose is filed under, and the parts of a pasted
// e-mail that say what it is about. Pure functions.
#include "TextAnalysis.h"

#include <QString>
#include <QStringList>

namespace kovi::analysis {

// A pasted e-mail's header lines (Subject:, From:, To:, Date:, Cc: and the
// like, in any capitals), its greeting ("Hi Tom,", "Dear customer,"), its
// sign-off from "Best regards," on and a line of thanks above it ("Thank
// you for shopping with us"), blanked (each character a space, line breaks
// kept, and a break after a greeting that text follows); subject, when
// given, gets the Subject line's text without its "Re:" and "Fwd:". A
// letter without headers (a greeting on a line of its own, a sign-off below)
// loses the same lines. A text that is neither comes back as it is.
QString withoutMailHeaders(const QString& text, QString* subject = nullptr);

// The first line of a text when it reads as its heading: a short line of
// words without an end mark and no item of a list, with more text below it
// ("# " marks left out). Empty otherwise.
QString headingOf(const QString& text);

// Whether a noun says nothing of what a text is about: days and months, parts
// of the day, measures of time and quantity, "thing", "item", "people"...
bool saysNothing(const QString& keyword);

// At most count keywords of a prose text, best first: those its title
// names, then those it repeats and those rare in general language, then
// those it says first. Never a word that says nothing.
QStringList chooseKeywords(const TextAnalysis& analysis, const QString& title, const QString& text, int count);

} // namespace kovi::analysis
