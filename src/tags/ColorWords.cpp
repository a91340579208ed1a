/*
 * Keeps the colour words once as an ordered list and derives the lookup set from that list, so the
 * two cannot differ.
 */
#include "ColorWords.h"

namespace kovi {

const QStringList& colorWordList()
{
    static const QStringList words{
        QStringLiteral("black"),  QStringLiteral("white"),  QStringLiteral("gray"),
        QStringLiteral("brown"),  QStringLiteral("gold"),   QStringLiteral("red"),
        QStringLiteral("orange"), QStringLiteral("beige"),  QStringLiteral("yellow"),
        QStringLiteral("green"),  QStringLiteral("teal"),   QStringLiteral("blue"),
        QStringLiteral("purple"), QStringLiteral("pink"),   QStringLiteral("black and white"),
        QStringLiteral("colorful"), QStringLiteral("dark"), QStringLiteral("light"),
    };
    return words;
}

const QSet<QString>& colorWords()
{
    // Both calls return a reference to the same static list, so begin and end form one valid
    // range.
    static const QSet<QString> words(colorWordList().begin(), colorWordList().end());
    return words;
}

} // namespace kovi
