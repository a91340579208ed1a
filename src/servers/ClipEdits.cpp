/*
 * Turns a JSON edit into a checked ClipEdit, carries it out on a clip, and describes clips and the
 * library as JSON. Parsing touches no store and refuses the whole edit when a member breaks a
 * limit, so apply() starts from input of known size. apply() works in two saved stages, first
 * removals, note and collections, then added tags, each with its own EditUndo snapshot. A
 * collection is written in the same title and parent shape that readRef() and matches() take, so a
 * client can send one back as a reference.
 */
#include "ClipEdits.h"

#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"
#include "store/ClipOperations.h"
#include "store/CollectionOperations.h"
#include "store/TagOperations.h"
#include "tags/ColorWords.h"

#include <QCollator>
#include <algorithm>

namespace kovi::servers {

namespace {

// The title limits count UTF-8 bytes while QString::size() counts UTF-16 units: 150 letters "é"
// have size 150 but take 300 bytes, over the limit of 200.
qsizetype utf8Size(const QString& text) { return text.toUtf8().size(); }

// A list of strings: missing is empty; not an array, too long, a non-string
// or an over-long title make it invalid.
std::optional<QStringList> readTitles(const nlohmann::json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end())
        return QStringList();
    if (!it->is_array() || it->size() > size_t(ClipEdits::kMaxListEntries))
        return std::nullopt;
    QStringList titles;
    for (const auto& element : *it) {
        // The type test must come first, as get_ref() throws on a value that is no string. The
        // size is that of the raw text, before trimming: 199 letters with a space on either side
        // make 201 bytes and refuse the whole list.
        if (!element.is_string() || element.get_ref<const std::string&>().size() > size_t(ClipEdits::kMaxTitleBytes))
            return std::nullopt;
        const QString title = QString::fromStdString(element.get<std::string>()).trimmed();
        if (!title.isEmpty())
            titles << title;
    }
    return titles;
}

// Reads one object with "title" and "parent". A title is required, but a parent that is missing,
// blank or not a string just leaves the reference at top level.
std::optional<CollectionRef> readRef(const nlohmann::json& element)
{
    if (!element.is_object())
        return std::nullopt;
    const auto title = element.find("title");
    if (title == element.end() || !title->is_string())
        return std::nullopt;
    CollectionRef ref;
    ref.title = QString::fromStdString(title->get<std::string>()).trimmed();
    if (ref.title.isEmpty())
        return std::nullopt;
    const auto parent = element.find("parent");
    if (parent != element.end() && parent->is_string()) {
        const QString text = QString::fromStdString(parent->get<std::string>()).trimmed();
        if (!text.isEmpty())
            ref.parent = text;
    }
    // Measured after trimming, unlike in readTitles(): 199 letters between two spaces pass here.
    if (utf8Size(ref.title) > ClipEdits::kMaxTitleBytes || (ref.parent && utf8Size(*ref.parent) > ClipEdits::kMaxTitleBytes))
        return std::nullopt;
    return ref;
}

// One unusable entry refuses the whole list; a blank title is such an entry here, not skipped as
// it is for tags.
std::optional<QList<CollectionRef>> readRefs(const nlohmann::json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end())
        return QList<CollectionRef>();
    if (!it->is_array() || it->size() > size_t(ClipEdits::kMaxListEntries))
        return std::nullopt;
    QList<CollectionRef> refs;
    for (const auto& element : *it) {
        auto ref = readRef(element);
        if (!ref)
            return std::nullopt;
        refs << *ref;
    }
    return refs;
}

QString titleOf(const store::ClipCollection* c) { return c->title().value_or(QString()); }

// Compares titles without regard to case and needs the parents to agree too. An untitled parent
// counts as none, so a reference to "logos" alone finds a top-level "Logos" but not the "Logos"
// under "Work", which needs the parent "work".
bool matches(const store::ClipCollection* collection, const CollectionRef& ref)
{
    if (titleOf(collection).compare(ref.title, Qt::CaseInsensitive) != 0)
        return false;
    const store::ClipCollection* parent = collection->parent();
    const QString parentTitle = parent ? titleOf(parent) : QString();
    if (parentTitle.isEmpty() || !ref.parent)
        return parentTitle.isEmpty() && !ref.parent;
    return parentTitle.compare(*ref.parent, Qt::CaseInsensitive) == 0;
}

QCollator titleCollator()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

nlohmann::json collectionObject(const store::ClipCollection* collection)
{
    nlohmann::json object{{"title", titleOf(collection).toStdString()}};
    if (const auto* parent = collection->parent(); parent && !titleOf(parent).isEmpty())
        object["parent"] = titleOf(parent).toStdString();
    return object;
}

// Remembers the changes of one edit so that a failure can undo exactly them.
class EditUndo {
public:
    // Snapshots the note and tags as they are now, so it must be built before the changes it is to
    // undo.
    explicit EditUndo(store::Clip* clip) : m_clip(clip), m_note(clip->note()), m_tags(clip->tags()) {}
    // Called after each removal; excluded says whether the removal also put the clip on the
    // collection's exclusion list, which undo() then has to take back.
    void removedFrom(store::ClipCollection* c, bool excluded) { m_removed.append({c, excluded}); }
    void undo(os::Context& context, const QList<store::ClipCollection*>& made)
    {
        for (const auto& [collection, excluded] : m_removed) {
            collection->addClip(m_clip);
            if (excluded)
                collection->removeExcludedClip(m_clip);
        }
        for (store::ClipCollection* c : made) {
            c->removeClip(m_clip);
            if (c->isInserted())
                context.deleteObject(c);
        }
        // Just the differences from the snapshot are touched: tags gained since are taken off, and
        // deleted if isInserted() holds, then the loop below puts lost ones back.
        for (store::Tag* tag : m_clip->tags()) {
            if (!m_tags.contains(tag)) {
                m_clip->removeTag(tag);
                if (tag->isInserted())
                    context.deleteObject(tag);
            }
        }
        for (store::Tag* tag : m_tags) {
            if (!m_clip->hasTag(tag))
                m_clip->addTag(tag);
        }
        m_clip->setNote(m_note);
    }

private:
    store::Clip* m_clip;
    std::optional<QString> m_note;
    QList<store::Tag*> m_tags;
    QList<std::pair<store::ClipCollection*, bool>> m_removed;
};

// Resolves each reference to a collection, creating what is not there. The parent is looked up
// first, at top level, because the child is searched beneath it: for "Logos" under "Work" that
// means "Work" with no parent, then "Logos" in "Work".
Result<QList<store::ClipCollection*>> collectionsToAdd(const QList<CollectionRef>& refs, os::Context& context)
{
    QList<store::ClipCollection*> out;
    for (const CollectionRef& ref : refs) {
        store::ClipCollection* parent = nullptr;
        if (ref.parent) {
            auto found = store::findOrCreateCollection(*ref.parent, nullptr, context);
            if (!found.ok())
                return found.error();
            parent = found.value();
        }
        auto found = store::findOrCreateCollection(ref.title, parent, context);
        if (!found.ok())
            return found.error();
        // Two references may lead to one collection, such as the same title listed twice; it is
        // returned once.
        if (!out.contains(found.value()))
            out << found.value();
    }
    return out;
}

} // namespace

std::optional<ClipEdit> ClipEdit::fromJson(const nlohmann::json& object)
{
    ClipEdit edit;
    auto add = readTitles(object, "addTags");
    // The second list is read only if the first was valid, so an invalid addTags leaves remove
    // without a value and the one test below covers both. The collection lists work the same way.
    auto remove = add ? readTitles(object, "removeTags") : std::nullopt;
    if (!remove)
        return std::nullopt;
    auto addRefs = readRefs(object, "addCollections");
    auto removeRefs = addRefs ? readRefs(object, "removeCollections") : std::nullopt;
    if (!removeRefs)
        return std::nullopt;
    edit.addTags = *add;
    edit.removeTags = *remove;
    edit.addCollections = *addRefs;
    edit.removeCollections = *removeRefs;
    if (const auto note = object.find("note"); note != object.end()) {
        if (!note->is_string() || note->get_ref<const std::string&>().size() > size_t(ClipEdits::kMaxNoteBytes))
            return std::nullopt;
        edit.note = QString::fromStdString(note->get<std::string>());
    }
    return edit;
}

namespace ClipEdits {

// Changes the clip in memory, saves, then adds the tags in a second step. Removals come before
// additions, so a title found in both lists ends up on the clip.
Status apply(const ClipEdit& edit, store::Clip* clip, os::Context& context)
{
    EditUndo undo(clip);
    QList<store::ClipCollection*> made;
    auto fail = [&](const Error& error) {
        undo.undo(context, made);
        return Status(error);
    };
    if (!edit.removeTags.isEmpty()) {
        QSet<QString> lowered;
        for (const QString& t : edit.removeTags)
            lowered.insert(t.toLower());
        for (store::Tag* tag : clip->tags()) {
            if (lowered.contains(tag->title().value_or(QString()).toLower()))
                clip->removeTag(tag);
        }
    }
    for (const CollectionRef& ref : edit.removeCollections) {
        // Read afresh for each reference, so a collection the clip has just left is not found
        // again. A reference takes the clip out of the first match only, and one that matches
        // nothing is ignored.
        const auto collections = clip->clipCollections();
        const auto it = std::find_if(collections.begin(), collections.end(), [&](auto* c) { return matches(c, ref); });
        if (it == collections.end())
            continue;
        (*it)->removeClip(clip);
        if ((*it)->isSmart())
            (*it)->addExcludedClip(clip);
        undo.removedFrom(*it, (*it)->isSmart());
    }
    auto adding = collectionsToAdd(edit.addCollections, context);
    if (!adding.ok())
        return fail(adding.error());
    made = adding.value();
    // No note in the edit leaves the old one; a blank note clears it; other text is stored as
    // sent, with its outer spaces.
    if (edit.note)
        clip->setNote(edit.note->trimmed().isEmpty() ? std::nullopt : std::optional<QString>(*edit.note));
    const Status saved = !made.isEmpty() ? store::addClip(clip, made, context)
                                         : (context.hasChanges() ? context.save() : Status::success());
    if (!saved.ok())
        return fail(saved.error());
    // The steps above are saved now; a failure below takes back only the tags.
    EditUndo tagUndo(clip);
    const Status tagged = store::addTags(edit.addTags, clip, context, true);
    if (!tagged.ok()) {
        // This snapshot was taken after the save, so it already lacks the removed tags and holds
        // the new note; going back to it does not revive what the edit took away.
        tagUndo.undo(context, {});
        return tagged;
    }
    return Status::success();
}

// Also the answer to an update, so the client sees what the clip holds after its edit. Untitled
// collections are left out.
nlohmann::json clipState(const store::Clip* clip)
{
    QList<store::ClipCollection*> collections = clip->clipCollections();
    const QCollator collator = titleCollator();
    std::stable_sort(collections.begin(), collections.end(),
                     [&](auto* a, auto* b) { return collator.compare(titleOf(a), titleOf(b)) < 0; });
    nlohmann::json list = nlohmann::json::array();
    for (const store::ClipCollection* c : collections) {
        if (!titleOf(c).isEmpty())
            list.push_back(collectionObject(c));
    }
    nlohmann::json tags = nlohmann::json::array();
    for (const QString& title : clip->nonColorTagTitles())
        tags.push_back(title.toStdString());
    return nlohmann::json{{"ok", true},
                          {"tags", tags},
                          {"collections", list},
                          {"note", clip->note().value_or(QString()).toStdString()},
                          {"analyzed", clip->taggedBy().has_value()}};
}

nlohmann::json libraryVocabulary(os::Context& context, int tagLimit)
{
    QList<store::Tag*> tags = store::fetchAllTags(context).valueOr({});
    const QSet<QString>& colours = kovi::colorWords();
    tags.removeIf([&](store::Tag* t) { return colours.contains(t->title().value_or(QString())); });
    std::stable_sort(tags.begin(), tags.end(), [](auto* a, auto* b) { return a->clipCount() > b->clipCount(); });
    nlohmann::json tagList = nlohmann::json::array();
    // tagLimit counts places in the sorted list, so a tag without a title among them uses one up
    // and the result is shorter.
    for (qsizetype i = 0; i < tags.size() && i < tagLimit; ++i) {
        if (const auto title = tags.at(i)->title())
            tagList.push_back(title->toStdString());
    }
    nlohmann::json collections = nlohmann::json::array();
    auto all = context.fetch<store::ClipCollection>({}, {{QStringLiteral("sortIndex"), true}});
    for (const store::ClipCollection* c : all.valueOr({})) {
        if (titleOf(c).isEmpty())
            continue;
        nlohmann::json object = collectionObject(c);
        if (c->isSmart())
            object["smart"] = true;
        collections.push_back(object);
    }
    return nlohmann::json{{"ok", true}, {"tags", tagList}, {"collections", collections}};
}

} // namespace ClipEdits
} // namespace kovi::servers
