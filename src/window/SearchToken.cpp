/*
 * Gives a token its id, its text and its symbol, each by a switch on the type that reads only the
 * fields belonging to that type.
 */
#include "SearchToken.h"

namespace kovi::window {

// The prefix keeps tokens of different types apart even when the rest is equal. A date token is
// identified by its label alone: "Today" gives "date-Today" whatever its bounds are.
QString SearchToken::identifier() const
{
    switch (type) {
    case Type::Tag: return QStringLiteral("tag-") + objectURI;
    case Type::Collection: return QStringLiteral("collection-") + objectURI;
    case Type::Source: return QStringLiteral("source-") + host;
    case Type::DateRange: return QStringLiteral("date-") + label;
    case Type::Kind: return QStringLiteral("kind-") + store::rawValue(kind);
    }
    return {};
}

QString SearchToken::displayText() const
{
    switch (type) {
    case Type::Tag:
    case Type::Collection: return title;
    case Type::Source: return host;
    case Type::DateRange: return label;
    case Type::Kind: return store::label(kind);
    }
    return {};
}

QString SearchToken::symbol() const
{
    switch (type) {
    case Type::Tag: return QStringLiteral("number");
    case Type::Collection: return QStringLiteral("folder");
    case Type::Source: return QStringLiteral("globe");
    case Type::DateRange: return QStringLiteral("calendar");
    case Type::Kind: return store::symbolName(kind);
    }
    return {};
}

} // namespace kovi::window
