/*
 * Converts stored clips and collections into JSON records, and resolves the references that
 * clients send back into stored objects. A record carries an id and, where a link can be made, a
 * reference, and later calls can pass these to the two lookup functions. Those return pointers
 * owned by the store, with nullptr for anything unreadable, overlong or unknown. Optional values
 * are mostly left out of a record when absent, while id and title are written even if empty.
 */
#include "McpRecords.h"

#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"
#include "store/DeepLink.h"
#include "store/StoredSearchQuery.h"

#include <QUuid>

namespace kovi::servers::mcp {

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

QString kindName(const store::Clip& clip)
{
    return store::rawValue(clip.clipKind());
}

// Converts to UTC first, so the text ends in "Z" and times from different zones compare directly;
// fractions of a second are dropped.
QString isoDate(const QDateTime& date) { return date.toUTC().toString(Qt::ISODate); }

} // namespace

Json clipRecord(const store::Clip& clip)
{
    Json record;
    const auto id = clip.id();
    record["id"] = id ? utf8(upperUuid(*id)) : std::string();
    // The AI title stands in only when no title is stored at all; a stored empty title is kept.
    record["title"] = utf8(clip.title() ? *clip.title() : clip.aiTitle().value_or(QString()));
    record["kind"] = utf8(kindName(clip));
    Json tags = Json::array();
    for (const QString& t : clip.tagTitles())
        tags.push_back(utf8(t));
    record["tags"] = std::move(tags);
    Json collections = Json::array();
    // Untitled collections are skipped, so this list can be shorter than the clip's real
    // membership.
    for (store::ClipCollection* c : clip.clipCollections())
        if (const auto t = c->title())
            collections.push_back(utf8(*t));
    record["collections"] = std::move(collections);
    if (const auto link = store::DeepLink::clipURL(clip))
        record["reference"] = utf8(link->toString(QUrl::FullyEncoded));
    // The cut counts user-perceived characters, not bytes, so an accented letter or emoji at the
    // limit stays whole.
    if (const auto summary = clip.summary(); summary && !summary->isEmpty())
        record["summary"] = utf8(characterWindow(*summary, 0, kSummaryCharacters));
    if (const auto source = clip.sourceURL(); source && !source->isEmpty())
        record["sourceURL"] = utf8(*source);
    if (const auto created = clip.createdAt())
        record["createdAt"] = utf8(isoDate(*created));
    return record;
}

Json collectionRecord(const store::ClipCollection& collection, const QuerySummary& summary)
{
    Json record;
    // The object URI stays unique where titles repeat; parent_id below has the same form.
    record["id"] = utf8(collection.objectID().uriString());
    record["title"] = utf8(collection.title().value_or(QString()));
    record["path"] = utf8(store::DeepLink::collectionPath(collection));
    record["clipCount"] = collection.clips().size();
    record["totalClipCount"] = collection.allClips().size();
    record["color"] = utf8(collection.colorHex().value_or(QString()));
    if (const auto link = store::DeepLink::collectionURL(collection))
        record["reference"] = utf8(link->toString(QUrl::FullyEncoded));
    if (const store::ClipCollection* parent = collection.parent()) {
        record["parent"] = utf8(parent->title().value_or(QString()));
        record["parent_id"] = utf8(parent->objectID().uriString());
    }
    if (collection.isSmart()) {
        record["smart"] = true;
        // An empty summary function is allowed: the record then says it is smart but has no query
        // text.
        if (const auto query = collection.storedQuery(); query && summary)
            record["query"] = utf8(summary(*query));
    }
    return record;
}

store::Clip* clipFromArgument(const Json* value, os::Context& context)
{
    const auto reference = text(value);
    // The length is checked before parsing, so overlong input never reaches the link parser.
    if (!reference || utf8Size(*reference) > 128)
        return nullptr;
    return store::DeepLink::clip(*reference, context);
}

store::ClipCollection* collectionFromArgument(const Json* value, os::Context& context)
{
    const auto reference = text(value);
    if (!reference || utf8Size(*reference) > 1024)
        return nullptr;
    return store::DeepLink::collection(*reference, context);
}

// Returns nothing when the save may go on. A present collection_id decides alone, and the
// collection name is then not looked at.
std::optional<Json> checkSaveCollectionArguments(const Json& arguments, os::Context& context)
{
    if (const Json* id = member(arguments, "collection_id")) {
        if (!collectionFromArgument(id, context))
            return errorResult(kNoCollectionMessage);
        return std::nullopt;
    }
    const Json* nameValue = member(arguments, "collection");
    if (!nameValue)
        return std::nullopt;
    const auto name = text(nameValue);
    // Measured before trimming, so surrounding spaces count towards the 200 bytes.
    if (!name || utf8Size(*name) > 200)
        return errorResult(QStringLiteral("Collection name must be text of at most 200 UTF-8 bytes"));
    const auto matches = context.fetch<store::ClipCollection>(
        os::Predicate::equals(QStringLiteral("title"), trimmed(*name), os::FoldCase));
    if (!matches.ok())
        return errorResult(QStringLiteral("Couldn't read collections"));
    // Case is ignored in the match, so "Logos" and "logos" together are ambiguous. One match or
    // none passes; an unknown name is not an error here.
    if (matches.value().size() >= 2)
        return errorResult(QStringLiteral("Collection name is ambiguous. Use list_collections and provide collection_id."));
    return std::nullopt;
}

} // namespace kovi::servers::mcp
