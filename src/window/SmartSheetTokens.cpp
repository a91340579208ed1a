/*
 * Translates the window's tokens one by one, in order, asking the store only for those that name
 * an object by URI. The result can be shorter than the input, so positions in the two lists need
 * not match.
 */
#include "SmartSheetTokens.h"

#include "platform/objectstore/PersistentStore.h"

namespace kovi::window {

QList<search::SearchToken> engineTokens(const QList<SearchToken>& tokens, os::PersistentStore& store)
{
    QList<search::SearchToken> out;
    for (const SearchToken& t : tokens) {
        switch (t.type) {
        case SearchToken::Type::Tag:
        case SearchToken::Type::Collection:
            // The engine's token takes an object ID, not a URI; without one, nothing is added.
            if (const auto id = store.objectIDForURI(t.objectURI)) {
                out << (t.type == SearchToken::Type::Tag ? search::SearchToken::tag(*id, t.title)
                                                         : search::SearchToken::collection(*id, t.title));
            }
            break;
        // From here on the tokens carry their own values, so each yields one.
        case SearchToken::Type::Source:
            out << search::SearchToken::source(t.host);
            break;
        case SearchToken::Type::DateRange:
            out << search::SearchToken::dateRange(t.label, search::DateInterval{t.from, t.to});
            break;
        case SearchToken::Type::Kind:
            out << search::SearchToken::kind(t.kind);
            break;
        }
    }
    return out;
}

} // namespace kovi::window
