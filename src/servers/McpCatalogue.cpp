/*
 * Builds the JSON tool catalogue from small helpers: stringArg(), typedArg() and bounded() make
 * one argument, and tool() wraps a set of arguments into a name, a description and an input
 * schema. buildTools() collects the tools in an array, which toolsList() holds for the life of the
 * program. The two shared collection arguments have accessors of their own, so that the tools
 * using them carry the same wording. The schemas only tell the client what to send; handlers such
 * as McpTools::collectionPage() and setTags() check their arguments again.
 */
#include "McpCatalogue.h"

namespace kovi::servers::mcp {

namespace {

using Json = nlohmann::json;

const char* const kClipIdText = "The clip UUID or kovi://clip link copied from Kovi (older brimvale://clip links work too).";
const char* const kVideoIdText =
    "The video clip UUID or kovi://clip link copied from Kovi (older brimvale://clip links work too).";
const char* const kOptionalCollectionText = "Optional collection to add it to (created if it doesn't exist).";

// maxLength counts characters in JSON Schema, not bytes. A handler that measures bytes can
// therefore refuse a text that the schema lets through.
Json stringArg(const char* description, std::int64_t maxLength)
{
    return Json{{"type", "string"}, {"maxLength", maxLength}, {"description", description}};
}

Json typedArg(const char* type, const char* description) { return Json{{"type", type}, {"description", description}}; }

// Works on its own copy of arg and returns it. An empty optional leaves its key out: with 0 and
// std::nullopt the result has "minimum": 0 and no "maximum". The cast makes the JSON read 1 rather
// than 1.0, but it drops fractions, so a bound of 0.5 would become 0.
Json bounded(Json arg, std::optional<double> minimum, std::optional<double> maximum)
{
    if (minimum)
        arg["minimum"] = std::int64_t(*minimum);
    if (maximum)
        arg["maximum"] = std::int64_t(*maximum);
    return arg;
}

// The names in required must match keys of properties; nothing here compares them, so rename an
// argument in both places. When the list is empty the "required" key is left out altogether.
Json tool(const char* name, const char* description, Json properties, std::vector<std::string> required = {})
{
    Json schema{{"type", "object"}, {"properties", std::move(properties)}};
    if (!required.empty())
        schema["required"] = required;
    return Json{{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
}

// The order of the push_back calls is the order of the tools in the array. Within an object
// nlohmann::json sorts keys by name, so the order in which arguments are written here does not
// reach the client.
Json buildTools()
{
    Json tools = Json::array();
    // The range of limit stands only in its description, without bounded(), so a client that
    // validates against the schema would still let 500 through.
    tools.push_back(tool(
        "search_clips",
        "Search the library. Combines keyword matching (title, OCR text, summary, note, source site, tags, collections) "
        "with semantic image search (MobileCLIP), so plain-language queries like \"dark moody UI\" work even without a "
        "keyword hit. Returns the best matches with their metadata.",
        Json{{"query", stringArg("What to look for, keywords or plain language.", 500)},
             {"limit", typedArg("integer", "Max results (default 20, max 100).")},
             {"collection_id", collectionIDProperty()},
             {"include_subcollections", includeSubcollectionsProperty()}},
        {"query"}));
    // ocr_offset has a floor but no ceiling, since the length of the text differs from clip to
    // clip.
    tools.push_back(tool(
        "get_clip",
        "Full metadata for one clip by id: title, kind, tags, AI summary, OCR text, color palette, collections, note, "
        "and source URL.",
        Json{{"id", stringArg(kClipIdText, 128)},
             {"ocr_offset", bounded(typedArg("integer", "Character offset for reading long OCR text (default 0). Continue "
                                                        "with ocrNextOffset while ocrTextHasMore is true."),
                                    0, std::nullopt)}},
        {"id"}));
    tools.push_back(tool(
        "get_clip_image",
        "The clip's image as a downscaled JPEG (images, link previews, and the POSTER of a video). Use it to actually look "
        "at what the user saved. For a video it is one still only; use get_clip_frames to see what happens in it.",
        Json{{"id", stringArg(kClipIdText, 128)},
             {"max_pixel", typedArg("integer", "Longest side in pixels (default 512, max 1024).")}},
        {"id"}));
    // start and end are "number", so a window may begin at 2.5 seconds, while count and max_pixel
    // must be whole. The schema cannot express that end belongs after start.
    tools.push_back(tool(
        "get_clip_frames",
        "Watch a video clip: evenly spaced stills across the video (or across start..end), each preceded by its "
        "timestamp, plus the duration, size and frame rate. Use it for motion, transitions and interaction references, "
        "where the poster alone says little. Call again with start/end to look closer at one moment. Audio is not "
        "included.",
        Json{{"id", stringArg(kVideoIdText, 128)},
             {"count", bounded(typedArg("integer", "How many frames (default 8, max 16)."), 1, 16)},
             {"start", bounded(typedArg("number", "Optional window start in seconds (default: the beginning)."), 0,
                               std::nullopt)},
             {"end", bounded(typedArg("number", "Optional window end in seconds (default: the end)."), 0, std::nullopt)},
             {"max_pixel",
              bounded(typedArg("integer", "Longest side of each frame in pixels (default 768, max 1024). Frames may come "
                                          "back smaller when many large ones would not fit one answer."),
                      128, 1024)}},
        {"id"}));
    // A tool without arguments still needs an object for "properties". Json::object() gives {},
    // where a default-made Json would give null.
    tools.push_back(tool("list_collections",
                         "The user's collections with unique device-local IDs, references, hierarchy paths, direct and "
                         "total clip counts. Use an ID or reference with get_collection and search_clips; names can be "
                         "ambiguous.",
                         Json::object()));
    // The default of 20, the range 1 to 100 and the cursor length of 2048 are repeated as plain
    // numbers in McpTools::collectionPage(); change them together.
    tools.push_back(tool(
        "get_collection",
        "Read a collection's context by ID or copied reference: hierarchy, clips, tags, summaries, notes, OCR and sources. "
        "Includes subcollections by default, deduplicates clips, and paginates. Follow next_cursor while has_more is "
        "true. Text may be shortened with truncatedFields marking what remains; images must be loaded with get_clip_image "
        "or get_clip_frames.",
        Json{{"collection_id", collectionIDProperty()},
             {"include_subcollections", includeSubcollectionsProperty()},
             {"limit", bounded(typedArg("integer", "Maximum items per page (default 20); the byte budget may return fewer."),
                               1, 100)},
             {"cursor", stringArg("Opaque next_cursor from the previous page. Keep the same collection and "
                                  "include_subcollections setting. Restart without a cursor if membership changed.",
                                  2048)}},
        {"collection_id"}));
    tools.push_back(tool("save_link",
                         "Save a web link into the library. The app fetches the page preview (og:image + title) and runs "
                         "the normal on-device AI tagging on it.",
                         Json{{"url", stringArg("The http(s) URL to save.", 4096)},
                              {"collection", stringArg(kOptionalCollectionText, 200)},
                              {"collection_id", collectionIDProperty()}},
                         {"url"}));
    // No argument is marked as required, because either image_data or url can supply the picture.
    // The choice between them is stated only in the descriptions.
    tools.push_back(tool(
        "save_image",
        "Save an image into the library, either from base64 data or by downloading a public image URL. Runs the normal "
        "on-device AI tagging.",
        Json{{"image_data",
              stringArg("Base64-encoded image bytes (a data: URI prefix is tolerated). Provide this or url.", 36700160)},
             {"url", stringArg("Public http(s) URL of an image to download and save. Provide this or image_data.", 4096)},
             {"ext", stringArg("File extension for image_data, e.g. png or jpg (default png).", 16)},
             {"title", stringArg("Optional title.", 500)},
             {"source_url", stringArg("Optional page the image came from.", 4096)},
             {"note", stringArg("Optional note.", 100000)},
             {"collection", stringArg(kOptionalCollectionText, 200)},
             {"collection_id", collectionIDProperty()}}));
    tools.push_back(tool("save_note", "Save a text note into the library.",
                         Json{{"title", stringArg("Optional note title.", 500)},
                              {"body", stringArg("The note text.", 100000)},
                              {"collection", stringArg(kOptionalCollectionText, 200)},
                              {"collection_id", collectionIDProperty()}},
                         {"body"}));
    // Kept in a variable rather than pushed at once, because tool() has no parameter for the extra
    // rule added to the schema below.
    Json add = tool("add_to_collection",
                    "Add a clip to a collection. Prefer collection_id (an existing ID or reference); alternatively use an "
                    "unambiguous collection name, created if it doesn't exist. When both are given, collection_id takes "
                    "precedence.",
                    Json{{"id", stringArg(kClipIdText, 128)},
                         {"collection", stringArg("The collection name.", 200)},
                         {"collection_id", collectionIDProperty()}},
                    {"id"});
    // anyOf asks for at least one of the two, and sending both is valid as well, which the
    // description allows by giving collection_id precedence. With oneOf a call carrying both would
    // fail. The "required" list beside it still demands id in either case.
    add["inputSchema"]["anyOf"] =
        Json::array({Json{{"required", {"collection_id"}}}, Json{{"required", {"collection"}}}});
    tools.push_back(std::move(add));
    // The two mode words must stay the same as those compared in McpTools::setTags(), which also
    // supplies the "add" default. The limits on tags are enforced there through constants of the
    // store, so a change to those has to be repeated here by hand.
    tools.push_back(tool(
        "set_tags",
        "Add tags to a clip, or replace its tags. Tags converge onto the user's existing vocabulary (near-duplicate "
        "spellings map to existing tags).",
        Json{{"id", stringArg(kClipIdText, 128)},
             {"tags", Json{{"type", "array"},
                           {"maxItems", 50},
                           {"items", Json{{"type", "string"}, {"maxLength", 100}}},
                           {"description", "Tag titles."}}},
             {"mode", Json{{"type", "string"},
                           {"enum", {"add", "replace"}},
                           {"description", "add (default) keeps existing tags; replace removes them first."}}}},
        {"id", "tags"}));
    return tools;
}

} // namespace

// Callers get a reference to one shared value, and each schema that uses it stores a copy. A
// change of wording here thus reaches search_clips, get_collection, the three save tools and
// add_to_collection.
const Json& collectionIDProperty()
{
    static const Json property = stringArg(
        "Device-local collection ID or kovi://collection reference (older brimvale://collection links work too) from "
        "Kovi or list_collections. Identifies an existing collection; takes precedence over a name when saving.",
        1024);
    return property;
}

const Json& includeSubcollectionsProperty()
{
    static const Json property{
        {"type", "boolean"}, {"default", true}, {"description", "Include the collection's subcollections (default true)."}};
    return property;
}

// The local static is built on the first call, and C++ makes concurrent first calls wait for it.
// The reference stays valid until the program exits, so callers need no copy.
const Json& toolsList()
{
    static const Json tools = buildTools();
    return tools;
}

} // namespace kovi::servers::mcp
