/*
 * Turns the store's clips and collections into plain value entities, and those into JSON and short
 * display texts. clipEntity and collectionEntity read one store object each; the list functions
 * and queries build on them, and toJson writes the result. No state is kept between calls: a query
 * reads through the context it is handed, so its entities show the library as that context has it
 * at that moment. The suggestion queries answer a failed fetch with an empty list, which looks the
 * same to a caller as an empty library.
 */
#include "IntentEntities.h"

#include "store/ClipOperations.h"
#include "store/DeepLink.h"

#include <QLocale>
#include <QUrl>
#include <algorithm>

namespace kovi::integration {

namespace {
constexpr int kSuggestedClipLimit = 12;

// Folds an empty text into nothing, so that toJson leaves its key out instead of writing an empty
// string.
std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces); }

// An absent value leaves the key out rather than writing null, so a reader tests for the key
// itself.
void insertOptional(QJsonObject& o, const QString& key, const std::optional<QString>& value)
{
    if (value)
        o.insert(key, *value);
}
} // namespace

QString errorText(KoviIntentError error)
{
    switch (error) {
    case KoviIntentError::clipNotFound: return QStringLiteral("That item is no longer in your Kovi library.");
    case KoviIntentError::collectionNotFound: return QStringLiteral("That collection no longer exists.");
    case KoviIntentError::nothingToDo: return QStringLiteral("There was nothing to change.");
    }
    // The switch has no default, so a compiler with switch warnings on points out an enumerator
    // added without a text. This return serves values outside the enum.
    return {};
}

QString errorName(KoviIntentError error)
{
    switch (error) {
    case KoviIntentError::clipNotFound: return QStringLiteral("clipNotFound");
    case KoviIntentError::collectionNotFound: return QStringLiteral("collectionNotFound");
    case KoviIntentError::nothingToDo: return QStringLiteral("nothingToDo");
    }
    return {};
}

QString ClipEntity::subtitle() const
{
    QStringList parts{store::displayName(kind)};
    // The kind already holds the first of the four places, which leaves three for tags. Tags cat,
    // red, dog, sky, sea with red a colour give the kind, then cat, dog and sky.
    for (const QString& tag : tags)
        if (parts.size() < 4 && !colorTags.contains(tag))
            parts << tag;
    return parts.join(QStringLiteral(" \u00B7 "));
}

std::optional<QString> ClipEntity::symbolName() const
{
    // Tested before the preview: a note gets its symbol even when it has preview data.
    if (kind == store::ClipKind::Note)
        return QStringLiteral("note.text");
    if (hasPreview)
        return std::nullopt;
    return QStringLiteral("photo");
}

QJsonObject ClipEntity::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    o.insert(QStringLiteral("title"), title);
    o.insert(QStringLiteral("kind"), store::rawValue(kind));
    o.insert(QStringLiteral("tags"), QJsonArray::fromStringList(tags));
    o.insert(QStringLiteral("colorTags"), QJsonArray::fromStringList(colorTags));
    o.insert(QStringLiteral("collections"), QJsonArray::fromStringList(collections));
    insertOptional(o, QStringLiteral("sourceURL"), sourceURL);
    // Converted to UTC so that the text does not depend on the machine's time zone; ISODate writes
    // whole seconds.
    if (createdAt)
        o.insert(QStringLiteral("createdAt"), createdAt->toUTC().toString(Qt::ISODate));
    insertOptional(o, QStringLiteral("summary"), summary);
    insertOptional(o, QStringLiteral("note"), note);
    o.insert(QStringLiteral("subtitle"), subtitle());
    return o;
}

QString CollectionEntity::subtitle() const
{
    // One item in a main collection reads "1 item"; none reads "0 items"; three in a child of
    // Travel read "in Travel · 3 items".
    const QString count = QString::number(itemCount) + (itemCount == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
    return parentTitle ? QStringLiteral("in ") + *parentTitle + QStringLiteral(" \u00B7 ") + count : count;
}

QString CollectionEntity::symbolName() const
{
    if (!iconName || iconName->startsWith(QLatin1String("brand.")))
        return QStringLiteral("folder");
    return *iconName;
}

QJsonObject CollectionEntity::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("shortID"), shortID);
    o.insert(QStringLiteral("title"), title);
    o.insert(QStringLiteral("itemCount"), itemCount);
    o.insert(QStringLiteral("isSmart"), isSmart);
    insertOptional(o, QStringLiteral("parentTitle"), parentTitle);
    o.insert(QStringLiteral("subtitle"), subtitle());
    return o;
}

ClipEntity clipEntity(const store::Clip& clip)
{
    ClipEntity e;
    // A clip without an id gets the null UUID here; clipEntities sorts such clips out before
    // calling.
    e.id = clip.id().value_or(QUuid());
    e.kind = clip.clipKind();
    const auto own = clip.title();
    // The clip's own title wins over the AI title. The chosen one is trimmed, and the kind's
    // display name stands in when nothing is left.
    const QString chosen = (own && !own->isEmpty() ? own : clip.aiTitle()).value_or(QString()).trimmed();
    e.title = chosen.isEmpty() ? store::displayName(e.kind) : chosen;
    e.tags = clip.tagTitles();
    // Colour tags are found by difference: titles in the full list but not in the plain one. With
    // tags red and cat and plain titles cat, red is the colour tag.
    const QStringList plain = clip.nonColorTagTitles();
    for (const QString& tag : e.tags)
        if (!plain.contains(tag))
            e.colorTags << tag;
    for (const store::ClipCollection* c : clip.clipCollections())
        if (const auto t = c->title())
            e.collections << *t;
    // Sorted so that the output does not depend on the order in which the clip hands over its
    // collections.
    std::sort(e.collections.begin(), e.collections.end()); // ordinal, case-sensitive
    if (const auto source = clip.sourceURL()) {
        // Strict parsing refuses a malformed address instead of repairing it, and the entity then
        // has no sourceURL. An accepted one is kept as stored, not as QUrl would write it.
        const QUrl url(*source, QUrl::StrictMode);
        if (url.isValid() && !url.isEmpty())
            e.sourceURL = *source;
    }
    e.createdAt = clip.createdAt();
    e.summary = nonEmpty(clip.summary());
    e.note = nonEmpty(clip.note());
    e.hasPreview = clip.previewData().has_value();
    return e;
}

QList<ClipEntity> clipEntities(const QList<store::Clip*>& clips)
{
    QList<ClipEntity> out;
    for (const store::Clip* c : clips)
        if (c->id())
            out << clipEntity(*c);
    return out;
}

std::optional<qint64> shortCollectionRow(const QString& text)
{
    if (text.size() < 2 || text.front() != QLatin1Char('c'))
        return std::nullopt;
    bool ok = false;
    const qint64 row = text.mid(1).toLongLong(&ok);
    // The digit test refuses what toLongLong would accept after the letter, such as the sign in
    // "c+5". "c0" fails on the range and a number too big for 64 bits fails on ok.
    return ok && row > 0 && text.at(1).isDigit() ? std::optional<qint64>(row) : std::nullopt;
}

CollectionEntity collectionEntity(const store::ClipCollection& collection)
{
    CollectionEntity e;
    e.id = collection.objectID().uriString();
    // shortCollectionRow reads this form back: row 12 becomes "c12" and then 12 again. Change the
    // two together.
    e.shortID = QStringLiteral("c") + QString::number(collection.objectID().rowId());
    e.title = collection.title().value_or(QStringLiteral("Untitled"));
    const store::ClipCollection* parent = collection.parent();
    // A collection without a parent is counted through allClips(), a sub-collection through
    // clips().
    e.itemCount = parent ? collection.clips().size() : collection.allClips().size();
    e.isSmart = collection.isSmart();
    if (parent)
        e.parentTitle = parent->title();
    e.iconName = collection.iconName();
    return e;
}

QJsonArray toJson(const QList<ClipEntity>& entities)
{
    QJsonArray a;
    for (const auto& e : entities)
        a.append(e.toJson());
    return a;
}

QJsonArray toJson(const QList<CollectionEntity>& entities)
{
    QJsonArray a;
    for (const auto& e : entities)
        a.append(e.toJson());
    return a;
}

namespace ClipEntityQuery {

QList<ClipEntity> entitiesFor(const QList<QUuid>& ids, os::Context& context)
{
    return clipEntities(store::fetchClips(ids, context));
}

QList<ClipEntity> suggestedEntities(os::Context& context)
{
    // The limit applies before clipEntities drops clips without an id, so fewer than twelve can
    // come back.
    const auto fetched = context.fetch<store::Clip>(
        {}, {os::SortDescriptor{QStringLiteral("createdAt"), false}}, kSuggestedClipLimit);
    return fetched.ok() ? clipEntities(fetched.value()) : QList<ClipEntity>{};
}

} // namespace ClipEntityQuery

namespace CollectionEntityQuery {

QList<CollectionEntity> suggestedEntities(os::Context& context)
{
    auto mains = context.fetch<store::ClipCollection>(os::Predicate::isNil(QStringLiteral("parent")));
    if (!mains.ok())
        return {};
    // sortCollections reorders the list it is given, so it gets a local copy, here and for the
    // children below.
    QList<store::ClipCollection*> ordered = mains.value();
    store::sortCollections(ordered);
    QList<CollectionEntity> out;
    for (const store::ClipCollection* main : ordered) {
        out << collectionEntity(*main);
        QList<store::ClipCollection*> children = main->children();
        store::sortCollections(children);
        for (const store::ClipCollection* child : children)
            out << collectionEntity(*child);
    }
    return out;
}

QList<CollectionEntity> entitiesMatching(const QString& text, os::Context& context)
{
    const QString needle = text.trimmed();
    // Filtering keeps the order of the suggestions. A sub-collection can appear without its
    // parent; its subtitle still names where it belongs. The title compared is the shown one, so
    // "untitled" finds collections that have none.
    QList<CollectionEntity> all = suggestedEntities(context);
    if (needle.isEmpty())
        return all;
    // Both sides are lowered by the default locale's rules; lowering them differently would lose
    // matches.
    const QString folded = QLocale().toLower(needle);
    QList<CollectionEntity> out;
    for (const auto& e : all)
        if (QLocale().toLower(e.title).contains(folded))
            out << e;
    return out;
}

QList<CollectionEntity> entitiesFor(const QStringList& ids, os::Context& context)
{
    QList<CollectionEntity> out;
    // An identifier that resolves to nothing is skipped, and one given twice comes back twice. The
    // isDeleted test is there because the lookup's answer alone does not rule out an object marked
    // as deleted.
    for (const QString& id : ids)
        if (const store::ClipCollection* c = store::collectionForEntityID(id, context); c && !c->isDeleted())
            out << collectionEntity(*c);
    return out;
}

} // namespace CollectionEntityQuery

} // namespace kovi::integration
