/*
 * Keeps a flat, filtered and sorted list of tags and carries out renames, merges and deletions on
 * them. reload() fetches the tags and rebuildRows() derives the shown rows; the context's change
 * signal runs both again, so rows are replaced rather than edited in place. The selection, the
 * merge sheet and the pending questions refer to tags by ID, because the tag pointers held here
 * are replaced on each reload. A merge caused by a rename, and the deletion of chosen tags, take
 * two calls: the first stores IDs and emits a question, the second acts on the answer. Failed
 * edits go through fail().
 */
#include "TagsSettingsModel.h"
#include "platform/Plural.h"

#include "TagDuplicatesSheetModel.h"
#include "TagMergeSheetModel.h"
#include "platform/Defaults.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"
#include "store/TagOperations.h"
#include "tags/TagAliases.h"

#include <QCollator>
#include <algorithm>

namespace kovi::settings {

using store::Tag;

namespace {
QString idOf(const Tag* tag) { return tag->objectID().uriString(); }

bool admits(TagsSettingsModel::Scope scope, const Tag* tag)
{
    switch (scope) {
    case TagsSettingsModel::Scope::all: return true;
    case TagsSettingsModel::Scope::usedOnce: return itemCount(tag) == 1;
    case TagsSettingsModel::Scope::unused: return itemCount(tag) == 0;
    }
    // Reached only for a value outside the enum; such a scope hides nothing.
    return true;
}
} // namespace

TagsSettingsModel::TagsSettingsModel(TagEditing editing, QObject* parent)
    : QAbstractListModel(parent), m_editing(std::move(editing))
{
    m_rememberedMerges = rememberedMergeCount(m_editing.defaults);
    // Successful edits below do not call reload() themselves. They rely on this signal to bring
    // the rows and counts up to date, as do changes made elsewhere in the same context.
    connect(&m_editing.context, &os::Context::objectsDidChange, this, [this] { reload(); });
    reload();
}

// Deletes the sheet while this model's members still exist, ahead of QObject's own child cleanup.
// If the sheet is already gone, the QPointer is null and the delete does nothing.
TagsSettingsModel::~TagsSettingsModel() { delete m_sheet.data(); }

int TagsSettingsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant TagsSettingsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Tag* tag = m_rows.at(index.row());
    switch (role) {
    case IdRole: return idOf(tag);
    case Qt::DisplayRole:
    case TitleRole: return displayTitle(tag);
    case ItemCountRole: return itemCount(tag);
    case SelectedRole: return m_selection.contains(idOf(tag));
    }
    return {};
}

QHash<int, QByteArray> TagsSettingsModel::roleNames() const
{
    return {{IdRole, "tagID"}, {TitleRole, "title"}, {ItemCountRole, "itemCount"}, {SelectedRole, "selected"}};
}

QStringList TagsSettingsModel::scopeNames()
{
    return {QStringLiteral("All Tags"), QStringLiteral("Used Once"), QStringLiteral("Unused")};
}

// Fetching happens inside the reset because the rows are plain pointers to tags: views must not
// read old rows while the lists are being replaced. Filter, scope and sort changes take this path
// too, so each of them also fetches afresh.
void TagsSettingsModel::reload()
{
    beginResetModel();
    m_allTags = allTags(m_editing.context);
    rebuildRows();
    endResetModel();
    emit viewChanged();
}

// Must run between beginResetModel() and endResetModel(), as it clears and refills the rows
// without any row signals of its own.
void TagsSettingsModel::rebuildRows()
{
    m_rows.clear();
    for (Tag* t : m_allTags)
        if (admits(m_scope, t) && (m_filter.isEmpty() || containsIgnoringCase(displayTitle(t), m_filter)))
            m_rows << t;
    QCollator collator;
    // Compares runs of digits as numbers, so "Tag 2" sorts before "Tag 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const bool byItems = m_sortColumn == QLatin1String("items");
    // Both directions use a strict comparison, so tags that compare equal keep their fetch order
    // whether ascending or descending. Negating the ascending result instead would break the
    // ordering std::stable_sort requires.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const Tag* a, const Tag* b) {
        const int c = byItems ? itemCount(a) - itemCount(b) : collator.compare(displayTitle(a), displayTitle(b));
        return m_sortAscending ? c < 0 : c > 0;
    });
}

void TagsSettingsModel::refresh()
{
    refreshRememberedMerges();
    reload();
}

void TagsSettingsModel::setFilter(const QString& filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    reload();
}

void TagsSettingsModel::setScope(Scope scope)
{
    if (scope == m_scope)
        return;
    m_scope = scope;
    reload();
}

// Takes the position in scopeNames(), 0 to 2, which has to follow the order of the Scope enum.
// Other values are ignored.
void TagsSettingsModel::setScopeIndex(int index)
{
    if (index >= 0 && index <= int(Scope::unused))
        setScope(Scope(index));
}

void TagsSettingsModel::sortBy(const QString& column)
{
    if (column != QLatin1String("title") && column != QLatin1String("items"))
        return;
    // A new column starts ascending. From the initial title order, "title" turns it descending,
    // then "items" sorts ascending by count, and "items" again descending.
    m_sortAscending = column == m_sortColumn ? !m_sortAscending : true;
    m_sortColumn = column;
    reload();
}

// Counts over all fetched tags, whatever the filter and scope show.
int TagsSettingsModel::unusedCount() const
{
    return int(std::count_if(m_allTags.begin(), m_allTags.end(), [](const Tag* t) { return itemCount(t) == 0; }));
}

QString TagsSettingsModel::mergeButtonTitle() const
{
    // With no tag or one tag selected the title carries no number; with three it reads "Merge 3
    // Tags…".
    return m_selection.size() < 2 ? QStringLiteral("Merge…") : QStringLiteral("Merge %1 Tags…").arg(m_selection.size());
}

QString TagsSettingsModel::summaryText() const
{
    if (m_scope == Scope::all && m_filter.isEmpty())
        return countOf(m_allTags.size(), QStringLiteral("tag"), QStringLiteral("tags"));
    return QStringLiteral("%1 of %2").arg(m_rows.size()).arg(countOf(m_allTags.size(), QStringLiteral("tag"), QStringLiteral("tags")));
}

QStringList TagsSettingsModel::rowTitles() const
{
    QStringList out;
    for (const Tag* t : m_rows)
        out << displayTitle(t);
    return out;
}

QString TagsSettingsModel::idOfTitle(const QString& title) const
{
    // Searches hidden tags as well as shown ones, compares case exactly, and gives the first match
    // in fetch order.
    for (const Tag* t : m_allTags)
        if (displayTitle(t) == title)
            return idOf(t);
    return {};
}

QString TagsSettingsModel::deleteUnusedTitle() const
{
    return QStringLiteral("Delete %1?").arg(countOf(unusedCount(), QStringLiteral("unused tag"), QStringLiteral("unused tags")));
}

QString TagsSettingsModel::forgetTitle() const
{
    return QStringLiteral("Forget %1?").arg(countOf(m_rememberedMerges, QStringLiteral("remembered merge"), QStringLiteral("remembered merges")));
}

// Selection -------------------------------------------------------------------

void TagsSettingsModel::setSelected(const QString& id, bool selected)
{
    // Leaving early when nothing changes keeps a view that writes its state back from setting off
    // another round of signals.
    if (selected == m_selection.contains(id))
        return;
    if (selected)
        m_selection.insert(id);
    else
        m_selection.remove(id);
    emit selectionChanged();
    // The selection knows IDs, not row numbers, so the whole range is announced, limited to the
    // selected role.
    emit dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
}

void TagsSettingsModel::selectOnly(const QString& id)
{
    m_selection = {id};
    emit selectionChanged();
    emit dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
}

void TagsSettingsModel::clearSelection()
{
    m_selection.clear();
    emit selectionChanged();
    emit dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
}

QStringList TagsSettingsModel::selectedIDs() const { return QStringList(m_selection.begin(), m_selection.end()); }

// Resolves ID texts against all fetched tags, so selected tags hidden by the filter are included.
// The result follows fetch order, not the order of ids; repeated IDs collapse and unknown ones
// drop out. The isDeleted() test matters because m_allTags can still hold a tag deleted since the
// last reload.
QList<Tag*> TagsSettingsModel::tagsWithIDs(const QStringList& ids) const
{
    const QSet<QString> wanted(ids.begin(), ids.end());
    QList<Tag*> out;
    for (Tag* t : m_allTags)
        if (!t->isDeleted() && wanted.contains(idOf(t)))
            out << t;
    return out;
}

// Sheets ------------------------------------------------------------------------

void TagsSettingsModel::openMerge(const QStringList& ids)
{
    QList<Tag*> tags = tagsWithIDs(ids);
    // Puts the most used tag first, as the sheet expects. Selected IDs come out of a hash set in
    // no fixed order, but tagsWithIDs() has restored fetch order, so ties are settled by that.
    std::stable_sort(tags.begin(), tags.end(), [](const Tag* a, const Tag* b) { return itemCount(a) > itemCount(b); });
    if (tags.isEmpty())
        return;
    QList<os::ObjectID> tagIDs;
    for (const Tag* t : tags)
        tagIDs << t->objectID();
    // At most one sheet exists at a time, whichever kind it is; opening another destroys the
    // previous one.
    delete m_sheet.data();
    auto* sheet = new TagMergeSheetModel(m_editing, tagIDs, this);
    connect(sheet, &TagMergeSheetModel::finished, this, &TagsSettingsModel::sheetFinished);
    m_sheet = sheet;
    emit mergeSheetOpened(sheet);
}

void TagsSettingsModel::openDuplicates()
{
    delete m_sheet.data();
    auto* sheet = new TagDuplicatesSheetModel(m_editing, this);
    connect(sheet, &TagDuplicatesSheetModel::finished, this, &TagsSettingsModel::sheetFinished);
    m_sheet = sheet;
    emit duplicatesSheetOpened(sheet);
}

void TagsSettingsModel::sheetFinished(const QString& text)
{
    // The selected tags may have been merged away by the sheet, so their IDs are dropped. The
    // remembered count is read again because a merge can have added to it.
    m_selection.clear();
    emit selectionChanged();
    refreshRememberedMerges();
    setStatus(text);
}

// Edits -------------------------------------------------------------------------

void TagsSettingsModel::setStatus(const QString& status)
{
    m_status = status;
    emit viewChanged();
}

void TagsSettingsModel::fail(const QString& prefix, const Error& error)
{
    const QString text = m_editing.failed(prefix, error);
    // Reads the tags again so the list shows what the context holds after the failure, not the
    // attempted edit.
    reload();
    setStatus(text);
}

void TagsSettingsModel::raiseRevertToken()
{
    // A counter rather than a flag, so that two rejected edits in a row each change the property
    // and each notify the view.
    ++m_revertToken;
    emit revertTokenChanged();
}

void TagsSettingsModel::refreshRememberedMerges()
{
    m_rememberedMerges = rememberedMergeCount(m_editing.defaults);
    emit viewChanged();
}

// Ends in one of four ways: nothing to do, a rejected edit that raises the revert token, a
// question when another tag already has the title, or the rename itself.
void TagsSettingsModel::rename(const QString& id, const QString& text)
{
    const QList<Tag*> found = tagsWithIDs({id});
    if (found.isEmpty())
        return;
    Tag* tag = found.first();
    const QString title = text.trimmed();
    if (title.isEmpty()) {
        raiseRevertToken();
        return;
    }
    if (tag->title() == title)
        return;
    const Result<Tag*> existing = store::fetchTag(title, m_editing.context);
    if (!existing.ok()) {
        raiseRevertToken();
        fail(QStringLiteral("Couldn't rename: "), existing.error());
        return;
    }
    // A lookup that returns the tag being renamed is no conflict, and the rename goes ahead.
    if (Tag* other = existing.value(); other && other != tag) {
        // IDs are kept instead of pointers because either tag may be deleted before the question
        // is answered.
        m_pendingMerge = std::make_pair(tag->objectID(), other->objectID());
        // Passing both titles to one arg() call fills them in together, so a title that itself
        // contains "%2" is not substituted.
        emit mergeQuestion(QStringLiteral("Merge \"%1\" into \"%2\"?").arg(displayTitle(tag), displayTitle(other)),
                           QStringLiteral("%1 will move to \"%2\".").arg(countOf(itemCount(tag), QStringLiteral("item"), QStringLiteral("items"))).arg(displayTitle(other)));
        return;
    }
    if (const Status s = store::renameTag(tag, title, m_editing.context); !s.ok()) {
        raiseRevertToken();
        fail(QStringLiteral("Couldn't rename: "), s.error());
        return;
    }
    m_editing.vocabularyChanged();
    refreshRememberedMerges();
    setStatus(QStringLiteral("Renamed to \"%1\".").arg(title));
}

void TagsSettingsModel::confirmPendingMerge()
{
    if (!m_pendingMerge)
        return;
    Tag* source = liveTag(m_pendingMerge->first, m_editing.context);
    Tag* target = liveTag(m_pendingMerge->second, m_editing.context);
    // Cleared before merging, so a second confirmation finds nothing to do. If either tag has
    // vanished meanwhile, no merge takes place.
    m_pendingMerge.reset();
    if (source && target)
        merge(source, target);
    refreshRememberedMerges();
}

void TagsSettingsModel::cancelPendingMerge() { raiseRevertToken(); }

void TagsSettingsModel::merge(Tag* source, Tag* target)
{
    const QString targetTitle = displayTitle(target);
    if (const Status s = store::mergeTags({source}, target, true, true, m_editing.context); !s.ok()) {
        fail(QStringLiteral("Couldn't merge: "), s.error());
        return;
    }
    m_editing.vocabularyChanged();
    setStatus(QStringLiteral("Merged into \"%1\".").arg(targetTitle));
}

void TagsSettingsModel::confirmDelete(const QStringList& ids)
{
    const QList<Tag*> tags = tagsWithIDs(ids);
    if (tags.isEmpty())
        return;
    // Drops the tags of an earlier question that was never answered, so deleteTags() acts on this
    // one alone.
    m_tagsToDelete.clear();
    int items = 0;
    for (const Tag* t : tags) {
        m_tagsToDelete << t->objectID();
        items += itemCount(t);
    }
    const QString title = tags.size() == 1 ? QStringLiteral("Delete tag \"%1\"?").arg(displayTitle(tags.first()))
                                           : QStringLiteral("Delete %1 tags?").arg(tags.size());
    emit deleteQuestion(title,
                        QStringLiteral("%1 will be removed from %2. The items themselves are kept.")
                            .arg(tags.size() == 1 ? QStringLiteral("The tag") : QStringLiteral("The tags"),
                                 countOf(items, QStringLiteral("item"), QStringLiteral("items"))));
}

void TagsSettingsModel::deleteTags()
{
    // Takes the list and empties it in one step, so the same IDs are not used by a later call.
    const QList<os::ObjectID> ids = std::exchange(m_tagsToDelete, {});
    bool allSaved = true;
    for (const os::ObjectID& id : ids) {
        Tag* tag = liveTag(id, m_editing.context);
        if (!tag)
            continue;
        m_editing.context.deleteObject(tag);
        // Saves after each tag, so a failure does not undo earlier deletions. If the third of five
        // fails, the first two are already saved, the last two are not tried, and the error stays
        // as the status.
        if (const Status s = m_editing.context.save(); !s.ok()) {
            fail(QStringLiteral("Couldn't delete: "), s.error());
            allSaved = false;
            break;
        }
    }
    if (allSaved) {
        m_editing.vocabularyChanged();
        setStatus(QStringLiteral("Deleted %1.").arg(countOf(ids.size(), QStringLiteral("tag"), QStringLiteral("tags"))));
    }
    clearSelection();
}

void TagsSettingsModel::deleteUnused()
{
    // Only the context is passed, so the filter, scope and selection have no say in what is
    // deleted.
    const Result<int> deleted = store::deleteUnusedTags(m_editing.context);
    if (!deleted.ok()) {
        fail(QStringLiteral("Couldn't delete: "), deleted.error());
        return;
    }
    m_editing.vocabularyChanged();
    setStatus(QStringLiteral("Deleted %1.").arg(countOf(deleted.value(), QStringLiteral("unused tag"), QStringLiteral("unused tags"))));
}

void TagsSettingsModel::forgetRememberedMerges()
{
    m_editing.defaults.remove(SettingsKey::TagAliases);
    // Set directly, before setStatus(), whose viewChanged() then announces the new count together
    // with the text.
    m_rememberedMerges = 0;
    setStatus(QStringLiteral("Forgot the remembered merges."));
}

} // namespace kovi::settings
