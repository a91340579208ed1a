/*
 * Turns a search token into the text and symbol name shown for it, asking the store for both when
 * the token is a kind.
 */
#include "SearchTokenDisplay.h"

namespace kovi::window {

using Case = search::SearchToken::Case;

QString tokenText(const search::SearchToken& token)
{
    return token.is(Case::Kind) ? store::label(token.kindFilter()) : token.text();
}

QString tokenSymbol(const search::SearchToken& token)
{
    switch (token.kindOfToken()) {
    case Case::Tag: return QStringLiteral("number");
    case Case::Collection: return QStringLiteral("folder");
    case Case::Source: return QStringLiteral("globe");
    case Case::DateRange: return QStringLiteral("calendar");
    case Case::Kind: return store::symbolName(token.kindFilter());
    }
    // Without a default label above, compilers can warn about a new case left out.
    return {};
}

} // namespace kovi::window
