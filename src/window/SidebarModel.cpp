/*
 * Turns the library's collections and clips into the rows, badges and header that QML draws, and
 * passes menu picks, deletions and drops on to CollectionActions. A change of either list runs
 * rebuild(), which refreshes the counts if they are stale, then the rows, then the header. Edits
 * hand their outcome to report(), which shows its text as a toast. The expanded set, the pending
 * deletion and the dragged collection live between calls; the last of these decides how a hover or
 * drop is read. Hooks and actions may be unset, so they are tested before use.
 */
#include "SidebarModel.h"

#include "CollectionDeletion.h"

#include <QClipboard>
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickItem>

namespace kovi::window {

namespace {

// The data under this type is the collection's link. The drop code here goes by m_collectionDrag
// instead of reading it back.
inline const QString kCollectionMimeType = QStringLiteral("application/x-kovi-collection");

QString roleName(DeletionButton::Role role)
{
    switch (role) {
    case DeletionButton::Role::Destructive: return QStringLiteral("destructive");
    case DeletionButton::Role::Cancel: return QStringLiteral("cancel");
    case DeletionButton::Role::Plain: break;
    }
    return QStringLiteral("plain");
}

// These words leave with the dialog's buttons and come back through answerDelete(), so the two
// must agree. Whatever is not one of the two deletions becomes "cancel", which deletes nothing.
QString answerName(DeletionButton::Action action)
{
    switch (action) {
    case DeletionButton::Action::DeleteCollectionOnly: return QStringLiteral("only");
    case DeletionButton::Action::DeleteWithItems: return QStringLiteral("items");
    case DeletionButton::Action::Cancel: break;
    }
    return QStringLiteral("cancel");
}

} // namespace

SidebarModel::SidebarModel(LibraryData& data, std::unique_ptr<CollectionActions> actions, Hooks hooks, QObject* parent)
    : QObject(parent), m_data(data), m_actions(std::move(actions)), m_hooks(std::move(hooks))
{
    connect(&m_data, &LibraryData::collectionsChanged, this, &SidebarModel::rebuild);
    connect(&m_data, &LibraryData::clipsChanged, this, &SidebarModel::rebuild);
    // No signal has arrived yet, so the first rows and header are built here. The hooks are
    // already in place, which the glyphs and the selection need.
    rebuild();
}

SidebarModel::~SidebarModel() = default;

// Searches the list from the front and returns a pointer into it, so the result must not be kept
// past a change of the collections. An unknown uri gives null.
const CollectionInfo* SidebarModel::info(const QString& uri) const
{
    for (const auto& c : m_data.collections()) {
        if (c.objectURI == uri)
            return &c;
    }
    return nullptr;
}

// An unknown uri gives a default MenuCollection. The child count takes a pass over the whole list,
// since a collection records its parent but not its children.
MenuCollection SidebarModel::menuCollection(const QString& uri) const
{
    MenuCollection m;
    const CollectionInfo* c = info(uri);
    if (!c)
        return m;
    m.uri = uri;
    m.title = c->title;
    m.smart = c->smart;
    m.parentURI = c->parentURI;
    for (const auto& other : m_data.collections())
        m.childCount += other.parentURI == uri ? 1 : 0;
    return m;
}

QList<MenuCollection> SidebarModel::topLevel() const
{
    QList<MenuCollection> out;
    for (const auto& c : m_data.collections()) {
        if (c.parentURI.isEmpty())
            out << menuCollection(c.objectURI);
    }
    return out;
}

void SidebarModel::rebuild()
{
    // A new list of clips comes with collectionsChanged too: the counts over
    // the whole library are worked out once for the pair.
    const auto clips = m_data.sharedClips();
    const auto& collections = m_data.collections();
    // Counts depend on the uris and parents alone, so a new title, colour or icon rebuilds the
    // rows without a recount. A changed order does recount, as the lists are compared place by
    // place.
    const bool sameCollections = std::equal(collections.begin(), collections.end(), m_countedCollections.begin(),
                                            m_countedCollections.end(), [](const auto& a, const auto& b) {
                                                return a.objectURI == b.objectURI && a.parentURI == b.parentURI;
                                            });
    // The weak pointer does not keep an old clip list alive. Once that list is gone lock() gives
    // null, which differs from the new list even if it was allocated at the same address.
    if (!sameCollections || m_countedClips.lock() != clips) {
        m_counts = badgeCounts(*clips, collections);
        m_countedClips = clips;
        m_countedCollections = collections;
    }
    buildItems();
    refreshHeader();
}

// Uses the stored counts, so opening or closing a parent costs no recount. m_items, m_rowURIs and
// m_rowParents are filled together and share one row index; the drop code relies on their staying
// in step.
void SidebarModel::buildItems()
{
    const auto& collections = m_data.collections();
    const std::vector<SidebarRow> rows = sidebarRows(collections, m_expanded);
    m_items.clear();
    m_rowURIs.clear();
    m_rowParents.clear();
    for (const SidebarRow& row : rows) {
        const CollectionInfo& c = collections[size_t(row.collection)];
        m_rowURIs << c.objectURI;
        m_rowParents << c.parentURI;
        m_items.append(QVariantMap{
            {"uri", c.objectURI},
            {"title", c.title.value_or(QString())},
            {"color", c.colorHex.value_or(QString())},
            {"glyph", m_hooks.iconGlyph ? m_hooks.iconGlyph(c.iconName) : QString()},
            {"isChild", row.isChild},
            {"hasChildren", row.hasChildren},
            {"isExpanded", row.isExpanded},
            {"smart", c.smart},
            {"badge", m_data.isLoading() ? QString() : formattedCount(m_counts.value(c.objectURI))}, // counted once all clips are read
            {"index", int(m_rowURIs.size() - 1)},
        });
    }
    // The row model is brought up to date before the signal, so a handler that looks at the rows
    // sees the new ones.
    m_rows.setEntries(m_items);
    emit itemsChanged();
}

// Builds the map afresh from the current selection. With All selected, or a uri that is no longer
// in the library, it stays empty, and headerVisible() turns false.
void SidebarModel::refreshHeader()
{
    const QString uri = m_hooks.selected ? m_hooks.selected() : QString();
    const CollectionInfo* c = uri.isEmpty() ? nullptr : info(uri);
    QVariantMap header;
    if (c) {
        auto glyph = [this](const CollectionInfo& i) { return m_hooks.iconGlyph ? m_hooks.iconGlyph(i.iconName) : QString(); };
        header.insert("uri", uri);
        header.insert("title", c->title.value_or(QStringLiteral("Collection")));
        header.insert("glyph", glyph(*c));
        header.insert("color", c->colorHex.value_or(QString()));
        // A parent uri that names no listed collection is treated as no parent, so the header does
        // not link to something that is gone.
        const CollectionInfo* parent = c->parentURI.isEmpty() ? nullptr : info(c->parentURI);
        header.insert("parentURI", parent ? parent->objectURI : QString());
        header.insert("parentTitle", parent ? parent->title.value_or(QStringLiteral("collection")) : QString());
        header.insert("summary", c->smart && m_hooks.smartSummary ? m_hooks.smartSummary(uri) : QString());
        QVariantList chips;
        QStringList childURIs;
        for (const auto& child : m_data.collections()) {
            if (child.parentURI != uri)
                continue;
            const int own = m_counts.value(child.objectURI); // a child's badge counts its own clips
            chips.append(QVariantMap{{"uri", child.objectURI},
                                     {"title", child.title.value_or(QStringLiteral("Untitled"))},
                                     {"help", QStringLiteral("Open ") + child.title.value_or(QStringLiteral("sub-collection"))},
                                     {"glyph", glyph(child)},
                                     {"color", child.colorHex.value_or(QString())},
                                     {"count", formattedCount(own)}});
        }
        header.insert("chips", chips);
    }
    // This runs on every rebuild, often with the same result; the comparison keeps an unchanged
    // header from being announced and redrawn.
    if (header != m_header) {
        m_header = header;
        emit headerChanged();
    }
}

void SidebarModel::toggleExpanded(const QString& uri)
{
    // remove() tells whether the uri was in the set, so a closed parent is the case where nothing
    // was removed and the uri goes in.
    if (!m_expanded.remove(uri))
        m_expanded.insert(uri);
    buildItems();
}

void SidebarModel::expand(const QString& uri)
{
    if (m_expanded.contains(uri))
        return;
    m_expanded.insert(uri);
    buildItems();
}

void SidebarModel::select(const QString& uri)
{
    // The parent is opened first, so a child's row is already listed when the selection moves to
    // it. An empty uri finds no collection and goes straight to the hook.
    if (const CollectionInfo* c = info(uri); c && !c->parentURI.isEmpty())
        expand(c->parentURI);
    if (m_hooks.select)
        m_hooks.select(uri);
}

void SidebarModel::startNewCollection()
{
    if (m_hooks.openSheet)
        m_hooks.openSheet(QStringLiteral("create"), QString());
}

void SidebarModel::startNewSmartCollection()
{
    if (m_hooks.newSmartCollection)
        m_hooks.newSmartCollection();
}

QVariantList SidebarModel::rowMenu(const QString& uri) const
{
    return toVariant(collectionRowMenu(menuCollection(uri), topLevel()));
}

QVariantList SidebarModel::chipMenu(const QString& uri) const
{
    return toVariant(window::chipMenu(menuCollection(uri), topLevel()));
}

QVariantList SidebarModel::headerMenu() const
{
    // Takes the collection from the header as drawn rather than asking for the selection again, so
    // the menu acts on what the header shows.
    const QString uri = m_header.value("uri").toString();
    if (uri.isEmpty())
        return {};
    return toVariant(collectionActionsMenu(menuCollection(uri), topLevel(), m_downloading));
}

void SidebarModel::runMenuAction(const QString& action, const QString& uri, const QString& argument)
{
    if (action == QLatin1String("edit") || action == QLatin1String("newSub")) {
        if (m_hooks.openSheet)
            m_hooks.openSheet(action, uri);
    } else if (action == QLatin1String("copyLink")) {
        // Without actions or without a link, the clipboard keeps what it had.
        if (const auto link = m_actions ? m_actions->collectionLink(uri) : std::nullopt) {
            if (QClipboard* clipboard = QGuiApplication::clipboard())
                clipboard->setText(*link);
        }
    } else if (action == QLatin1String("topLevel")) {
        if (m_actions)
            report(m_actions->moveToTopLevel(uri));
    } else if (action == QLatin1String("moveInto")) {
        if (!m_actions)
            return;
        // The new parent is opened only after a successful move, so the moved collection can be
        // seen there; the outcome is reported either way.
        const ActionOutcome outcome = m_actions->moveInto(uri, argument);
        if (outcome.ok)
            expand(argument);
        report(outcome);
    } else if (action == QLatin1String("delete")) {
        requestDelete(uri);
    } else if (action == QLatin1String("download")) {
        // While a download is marked as running, another request is dropped without a toast.
        if (!m_downloading && m_hooks.download)
            m_hooks.download(uri);
    }
}

// Deletes nothing: it fills the dialog with the counts of what would go and remembers the uri. The
// deletion itself waits for answerDelete().
void SidebarModel::requestDelete(const QString& uri)
{
    const CollectionInfo* c = info(uri);
    if (!c || !m_actions)
        return;
    const auto [subCount, itemCount] = m_actions->deletionCounts(uri);
    const DeletionDialog d = deletionDialog(c->title, subCount, itemCount);
    QVariantList buttons;
    for (const DeletionButton& b : d.buttons)
        buttons.append(QVariantMap{{"text", b.text}, {"role", roleName(b.role)}, {"answer", answerName(b.action)}});
    // deleteDialogOpen() reads this uri and deleteDialog() reads the map, and one signal announces
    // both, so both are set before it.
    m_pendingDelete = uri;
    m_deleteDialog = {{"title", d.title}, {"message", d.message}, {"buttons", buttons}};
    emit deleteDialogChanged();
}

void SidebarModel::answerDelete(const QString& answer)
{
    // The uri is copied and the pending state cleared before anything else. The dialog thus closes
    // on any answer, and a second answer finds an empty uri and stops.
    const QString uri = m_pendingDelete;
    m_pendingDelete.clear();
    m_deleteDialog.clear();
    emit deleteDialogChanged();
    if (uri.isEmpty() || !m_actions || answer == QLatin1String("cancel"))
        return;
    // Settled before the deletion, because afterwards info() may not find a selected child and its
    // parent could no longer be told.
    const QString selected = m_hooks.selected ? m_hooks.selected() : QString();
    // The selection goes back to All when it names the collection or one of its children.
    const CollectionInfo* selectedInfo = selected.isEmpty() ? nullptr : info(selected);
    const bool selectionGoes = !selected.isEmpty() && (selected == uri || (selectedInfo && selectedInfo->parentURI == uri));
    if (m_hooks.openGate)
        m_hooks.openGate();
    const ActionOutcome outcome = m_actions->deleteCollection(uri, answer == QLatin1String("items"));
    if (outcome.ok && selectionGoes && m_hooks.select)
        m_hooks.select(QString());
    // Deleting a collection alone removes no clips, so the hook waits for a count above zero.
    if (outcome.ok && outcome.count > 0 && m_hooks.clipsDeleted)
        m_hooks.clipsDeleted();
    report(outcome);
}

// The caller's flag says which kind of drag it sees, and the stored state must confirm it. A flag
// without a matching drag gives Other, which acceptsDrop() refuses on every target.
DragKind SidebarModel::currentDrag(bool collectionDrag) const
{
    if (collectionDrag && !m_collectionDrag.isEmpty())
        return DragKind::Collection;
    if (!collectionDrag && m_hooks.pendingCardDrag && !m_hooks.pendingCardDrag().isEmpty())
        return DragKind::Card;
    return DragKind::Other;
}

// Answers whether a target may highlight for the current drag. Any target name besides "all",
// "heading" and "chip" is taken as a row and looked up by uri; an unknown one is refused.
bool SidebarModel::accepts(const QString& target, const QString& uri, bool collectionDrag) const
{
    DropTarget where = DropTarget::MainRow;
    if (target == QLatin1String("all")) {
        where = DropTarget::AllRow;
    } else if (target == QLatin1String("heading")) {
        where = DropTarget::Heading;
    } else if (target == QLatin1String("chip")) {
        where = DropTarget::Chip;
    } else if (const CollectionInfo* c = info(uri)) {
        where = rowTarget(*c);
    } else {
        return false;
    }
    const DragKind drag = currentDrag(collectionDrag);
    // For chips the clips are checked here; rows get the same check in rowDropPosition().
    if (drag == DragKind::Card && where == DropTarget::Chip && !cardsFileInto(uri))
        return false;
    return acceptsDrop(where, drag);
}

bool SidebarModel::cardsFileInto(const QString& collectionURI) const
{
    const QString clipID = m_hooks.pendingCardDrag ? m_hooks.pendingCardDrag() : QString();
    if (clipID.isEmpty() || !m_actions)
        return false;
    // Asked on every move of the drag, so it answers from the context as it
    // is now (cheap: the first clip that is there settles it).
    const QStringList uris = m_hooks.draggedClipURIs ? m_hooks.draggedClipURIs(clipID) : QStringList();
    return m_actions->canAddClips(uris, collectionURI);
}

// The parent is tested first, so a smart collection inside another counts as a child row, not as a
// smart row.
DropTarget SidebarModel::rowTarget(const CollectionInfo& c)
{
    return !c.parentURI.isEmpty() ? DropTarget::ChildRow : c.smart ? DropTarget::SmartRow : DropTarget::MainRow;
}

// Shared by the hover and the drop, so both read a height the same way. A collection that has
// gone, a row not listed, or cards that cannot be filed there give the default position, a
// refusal.
DropPosition SidebarModel::rowDropPosition(const QString& uri, double y, double height, bool collectionDrag) const
{
    const CollectionInfo* c = info(uri);
    const int row = int(m_rowURIs.indexOf(uri));
    if (!c || row < 0)
        return {};
    const DragKind drag = currentDrag(collectionDrag);
    if (drag == DragKind::Card && !cardsFileInto(uri))
        return {};
    // A chip can start a drag of a collection whose row is hidden under a closed parent. There is
    // then no row to move, and dropPosition() offers nesting or nothing.
    const bool listed = drag == DragKind::Collection && m_rowURIs.contains(m_collectionDrag);
    return dropPosition(rowTarget(*c), drag, listed, row, y, height);
}

QString SidebarModel::rowDropPlacement(const QString& uri, double y, double height, bool collectionDrag) const
{
    switch (rowDropPosition(uri, y, height, collectionDrag).placement) {
    case DropPlacement::Before:
        return QStringLiteral("before");
    case DropPlacement::After:
        return QStringLiteral("after");
    case DropPlacement::Onto:
        return QStringLiteral("onto");
    case DropPlacement::None:
        break;
    }
    return {};
}

bool SidebarModel::dropOnRow(const QString& uri, double y, double height, bool collectionDrag)
{
    // Cards land on the row whatever the height; one that can no longer be
    // filed there says so.
    if (currentDrag(collectionDrag) == DragKind::Card)
        return dropCards(uri);
    const DropPosition at = rowDropPosition(uri, y, height, collectionDrag);
    switch (at.placement) {
    case DropPlacement::Before:
    case DropPlacement::After:
        // The insert index counts the listed rows, children included; reorder() turns it into a
        // top-level neighbour.
        reorder(int(m_rowURIs.indexOf(m_collectionDrag)), at.insertIndex);
        return true;
    case DropPlacement::Onto:
        return dropCollection(uri, true);
    case DropPlacement::None:
        break;
    }
    return false;
}

bool SidebarModel::dropCards(const QString& collectionURI)
{
    // Takes the pending card instead of peeking at it as the hover checks do, so one drag is filed
    // at most once, even when filing fails.
    const QString clipID = m_hooks.takePendingCardDrag ? m_hooks.takePendingCardDrag() : QString();
    if (clipID.isEmpty() || !m_actions)
        return false;
    const QStringList uris = m_hooks.draggedClipURIs ? m_hooks.draggedClipURIs(clipID) : QStringList();
    const ActionOutcome outcome = m_actions->addClips(uris, collectionURI);
    report(outcome);
    return outcome.ok;
}

bool SidebarModel::dropCollection(const QString& targetURI, bool nest)
{
    if (m_collectionDrag.isEmpty() || !m_actions)
        return false;
    // The dragged collection travels as the bytes of its link, the same form the drag's own data
    // has. If no link can be made, the reference is empty.
    const QByteArray reference = m_actions->collectionLink(m_collectionDrag).value_or(QString()).toUtf8();
    const ActionOutcome outcome
        = m_actions->dropCollection(reference, targetURI.isEmpty() ? std::nullopt : std::optional<QString>(targetURI), nest);
    if (outcome.ok && nest && !targetURI.isEmpty())
        expand(targetURI);
    report(outcome);
    // True means the drop was handled here, not that the move succeeded; the outcome goes to
    // report().
    return true;
}

void SidebarModel::reorder(int from, int to)
{
    // A negative `from`, which indexOf() gives for an unlisted collection, yields no move. The
    // third row dropped at 0 becomes a move before the first top-level row.
    const auto move = reorderMove(m_rowURIs, m_rowParents, from, to);
    if (!move || !m_actions)
        return;
    report(m_actions->moveToMain(move->moved, move->anchor, false));
}

void SidebarModel::startCollectionDrag(const QString& uri, QQuickItem* source)
{
    if (!m_actions || !source)
        return;
    const auto link = m_actions->collectionLink(uri);
    if (!link)
        return;
    auto* mime = new QMimeData;
    mime->setData(kCollectionMimeType, link->toUtf8());
    // Set before exec(), since the hover and drop questions arrive while it runs and currentDrag()
    // needs the uri by then.
    beginCollectionDrag(uri);
    auto* drag = new QDrag(source);
    drag->setMimeData(mime);
    // Returns when the drag has been dropped or cancelled, so the state is cleared in both cases.
    drag->exec(Qt::MoveAction);
    endCollectionDrag();
}

void SidebarModel::beginCollectionDrag(const QString& uri)
{
    if (m_hooks.takePendingCardDrag)
        m_hooks.takePendingCardDrag(); // an old card drag must not turn this drop into filing
    m_collectionDrag = uri;
    emit collectionDragChanged();
}

void SidebarModel::endCollectionDrag()
{
    m_collectionDrag.clear();
    emit collectionDragChanged();
}

void SidebarModel::setDownloading(bool on)
{
    if (m_downloading == on)
        return;
    m_downloading = on;
    emit downloadingChanged();
}

void SidebarModel::toast(const std::optional<QString>& text)
{
    if (text && !text->isEmpty() && m_hooks.toast)
        m_hooks.toast(*text);
}

void SidebarModel::report(const ActionOutcome& outcome) { toast(outcome.toast); }

} // namespace kovi::window
