/*
 * Merges a set of source tags into one name, typed or picked from a list. The sources are held as
 * object IDs and resolved on each read, so tags deleted in the meantime drop out. The trimmed name
 * steers the rest: which titles become aliases, whether the candidates are browsed or searched,
 * what the help text says and whether commit() may run. A successful commit() reports the result
 * and asks for the sheet to be closed; a failed one rolls back and leaves it open.
 */
#include "TagMergeSheetModel.h"
#include "platform/Plural.h"

#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"
#include "store/TagOperations.h"
#include "tags/TagDuplicates.h"

#include <QCollator>
#include <QSet>
#include <QVariantMap>
#include <algorithm>

namespace kovi::settings {

using store::Tag;

TagMergeSheetModel::TagMergeSheetModel(TagEditing editing, QList<os::ObjectID> tagIDs, QObject* parent)
    : QObject(parent), m_editing(std::move(editing)), m_tagIDs(std::move(tagIDs))
{
    connect(&m_editing.context, &os::Context::objectsDidChange, this, &TagMergeSheetModel::changed);
}

QList<Tag*> TagMergeSheetModel::sources() const
{
    QList<Tag*> out;
    for (const os::ObjectID& id : m_tagIDs)
        if (Tag* t = liveTag(id, m_editing.context))
            out << t;
    return out;
}

QStringList TagMergeSheetModel::aliasTitles() const
{
    const QString name = trimmedName();
    QStringList out;
    // Aliases are the source titles that the merge gives up. Sources "Recipe" and "Food" with the
    // name "food" yield only "Recipe"; a lone "Food" with that name yields none, so canMerge() is
    // false.
    for (Tag* t : sources()) {
        const QString title = displayTitle(t);
        if (!title.isEmpty() && !equalsIgnoringCase(title, name))
            out << title;
    }
    return out;
}

bool TagMergeSheetModel::canMerge() const { return !trimmedName().isEmpty() && !aliasTitles().isEmpty(); }

bool TagMergeSheetModel::isBrowsing() const
{
    const QString name = trimmedName();
    if (name.isEmpty())
        return true;
    // A name equal to a source's title is not taken as a search. prepare() fills in such a name,
    // and the list must not shrink to its matches.
    const QList<Tag*> src = sources();
    return std::any_of(src.begin(), src.end(), [&](Tag* t) { return equalsIgnoringCase(displayTitle(t), name); });
}

QString TagMergeSheetModel::title() const
{
    const qsizetype n = sources().size();
    return n == 1 ? QStringLiteral("Merge Tag") : QStringLiteral("Merge %1 Tags").arg(n);
}

QString TagMergeSheetModel::sourceSummary() const
{
    QStringList parts;
    for (Tag* t : sources())
        parts << QStringLiteral("%1 (%2)").arg(displayTitle(t)).arg(itemCount(t));
    return parts.join(QStringLiteral(", "));
}

void TagMergeSheetModel::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit changed();
}

void TagMergeSheetModel::prepare()
{
    const QList<Tag*> src = sources();
    // With a single source the name is left alone, because the tag's own title would give no alias
    // and nothing to merge.
    if (src.size() >= 2)
        setName(displayTitle(src.first()));
}

QList<TagMergeSheetModel::Candidate> TagMergeSheetModel::candidates() const
{
    const QSet<os::ObjectID> requested(m_tagIDs.begin(), m_tagIDs.end());
    QStringList sourceTitles;
    for (Tag* t : sources())
        if (!displayTitle(t).isEmpty())
            sourceTitles << displayTitle(t);
    const bool browsing = isBrowsing();
    const QString name = trimmedName();
    // Titles that begin with the name rank above those that merely contain it: for "re", "Recipes"
    // gets 2 and "Software" gets 1.
    const auto searchRank = [&](const QString& title) {
        return title.toLower().startsWith(name.toLower()) ? 2 : 1;
    };

    QList<Candidate> out;
    for (Tag* t : allTags(m_editing.context)) {
        const QString title = displayTitle(t);
        if (title.isEmpty())
            continue;
        Candidate c{t->objectID(), title, itemCount(t), requested.contains(t->objectID()), 0};
        if (!browsing && !containsIgnoringCase(title, name))
            continue;
        if (c.isSource) {
            if (requested.size() == 1)
                continue; // a lone source is never offered
            c.rank = browsing ? 4 : searchRank(title);
        } else if (browsing) {
            // With exactly one titled source, the other tags are ranked by their likeness to it.
            // Otherwise there is no single title to compare with, so they get 0 and the item count
            // decides.
            c.rank = sourceTitles.size() == 1 ? tags::TagDuplicates::similarity(sourceTitles.first(), title) : 0;
        } else {
            c.rank = searchRank(title);
        }
        out << c;
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Rank outweighs the item count: a tag of rank 2 with 3 items comes before one of rank 1 with
    // 50. The title settles equal counts.
    std::stable_sort(out.begin(), out.end(), [&](const Candidate& a, const Candidate& b) {
        if (a.rank != b.rank)
            return a.rank > b.rank;
        if (a.count != b.count)
            return a.count > b.count;
        return collator.compare(a.title, b.title) < 0;
    });
    // The cut comes after the sort, so it drops the lowest-ranked candidates.
    if (out.size() > maxCandidates)
        out.resize(maxCandidates);
    return out;
}

QVariantList TagMergeSheetModel::candidateList() const
{
    const QString name = trimmedName();
    QVariantList list;
    for (const Candidate& c : candidates())
        list.append(QVariantMap{{QStringLiteral("title"), c.title},
                                {QStringLiteral("count"), c.count},
                                {QStringLiteral("isSource"), c.isSource},
                                {QStringLiteral("rank"), c.rank},
                                {QStringLiteral("highlighted"), equalsIgnoringCase(c.title, name)}});
    return list;
}

int TagMergeSheetModel::affectedItemCount() const
{
    // A set of IDs counts an item once however many of the tags it carries: one tag on items 1 and
    // 2 and another on 2 and 3 give three items.
    QSet<os::ObjectID> items;
    for (Tag* t : sources())
        for (store::Clip* c : t->clips())
            items.insert(c->objectID());
    const QString name = trimmedName();
    for (Tag* t : allTags(m_editing.context)) {
        // An existing tag that already has the target name takes part in the merge, so its items
        // count too. If it is also a source, the set absorbs the repeats.
        if (equalsIgnoringCase(displayTitle(t), name)) {
            for (store::Clip* c : t->clips())
                items.insert(c->objectID());
            break;
        }
    }
    return int(items.size());
}

QString TagMergeSheetModel::helpText() const
{
    const QString name = trimmedName();
    if (name.isEmpty())
        return sources().size() == 1 ? QStringLiteral("Pick the tag this one becomes part of, or type a new name.")
                                     : QStringLiteral("Pick the name that survives, or type a new one.");
    const QStringList aliases = aliasTitles();
    if (aliases.isEmpty())
        return QStringLiteral("That is the tag's current name.");
    QStringList quoted;
    // At most three aliases are spelled out: five become three quoted titles "and 2 more".
    for (const QString& a : aliases.mid(0, 3))
        quoted << QLatin1Char('"') + a + QLatin1Char('"');
    QString named = quoted.join(QStringLiteral(", "));
    if (aliases.size() > 3)
        named += QStringLiteral(" and %1 more").arg(aliases.size() - 3);
    // One arg() call with all three strings fills the markers in a single pass, so a tag title
    // that itself contains "%2" is left as it is.
    return QStringLiteral("%1 will be tagged \"%2\". Kovi remembers this: when AI suggests %3 again, it uses \"%2\" instead.")
        .arg(countOf(affectedItemCount(), QStringLiteral("item"), QStringLiteral("items")), name, named);
}

void TagMergeSheetModel::commit()
{
    if (!canMerge() || m_committed)
        return;
    // Counted before the merge, because the count is derived from the source tags that the merge
    // changes.
    const int aliasCount = int(aliasTitles().size());
    const QString name = trimmedName();
    const Result<Tag*> merged = store::applyTagMerge(sources(), name, m_editing.context);
    if (!merged.ok()) {
        m_failure = m_editing.failed(QStringLiteral("Couldn't merge: "), merged.error());
        emit changed();
        return;
    }
    m_editing.vocabularyChanged();
    // Set only on success, so a failed merge can be tried again while a second commit() after a
    // good one does nothing.
    m_committed = true;
    // Reports the title the merged tag really has, and the typed name only when it has none.
    const QString kept = merged.value() && merged.value()->title() ? *merged.value()->title() : name;
    emit finished(QStringLiteral("Merged %1 into \"%2\".").arg(countOf(aliasCount, QStringLiteral("tag"), QStringLiteral("tags"))).arg(kept));
    emit closeRequested();
}

} // namespace kovi::settings
