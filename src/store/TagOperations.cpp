/*
 * Finds, creates, links, merges, renames and deletes the tags of clips. A typed title goes through
 * aliases, spelling variants and a near-duplicate search before a new tag is made, so that
 * spellings of one word share a tag. Changes gather in the caller's context: operations that link,
 * rename, merge or delete save before they return, while findOrCreateTag and rewriteSmartQueries
 * leave the save to their caller. Aliases live in the defaults, outside that save, and are written
 * only after it succeeded. Work on smart collections is queued for the main thread.
 */
#include "TagOperations.h"

#include "StoreHooks.h"
#include "StoredSearchQuery.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/objectstore/PersistentStore.h"
#include "platform/objectstore/Fold.h"
#include "tags/ColorWords.h"
#include "tags/TagAliases.h"
#include "tags/TagDuplicates.h"

#include <QPointer>
#include <QTextBoundaryFinder>
#include <optional>

namespace kovi::store {

using os::Predicate;
namespace TagAliases = tags::TagAliases;
namespace TagDuplicates = tags::TagDuplicates;

namespace {

const QString kTitle = QStringLiteral("title");

// The number of user-perceived characters.
int graphemeCount(const QString& s)
{
    // Plain ASCII has one character per code unit, so the slower boundary search is skipped. A
    // carriage return is excluded because CR LF counts as one character.
    bool ascii = true;
    for (const QChar c : s)
        ascii = ascii && c.unicode() < 0x80 && c.unicode() != '\r';
    if (ascii)
        return int(s.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    int n = 0;
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

void appendUnique(QStringList& list, const QString& s)
{
    if (!list.contains(s))
        list << s;
}

// Lower-cased, "-" and "_" as blanks, words joined by one blank. Blanks are
// the ASCII white space characters.
QString normalized(const QString& title)
{
    const QString lower = title.toLower();
    QString out;
    out.reserve(lower.size());
    bool blank = false;
    for (const QChar c : lower) {
        const char16_t u = c.unicode();
        if (u == u'-' || u == u'_' || u == u' ' || (u >= 0x09 && u <= 0x0D)) {
            // Only remembers the blank; it is written before the next word. Leading and trailing
            // blanks thus vanish: "_Red--Cars " gives "red cars".
            blank = !out.isEmpty();
            continue;
        }
        if (blank)
            out += QLatin1Char(' ');
        blank = false;
        out += c;
    }
    return out;
}

} // namespace

// The title itself comes first, then its separator spellings, then a singular or plural guess for
// each of those. "red-cars" gives "red-cars", "red cars", "red_cars", "red-car", "red car" and
// "red_car". findOrCreateTag tries them in this order, so the order decides which existing tag
// wins.
QStringList tagTitleVariants(const QString& title)
{
    QStringList list{title};
    if (title.contains('-') || title.contains('_') || title.contains(' ')) {
        QString spaced = title;
        spaced.replace('-', ' ');
        spaced.replace('_', ' ');
        appendUnique(list, spaced);
        appendUnique(list, QString(spaced).replace(' ', '-'));
        appendUnique(list, QString(spaced).replace(' ', '_'));
    }
    // A copy, because the loop appends to list; the guesses must not be varied again.
    const QStringList base = list;
    for (const QString& entry : base) {
        const int n = graphemeCount(entry);
        // The longest ending is tested first: "berries" gives "berry", "boxes" gives both "box"
        // and "boxe". The length limits let short words fall through, so "ties" with four
        // characters reaches the last "s" rule and gives "tie".
        if (entry.endsWith(QLatin1String("ies")) && n >= 5) {
            appendUnique(list, entry.left(entry.size() - 3) + 'y');
        } else if (entry.endsWith(QLatin1String("es")) && n >= 5) {
            appendUnique(list, entry.left(entry.size() - 2));
            appendUnique(list, entry.left(entry.size() - 1));
        } else if (entry.endsWith('s') && n >= 4) {
            appendUnique(list, entry.left(entry.size() - 1));
        } else {
            appendUnique(list, entry + 's');
        }
    }
    return list;
}

// Ignores case and outer white space. A null tag without an error means that the title is blank or
// no tag has it.
Result<Tag*> fetchTag(const QString& title, os::Context& context)
{
    const QString t = title.trimmed();
    if (t.isEmpty())
        return static_cast<Tag*>(nullptr);
    auto r = context.fetch<Tag>(Predicate::equals(kTitle, t, os::FoldCase), {}, 1);
    if (!r.ok())
        return r.error();
    return r.value().isEmpty() ? nullptr : r.value().first();
}

Result<Tag*> nearDuplicateTag(const QString& title, os::Context& context)
{
    const QString key = TagDuplicates::key(title);
    // Short keys are left out, as a small difference between short words often makes another word.
    if (graphemeCount(key) < 4)
        return static_cast<Tag*>(nullptr);
    // Candidates begin with the key's first character (folded for case and
    // diacritics) and share its duplicate key. The key is indexed, so the
    // store reads only the tags with that key; the prefix test runs on those.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, key);
    // Takes the whole first character up to its boundary, so a surrogate pair or a combining mark
    // is not cut in half.
    const QString first = os::fold(key.left(int(finder.toNextBoundary())), os::FoldCaseDiacritics);
    auto r = context.fetch<Tag>(Predicate::derivedEquals(kTitle, QString::fromLatin1(kTagDuplicateKeyFunction), key));
    if (!r.ok())
        return r.error();
    Tag* best = nullptr;
    // Starts below zero so that a tag on no clip can still be chosen. On equal counts the tag
    // fetched first stays.
    qsizetype bestCount = -1;
    for (Tag* t : r.value()) {
        if (!os::fold(t->title().value_or(QString()), os::FoldCaseDiacritics).startsWith(first))
            continue;
        const qsizetype n = t->clipCount();
        if (n > bestCount) {
            best = t;
            bestCount = n;
        }
    }
    return best;
}

// Either all usable titles, trimmed and in their given order, or one problem for the whole
// request. Blank titles are dropped but still count towards the limit on the number of titles;
// repeated titles are kept.
std::variant<QStringList, TagRequestProblem> requestedTagTitles(const QStringList& titles)
{
    if (titles.size() > kMaxRequestedTags)
        return TagRequestProblem::tooMany;
    QStringList out;
    for (const QString& title : titles) {
        const QString trimmed = title.trimmed();
        if (trimmed.isEmpty())
            continue;
        // The limit is in UTF-8 bytes, not characters, so accented letters use up more of it.
        if (trimmed.toUtf8().size() > kMaxRequestedTagBytes)
            return TagRequestProblem::tooLong;
        out << trimmed;
    }
    if (out.isEmpty())
        return TagRequestProblem::noTags;
    return out;
}

// The returned tag may be new and unsaved; the caller has to save the context, as addTags does.
Result<Tag*> findOrCreateTag(const QString& title, os::Context& context)
{
    const QString trimmed = title.trimmed();
    Defaults& defaults = context.store().defaults();
    QString base = TagAliases::resolve(trimmed, defaults).value_or(trimmed);

    // Most titles exist under their first spelling: that look-up runs alone in
    // SQLite's implicit read transaction. When more look-ups follow, one
    // snapshot serves them all.
    std::optional<os::Context::ReadSnapshot> snapshot;
    const QStringList variants = tagTitleVariants(base);
    for (const QString& v : variants) {
        const QString t = v.trimmed();
        if (t.isEmpty())
            continue;
        auto r = context.fetch<Tag>(Predicate::equals(kTitle, t, os::FoldCase), {}, 1);
        if (!r.ok())
            return r.error();
        if (!r.value().isEmpty())
            return r.value().first();
        // Stays held until the function returns, so the alias and near-duplicate look-ups below
        // read the same state.
        if (!snapshot)
            snapshot.emplace(context);
    }

    // The title has no tag in any variant, so the aliases of the other variants are tried. Index 0
    // is base itself. A target that differs from base only in case or separators is no redirect.
    // The first real one decides: its tag is returned or, if there is none, its title becomes the
    // base for the steps below.
    const QString baseNormalized = normalized(base);
    for (qsizetype i = 1; i < variants.size(); ++i) {
        const auto target = TagAliases::resolve(variants[i], defaults);
        if (!target || normalized(*target) == baseNormalized)
            continue;
        auto hit = fetchTag(*target, context);
        if (!hit.ok())
            return hit.error();
        if (hit.value())
            return hit.value();
        base = *target;
        break;
    }

    auto near = nearDuplicateTag(base, context);
    if (!near.ok())
        return near.error();
    if (near.value())
        return near.value();

    auto* tag = context.insert<Tag>();
    tag->setTitle(base);
    tag->setCreatedAt(context.store().clock().now());
    return tag;
}

Status addTags(const QStringList& titles, Clip* clip, os::Context& context, bool autoFile)
{
    bool changed = false;
    for (const QString& raw : titles) {
        const QString title = raw.trimmed();
        if (title.isEmpty())
            continue;
        auto tag = findOrCreateTag(title, context);
        if (!tag.ok())
            return tag.error();
        // A person naming a tag the analysis gave makes it theirs.
        const QStringList suggestedBefore = clip->suggestedTagTitles();
        // Marks the title of the tag that was found, which can differ from the typed one through
        // an alias or a variant.
        clip->markTagsGivenByPerson({tag.value()->title().value_or(title)});
        // The mark alone needs a save too, even when the clip already has the tag.
        changed = changed || clip->suggestedTagTitles() != suggestedBefore;
        if (clip->hasTag(tag.value()))
            continue;
        clip->addTag(tag.value());
        changed = true;
    }
    if (!changed)
        return {};
    if (Status s = context.save(); !s)
        return s;
    if (autoFile) {
        // The task runs after this call, when the clip or the context may be gone. It therefore
        // keeps the clip's ID and a guarded pointer, and looks the hook up again when it runs.
        const os::ObjectID id = clip->objectID();
        QPointer<os::Context> ctx(&context);
        runOnMainThreadLater([id, ctx] {
            if (ctx && hooksOf(*ctx).smartAutoAdd)
                hooksOf(*ctx).smartAutoAdd(id, *ctx);
        });
    }
    return {};
}

// Only unlinks the tag; one left without clips can be collected by deleteUnusedTags.
Status removeTag(Tag* tag, Clip* clip, os::Context& context)
{
    clip->removeTag(tag);
    return context.save();
}

Result<QList<Tag*>> fetchAllTags(os::Context& context)
{
    return context.fetch<Tag>({}, {os::SortDescriptor{kTitle, true, true}});
}

// Changes the collections in the context without saving, so that mergeTags and renameTag store the
// queries together with the tags.
void rewriteSmartQueries(const QStringList& oldTitles, const QString& newTitle, os::Context& context)
{
    QSet<QString> old;
    for (const QString& t : oldTitles)
        old.insert(t.toLower());
    if (old.isEmpty())
        return;
    auto smart = context.fetch<ClipCollection>(Predicate::notNil(QStringLiteral("smartQuery")));
    if (!smart.ok())
        return;
    for (ClipCollection* c : smart.value()) {
        const QString stored = c->smartQuery().value_or(QString());
        auto query = StoredSearchQuery::fromJson(stored);
        if (!query)
            continue;
        bool names = false;
        for (const QString& t : query->tags)
            names = names || old.contains(t.toLower());
        // Queries that name none of the old titles keep their stored text untouched.
        if (!names)
            continue;
        QStringList mapped;
        QSet<QString> seen;
        for (const QString& t : query->tags) {
            const QString v = old.contains(t.toLower()) ? newTitle : t;
            // The new title may already be in the query. Replacing "cat" by "kitty" in "Cat",
            // "dog", "kitty" gives "kitty", "dog".
            if (seen.contains(v.toLower()))
                continue;
            seen.insert(v.toLower());
            mapped << v;
        }
        query->tags = mapped;
        const QString text = query->toJson();
        if (text != stored)
            c->setSmartQuery(text);
    }
}

Status mergeTags(const QList<Tag*>& sourceTags, Tag* target, bool recordAliases, bool refillSmartCollections, os::Context& context)
{
    // Drops null, deleted and repeated tags and the target itself, so callers may pass a list that
    // contains the target.
    QList<Tag*> sources;
    for (Tag* t : sourceTags)
        if (t && t != target && !t->isDeleted() && !sources.contains(t))
            sources << t;
    if (sources.isEmpty())
        return {};
    // Read before the tags are deleted; the query rewrite and the aliases both need these titles.
    QStringList titles;
    for (Tag* t : sources)
        if (const auto title = t->title(); title && !title->isEmpty())
            titles << *title;

    bool repointed = false;
    for (Tag* s : sources) {
        for (Clip* c : s->clips()) {
            // A merge is the person's: the merged tag is theirs on every clip.
            c->markTagsGivenByPerson({s->title().value_or(QString()), target->title().value_or(QString())});
            c->addTag(target);
            repointed = true;
        }
    }
    const QString targetTitle = target->title().value_or(QString());
    if (!targetTitle.isEmpty())
        rewriteSmartQueries(titles, targetTitle, context);
    // The sources go only after their clips were given the target, since their clip lists drive
    // the loop above.
    for (Tag* s : sources)
        context.deleteObject(s);
    if (Status s = context.save(); !s)
        return s;

    // Recorded after the save, so a failed merge leaves no alias behind. Colour words are left
    // out, and this merge redirects none of them.
    if (recordAliases && !targetTitle.isEmpty()) {
        QStringList aliases;
        for (const QString& t : titles)
            if (!kovi::colorWords().contains(t))
                aliases << t;
        TagAliases::record(aliases, targetTitle, context.store().defaults());
    }
    if (refillSmartCollections && repointed) {
        QPointer<os::Context> ctx(&context);
        runOnMainThreadLater([ctx] {
            if (ctx && hooksOf(*ctx).smartRefillAll)
                hooksOf(*ctx).smartRefillAll(*ctx);
        });
    }
    return {};
}

// If another tag already has the new title, this becomes a merge into that tag and the given tag
// is deleted; the caller must not use it afterwards.
Status renameTag(Tag* tag, const QString& newTitle, os::Context& context)
{
    const QString title = newTitle.trimmed();
    if (title.isEmpty())
        return {};
    if (tag->title() == title)
        return {};
    auto existing = fetchTag(title, context);
    if (!existing.ok())
        return existing.error();
    // The look-up ignores case, so changing "cat" to "Cat" finds the tag itself. That is a plain
    // rename, not a merge.
    if (existing.value() && existing.value() != tag)
        return mergeTags({tag}, existing.value(), false, false, context);

    // Kept because the clips are marked under the old title, before the tag takes the new one, and
    // the queries and aliases are matched by it.
    const QString oldTitle = tag->title().value_or(QString());
    // A tag the person renamed is theirs on every clip it is on.
    for (Clip* clip : tag->clips())
        clip->markTagsGivenByPerson({oldTitle});
    tag->setTitle(title);
    if (!oldTitle.isEmpty())
        rewriteSmartQueries({oldTitle}, title, context);
    if (Status s = context.save(); !s)
        return s;
    TagAliases::retarget(oldTitle, title, context.store().defaults());
    return {};
}

// With no tag called title, the first tag is renamed and becomes the target. Merging "kitten" and
// "kitty" into a new "cat" renames "kitten", then merges "kitty" into it. Null without an error
// means a blank title or an empty list.
Result<Tag*> applyTagMerge(const QList<Tag*>& tags, const QString& title, os::Context& context)
{
    const QString t = title.trimmed();
    if (t.isEmpty() || tags.isEmpty())
        return static_cast<Tag*>(nullptr);
    auto found = fetchTag(t, context);
    if (!found.ok())
        return found.error();
    Tag* target = found.value();
    if (!target) {
        target = tags.first();
        const QString oldTitle = target->title().value_or(QString());
        if (Status s = renameTag(target, t, context); !s)
            return s.error();
        // mergeTags records aliases for its sources only, and the renamed tag is now the target,
        // so its old title is recorded here.
        if (!oldTitle.isEmpty() && !kovi::colorWords().contains(oldTitle))
            TagAliases::record({oldTitle}, t, context.store().defaults());
    }
    // The target may be among the tags; mergeTags skips it and does nothing if no other tag is
    // left.
    if (Status s = mergeTags(tags, target, true, true, context); !s)
        return s.error();
    return target;
}

// Returns how many tags were deleted; when there are none, the context is not saved.
Result<int> deleteUnusedTags(os::Context& context)
{
    auto unused = context.fetch<Tag>(Predicate::countEquals(QStringLiteral("clips"), 0));
    if (!unused.ok())
        return unused.error();
    for (Tag* t : unused.value())
        context.deleteObject(t);
    if (unused.value().isEmpty())
        return 0;
    if (Status s = context.save(); !s)
        return s.error();
    return int(unused.value().size());
}

} // namespace kovi::store
