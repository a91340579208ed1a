/*
 * Cuts text at grapheme boundaries, so a character built from several UTF-16 units is kept whole
 * or left out.
 */
#include "TextCut.h"

#include <QTextBoundaryFinder>

namespace kovi::analysis {

QString firstCharacters(const QString& text, int count)
{
    // Graphemes cannot outnumber UTF-16 units, so this text already fits.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count && finder.toNextBoundary() != -1)
        ++seen;
    const qsizetype end = finder.position();
    return end < 0 ? text : text.left(end);
}

} // namespace kovi::analysis
