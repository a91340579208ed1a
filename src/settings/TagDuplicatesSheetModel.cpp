/*
 * Lists groups of tags that look like duplicates and merges them. The groups are not cached: each
 * getter rebuilds the rows from the current tags, so a Row and its Tag pointers are for immediate
 * use, while the user's choices are kept by group ID and object ID. An action looks its row up
 * again by group ID, changes the tags or the choices, and emits changed() so that the view reads
 * everything anew.
 */
#include "TagDuplicatesSheetModel.h"
#include "platform/Plural.h"

#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"
#include "store/TagOperations.h"
#include "tags/ColorWords.h"

#include <QVariantMap>

namespace kovi::settings {

using store::Tag;
namespace TD = tags::TagDuplicates;

// m_editing must stay declared before m_dismissedGroups: members are initialized in that order,
// and the dismissed groups are read from the defaults inside m_editing.
TagDuplicatesSheetModel::TagDuplicatesSheetModel(TagEditing editing, QObject* parent)
    : QObject(parent), m_editing(std::move(editing)), m_dismissedGroups(TD::dismissed(m_editing.defaults))
{
    connect(&m_editing.context, &os::Context::objectsDidChange, this, &TagDuplicatesSheetModel::changed);
}

QList<TagDuplicatesSheetModel::Row> TagDuplicatesSheetModel::rows() const
{
    const QList<Tag*> all = allTags(m_editing.context);
    QList<TD::Entry> entries;
    entries.reserve(all.size());
    // Entries keep the order of the tag list because group members are indices into it: member 4
    // is all.at(4). Leaving a tag out here would shift the members that follow.
    for (Tag* t : all)
        entries.append({displayTitle(t), itemCount(t)});
    QList<Row> out;
    for (const TD::Group& g : TD::groups(entries, kovi::colorWords())) {
        if (m_dismissedGroups.contains(g.id))
            continue;
        Row row{g, {}};
        for (int index : g.members)
            row.tags << all.at(index);
        out << row;
    }
    return out;
}

QList<TagDuplicatesSheetModel::Row> TagDuplicatesSheetModel::spellingRows() const
{
    QList<Row> out;
    for (const Row& r : rows())
        if (r.group.kind == TD::Kind::Spelling)
            out << r;
    return out;
}

QList<TagDuplicatesSheetModel::Row> TagDuplicatesSheetModel::relatedRows() const
{
    QList<Row> out;
    for (const Row& r : rows())
        if (r.group.kind == TD::Kind::Related)
            out << r;
    return out;
}

Tag* TagDuplicatesSheetModel::keeper(const Row& row) const
{
    if (row.tags.isEmpty())
        return nullptr;
    // A chosen keeper counts only while its tag is still in the group; otherwise the first member
    // is kept.
    const auto chosen = m_keepers.constFind(row.group.id);
    if (chosen != m_keepers.cend())
        for (Tag* t : row.tags)
            if (t->objectID() == *chosen)
                return t;
    return row.tags.first();
}

QString TagDuplicatesSheetModel::summary(const Row& row)
{
    QStringList parts;
    for (Tag* t : row.tags)
        parts << QStringLiteral("%1 (%2)").arg(displayTitle(t)).arg(itemCount(t));
    return parts.join(QStringLiteral("  \u00B7  "));
}

QVariantList TagDuplicatesSheetModel::rowList(const QList<Row>& rows) const
{
    QVariantList list;
    for (const Row& r : rows) {
        QStringList titles;
        for (Tag* t : r.tags)
            titles << displayTitle(t);
        // keeper() returns one of the row's own tags, so the index also fits the titles list,
        // which has the same order. A row without tags would give -1.
        list.append(QVariantMap{{QStringLiteral("groupID"), r.group.id},
                                {QStringLiteral("summary"), summary(r)},
                                {QStringLiteral("tags"), titles},
                                {QStringLiteral("keeperIndex"), int(r.tags.indexOf(keeper(r)))}});
    }
    return list;
}

QVariantList TagDuplicatesSheetModel::spellingRowList() const { return rowList(spellingRows()); }

QVariantList TagDuplicatesSheetModel::relatedRowList() const { return rowList(relatedRows()); }

QString TagDuplicatesSheetModel::statusText() const
{
    // A failure hides the count of earlier merges until a merge succeeds and clears it.
    if (!m_failure.isEmpty())
        return m_failure;
    if (m_mergedTags >= 1)
        return QStringLiteral("Merged %1.").arg(countOf(m_mergedTags, QStringLiteral("tag"), QStringLiteral("tags")));
    return {};
}

std::optional<TagDuplicatesSheetModel::Row> TagDuplicatesSheetModel::rowWithID(const QString& groupID) const
{
    for (const Row& r : rows())
        if (r.group.id == groupID)
            return r;
    return std::nullopt;
}

void TagDuplicatesSheetModel::setKeeper(const QString& groupID, int tagIndex)
{
    const auto row = rowWithID(groupID);
    if (!row || tagIndex < 0 || tagIndex >= row->tags.size())
        return;
    // Remembers the tag's object ID rather than its index, since the rows are rebuilt and the
    // order of members can change with the item counts.
    m_keepers.insert(groupID, row->tags.at(tagIndex)->objectID());
    emit changed();
}

bool TagDuplicatesSheetModel::mergeRow(const Row& row)
{
    Tag* kept = keeper(row);
    if (!kept)
        return false;
    const Status s = store::mergeTags(row.tags, kept, true, true, m_editing.context);
    if (!s.ok()) {
        // failed() also rolls the context back, so it has to run on this path even apart from its
        // text.
        m_failure = m_editing.failed(QStringLiteral("Couldn't merge: "), s.error());
        return false;
    }
    m_editing.vocabularyChanged();
    // The kept tag is not counted: merging a group of three adds two.
    m_mergedTags += int(row.tags.size()) - 1;
    m_failure.clear();
    return true;
}

void TagDuplicatesSheetModel::merge(const QString& groupID)
{
    if (const auto row = rowWithID(groupID))
        mergeRow(*row);
    // Emitted after a failure too, so that statusText and failed are read again.
    emit changed();
}

void TagDuplicatesSheetModel::mergeAllSpellings()
{
    // Rows are read once: a merge deletes tags that later rows do not share.
    QList<QString> ids;
    for (const Row& r : spellingRows())
        ids << r.group.id;
    // Only the IDs are carried from one merge to the next, as a merge can delete tags that rows
    // read earlier still point to. A group that no longer exists is skipped.
    for (const QString& id : ids)
        if (const auto row = rowWithID(id))
            mergeRow(*row);
    emit changed();
}

void TagDuplicatesSheetModel::notDuplicates(const QString& groupID)
{
    TD::dismiss(groupID, m_editing.defaults);
    // The group is added to the set in memory as well as to the defaults, because rows() filters
    // by this set, which is loaded only in the constructor.
    m_dismissedGroups.insert(groupID);
    emit changed();
}

void TagDuplicatesSheetModel::close()
{
    // A second call does nothing, so finished() is emitted at most once.
    if (m_closed)
        return;
    m_closed = true;
    if (m_mergedTags >= 1)
        emit finished(QStringLiteral("Merged %1.").arg(countOf(m_mergedTags, QStringLiteral("duplicate tag"), QStringLiteral("duplicate tags"))));
}

} // namespace kovi::settings
