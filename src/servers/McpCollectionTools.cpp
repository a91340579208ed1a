// list_collections and get_collection.
#include "McpRecords.h"
#include "McpTools.h"
#include "platform/BoundedJson.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"

#include <QPointer>

namespace kovi::servers {

using namespace mcp;

namespace {

// Limits the summed size in bytes of the serialized items on one page. The collection record and
// the other fields around them are not counted.
constexpr qint64 kPageBudget = 200'000;
const QString kInvalidCursor =
    QStringLiteral("Invalid cursor or collection membership changed. Restart get_collection without a cursor.");

struct Cursor {
    QString collectionID;
    bool includeSubcollections = true;
    QString membership;
    qint64 offset = 0;
};

// The cursor is base64 over a small JSON object, so the server keeps no paging state. offset is
// the index of the first item of the next page.
std::string encodeCursor(const Cursor& c)
{
    const Json json{{"collectionID", c.collectionID.toStdString()},
                    {"includeSubcollections", c.includeSubcollections},
                    {"membership", c.membership.toStdString()},
                    {"offset", c.offset}};
    return QByteArray::fromStdString(json.dump()).toBase64().toStdString();
}

// Checks only the form: valid base64, the four fields and their types. Whether the values fit the
// collection being read is for collectionPage() to decide.
std::optional<Cursor> decodeCursor(const QString& text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text.size() != text.toLatin1().size())
        return std::nullopt;
    const QByteArray bytes = decoded.decoded;
    const auto json = parseBoundedJson(bytes);
    const Json* id = member(json, "collectionID");
    const Json* flag = member(json, "includeSubcollections");
    const Json* fingerprint = member(json, "membership");
    const Json* offset = member(json, "offset");
    // An offset written as 20.0 is refused too, since is_number_integer() is false for
    // floating-point values.
    if (!id || !id->is_string() || !flag || !flag->is_boolean() || !fingerprint || !fingerprint->is_string() || !offset ||
        !offset->is_number_integer())
        return std::nullopt;
    return Cursor{QString::fromStdString(id->get<std::string>()), flag->get<bool>(),
                  QString::fromStdString(fingerprint->get<std::string>()), offset->get<qint64>()};
}

// The item of a page: the clip record with its long texts cut to the window.
Json pageItem(const store::Clip& clip)
{
    Json item = clipRecord(clip);
    Json truncated = Json::array();
    // An absent or empty text leaves the record as clipRecord() made it. Otherwise the text is
    // replaced by its window, and its key is noted only if the window came out shorter than the
    // text.
    auto cut = [&](const char* key, const std::optional<QString>& value) {
        if (!value || value->isEmpty())
            return;
        const QString window = characterWindow(*value, 0, kSummaryCharacters);
        item[key] = window.toStdString();
        if (window.size() < value->size())
            truncated.push_back(key);
    };
    cut("note", clip.note());
    cut("ocrText", clip.ocrText());
    cut("summary", clip.summary());
    Json palette = Json::array();
    for (const QString& hex : clip.paletteHexes())
        palette.push_back(hex.toStdString());
    item["palette"] = std::move(palette);
    // The key exists only when something was cut, so its absence tells the client that these three
    // texts are whole.
    if (!truncated.empty())
        item["truncatedFields"] = std::move(truncated);
    return item;
}

} // namespace

McpTools::Json McpTools::listCollections()
{
    const auto collections =
        m_parts.context.fetch<store::ClipCollection>({}, {os::SortDescriptor{QStringLiteral("createdAt"), true}});
    if (!collections.ok())
        return errorResult(QStringLiteral("Couldn't read collections"));
    Json records = Json::array();
    for (store::ClipCollection* c : collections.value())
        records.push_back(collectionRecord(*c, m_parts.hooks.querySummary));
    // Braced lists are evaluated from left to right, so the count is taken before records is moved
    // away. Swapping the two entries would report the size of a moved-from value.
    return textResult(Json{{"count", records.size()}, {"collections", std::move(records)}});
}

// Checks the collection and the flag first, so a bad request costs no read. The answer goes
// through done, which may run before this method returns when the membership is cached.
void McpTools::getCollection(const Json& arguments, Done done)
{
    store::ClipCollection* collection = collectionFromArgument(member(arguments, "collection_id"), m_parts.context);
    if (!collection)
        return done(errorResult(kNoCollectionMessage));
    bool includeSubcollections = true;
    // A flag that is present but not a boolean is an error, not a silent fall back to true.
    if (const Json* flag = member(arguments, "include_subcollections")) {
        const auto value = boolean(flag);
        if (!value)
            return done(errorResult(kSubcollectionsNotBoolean));
        includeSubcollections = *value;
    }
    // The callback keeps the ID instead of the pointer, since the object may be deleted before it
    // runs. The arguments are copied for the same reason of lifetime.
    const os::ObjectID collectionObject = collection->objectID();
    QPointer<McpTools> self(this);
    m_pages.membership(*collection, includeSubcollections,
                       [self, collectionObject, includeSubcollections, arguments, done](Result<CollectionPages::Shared> read) {
        if (!self)
            return;
        // Looked up again: the collection may have gone while its members were read.
        auto* current = dynamic_cast<store::ClipCollection*>(self->m_parts.context.existingObject(collectionObject));
        if (!current)
            return done(errorResult(kNoCollectionMessage));
        if (!read.ok())
            return done(errorResult(QStringLiteral("Couldn't read collections")));
        done(self->collectionPage(*current, includeSubcollections, *read.value(), arguments));
    });
}

// Builds one page from a membership already read. Positions in members.clips and items correspond
// one to one from offset on, so the next page starts at offset plus the number of items; a member
// silently skipped would break that sum.
McpTools::Json McpTools::collectionPage(store::ClipCollection& collectionRef, bool includeSubcollections,
                                        const Membership& members, const Json& arguments)
{
    store::ClipCollection* collection = &collectionRef;
    const qint64 total = members.clips.size();
    const QString collectionID = collection->objectID().uriString();

    qint64 offset = 0;
    if (const Json* cursorValue = member(arguments, "cursor")) {
        const auto cursorText = text(cursorValue);
        const auto cursor = cursorText && utf8Size(*cursorText) <= 2048 ? decodeCursor(*cursorText) : std::nullopt;
        // The cursor must come from the same collection, the same flag and an unchanged
        // membership, as otherwise its offset would point at other clips. With 45 clips and pages
        // of 20 the cursors carry 20 and 40; 0 and 45 are refused, because no page hands them out.
        // In an empty collection every cursor fails.
        if (!cursor || cursor->collectionID != collectionID || cursor->includeSubcollections != includeSubcollections ||
            cursor->membership != members.fingerprint || cursor->offset < 1 || cursor->offset > total - 1)
            return errorResult(kInvalidCursor);
        offset = cursor->offset;
    }
    const qint64 limit = integer(member(arguments, "limit"), 20, 1, 100);

    Json items = Json::array();
    qint64 used = 0;
    for (qint64 i = offset; i < total && qint64(items.size()) < limit; ++i) {
        auto* clip = static_cast<store::Clip*>(m_parts.context.objectWithID(members.clips[i]));
        // A clip without an ID fails the whole page instead of being left out, which keeps the
        // offsets true.
        if (!clip->id())
            return errorResult(QStringLiteral("A collection item has no ID and cannot be read through MCP."));
        Json item = pageItem(*clip);
        // The replace handler substitutes invalid UTF-8 while measuring; the default handler would
        // throw.
        const qint64 size = qint64(item.dump(-1, ' ', false, Json::error_handler_t::replace).size());
        // With items of 90,000, 90,000 and 30,000 bytes, the third would make 210,000, so the page
        // closes with two and the third opens the next. An item too large on its own is an error,
        // because an empty page would give a cursor that never advances.
        if (used + size > kPageBudget) {
            if (!items.empty())
                break;
            return errorResult(QStringLiteral("This item exceeds the context page budget. Use get_clip to read it individually."));
        }
        used += size;
        items.push_back(std::move(item));
    }
    const qint64 next = offset + qint64(items.size());

    Json record = collectionRecord(*collection, m_parts.hooks.querySummary);
    Json children = Json::array();
    // The child records are listed whatever include_subcollections says; the flag governs only
    // whose clips are paged.
    for (store::ClipCollection* child : collection->sortedChildren())
        children.push_back(collectionRecord(*child, m_parts.hooks.querySummary));
    record["children"] = std::move(children);

    // items.size() has to stay ahead of the move of items, as in listCollections().
    Json answer{{"collection", std::move(record)},
                {"include_subcollections", includeSubcollections},
                {"total", total},
                {"count", items.size()},
                {"items", std::move(items)},
                {"has_more", next < total},
                {"visuals_loaded", false}};
    // The last page carries no cursor: with 45 clips, offset 40 and 5 items, next is 45 and
    // has_more is false.
    if (next < total)
        answer["next_cursor"] = encodeCursor({collectionID, includeSubcollections, members.fingerprint, next});
    return textResult(answer);
}

} // namespace kovi::servers
