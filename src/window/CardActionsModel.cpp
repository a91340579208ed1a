/*
 * Builds a card's context menu as nested maps and carries out the row that was chosen. A row made
 * by cardMenu carries an action name and an argument, which come back through run; run works out
 * the target clips again, so the action applies to the selection at the click, not at the time the
 * menu was built. The membership counts in the rows come from a cache that a clip change marks
 * stale. Bulk delete goes through requestBulkDelete and answerBulkDelete, which raise and lower
 * the dialog flag. The selection hook must be set, while the other hooks are tested before use.
 */
#include "CardActionsModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantMap>

namespace kovi::window {

namespace {

// Fills in the full set of keys even for a plain row, so QML can read any of them without a
// missing value. Callers overwrite the few that differ, such as "children" or "destructive".
QVariantMap menuItem(const QString& text, const QString& symbol, const QString& action, const QString& argument = {})
{
    return {{"text", text},   {"symbol", symbol},     {"action", action},         {"argument", argument},
            {"enabled", true}, {"destructive", false}, {"divider", false},        {"children", QVariantList()}};
}

QVariantMap divider()
{
    QVariantMap m = menuItem({}, {}, {});
    m["divider"] = true;
    return m;
}

} // namespace

CardActionsModel::CardActionsModel(LibraryData& data, CollectionActions* actions, Hooks hooks, QObject* parent)
    : QObject(parent), m_data(data), m_actions(actions), m_hooks(std::move(hooks))
{
    // Counts depend on the collection URIs stored in the clips, so a clip change is what makes
    // them wrong. The flag delays the recount until a menu next asks.
    connect(&m_data, &LibraryData::clipsChanged, this, [this] { m_countsStale = true; });
}

// Linear search that gives a pointer into the library's own list, or null for an unknown or empty
// URI. Use the pointer at once, since a change to the collections may invalidate it.
const CollectionInfo* CardActionsModel::info(const QString& uri) const
{
    for (const auto& c : m_data.collections()) {
        if (c.objectURI == uri)
            return &c;
    }
    return nullptr;
}

QString CardActionsModel::collectionTitle(const CollectionInfo& c) const
{
    return c.title.value_or(QStringLiteral("Collection"));
}

// Selected clips come out in library order rather than the set's arbitrary order, so the same
// selection gives the same list, which memberCount compares. The result can be empty when the
// selected clips have all left the library.
QStringList CardActionsModel::actionClips(const QString& uri) const
{
    const QSet<QString>& selection = m_hooks.selection();
    if (!selection.contains(uri))
        return {uri};
    QStringList out;
    for (const auto& clip : m_data.clips()) {
        if (selection.contains(clip.objectURI))
            out << clip.objectURI;
    }
    return out;
}

// How many of the given clips are in the collection. A menu asks this for each collection with the
// same targets, so one pass counts them all and later calls are lookups. With clip A in X and Y
// and clip B in X, the map holds X 2 and Y 1; a collection without an entry gives 0.
int CardActionsModel::memberCount(const QStringList& clipURIs, const QString& collectionURI) const
{
    // One pass over the clips per target list: how many targets each collection holds.
    if (clipURIs != m_countedTargets || m_countsStale) {
        m_countedTargets = clipURIs;
        m_countsStale = false;
        m_memberCounts.clear();
        // A set keeps the pass linear in the number of clips when the selection is large.
        const QSet<QString> wanted(clipURIs.begin(), clipURIs.end());
        for (const auto& clip : m_data.clips()) {
            if (wanted.contains(clip.objectURI)) {
                for (const QString& uri : clip.collectionURIs)
                    ++m_memberCounts[uri];
            }
        }
    }
    return m_memberCounts.value(collectionURI);
}

// With 3 targets, 3 members give the checkmark, 1 gives "Title (1 of 3)" with the minus, and 0
// gives the bare title.
std::pair<QString, QString> CardActionsModel::membershipLabel(const QString& title, int members, int targets)
{
    // Without the test for targets above zero, an empty target list would match 0 members and show
    // a checkmark.
    if (targets > 0 && members == targets)
        return {title, QStringLiteral("checkmark")};
    if (members < 1)
        return {title, QString()};
    return {QStringLiteral("%1 (%2 of %3)").arg(title).arg(members).arg(targets), QStringLiteral("minus")};
}

QString CardActionsModel::removeRowTitle(const QString& title, const std::optional<QString>& parentTitle, int members,
                                         int targets)
{
    QString name = title;
    if (parentTitle)
        name = *parentTitle + QStringLiteral(" \u203A ") + name;
    // A single target needs no count, because a row is listed only when that clip is a member.
    // With 3 targets and 1 member, a child row reads "Work › Drafts (1 of 3)".
    if (targets >= 2 && members < targets)
        name += QStringLiteral(" (%1 of %2)").arg(members).arg(targets);
    return name;
}

QVariantList CardActionsModel::addToCollectionMenu(const QStringList& targets) const
{
    QVariantList rows;
    auto row = [&](const CollectionInfo& c) {
        const auto [text, mark] = membershipLabel(collectionTitle(c), memberCount(targets, c.objectURI), int(targets.size()));
        return menuItem(text, mark, QStringLiteral("toggle"), c.objectURI);
    };
    // Two levels are built: top-level collections, then their direct children. A collection nested
    // deeper gets no row here.
    for (const auto& c : m_data.collections()) {
        if (!c.parentURI.isEmpty())
            continue;
        QVariantList children;
        for (const auto& child : m_data.collections()) {
            if (child.parentURI == c.objectURI)
                children << row(child);
        }
        // A parent with children is a submenu whose own item toggles the
        // parent (its action), and whose entries toggle the children.
        QVariantMap item = row(c);
        item["children"] = children;
        rows << item;
    }
    if (m_data.collections().empty()) {
        // A disabled row keeps the submenu from being empty; run has no branch for its "none"
        // action.
        QVariantMap none = menuItem(QStringLiteral("No Collections"), {}, QStringLiteral("none"));
        none["enabled"] = false;
        rows << none;
    }
    return rows;
}

// Gives up to two entries: a shortcut for the collection open in the window, and a submenu with a
// row for each collection that holds a target. It is empty when no target is in a listed
// collection.
QVariantList CardActionsModel::removeEntries(const QStringList& targets) const
{
    QVariantList out;
    // Collections holding a target, each main one followed by its children.
    QStringList holding;
    for (const auto& c : m_data.collections()) {
        if (!c.parentURI.isEmpty())
            continue;
        if (memberCount(targets, c.objectURI) > 0)
            holding << c.objectURI;
        for (const auto& child : m_data.collections()) {
            if (child.parentURI == c.objectURI && memberCount(targets, child.objectURI) > 0)
                holding << child.objectURI;
        }
    }
    const QString open = m_hooks.selectedCollection ? m_hooks.selectedCollection() : QString();
    // The open collection's children count as part of it, so the shortcut also appears when a
    // target is only in a child.
    if (const CollectionInfo* o = open.isEmpty() ? nullptr : info(open)) {
        QStringList family{open};
        for (const auto& child : m_data.collections()) {
            if (child.parentURI == open)
                family << child.objectURI;
        }
        QStringList matches;
        for (const QString& f : family) {
            if (holding.contains(f))
                matches << f;
        }
        // The matching URIs travel in one argument string, separated by newlines, and run splits
        // them on the same character. Both places must keep the same separator.
        if (!matches.isEmpty())
            out << menuItem(QStringLiteral("Remove from ") + collectionTitle(*o), QStringLiteral("folder.badge.minus"),
                            QStringLiteral("removeOpen"), matches.join(QLatin1Char('\n')));
    }
    if (!holding.isEmpty()) {
        QVariantList rows;
        for (const QString& uri : holding) {
            // Not null here, because the URIs in the list were just taken from these same
            // collections.
            const CollectionInfo* c = info(uri);
            const CollectionInfo* parent = c->parentURI.isEmpty() ? nullptr : info(c->parentURI);
            const auto parentTitle = parent ? std::optional<QString>(collectionTitle(*parent)) : std::nullopt;
            rows << menuItem(removeRowTitle(collectionTitle(*c), parentTitle, memberCount(targets, uri), int(targets.size())),
                             {}, QStringLiteral("removeFrom"), uri);
        }
        QVariantMap sub = menuItem(QStringLiteral("Remove from Collection"), QStringLiteral("folder.badge.minus"), {});
        sub["children"] = rows;
        out << sub;
    }
    return out;
}

QVariantList CardActionsModel::cardMenu(const QString& uri) const
{
    const QStringList targets = actionClips(uri);
    QVariantList out;
    if (m_hooks.canQuickLook && m_hooks.canQuickLook(uri))
        out << menuItem(QStringLiteral("Quick Preview"), QStringLiteral("eye"), QStringLiteral("quickLook"));
    out << menuItem(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"), QStringLiteral("copy"));
    out << menuItem(QStringLiteral("Copy Link"), QStringLiteral("link"), QStringLiteral("copyLink"));
    QVariantMap add = menuItem(QStringLiteral("Add to Collection"), QStringLiteral("folder.badge.plus"), {});
    add["children"] = addToCollectionMenu(targets);
    out << add;
    // Appending one list to another adds its entries side by side, so the remove rows sit at the
    // menu's top level.
    out << removeEntries(targets);
    out << divider();
    const QSet<QString>& selection = m_hooks.selection();
    // The bulk wording needs this card to be in a selection of at least two. A lone selected card
    // gets the plain delete, which runs without the confirm dialog.
    QVariantMap del = selection.contains(uri) && selection.size() > 1
        ? menuItem(QStringLiteral("Delete %1 Cards").arg(selection.size()), QStringLiteral("trash"),
                   QStringLiteral("deleteSelection"))
        : menuItem(QStringLiteral("Delete"), QStringLiteral("trash"), QStringLiteral("delete"));
    del["destructive"] = true;
    out << del;
    return out;
}

// Dispatches on the action names set by the menu builders, so a name changed there must change
// here too. An unknown or empty name does nothing, which covers dividers and submenu headings.
void CardActionsModel::run(const QString& action, const QString& uri, const QString& argument)
{
    if (action == QLatin1String("quickLook")) {
        if (m_hooks.quickLook)
            m_hooks.quickLook(uri);
    } else if (action == QLatin1String("copy")) {
        if (m_hooks.copyClip)
            toast(m_hooks.copyClip(uri));
    } else if (action == QLatin1String("copyLink")) {
        if (const auto link = m_actions ? m_actions->clipLink(uri) : std::nullopt) {
            if (QClipboard* clipboard = QGuiApplication::clipboard())
                clipboard->setText(*link);
        }
    } else if (action == QLatin1String("toggle")) {
        if (m_actions)
            toast(m_actions->toggleMembership(actionClips(uri), argument).toast);
    } else if (action == QLatin1String("removeOpen")) {
        // Looked up again because the open collection may have changed or gone since the menu was
        // built; without it nothing is removed.
        const CollectionInfo* open = info(m_hooks.selectedCollection ? m_hooks.selectedCollection() : QString());
        if (m_actions && open)
            toast(m_actions->removeFromCollections(actionClips(uri), argument.split(QLatin1Char('\n')), open->title).toast);
    } else if (action == QLatin1String("removeFrom")) {
        const CollectionInfo* c = info(argument);
        if (m_actions && c)
            toast(m_actions->removeFromCollections(actionClips(uri), {argument}, c->title).toast);
    } else if (action == QLatin1String("delete")) {
        deleteCard(uri);
    } else if (action == QLatin1String("deleteSelection")) {
        requestBulkDelete();
    }
}

void CardActionsModel::deleteCard(const QString& uri)
{
    if (!m_actions)
        return;
    if (m_hooks.openGate)
        m_hooks.openGate();
    // A result of zero counts as failure here, unlike in deleteSelectedClips, where cards already
    // gone are accepted.
    const ActionOutcome outcome = m_actions->deleteClips({uri});
    if (!outcome.ok || outcome.count == 0) {
        toast(QStringLiteral("Couldn't delete card"));
        return;
    }
    if (m_hooks.forgetRatios)
        m_hooks.forgetRatios({uri});
    if (m_hooks.clipsDeleted)
        m_hooks.clipsDeleted();
    toast(QStringLiteral("Deleted card"));
}

// Reads the live selection, giving "Delete 1 selected card?" or "Delete 4 selected cards?". QML
// reads it again on bulkDeleteChanged, so requestBulkDelete emits that signal as the dialog opens.
QString CardActionsModel::bulkDeleteTitle() const
{
    const int n = int(m_hooks.selection().size());
    return QStringLiteral("Delete %1 selected %2?").arg(n).arg(n == 1 ? "card" : "cards");
}

QString CardActionsModel::bulkDeleteButton() const
{
    return QStringLiteral("Delete %1").arg(m_hooks.selection().size());
}

void CardActionsModel::requestBulkDelete()
{
    if (m_hooks.selection().isEmpty())
        return;
    m_confirmBulkDelete = true;
    emit bulkDeleteChanged();
}

void CardActionsModel::answerBulkDelete(bool confirmed)
{
    // The flag drops and QML is told before any deletion starts, so the dialog's state does not
    // depend on how the deletion goes.
    m_confirmBulkDelete = false;
    emit bulkDeleteChanged();
    if (confirmed)
        deleteSelectedClips();
}

void CardActionsModel::deleteSelectedClips()
{
    const QSet<QString>& selection = m_hooks.selection();
    // Copied because the hook returns a reference to a live set, and the list is still needed
    // after the deletion.
    const QStringList uris(selection.begin(), selection.end());
    if (m_hooks.openGate)
        m_hooks.openGate();
    // Without an actions object this counts as success with nothing deleted.
    const ActionOutcome outcome = m_actions ? m_actions->deleteClips(uris) : ActionOutcome{true, {}, 0};
    // Follow-up work depends on the count and not on ok, so a partly failed deletion still updates
    // the window for the cards that went.
    if (outcome.count > 0) {
        if (m_hooks.forgetRatios)
            m_hooks.forgetRatios(uris);
        if (m_hooks.clipsDeleted)
            m_hooks.clipsDeleted();
    }
    // Cards that no longer existed count as gone; only cards that could not be deleted are failures.
    if (!outcome.ok)
        toast(QStringLiteral("Couldn't delete some cards"));
    else
        toast(QStringLiteral("Deleted %1 %2").arg(outcome.count).arg(outcome.count == 1 ? "card" : "cards"));
    // Comes last and also runs after a failure, so cards that could not be deleted lose their
    // selection too.
    if (m_hooks.clearSelection)
        m_hooks.clearSelection();
}

// Passes the selected clips on in library order, and does nothing when none of them remain.
void CardActionsModel::fileSelection()
{
    const QSet<QString>& selection = m_hooks.selection();
    QStringList uris;
    for (const auto& clip : m_data.clips()) {
        if (selection.contains(clip.objectURI))
            uris << clip.objectURI;
    }
    if (!uris.isEmpty() && m_hooks.openFilingSheet)
        m_hooks.openFilingSheet(uris);
}

void CardActionsModel::exportSelection()
{
    const QSet<QString>& selection = m_hooks.selection();
    QStringList uris;
    for (const auto& clip : m_data.clips()) {
        if (selection.contains(clip.objectURI))
            uris << clip.objectURI;
    }
    // Covers both an empty selection and one whose clips have left the library.
    if (uris.isEmpty()) {
        toast(QStringLiteral("Nothing to export"));
        return;
    }
    if (m_hooks.exportZip)
        m_hooks.exportZip(uris);
}

// The single way to the toast hook: a missing or empty text stays silent, so callers can pass on
// an outcome's optional text unchecked.
void CardActionsModel::toast(const std::optional<QString>& text)
{
    if (text && !text->isEmpty() && m_hooks.toast)
        m_hooks.toast(*text);
}

} // namespace kovi::window
