/*
 * Defines the object-store schema for clips, assets, collections and tags, and implements the
 * relationship accessors, title cleaning and collection ordering built on it. clipModel() builds
 * the schema on first use; accessors then reach related objects by the relationship names declared
 * there, so a name must match in both places. A clip holds its tags as a relationship and,
 * separately, a newline-joined text of the titles the analysis suggested. The mark methods edit
 * that text alone, while removeSuggestedTags compares it with the real tags to decide which to
 * take off.
 */
#include "ClipModel.h"

#include "platform/objectstore/Connection.h"
#include "platform/objectstore/DerivedFunctions.h"
#include "platform/objectstore/Fold.h"
#include "tags/TagDuplicates.h"

#include <algorithm>

namespace kovi::store {

// Text without a break is returned unchanged, outer and doubled spaces included. Otherwise "One
// \r\n  two\n" becomes "One two": the space before \r is chopped, \n and the two spaces after it
// are skipped, and the final \n adds nothing.
QString singleLineTitle(const QString& text)
{
    // Tabs are control characters too, so they fold like line breaks.
    const auto breaksTheLine = [](QChar c) {
        const auto category = c.category();
        return category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph;
    };
    if (std::none_of(text.begin(), text.end(), breaksTheLine))
        return text;
    QString out;
    out.reserve(text.size());
    bool folding = false; // inside a run of breaks and the spaces around them
    for (const QChar c : text) {
        if (breaksTheLine(c)) {
            // Spaces before the break were already copied, so they are taken back here; those
            // after it are skipped below.
            while (out.endsWith(QLatin1Char(' ')))
                out.chop(1);
            folding = true;
        } else if (folding && c == QLatin1Char(' ')) {
            continue;
        } else {
            // The joining space waits for the next kept character, so a run at the end leaves
            // none, and the isEmpty test does the same for a run at the start.
            if (folding && !out.isEmpty())
                out.append(QLatin1Char(' '));
            folding = false;
            out.append(c);
        }
    }
    return out;
}

using os::AttributeType;
using os::DeleteRule;

namespace {

os::Model* buildModel()
{
    // The duplicate key of a tag title, indexed so that near duplicates are
    // found without reading every tag.
    os::registerDerivedFunction(QString::fromLatin1(kTagDuplicateKeyFunction), 1, [](const QString& title) { return tags::TagDuplicates::key(title); });
    // The version equals the number of the latest migration below; a schema change needs both
    // raised together.
    auto* m = new os::Model(QStringLiteral("ClipModel"), 2);
    using A = os::AttributeDescription;
    using R = os::RelationshipDescription;
    using I = os::IndexDescription;
    const auto S = AttributeType::String;

    os::EntityDescription clip;
    clip.name = QStringLiteral("Clip");
    // The order matches Clip::Attribute, whose enumerators the accessors pass to read and write
    // values. Add a new attribute at the same place in both. The same holds for the other
    // entities.
    clip.attributes = {
        A{"id", AttributeType::Uuid}, A{"createdAt", AttributeType::Date}, A{"kind", S}, A{"title", S},
        A{"aiTitle", S}, A{"summary", S}, A{"note", S}, A{"ocrText", S}, A{"sourceURL", S}, A{"fileName", S},
        A{"videoFileName", S}, A{"documentFileName", S}, A{"imageHash", S}, A{"imagePrompt", S}, A{"taggedBy", S},
        A{"clipEmbedding", S}, A{"embeddingData", S}, A{"paletteData", S}, A{"previewData", AttributeType::Binary},
        A{"suggestedTags", S},
    };
    // Each relationship names its inverse, and the other entity must declare the matching pair.
    // Cascade makes the asset go when its clip is deleted.
    clip.relationships = {
        R{"asset", "ClipAsset", "clip", false, DeleteRule::Cascade, true},
        R{"tags", "Tag", "clips", true},
        R{"clipCollections", "ClipCollection", "clips", true},
        R{"excludedFromCollections", "ClipCollection", "excludedClips", true},
    };
    // The id index serves fetchClip and fetchClips, which look clips up by that attribute.
    clip.indexes = {I{"id"}, I{"sourceURL"}, I{"createdAt"}, I{"fileName"}, I{"taggedBy"}};
    clip.factory = [] { return new Clip; };
    m->addEntity(std::move(clip));

    os::EntityDescription asset;
    asset.name = QStringLiteral("ClipAsset");
    asset.attributes = {A{"imageData", AttributeType::Binary}};
    asset.relationships = {R{"clip", "Clip", "asset", false}};
    asset.factory = [] { return new ClipAsset; };
    m->addEntity(std::move(asset));

    os::EntityDescription collection;
    collection.name = QStringLiteral("ClipCollection");
    collection.attributes = {A{"title", S}, A{"colorHex", S}, A{"iconName", S}, A{"smartQuery", S},
                             A{"createdAt", AttributeType::Date}, A{"sortIndex", AttributeType::Integer64}};
    // parent and children are inverses within this one entity, so setting a parent is enough to
    // define the tree.
    collection.relationships = {
        R{"parent", "ClipCollection", "children", false},
        R{"children", "ClipCollection", "parent", true},
        R{"clips", "Clip", "clipCollections", true},
        R{"excludedClips", "Clip", "excludedFromCollections", true},
    };
    collection.indexes = {I{"title", os::FoldCase}, I{"sortIndex"}};
    collection.factory = [] { return new ClipCollection; };
    m->addEntity(std::move(collection));

    os::EntityDescription tag;
    tag.name = QStringLiteral("Tag");
    tag.attributes = {A{"title", S}, A{"createdAt", AttributeType::Date}};
    tag.relationships = {R{"clips", "Clip", "tags", true}};
    // Three indexes cover one attribute because each serves a different comparison: ignoring case,
    // ignoring case and diacritics, and by the derived duplicate key registered above.
    tag.indexes = {I{"title", os::FoldCase}, I{"title", os::FoldCaseDiacritics}, I{"title", 0, QString::fromLatin1(kTagDuplicateKeyFunction)}};
    tag.factory = [] { return new Tag; };
    m->addEntity(std::move(tag));

    // 2: which tags the analysis gave a clip.
    m->addMigration(2, [](os::Connection& db) {
        // Rows that exist already get NULL here, which suggestedTagTitles reads as an empty list.
        return db.exec(QStringLiteral("ALTER TABLE \"Clip\" ADD COLUMN \"suggestedTags\" TEXT")).ok();
    });
    // Relationships refer to entities by name, sometimes before the target is added (Clip names
    // Tag), so this comes after the last addEntity.
    m->finalize();
    return m;
}

template <typename T>
QList<T*> cast(const QList<os::Object*>& objects)
{
    QList<T*> out;
    out.reserve(objects.size());
    for (os::Object* o : objects)
        out.append(static_cast<T*>(o));
    return out;
}

} // namespace

const os::Model& clipModel()
{
    // Initialisation of a local static runs once even when threads race for it. The model is never
    // deleted, so references to it stay valid until the process ends.
    static const os::Model* model = buildModel();
    return *model;
}

// Clip

ClipKind Clip::clipKind() const { return storedKind(kind()); }

bool Clip::isNote() const
{
    const auto raw = kind();
    return raw && clipKindFromRaw(*raw) == ClipKind::Note;
}

// The cast relies on the schema: this relationship's target is ClipAsset, whose factory creates
// that type.
ClipAsset* Clip::asset() const { return static_cast<ClipAsset*>(toOne(relationship("asset"))); }
void Clip::setAsset(ClipAsset* a) { setToOne(relationship("asset"), a); }
QList<Tag*> Clip::tags() const { return typedMembers<Tag>(relationship("tags")); }
bool Clip::hasTag(Tag* tag) const { return toManyContains(relationship("tags"), tag); }
void Clip::addTag(Tag* tag) { addToMany(relationship("tags"), tag); }
void Clip::removeTag(Tag* tag) { removeFromMany(relationship("tags"), tag); }
void Clip::removeAllTags() { clearToMany(relationship("tags")); }

QStringList Clip::suggestedTagTitles() const
{
    return suggestedTags().value_or(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Titles are stored one a line, so one containing a newline is dropped, as it would read back as
// two. Of titles that differ only in case the first wins: "Red", "red", "", "Blue" is stored as
// "Red\nBlue". With nothing left the attribute becomes absent, not empty.
void Clip::setSuggestedTagTitles(const QStringList& titles)
{
    QStringList distinct;
    for (const QString& title : titles)
        if (!title.isEmpty() && !title.contains(QLatin1Char('\n')) && !distinct.contains(title, Qt::CaseInsensitive))
            distinct.append(title);
    setSuggestedTags(distinct.isEmpty() ? std::nullopt : std::optional<QString>(distinct.join(QLatin1Char('\n'))));
}

void Clip::markTagsSuggested(const QStringList& titles)
{
    // Recorded titles come first, so their spelling survives when a new one differs only in case.
    // No tag is attached here.
    if (!titles.isEmpty())
        setSuggestedTagTitles(suggestedTagTitles() + titles);
}

void Clip::markTagsGivenByPerson(const QStringList& titles)
{
    QStringList kept = suggestedTagTitles();
    const qsizetype before = kept.size();
    // Only the given title is trimmed. With "Red\nBlue" stored, giving " red " leaves "Blue".
    for (const QString& title : titles)
        kept.removeIf([&](const QString& t) { return t.compare(title.trimmed(), Qt::CaseInsensitive) == 0; });
    // Writes only if a title was dropped, so a call that matches nothing leaves the clip
    // unchanged.
    if (kept.size() != before)
        setSuggestedTagTitles(kept);
}

void Clip::removeSuggestedTags()
{
    const QStringList suggested = suggestedTagTitles();
    // tags() returns its own list, so removing members while looping does not disturb it. A tag
    // without a title is compared as an empty string, which the suggested list cannot hold, so it
    // stays. Only the link to the clip is removed, not the tag object.
    for (Tag* tag : tags())
        if (suggested.contains(tag->title().value_or(QString()), Qt::CaseInsensitive))
            removeTag(tag);
    setSuggestedTags(std::nullopt);
}
QList<ClipCollection*> Clip::clipCollections() const { return typedMembers<ClipCollection>(relationship("clipCollections")); }
bool Clip::isIn(ClipCollection* c) const { return toManyContains(relationship("clipCollections"), c); }
void Clip::addToCollection(ClipCollection* c) { addToMany(relationship("clipCollections"), c); }
void Clip::removeFromCollection(ClipCollection* c) { removeFromMany(relationship("clipCollections"), c); }
QList<ClipCollection*> Clip::excludedFromCollections() const
{
    return typedMembers<ClipCollection>(relationship("excludedFromCollections"));
}

Clip* ClipAsset::clip() const { return static_cast<Clip*>(toOne(relationship("clip"))); }

ClipCollection* ClipCollection::parent() const { return static_cast<ClipCollection*>(toOne(relationship("parent"))); }
void ClipCollection::setParent(ClipCollection* p) { setToOne(relationship("parent"), p); }
QList<ClipCollection*> ClipCollection::children() const { return typedMembers<ClipCollection>(relationship("children")); }
QList<Clip*> ClipCollection::clips() const { return typedMembers<Clip>(relationship("clips")); }
QSet<Clip*> ClipCollection::clipSet() const
{
    // The list is kept in a variable so that both iterators come from the same one; two calls to
    // clips() would give iterators into different lists.
    const auto list = clips();
    return QSet<Clip*>(list.begin(), list.end());
}
bool ClipCollection::contains(Clip* clip) const { return toManyContains(relationship("clips"), clip); }
void ClipCollection::addClip(Clip* clip) { addToMany(relationship("clips"), clip); }
void ClipCollection::removeClip(Clip* clip) { removeFromMany(relationship("clips"), clip); }
QList<Clip*> ClipCollection::excludedClips() const { return typedMembers<Clip>(relationship("excludedClips")); }
QSet<Clip*> ClipCollection::excludedClipSet() const
{
    const auto list = excludedClips();
    return QSet<Clip*>(list.begin(), list.end());
}
bool ClipCollection::excludes(Clip* clip) const { return toManyContains(relationship("excludedClips"), clip); }
void ClipCollection::addExcludedClip(Clip* clip) { addToMany(relationship("excludedClips"), clip); }
void ClipCollection::removeExcludedClip(Clip* clip) { removeFromMany(relationship("excludedClips"), clip); }

QList<Clip*> Tag::clips() const { return typedMembers<Clip>(relationship("clips")); }
qsizetype Tag::clipCount() const { return toManyCount(relationship("clips")); }

bool collectionOrderLess(const ClipCollection* a, const ClipCollection* b)
{
    if (a->sortIndex() != b->sortIndex())
        return a->sortIndex() < b->sortIndex();
    const auto da = a->createdAt(), db = b->createdAt();
    // An absent date becomes the smallest value, so it sorts before every real one. With equal
    // sortIndex, an undated collection precedes one from 1970.
    const qint64 ta = da ? da->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    const qint64 tb = db ? db->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    return ta < tb;
}

void sortCollections(QList<ClipCollection*>& collections)
{
    // Collections with equal index and date keep the order they came in, so the result does not
    // shuffle ties.
    std::stable_sort(collections.begin(), collections.end(), collectionOrderLess);
}

} // namespace kovi::store
