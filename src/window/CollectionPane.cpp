/*
 * Holds the window's selected collection and wires the sidebar, the card actions, the collection
 * sheets and the ZIP exports to it. build() must run before the sheets and menus are used; it
 * hands the models callbacks that read the pane's state when called. Selecting a collection
 * updates that state first, then closes an open clip, signals and lays out the grid again. A ZIP
 * export takes two steps: a request stores what is pending and asks for a destination, then
 * saveZip() or cancelZip() consumes it.
 */
#include "CollectionPane.h"

#include "CollectionActions.h"
#include "CollectionHeaderRules.h"
#include "DetailNavigator.h"
#include "ReflowAnimationGate.h"
#include "StatusToast.h"
#include "WindowGrid.h"
#include "WindowSelection.h"
#include "collections/CollectionIcon.h"
#include "platform/SaveFolder.h"
#include "platform/objectstore/PersistentStore.h"

namespace kovi::window {

CollectionPane::CollectionPane(WindowContext& context, QObject* parent) : QObject(parent), m_ctx(context)
{
    // The title is empty while a clip is open, so opening or closing one has to announce it again.
    connect(m_ctx.navigator, &DetailNavigator::detailChanged, this, &CollectionPane::windowTitleChanged);
}

CollectionPane::~CollectionPane() = default;

void CollectionPane::release()
{
    // The card actions go first because they hold a plain pointer to the CollectionActions that
    // the sidebar owns.
    m_cardActions.reset();
    m_sidebar.reset();
    m_sheet.reset();
    m_smartSheet.reset();
}

std::optional<QString> CollectionPane::selectedCollectionTitle() const
{
    for (const auto& c : m_ctx.data->collections()) {
        if (c.objectURI == m_selectedCollection)
            return c.title;
    }
    // No match and an untitled collection both give nothing, so callers cannot tell them apart.
    return std::nullopt;
}

void CollectionPane::requestSmartSave(const QString& text, const QList<search::SearchToken>& tokens,
                                      const std::optional<QString>& scope)
{
    // The search is captured by value, so the callback has its own copy however late the gate runs
    // it. The gate exists only after build().
    m_smartExplainer->request([this, text, tokens, scope] { openSmartSheet(text, tokens, scope); });
}

void CollectionPane::selectCollection(const QString& uri)
{
    // Selecting the same collection again does nothing at all: an open clip stays open and the
    // grid is not laid out.
    if (uri == m_selectedCollection)
        return;
    // Set before anything is closed, signalled or laid out, because the sidebar's hook and
    // windowTitle() read this field.
    m_selectedCollection = uri;
    m_collectionHeaderHidden = false; // the new collection's header starts in sight
    m_ctx.gate->open();
    if (m_sidebar)
        m_sidebar->refreshHeader();
    if (m_ctx.navigator->hasOpenClip())
        m_ctx.navigator->closeDetail();
    emit selectedCollectionChanged();
    emit windowTitleChanged();
    m_ctx.grid->relayoutAfterChange();
}

QString CollectionPane::windowTitle() const
{
    TitleInputs in;
    in.clipShown = m_ctx.navigator->clipOpen();
    in.headerHidden = m_collectionHeaderHidden;
    for (const auto& c : m_ctx.data->collections()) {
        // The empty check keeps "nothing selected" from matching an entry whose URI is empty.
        if (!m_selectedCollection.isEmpty() && c.objectURI == m_selectedCollection) {
            in.collectionSelected = true;
            in.collectionTitle = c.title;
        }
    }
    return windowTitleFor(in);
}

void CollectionPane::collectionHeaderMoved(double maxY, double gridTopInset)
{
    // While the navigator freezes the grid, reported positions are ignored and the last known
    // state stands.
    if (m_ctx.navigator->freezesGrid())
        return;
    // With a top inset of 50 a header ending at 53 counts as hidden, since 54 > 53, while one
    // ending at 54 is still in sight.
    const bool hidden = headerScrolledAway(gridTopInset, maxY);
    if (hidden == m_collectionHeaderHidden)
        return;
    m_collectionHeaderHidden = hidden;
    emit windowTitleChanged();
}

void CollectionPane::build()
{
    const WindowServices::Parts& parts = m_ctx.parts();
    m_smartExplainer = std::make_unique<SmartExplainerGate>(*m_ctx.defaults);
    // Without a store there are no actions, sheets or collection archive, but the sidebar and the
    // card actions are still built. Later code therefore tests those pointers before use.
    os::Context* context = parts.store ? &parts.store->mainContext() : nullptr;
    auto actions = context ? std::make_unique<CollectionActions>(*context) : nullptr;
    // Taken before the ownership moves into the sidebar below. The card actions and the export
    // hook use this pointer, so the sidebar has to outlive them.
    CollectionActions* shared = actions.get();

    if (context) {
        collections::CollectionSheet::Hooks sheetHooks;
        // The hook is set only when there is a function behind it; a lambda around an empty one
        // would look usable and fail when called.
        if (parts.smartSummary) {
            sheetHooks.smartSummary = [summary = parts.smartSummary](const store::ClipCollection& c) {
                return summary(c.objectID().uriString());
            };
        }
        m_sheet = std::make_unique<collections::CollectionSheet>(*context, sheetHooks);
        buildSmartSheet(parts);
    }

    SidebarModel::Hooks hooks;
    hooks.selected = [this] { return m_selectedCollection; };
    hooks.select = [this](const QString& uri) { selectCollection(uri); };
    hooks.toast = [this](const QString& text) { m_ctx.toast->show(text); };
    hooks.takePendingCardDrag = [this] { return m_ctx.selection->takeDraggingClipID(); };
    hooks.pendingCardDrag = [this] { return m_ctx.selection->draggingClipID(); };
    hooks.draggedClipURIs = [this](const QString& clipID) { return m_ctx.selection->draggedClipURIs(clipID); };
    hooks.openGate = [this] { m_ctx.gate->open(); };
    hooks.openSheet = [this](const QString& kind, const QString& uri) {
        if (!m_sheet)
            return;
        // A kind other than "edit" and "newSub" opens the sheet for a new collection, with a
        // colour picked from the current number of collections.
        if (kind == QLatin1String("edit"))
            m_sheet->openEdit(uri);
        else if (kind == QLatin1String("newSub"))
            m_sheet->openSubCollection(uri);
        else
            m_sheet->openCreate(newCollectionColor(int(m_ctx.data->collections().size())));
    };
    m_collectionZip =
        context ? std::make_unique<CollectionZipDownload>(parts.localOriginals, m_ctx.data->storageRoot()) : nullptr;
    hooks.download = [this](const QString& uri) { requestCollectionZip(uri); };
    hooks.newSmartCollection = [this] {
        // The new smart collection starts from an empty query, so the search in the window is
        // cleared before the sheet is asked for.
        m_ctx.search->resetSearch();
        m_smartExplainer->request([this] { openSmartSheet(QString(), {}, std::nullopt); });
    };
    hooks.smartSummary = parts.smartSummary;
    hooks.iconGlyph = [](const std::optional<QString>& icon) { return collections::CollectionIcon::glyph(icon); };
    m_sidebar = std::make_unique<SidebarModel>(*m_ctx.data, std::move(actions), hooks);

    CardActionsModel::Hooks cardHooks;
    // The return type is spelled out because a lambda would otherwise return the set by value,
    // copying the whole selection at each call.
    cardHooks.selection = [this]() -> const QSet<QString>& { return m_ctx.selection->uris(); };
    cardHooks.clearSelection = [this] { m_ctx.selection->clear(); };
    cardHooks.selectedCollection = [this] { return m_selectedCollection; };
    cardHooks.toast = hooks.toast;
    cardHooks.openGate = hooks.openGate;
    cardHooks.clipsDeleted = hooks.clipsDeleted;
    cardHooks.canQuickLook = [this](const QString& uri) { return m_ctx.navigator->canQuickLook(uri); };
    cardHooks.quickLook = [this](const QString& uri) { m_ctx.navigator->quickLook(uri); };
    cardHooks.openFilingSheet = [this](const QStringList& uris) {
        if (m_sheet)
            m_sheet->openFiling(uris, QStringLiteral("selection"));
    };
    cardHooks.exportZip = [this, shared](const QStringList& uris) {
        // The files are looked up before the save dialog appears, so a selection without any files
        // ends in a toast and no destination is asked for.
        auto sources = shared ? shared->selectionZipSources(uris, m_ctx.data->storageRoot()) : QList<ZipSource>();
        if (sources.isEmpty()) {
            m_ctx.toast->show(QStringLiteral("Nothing to export"));
            return;
        }
        requestSelectionZip(std::move(sources));
    };
    cardHooks.copyClip = [this](const QString& uri) { return m_ctx.navigator->copyClip(uri); };
    m_cardActions = std::make_unique<CardActionsModel>(*m_ctx.data, shared, cardHooks);
    // Renaming or removing the selected collection changes the title without a new selection, so
    // changes to the list are passed on too.
    connect(m_ctx.data, &LibraryData::collectionsChanged, this, &CollectionPane::windowTitleChanged);
    emit partsChanged();
    emit windowTitleChanged();
}

void CollectionPane::buildSmartSheet(const WindowServices::Parts& parts)
{
    // The sheet needs all three parts; if one is absent it stays null, and openSmartSheet()
    // answers with a toast.
    if (!parts.store || !parts.smartCollections || !parts.analyzer)
        return;
    os::Context& context = parts.store->mainContext();
    m_smartSheet = std::make_unique<collections::SmartCollectionSheet>(
        context, *m_ctx.clock, *parts.analyzer, collections::SmartCollectionSheet::Services::of(*parts.smartCollections, context));
    connect(m_smartSheet.get(), &collections::SmartCollectionSheet::saved, this, [this](const QString& uri) {
        // Whether this was an update is read from the sheet at the moment it saves, as the same
        // sheet serves both creating and updating.
        smartCollectionSaved(uri, m_smartSheet->isUpdating());
    });
    // "Edit Query" in the collection sheet: this sheet takes over.
    connect(m_sheet.get(), &collections::CollectionSheet::editQueryRequested, this, [this](const QString& uri) {
        // The collection sheet closes first, so the two are not open together. The smart sheet is
        // tested inside the callback because release() may have run by then.
        m_sheet->cancel();
        m_smartExplainer->request([this, uri] {
            if (m_smartSheet)
                m_smartSheet->openUpdate(uri);
        });
    });
}

void CollectionPane::openSmartSheet(const QString& text, const QList<search::SearchToken>& tokens,
                                        const std::optional<QString>& scope)
{
    os::PersistentStore* store = m_ctx.parts().store;
    if (!m_smartSheet || !store) {
        m_ctx.toast->show(QStringLiteral("Smart collections are not available"));
        return;
    }
    m_smartSheet->openCreate(text, tokens, scope);
}

void CollectionPane::smartCollectionSaved(const QString& uri, bool updated)
{
    // An edited query did not come from the window's search, so the search is left alone after an
    // update.
    if (!updated)
        m_ctx.search->resetSearch(); // the search became the collection
    selectCollection(uri);
    m_ctx.toast->show(updated ? QStringLiteral("Smart Collection updated") : QStringLiteral("Smart Collection created"));
}

// ZIP downloads: the save dialog asks where first. The selection's entries
// are gathered before it and written by the window's writer; a collection's
// archive is built by the collection export and saved over the destination.

bool CollectionPane::zipBusy() const { return m_zip.busy() || (m_collectionZip && m_collectionZip->busy()); }

void CollectionPane::requestSelectionZip(QList<ZipSource> sources)
{
    // One archive at a time: a request made during an export is dropped and the pending fields
    // stay as they are.
    if (zipBusy())
        return;
    m_pendingZip = std::move(sources);
    // At most one kind of request is pending. Each request clears the other's field, and saveZip()
    // decides between them by whether the collection URI is empty.
    m_pendingZipCollection.clear();
    emit zipSaveRequested(QStringLiteral("kovi-selection.zip"),
                          saveFolderURL());
}

void CollectionPane::requestCollectionZip(const QString& collectionURI)
{
    store::ClipCollection* c = m_sidebar && m_sidebar->actions() ? m_sidebar->actions()->collection(collectionURI) : nullptr;
    if (!c || !m_collectionZip || zipBusy())
        return;
    // Counted before the dialog, so nobody picks a destination for an archive without images.
    if (CollectionZipDownload::imageCount(*c, m_ctx.data->storageRoot()) == 0) {
        m_ctx.toast->show(QStringLiteral("No images in this collection"));
        return;
    }
    m_pendingZip.clear();
    m_pendingZipCollection = collectionURI;
    emit zipSaveRequested(CollectionZipDownload::archiveName(*c),
                          saveFolderURL());
}

void CollectionPane::cancelZip()
{
    m_pendingZip.clear();
    m_pendingZipCollection.clear();
}

void CollectionPane::saveZip(const QUrl& destination)
{
    // A destination that is not a local file, or a running export, leaves the pending request in
    // place.
    if (!destination.isLocalFile() || zipBusy())
        return;
    if (!m_pendingZipCollection.isEmpty())
        return saveCollectionZip(destination.toLocalFile());
    if (m_pendingZip.isEmpty())
        return;
    // Drops the connection of an earlier export; without this a second export would show its toast
    // twice.
    m_zip.disconnect(this);
    connect(&m_zip, &CollectionZipWriter::finished, this, [this](bool ok, int count) {
        if (ok)
            m_ctx.toast->show(QStringLiteral("Exported %1 %2").arg(count).arg(count == 1 ? "card" : "cards"));
        else
            m_ctx.toast->showProblem(QStringLiteral("Export failed"));
    });
    // The exchange empties the pending list as it is handed over, so another saveZip() without a
    // new request writes nothing.
    m_zip.write(std::exchange(m_pendingZip, {}), destination.toLocalFile());
}

void CollectionPane::saveCollectionZip(const QString& destination)
{
    // The request is consumed before the checks, so it does not linger when the collection turns
    // out to be gone.
    const QString uri = std::exchange(m_pendingZipCollection, {});
    store::ClipCollection* c = m_sidebar && m_sidebar->actions() ? m_sidebar->actions()->collection(uri) : nullptr;
    if (!c || !m_collectionZip)
        return; // deleted while the dialog was open
    // Set before the save starts, so the reset in the finished handler comes after it even if the
    // export ends at once.
    m_sidebar->setDownloading(true);
    m_collectionZip->disconnect(this);
    connect(m_collectionZip.get(), &CollectionZipDownload::finished, this, [this](bool ok, int stored, int unreadable) {
        // The sidebar may have been released while the archive was being built.
        if (m_sidebar)
            m_sidebar->setDownloading(false);
        const QString text = CollectionZipDownload::outcomeText(ok, stored, unreadable);
        // An archive that was saved but lacks some images is shown as a problem: ok with 9 stored
        // and 1 unreadable takes the second branch.
        if (ok && unreadable == 0)
            m_ctx.toast->show(text);
        else
            m_ctx.toast->showProblem(text);
    });
    m_collectionZip->save(*c, destination);
}

} // namespace kovi::window
