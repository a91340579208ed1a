#include "LibraryWindowModel.h"

#include "HeroGeometry.h"
#include "NoteBlockList.h"
#include "CardDragPayload.h"
#include "CollectionActions.h"
#include "CollectionHeaderRules.h"
#include "SamplePhotos.h"
#include "StoreLibraryData.h"
#include "SymbolTable.h"
#include "VisibleClips.h"
#include "media/ImageStore.h"
#include "platform/Log.h"
#include "platform/SaveFolder.h"
#include "platform/objectstore/PersistentStore.h"

#include "collections/CollectionIcon.h"
#include "store/ClipOperations.h"
#include "store/DeepLink.h"
#include "store/ZoomRule.h"
#include "sync/LocalOriginals.h"

#include <QClipboard>
#include <QDrag>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QStandardPaths>
#include <QMimeData>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QUrl>

namespace kovi::window {

namespace {


// The lists of a window that has no library (no services handed in).
class EmptyLibraryData final : public LibraryData {
public:
    const std::vector<ClipSnapshot>& clips() const override { return m_clips; }
    const std::vector<CollectionInfo>& collections() const override { return m_collections; }
    const std::vector<TagInfo>& tags() const override { return m_tags; }
    QSet<QString> clipURIsInCollection(const QString&) const override { return {}; }
    std::optional<QString> clipWithID(const QUuid&) const override { return std::nullopt; }
    bool resolves(const QString&) const override { return false; }
    QString storageRoot() const override { return {}; }

private:
    std::vector<ClipSnapshot> m_clips;
    std::vector<CollectionInfo> m_collections;
    std::vector<TagInfo> m_tags;
};

// Reads a clip's preview or stored thumbnail with a context of the calling thread.
AspectRatioCache::BytesLoader bytesLoader(os::PersistentStore* store)
{
    if (!store)
        return {};
    return [store](const QString& uri, AspectRatioCache::Bytes which) -> std::optional<QByteArray> {
        const auto id = store->objectIDForURI(uri);
        if (!id)
            return std::nullopt;
        auto context = store->newContext();
        auto* clip = dynamic_cast<store::Clip*>(context->existingObject(*id));
        if (!clip)
            return std::nullopt;
        if (which == AspectRatioCache::Bytes::Preview)
            return clip->previewData();
        return clip->asset() ? clip->asset()->imageData() : std::nullopt;
    };
}

// From this many clips on, a complete list is prepared on the worker, and
// laid out again there when aspect ratios arrive: its index, ratio plan and
// layout take longer than a frame.
constexpr size_t kBackgroundLandingClips = 2000;
} // namespace

LibraryWindowModel::LibraryWindowModel(QObject* parent) : QObject(parent)
{
    m_cards.setState({[this](const QString& uri) { return m_selection.contains(uri); },
                      [this](const QString& uri) {
                          if (m_openClip && m_openClip->uri == uri)
                              return true;
                          return m_openClip && m_detailChrome.currentClipID() == uri;
                      },
                      [this](const QString& uri) {
                          return m_services && m_services->parts().isAnalysing
                              && m_services->parts().isAnalysing(uri);
                      }});
    connect(&m_detailChrome, &DetailChrome::currentClipIDChanged, &m_cards, &GridViewportModel::refreshState);
    connect(this, &LibraryWindowModel::detailChanged, this, &LibraryWindowModel::windowTitleChanged);
    m_worker.setMaxThreadCount(1);
    build();
}

LibraryWindowModel::~LibraryWindowModel()
{
    m_worker.waitForDone(); // a landing under way posts to this object
    // The cards refer to the clips and the layout; drop them first.
    m_cards.setLayout(nullptr, nullptr);
}

void LibraryWindowModel::setServices(WindowServices* services)
{
    if (services == m_services)
        return;
    m_services = services;
    build();
    emit servicesChanged();
}

Clock& LibraryWindowModel::clock() const
{
    if (m_services && m_services->parts().clock)
        return *m_services->parts().clock;
    return *m_ownClock;
}

void LibraryWindowModel::build()
{
    const WindowServices::Parts parts = m_services ? m_services->parts() : WindowServices::Parts{};
    if (!m_ownClock)
        m_ownClock = std::make_unique<SystemClock>();
    if (!parts.defaults && !m_ownDefaults)
        m_ownDefaults = Defaults::inMemory();
    Defaults& defaults = parts.defaults ? *parts.defaults : *m_ownDefaults;

    m_cards.setLayout(nullptr, nullptr);
    m_searchField.reset();
    m_cardActions.reset();
    m_sidebar.reset();
    m_sheet.reset();
    m_smartSheet.reset();
    if (m_data)
        m_data->disconnect(this);
    if (parts.makeData)
        m_data = parts.makeData();
    else if (parts.store)
        m_data = std::make_unique<StoreLibraryData>(parts.store->mainContext(), parts.storageRoot);
    else
        m_data = std::make_unique<EmptyLibraryData>();
    m_search = parts.makeSearch ? parts.makeSearch() : std::make_unique<search::ContentViewModel>(clock());
    m_tokenFilter.reset();
    m_gate = std::make_unique<ReflowAnimationGate>(clock());
    m_toast = std::make_unique<StatusToast>(clock());
    m_hover = std::make_unique<HoverPlayback>(clock());
    m_ratios = std::make_unique<AspectRatioCache>(parts.aspectRatioFile, parts.storageRoot, bytesLoader(parts.store));
    m_ratios->load([this](const QString& uri) { return m_data->resolves(uri); });
    m_cards.setStorageRoot(parts.storageRoot);

    SearchFieldModel::Hooks hooks;
    hooks.knownHosts = [this] { return m_knownHosts; };
    hooks.typeFilter = [this] { return m_typeFilter; };
    hooks.selectedCollectionTitle = [this]() -> std::optional<QString> {
        for (const auto& c : m_data->collections()) {
            if (c.objectURI == m_selectedCollection)
                return c.title;
        }
        return std::nullopt;
    };
    m_smartExplainer = std::make_unique<SmartExplainerGate>(defaults);
    hooks.requestSmartCollectionSave = [this](const SmartSaveSeed& seed) {
        m_smartExplainer->request([this, seed] { openSmartSheet(seed.text, seed.tokens, seed.scopeNotice); });
    };
    m_searchField = std::make_unique<SearchFieldModel>(*m_search, *m_data, clock(), *m_gate, defaults, hooks,
                                                       parts.calendar);
    buildCollections(parts);

    const qint64 stored = defaults.intValue(SettingsKey::GridColumnCount);
    m_columnCount = stored == 0 ? 4 : int(stored);
    m_squareTiles = defaults.boolValue(SettingsKey::GridSquareTiles);

    connect(m_data.get(), &LibraryData::clipsChanged, this, &LibraryWindowModel::clipsChanged);
    connect(m_data.get(), &LibraryData::collectionsChanged, this, &LibraryWindowModel::windowTitleChanged);
    connect(m_data.get(), &LibraryData::collectionsChanged, this, &LibraryWindowModel::collectionsChanged);
    connect(m_ratios.get(), &AspectRatioCache::ratiosChanged, this, [this] {
        if (m_applyingLanding)
            return; // only ratios of clips that left went: the landing's layout stands
        ++m_ratioChanges;
        if (m_clips && m_clips->size() >= kBackgroundLandingClips && !m_gridZoomed && !m_flight) {
            relayoutInBackground(); // the grid keeps its layout until the new one is ready
            return;
        }
        m_layoutValid = false;
        relayout();
    });
    // The grid follows the ranking (which a new query, new clips or a
    // change of the index replace) and the tokens.
    connect(m_search.get(), &search::ContentViewModel::rankedClipsChanged, this, [this] {
        if (!m_handingOverClips)
            relayout();
    });
    connect(m_search.get(), &search::ContentViewModel::searchTokensChanged, this, [this] {
        m_tokenFilter.reset();
        relayout();
    });
    connect(m_search.get(), &search::ContentViewModel::searchTextChanged, this, &LibraryWindowModel::updateEmptyState);
    // Tag and collection tokens hold the clips of the moment they were read.
    connect(m_data.get(), &LibraryData::clipsChanged, this, [this] { m_tokenFilter.reset(); });
    connect(m_data.get(), &LibraryData::collectionsChanged, this, [this] { m_tokenFilter.reset(); });
    if (parts.events) {
        connect(parts.events, &Events::syncFilesMaterialized, this, [this] {
            if (!m_dataLoading)
                m_ratios->refresh(*m_clips);
            emit cardFilesArrived();
        });
        connect(parts.events, &Events::openRequestChanged, this, &LibraryWindowModel::handleOpenRequest);
        connect(parts.events, &Events::desktopSearchOpenClip, this, &LibraryWindowModel::handleOpenRequest);
    }
    if (parts.analysisNotifier && parts.analysisSignal)
        connect(parts.analysisNotifier, parts.analysisSignal, &m_cards, SLOT(refreshState()));
    if (parts.analysisHoldNotifier && parts.analysisHoldSignal)
        connect(parts.analysisHoldNotifier, parts.analysisHoldSignal, &m_cards, SLOT(refreshState()));
    if (parts.syncNotifier && parts.syncSignal)
        connect(parts.syncNotifier, parts.syncSignal, this, SLOT(updateEmptyState()));

    m_clips.reset();
    m_dataLoading = false;
    ++m_landingGeneration; // a landing of the previous data never applies
    clipsChanged();
    if (m_services)
        QTimer::singleShot(0, this, &LibraryWindowModel::handleOpenRequest);
    emit tilesChanged();
    emit typeFilterChanged();
    emit collectionsChanged();
    emit windowTitleChanged();
}

void LibraryWindowModel::clipsChanged()
{
    const bool loaded = m_dataLoading && !m_data->isLoading();
    auto clips = m_data->sharedClips();
    if (!m_data->isLoading() && clips->size() >= kBackgroundLandingClips) {
        landInBackground(std::move(clips), loaded);
        return;
    }
    ++m_landingGeneration; // a landing under way is older than this list
    m_dataLoading = m_data->isLoading();
    handOverClips(*clips);
    m_clips = std::move(clips);
    m_clipIndex = clipIndexOf(*m_clips);
    m_layoutValid = false;
    if (m_dataLoading) {
        // Only the newest clips so far: lay them out for the first screenful;
        // what looks at the whole library waits until it is read.
        relayout();
        return;
    }
    applyLibraryFacts(knownSourceHostsOf(*m_clips), m_ratios->planRefresh(*m_clips));
    relayout();
    if (loaded && m_services)
        handleOpenRequest(); // requests that came while loading name clips read only now
}

void LibraryWindowModel::applyLibraryFacts(const QStringList& sourceHosts, const AspectRatioCache::RefreshPlan& ratioPlan)
{
    m_knownHosts = sourceHosts;
    m_ratios->applyRefresh(ratioPlan);
}

// The search model ranks the clips the window lists; its answer comes back
// through rankedClipsChanged. An answer given at once (no query, or the last
// ranking still holds) is laid out by the caller.
void LibraryWindowModel::handOverClips(const std::vector<ClipSnapshot>& clips)
{
    QList<os::ObjectID> ids;
    ids.reserve(qsizetype(clips.size()));
    for (const ClipSnapshot& c : clips)
        ids.append(c.objectID);
    m_handingOverClips = true;
    m_search->setFetchedClips(ids);
    m_handingOverClips = false;
}

const search::TokenFilter& LibraryWindowModel::tokenFilter() const
{
    if (!m_tokenFilter)
        m_tokenFilter = m_data->tokenFilter(m_search->searchTokens());
    return *m_tokenFilter;
}

const QSet<os::ObjectID>* LibraryWindowModel::queryMatches() const
{
    if (m_search->appliedQuery().isEmpty())
        return nullptr;
    const QList<os::ObjectID> ranked = m_search->rankedClips();
    if (!m_matches || m_matchesOf != ranked) {
        m_matches = QSet<os::ObjectID>(ranked.cbegin(), ranked.cend());
        m_matchesOf = ranked;
    }
    return &*m_matches;
}

// The window keeps showing the list it has (and keeps answering for it)
// until the new one is ready; then the new list, its index and its layout
// replace the old in one step, and the cards move by row inserts and removes.
void LibraryWindowModel::landInBackground(std::shared_ptr<const std::vector<ClipSnapshot>> clips, bool loaded)
{
    const quint64 generation = ++m_landingGeneration;
    handOverClips(*clips);
    LandingInput input;
    input.layout = layoutInput(*clips);
    input.clips = std::move(clips);
    input.provisionalRatios = m_ratios->provisional();
    input.measuringRatios = m_ratios->measuring();
    input.storageRoot = m_ratios->storageRoot();
    const quint64 relayouts = m_relayoutCount;
    const quint64 ratioChanges = m_ratioChanges;
    LibraryWindowModel* model = this; // alive until the worker is drained in the destructor
    m_worker.start([model, input = std::move(input), generation, relayouts, ratioChanges, loaded] {
        auto landing = std::make_shared<ClipLanding>(prepareLanding(input));
        QMetaObject::invokeMethod(model, [model, landing, generation, relayouts, ratioChanges, loaded] {
            model->finishLanding(generation, relayouts, ratioChanges, landing, loaded);
        }, Qt::QueuedConnection);
    });
}

void LibraryWindowModel::relayoutInBackground()
{
    const quint64 request = ++m_backgroundRelayouts;
    const quint64 relayouts = m_relayoutCount;
    auto clips = m_clips;
    LayoutInput input = layoutInput(*clips);
    LibraryWindowModel* model = this; // alive until the worker is drained in the destructor
    m_worker.start([model, clips = std::move(clips), input = std::move(input), request, relayouts]() mutable {
        auto layout = std::make_shared<GridLayout>(layoutClips(*clips, input));
        // Only the list's identity goes back: the last hold on a list the
        // window let go of meanwhile is this one, and is dropped here.
        std::weak_ptr<const std::vector<ClipSnapshot>> of = clips;
        clips.reset();
        QMetaObject::invokeMethod(model, [model, of, layout, request, relayouts] {
            model->finishBackgroundRelayout(request, relayouts, of, layout);
        }, Qt::QueuedConnection);
    });
}

void LibraryWindowModel::finishBackgroundRelayout(quint64 request, quint64 relayouts,
                                                  const std::weak_ptr<const std::vector<ClipSnapshot>>& clips,
                                                  const std::shared_ptr<GridLayout>& layout)
{
    // A newer request, a layout made here meanwhile (which read the new
    // ratios) or another list (whose landing lays out again) supersede it.
    const bool sameList = !clips.owner_before(m_clips) && !m_clips.owner_before(clips);
    if (request != m_backgroundRelayouts || relayouts != m_relayoutCount || !sameList || !m_clips || m_gridZoomed
        || m_flight)
        return;
    ++m_relayoutCount;
    m_animateLayout = m_gate->isOpen();
    installLayout(std::move(*layout));
    emit layoutChanged();
    updateEmptyState();
}

void LibraryWindowModel::finishLanding(quint64 generation, quint64 relayouts, quint64 ratioChanges,
                                       const std::shared_ptr<ClipLanding>& landing, bool loaded)
{
    if (generation != m_landingGeneration)
        return;
    m_dataLoading = false;
    // What the landing replaces is let go of on the worker: freeing a large
    // list's snapshots and index would cost the GUI thread a frame.
    releaseOn(m_worker, std::exchange(m_clips, landing->clips));
    releaseOn(m_worker, std::exchange(m_clipIndex, std::move(landing->index)));
    m_applyingLanding = true;
    applyLibraryFacts(landing->sourceHosts, landing->ratioPlan);
    m_applyingLanding = false;
    // A layout made meanwhile (new width, query, columns, ratios) means the
    // landing's inputs are stale: lay out again here.
    if (relayouts == m_relayoutCount && !m_gridZoomed && !m_flight) {
        m_animateLayout = m_gate->isOpen();
        installLayout(std::move(landing->layout));
        emit layoutChanged();
        updateEmptyState();
        if (ratioChanges != m_ratioChanges)
            relayoutInBackground(); // ratios arrived after the landing's layout was begun
    } else {
        m_layoutValid = false;
        relayout();
    }
    if (loaded && m_services)
        handleOpenRequest(); // requests that came while loading name clips read only now
}

LayoutInput LibraryWindowModel::layoutInput(const std::vector<ClipSnapshot>& clips) const
{
    VisibleClipsInput input{&clips, queryMatches(), m_typeFilter, &tokenFilter(), std::nullopt};
    if (!m_selectedCollection.isEmpty())
        input.collectionClipURIs = m_data->clipURIsInCollection(m_selectedCollection);
    std::vector<int> visible = visibleClips(input);
    if (!m_search->appliedQuery().isEmpty())
        sortClipsByCreatedAtDescending(visible, clips);
    return {std::move(visible), m_ratios->ratios(), m_gridWidth, m_columnCount, m_squareTiles};
}

void LibraryWindowModel::installLayout(GridLayout layout)
{
    releaseOn(m_worker, std::exchange(m_layout, std::move(layout)));
    m_layoutValid = true;
    m_cards.setLayout(m_clips.get(), &m_layout);
    releaseOn(m_worker, std::exchange(m_layoutClips, m_clips)); // perhaps the last hold on the old list
}

void LibraryWindowModel::relayout()
{
    if (!m_clips)
        return;
    const bool reuse = (m_gridZoomed || m_flight) && m_layoutValid;
    if (!reuse) {
        ++m_relayoutCount;
        m_animateLayout = m_gate->isOpen();
        installLayout(layoutClips(*m_clips, layoutInput(*m_clips)));
    }
    emit layoutChanged();
    updateEmptyState();
}

void LibraryWindowModel::updateEmptyState()
{
    const bool firstSaved = clipCount() > 0
        || (m_services && m_services->parts().firstItemSaved && m_services->parts().firstItemSaved());
    const bool importing = m_services && m_services->parts().syncImporting && m_services->parts().syncImporting();
    m_empty = chooseEmptyState(gridEmpty(), m_search->searchText(), m_search->searchTokens(), importing, firstSaved);
    emit emptyStateChanged();
}

QString LibraryWindowModel::emptyType() const
{
    switch (m_empty.type) {
    case EmptyState::Type::None: return {};
    case EmptyState::Type::NoResults: return QStringLiteral("noResults");
    case EmptyState::Type::Syncing: return QStringLiteral("syncing");
    case EmptyState::Type::Coach: return QStringLiteral("coach");
    }
    return {};
}

void LibraryWindowModel::setGridGeometry(double width, double viewportHeight, double contentY)
{
    m_viewportHeight = viewportHeight;
    m_contentY = contentY;
    if (!m_gridZoomed && !m_flight)
        m_frozenContentOrigin = QPointF(0, -contentY);
    if (width != m_gridWidth) {
        m_gridWidth = width;
        relayout(); // kept as it is while the grid is zoomed behind a clip
    }
    m_cards.setViewport(contentY, viewportHeight);
}

// Tiles and the kind filter.

void LibraryWindowModel::setColumnCount(int n)
{
    Defaults& defaults = m_services && m_services->parts().defaults ? *m_services->parts().defaults : *m_ownDefaults;
    m_gate->open();
    m_columnCount = n;
    defaults.setValue(SettingsKey::GridColumnCount, n);
    emit tilesChanged();
    m_layoutValid = false;
    relayout();
}

void LibraryWindowModel::changeColumnCount(int step)
{
    const int n = masonry::clampColumns(m_columnCount + step);
    if (n != m_columnCount)
        setColumnCount(n);
}

void LibraryWindowModel::setTileSliderValue(double value)
{
    const int n = 10 - int(std::round(value));
    if (n != m_columnCount)
        setColumnCount(n);
}

void LibraryWindowModel::setSquareTiles(bool on)
{
    if (on == m_squareTiles)
        return;
    Defaults& defaults = m_services && m_services->parts().defaults ? *m_services->parts().defaults : *m_ownDefaults;
    m_gate->open();
    m_squareTiles = on;
    defaults.setValue(SettingsKey::GridSquareTiles, on);
    emit tilesChanged();
    m_layoutValid = false;
    relayout();
}

QString LibraryWindowModel::typeFilter() const { return m_typeFilter ? store::rawValue(*m_typeFilter) : QString(); }

void LibraryWindowModel::setTypeFilter(const QString& raw)
{
    const auto filter = store::kindFilterFromRaw(raw);
    if (filter == m_typeFilter)
        return;
    m_typeFilter = filter;
    m_gate->open();
    emit typeFilterChanged();
    m_layoutValid = false;
    relayout();
}

QString LibraryWindowModel::typeFilterLabel() const
{
    return m_typeFilter ? store::label(*m_typeFilter) : QStringLiteral("All");
}

QString LibraryWindowModel::typeFilterSymbol() const
{
    return m_typeFilter ? store::symbolName(*m_typeFilter) : QStringLiteral("square.grid.2x2");
}

QVariantList LibraryWindowModel::kindOptions() const
{
    QVariantList out;
    out.append(QVariantMap{{"value", QString()}, {"label", QStringLiteral("All")}, {"symbol", QStringLiteral("square.grid.2x2")}});
    for (store::KindFilter k : store::allKindFilters())
        out.append(QVariantMap{{"value", store::rawValue(k)}, {"label", store::label(k)}, {"symbol", store::symbolName(k)}});
    return out;
}

// Selection, hover and marquee.

void LibraryWindowModel::toggleSelection(const QString& uri)
{
    if (!m_selection.remove(uri))
        m_selection.insert(uri);
    m_cards.refreshState();
    emit selectionChanged();
}

void LibraryWindowModel::clearSelection()
{
    if (m_selection.isEmpty())
        return;
    m_selection.clear();
    m_cards.refreshState();
    emit selectionChanged();
}

void LibraryWindowModel::marqueeChanged(double startX, double startY, double x, double y, bool additive)
{
    const auto selection = m_layoutClips ? m_marquee.changed({startX, startY}, {x, y}, additive, m_selection, m_layout, *m_layoutClips) : std::nullopt;
    if (!selection)
        return;
    if (*selection != m_selection) {
        m_selection = *selection;
        m_cards.refreshState();
    }
    emit selectionChanged();
}

void LibraryWindowModel::marqueeEnded()
{
    m_marquee.ended();
    emit selectionChanged();
}

void LibraryWindowModel::cardHovered(const QString& uri, bool hovering) { m_hoverTracker.update(uri, hovering); }

// The collection selection (the sidebar's entry point).

void LibraryWindowModel::selectCollection(const QString& uri)
{
    if (uri == m_selectedCollection)
        return;
    m_selectedCollection = uri;
    m_collectionHeaderHidden = false; // the new collection's header starts in sight
    m_gate->open();
    if (m_sidebar)
        m_sidebar->refreshHeader();
    if (m_openClip)
        closeDetail();
    emit selectedCollectionChanged();
    emit windowTitleChanged();
    m_layoutValid = false;
    relayout();
}

QVariantList LibraryWindowModel::collectionsList() const
{
    QVariantList out;
    auto add = [&](const CollectionInfo& c, int depth) {
        out.append(QVariantMap{{"uri", c.objectURI},
                               {"title", c.title.value_or(QStringLiteral("Collection"))},
                               {"color", c.colorHex.value_or(QStringLiteral("#8E8E93"))},
                               {"depth", depth}});
    };
    for (const auto& c : m_data->collections()) {
        if (!c.parentURI.isEmpty())
            continue;
        add(c, 0);
        for (const auto& child : m_data->collections()) {
            if (child.parentURI == c.objectURI)
                add(child, 1);
        }
    }
    return out;
}

QString LibraryWindowModel::windowTitle() const
{
    TitleInputs in;
    in.clipShown = clipOpen();
    in.headerHidden = m_collectionHeaderHidden;
    for (const auto& c : m_data->collections()) {
        if (!m_selectedCollection.isEmpty() && c.objectURI == m_selectedCollection) {
            in.collectionSelected = true;
            in.collectionTitle = c.title;
        }
    }
    return windowTitleFor(in);
}

void LibraryWindowModel::collectionHeaderMoved(double maxY, double gridTopInset)
{
    if (m_gridZoomed || m_flight)
        return;
    const bool hidden = headerScrolledAway(gridTopInset, maxY);
    if (hidden == m_collectionHeaderHidden)
        return;
    m_collectionHeaderHidden = hidden;
    emit windowTitleChanged();
}

// Opening and closing clips.

const ClipSnapshot* LibraryWindowModel::clipByURI(const QString& uri) const
{
    const auto it = m_clipIndex.constFind(uri);
    return it == m_clipIndex.constEnd() ? nullptr : &(*m_clips)[size_t(*it)];
}

QStringList LibraryWindowModel::orderedVisibleIDs() const
{
    VisibleClipsInput input{m_clips.get(), queryMatches(), m_typeFilter, &tokenFilter(), std::nullopt};
    if (!m_selectedCollection.isEmpty())
        input.collectionClipURIs = m_data->clipURIsInCollection(m_selectedCollection);
    std::vector<int> visible = visibleClips(input);
    sortClipsByCreatedAtDescending(visible, *m_clips);
    QStringList out;
    out.reserve(qsizetype(visible.size()));
    for (int i : visible)
        out << (*m_clips)[size_t(i)].objectURI;
    return out;
}

std::optional<QRectF> LibraryWindowModel::cardFrameInDetailSpace(const QString& uri) const
{
    const auto placement = m_cards.placementOf(uri);
    if (!placement)
        return std::nullopt;
    return placement->rect.translated(m_frozenContentOrigin);
}

hero::Viewport LibraryWindowModel::heroViewport() const
{
    return {QSizeF(m_gridWidth, m_viewportHeight), 0, m_detailChrome.panelVisible()};
}

void LibraryWindowModel::setOpenClip(std::optional<OpenClip> item)
{
    const bool closing = !item && m_openClip;
    m_openClip = std::move(item);
    if (m_openClip) {
        const int index = int(m_openClip->orderedIDs.indexOf(m_openClip->uri)) + 1;
        m_detailChrome.setNoteCanvasFrame({});
        m_detailChrome.setCurrentClipID(m_openClip->uri);
        m_detailChrome.setIndex(index);
        m_detailChrome.setTotal(int(m_openClip->orderedIDs.size()));
        const ClipSnapshot* clip = clipByURI(m_openClip->uri);
        m_detailChrome.setZoomable(clip && store::zoomable(clip->kindFacts()));
    } else {
        m_detailChrome.setCurrentClipID(QString());
        if (closing) {
            m_gridZoomed = false;
            m_closingDetail = false;
            m_flight.reset();
            m_detailChrome.setClosing(false);
            emit heroChanged();
        }
    }
    m_cards.refreshState();
    emit detailChanged();
}

void LibraryWindowModel::openClip(const QString& uri)
{
    const ClipSnapshot* clip = clipByURI(uri);
    if (!clip)
        return;
    const QStringList ordered = orderedVisibleIDs();
    m_detailChrome.setScale(1.0);
    m_detailChrome.setPanelVisible(true);
    m_closingDetail = false;
    m_detailChrome.setClosing(false);
    const int generation = ++m_heroGeneration;
    const auto frame = cardFrameInDetailSpace(uri);
    m_zoomAnchor = hero::zoomAnchor(frame, QSizeF(m_gridWidth, m_viewportHeight));
    m_heroLanded = false;
    m_flight.reset();
    if (frame && clip->isNote()) {
        m_flight = Flight{uri, *frame, hero::noteTargetRect(heroViewport()), true, false};
    } else if (frame) {
        media::ImageStore* images = m_services ? m_services->parts().images : nullptr;
        const QImage image = images ? images->cachedImage(uri) : QImage();
        const QImage micro = images && image.isNull() ? images->microCache().object(uri) : QImage();
        const QImage& shown = image.isNull() ? micro : image;
        if (!shown.isNull()) {
            const auto ratio = m_ratios->ratios().constFind(uri);
            const double aspect = ratio != m_ratios->ratios().constEnd()
                ? *ratio
                : double(shown.height()) / std::max(shown.width(), 1);
            m_flight = Flight{uri, *frame, hero::imageTargetRect(aspect, heroViewport()), false, false};
        }
    }
    emit heroChanged();
    setOpenClip(OpenClip{QUuid::createUuid(), uri, ordered});
    clock().singleShot(0, this, [this, generation] { performHeroOpen(generation); });
}

void LibraryWindowModel::openDetail(const QString& uri)
{
    if (!clipByURI(uri))
        return;
    ++m_heroGeneration;
    m_flight.reset();
    m_closingDetail = false;
    m_heroLanded = true;
    m_gridZoomed = true;
    emit heroChanged();
    setOpenClip(OpenClip{QUuid::createUuid(), uri, orderedVisibleIDs()});
}

void LibraryWindowModel::setHeroState(bool landed)
{
    m_heroLanded = landed;
    m_gridZoomed = landed;
    emit heroChanged();
}

void LibraryWindowModel::performHeroOpen(int generation)
{
    if (generation != m_heroGeneration)
        return;
    setHeroState(true);
    clock().singleShot(1500, this, [this, generation] { clearFlightIfCurrent(generation); });
}

void LibraryWindowModel::clearFlightIfCurrent(int generation)
{
    if (generation != m_heroGeneration || !m_flight)
        return;
    m_flight.reset();
    emit heroChanged();
}

void LibraryWindowModel::heroAnimationFinished()
{
    if (!m_flight)
        return;
    if (m_flight->returning)
        heroReturnLanded(m_heroGeneration);
    else
        clearFlightIfCurrent(m_heroGeneration);
}

void LibraryWindowModel::closeDetail()
{
    if (!m_openClip || m_closingDetail)
        return;
    const QString uri = m_detailChrome.currentClipID().isEmpty() ? m_openClip->uri : m_detailChrome.currentClipID();
    m_detailChrome.setScale(1.0);
    const int generation = ++m_heroGeneration;
    m_detailChrome.setClosing(true);
    m_closingDetail = true;
    relayout(); // cards that changed behind the detail take their places, so the flight aims at them
    const auto frame = cardFrameInDetailSpace(uri);
    m_zoomAnchor = hero::zoomAnchor(frame, QSizeF(m_gridWidth, m_viewportHeight));
    if (const ClipSnapshot* clip = clipByURI(uri); clip && frame) {
        if (clip->isNote()) {
            // A note flies back from where its paper is drawn, when the canvas reported it.
            const QRectF paper = m_detailChrome.noteCanvasFrame();
            m_flight = Flight{uri, *frame, paper.isEmpty() ? hero::noteTargetRect(heroViewport()) : paper, true, true};
        } else {
            media::ImageStore* images = m_services ? m_services->parts().images : nullptr;
            const QImage image = images ? images->cachedImage(uri) : QImage();
            if (!image.isNull()) {
                const double aspect = double(image.height()) / std::max(image.width(), 1);
                m_flight = Flight{uri, *frame, hero::imageTargetRect(aspect, heroViewport()), false, true};
            }
        }
        if (m_flight && m_flight->uri == uri && m_flight->returning)
            m_heroLanded = true;
    }
    m_cards.refreshState();
    emit detailChanged();
    emit heroChanged();
    // The flight back: QML animates from the landed state to the card.
    clock().singleShot(0, this, [this, generation] {
        if (generation == m_heroGeneration)
            setHeroState(false);
    });
    clock().singleShot(1500, this, [this, generation] { finishDetailClose(generation); });
}

void LibraryWindowModel::heroReturnLanded(int generation) { finishDetailClose(generation); }

void LibraryWindowModel::finishDetailClose(int generation)
{
    if (!m_closingDetail || generation != m_heroGeneration)
        return;
    m_flight.reset();
    setOpenClip(std::nullopt);
    // After the detail let go of the note (its edits are saved by then).
    QTimer::singleShot(0, this, &LibraryWindowModel::dropUntouchedNote);
    relayout(); // what changed behind the detail shows now
}

void LibraryWindowModel::dropUntouchedNote()
{
    const QString uri = std::exchange(m_newNoteURI, QString());
    os::PersistentStore* store = m_services && !m_openClip ? m_services->parts().store : nullptr;
    const auto id = store && !uri.isEmpty() ? store->objectIDForURI(uri) : std::nullopt;
    auto* note = id ? dynamic_cast<store::Clip*>(store->mainContext().existingObject(*id)) : nullptr;
    if (!note || note->isDeleted() || !note->isNote() || note->titleAndNote())
        return;
    if (!store::deleteClip(note, store->mainContext()).ok())
        store->mainContext().rollback();
}

void LibraryWindowModel::pageDetail(int step)
{
    if (!m_openClip || m_openClip->orderedIDs.isEmpty())
        return;
    const QString current = m_detailChrome.currentClipID();
    const int at = int(m_openClip->orderedIDs.indexOf(current));
    if (at < 0)
        return;
    const int next = at + step;
    if (next < 0 || next >= m_openClip->orderedIDs.size())
        return;
    m_detailChrome.setCurrentClipID(m_openClip->orderedIDs[next]);
    m_detailChrome.setIndex(next + 1);
    m_cards.refreshState();
}

QVariantMap LibraryWindowModel::clipInfo(const QString& uri) const
{
    const ClipSnapshot* clip = clipByURI(uri);
    if (!clip)
        return {};
    return {{"uri", uri},
            {"kind", int(store::kindOf(clip->clipKind()))},
            {"kindName", store::displayName(clip->clipKind())},
            {"title", clip->title.value_or(clip->aiTitle.value_or(QString()))},
            {"note", clip->note.value_or(QString())},
            {"sourceURL", clip->sourceURL.value_or(QString())},
            {"tags", clip->tagTitles},
            {"created", clip->createdAt.value_or(QDateTime())}};
}

void LibraryWindowModel::handleOpenRequest()
{
    if (!m_services || m_dataLoading)
        return; // taken when the whole library is read
    const auto& parts = m_services->parts();
    if (parts.takePendingSearchText) {
        if (const auto text = parts.takePendingSearchText()) {
            // A search asked for from outside covers the whole library.
            if (m_openClip)
                closeDetail();
            if (!m_selectedCollection.isEmpty())
                selectCollection(QString());
            m_search->setSearchText(*text);
        }
    }
    if (parts.takePendingCollectionURI) {
        if (const auto collection = parts.takePendingCollectionURI()) {
            for (const auto& c : m_data->collections()) {
                if (c.objectURI == *collection) {
                    selectCollection(*collection);
                    break;
                }
            }
            return;
        }
    }
    std::optional<QString> uri = parts.takePendingSearchResultClipURI ? parts.takePendingSearchResultClipURI()
                                                                      : std::nullopt;
    if (!uri && parts.takePendingClipID) {
        const auto id = parts.takePendingClipID();
        if (!id)
            return;
        uri = m_data->clipWithID(*id);
    }
    if (uri)
        openDetail(*uri);
}

// Drag-out and imports.

void LibraryWindowModel::startDrag(const QString& uri, QQuickItem* source)
{
    const ClipSnapshot* clip = clipByURI(uri);
    if (!clip || !source)
        return;
    m_draggingClipID = clip->id;
    os::PersistentStore* store = m_services ? m_services->parts().store : nullptr;
    const auto payload = cardDragPayload(*clip, m_data->storageRoot(), [store, uri]() -> std::optional<QByteArray> {
        return bytesLoader(store) ? bytesLoader(store)(uri, AspectRatioCache::Bytes::Thumbnail) : std::nullopt;
    });
    QMimeData* mime = mimeDataFor(payload, m_dragFolder.isValid() ? m_dragFolder.path() : QString());
    if (!mime) {
        m_draggingClipID.clear();
        return;
    }
    if (payload.type == CardDragPayload::Type::File || payload.type == CardDragPayload::Type::ThumbnailData)
        QTimer::singleShot(0, this, [this] { m_toast->show(StatusToast::copyingText()); });
    auto* drag = new QDrag(source);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction);
    // Wherever the drag ended, it is over: a stale ID would make the next
    // outside drop look like one of our own cards.
    m_draggingClipID.clear();
    QTimer::singleShot(0, this, [this] {
        if (m_toast->message() == StatusToast::copyingText())
            m_toast->clear();
    });
}

void LibraryWindowModel::importFiles(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& u : urls) {
        if (u.isLocalFile())
            paths << u.toLocalFile();
    }
    if (paths.isEmpty() || !m_services || !m_services->parts().importFiles)
        return;
    m_gate->open();
    m_services->parts().importFiles(paths, m_selectedCollection);
}

bool LibraryWindowModel::canImportData(const QMimeData* data) const
{
    return data && m_services && m_services->parts().canImportData && m_services->parts().canImportData(data);
}

bool LibraryWindowModel::importData(const QMimeData* data)
{
    if (!data || !m_services || !m_services->parts().importData)
        return false;
    // The new clips are saved into the collection open now.
    if (!m_services->parts().importData(data, m_selectedCollection))
        return false;
    m_gate->open();
    return true;
}

QVariantList LibraryWindowModel::noteBlocks(const QString& text) const { return noteBlockList(text); }

QString LibraryWindowModel::glyph(const QString& symbol) const { return symbolGlyph(symbol); }

QString LibraryWindowModel::imageSource(const QString& uri, const QString& size) const
{
    return QStringLiteral("image://kovi-clip/") + size + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(uri));
}

} // namespace kovi::window

namespace kovi::window {

// The sidebar, the card actions and the collection sheet.

void LibraryWindowModel::buildCollections(const WindowServices::Parts& parts)
{
    os::Context* context = parts.store ? &parts.store->mainContext() : nullptr;
    auto actions = context ? std::make_unique<CollectionActions>(*context) : nullptr;
    CollectionActions* shared = actions.get();

    if (context) {
        collections::CollectionSheet::Hooks sheetHooks;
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
    hooks.toast = [this](const QString& text) { m_toast->show(text); };
    hooks.takePendingCardDrag = [this] { return std::exchange(m_draggingClipID, QString()); };
    hooks.cardDragPending = [this] { return !m_draggingClipID.isEmpty(); };
    hooks.draggedClipURIs = [this](const QString& clipID) { return draggedClipURIs(clipID); };
    hooks.openGate = [this] { m_gate->open(); };
    hooks.openSheet = [this](const QString& kind, const QString& uri) {
        if (!m_sheet)
            return;
        if (kind == QLatin1String("edit"))
            m_sheet->openEdit(uri);
        else if (kind == QLatin1String("newSub"))
            m_sheet->openSubCollection(uri);
        else
            m_sheet->openCreate(newCollectionColor(int(m_data->collections().size())));
    };
    m_localOriginals = parts.localOriginals;
    m_collectionZip =
        context ? std::make_unique<CollectionZipDownload>(m_localOriginals, m_data->storageRoot()) : nullptr;
    hooks.download = [this](const QString& uri) { requestCollectionZip(uri); };
    hooks.newSmartCollection = [this] {
        clearSearch();
        m_smartExplainer->request([this] { openSmartSheet(QString(), {}, std::nullopt); });
    };
    hooks.smartSummary = parts.smartSummary;
    hooks.iconGlyph = [](const std::optional<QString>& icon) { return collections::CollectionIcon::glyph(icon); };
    m_sidebar = std::make_unique<SidebarModel>(*m_data, std::move(actions), hooks);

    CardActionsModel::Hooks cardHooks;
    cardHooks.selection = [this]() -> const QSet<QString>& { return m_selection; };
    cardHooks.clearSelection = [this] { clearSelection(); };
    cardHooks.selectedCollection = [this] { return m_selectedCollection; };
    cardHooks.toast = hooks.toast;
    cardHooks.openGate = hooks.openGate;
    cardHooks.clipsDeleted = hooks.clipsDeleted;
    cardHooks.canQuickLook = [this](const QString& uri) { return canQuickLook(uri); };
    cardHooks.quickLook = [this](const QString& uri) { quickLook(uri); };
    cardHooks.openFilingSheet = [this](const QStringList& uris) {
        if (m_sheet)
            m_sheet->openFiling(uris, QStringLiteral("selection"));
    };
    cardHooks.exportZip = [this, shared](const QStringList& uris) {
        auto sources = shared ? shared->selectionZipSources(uris, m_data->storageRoot()) : QList<ZipSource>();
        if (sources.isEmpty()) {
            m_toast->show(QStringLiteral("Nothing to export"));
            return;
        }
        requestSelectionZip(std::move(sources));
    };
    cardHooks.copyClip = [this](const QString& uri) { return copyClip(uri); };
    m_cardActions = std::make_unique<CardActionsModel>(*m_data, shared, cardHooks);
}

void LibraryWindowModel::buildSmartSheet(const WindowServices::Parts& parts)
{
    if (!parts.store || !parts.smartCollections || !parts.analyzer)
        return;
    os::Context& context = parts.store->mainContext();
    m_smartSheet = std::make_unique<collections::SmartCollectionSheet>(
        context, clock(), *parts.analyzer, collections::SmartCollectionSheet::Services::of(*parts.smartCollections, context));
    connect(m_smartSheet.get(), &collections::SmartCollectionSheet::saved, this, [this](const QString& uri) {
        smartCollectionSaved(uri, m_smartSheet->isUpdating());
    });
    // "Edit Query" in the collection sheet: this sheet takes over.
    connect(m_sheet.get(), &collections::CollectionSheet::editQueryRequested, this, [this](const QString& uri) {
        m_sheet->cancel();
        m_smartExplainer->request([this, uri] {
            if (m_smartSheet)
                m_smartSheet->openUpdate(uri);
        });
    });
}

void LibraryWindowModel::openSmartSheet(const QString& text, const QList<search::SearchToken>& tokens,
                                        const std::optional<QString>& scope)
{
    os::PersistentStore* store = m_services ? m_services->parts().store : nullptr;
    if (!m_smartSheet || !store) {
        m_toast->show(QStringLiteral("Smart collections are not available"));
        return;
    }
    m_smartSheet->openCreate(text, tokens, scope);
}

void LibraryWindowModel::smartCollectionSaved(const QString& uri, bool updated)
{
    if (!updated)
        clearSearch(); // the search became the collection
    selectCollection(uri);
    m_toast->show(updated ? QStringLiteral("Smart Collection updated") : QStringLiteral("Smart Collection created"));
}

QVariantList LibraryWindowModel::addMenuItems() const
{
    auto entry = [](const QString& text, const QString& symbol, const QString& action, const QString& shortcut = {}) {
        return QVariantMap{{"text", text},        {"symbol", symbol},     {"action", action},  {"argument", QString()},
                           {"shortcut", shortcut}, {"enabled", true},     {"destructive", false},
                           {"divider", false},     {"children", QVariantList()}};
    };
    QVariantMap divider = entry({}, {}, {});
    divider["divider"] = true;
    return {entry(QStringLiteral("Image or Video\u2026"), QStringLiteral("photo"), QStringLiteral("chooseFiles")),
            entry(QStringLiteral("Link\u2026"), QStringLiteral("link"), QStringLiteral("addLink")), divider,
            entry(QStringLiteral("Note"), QStringLiteral("note.text"), QStringLiteral("note"), QStringLiteral("Ctrl+N"))};
}

void LibraryWindowModel::createNote()
{
    const QString failed = QStringLiteral("Couldn't create note");
    os::PersistentStore* store = m_services ? m_services->parts().store : nullptr;
    if (!store)
        return m_toast->show(failed);
    auto note = store::createNoteClip(store->mainContext());
    if (!note.ok())
        return m_toast->show(failed);
    m_gate->open();
    const QString uri = note.value()->objectID().uriString();
    m_newNoteURI = uri;
    disconnect(m_openNewNote);
    if (clipByURI(uri)) {
        openDetail(uri);
        return;
    }
    m_openNewNote = connect(m_data.get(), &LibraryData::clipsChanged, this, [this, uri] {
        if (!clipByURI(uri))
            return;
        disconnect(m_openNewNote);
        openDetail(uri);
    });
}

void LibraryWindowModel::startFirstSave()
{
    selectCollection(QString());
    m_search->resetSearch();
    setTypeFilter(QString());
    if (m_openClip)
        closeDetail();
    setFirstSaveCoach(true);
}

QStringList LibraryWindowModel::sampleNames() const { return samplePhotoNames(); }

QString LibraryWindowModel::sampleThumbnailSource(const QString& name) const
{
    const QString path = samplePhotoPath(name);
    return path.isEmpty() ? QString() : QStringLiteral("qrc") + path;
}

void LibraryWindowModel::importSamplePhoto(const QString& name)
{
    const QString path = samplePhotoPath(name);
    if (path.isEmpty() || !m_services || !m_services->parts().importSample)
        return;
    QPointer<LibraryWindowModel> self(this);
    m_services->parts().importSample(path, [self](const QString& uri) {
        if (self)
            self->sampleImported(uri);
    });
}

void LibraryWindowModel::sampleImported(const QString& uri)
{
    if (m_services && m_services->parts().sampleImported)
        m_services->parts().sampleImported();
    clock().singleShot(500, this, [this, uri] { openSampleClip(uri); });
}

void LibraryWindowModel::openSampleClip(const QString& uri)
{
    disconnect(m_openSample);
    if (clipByURI(uri))
        return openClip(uri);
    // The window lists the new clip once its store change has been read.
    m_openSample = connect(m_data.get(), &LibraryData::clipsChanged, this, [this, uri] {
        if (!clipByURI(uri))
            return;
        disconnect(m_openSample);
        openClip(uri);
    });
}

void LibraryWindowModel::setFirstSaveCoach(bool on)
{
    if (on == m_firstSaveCoach)
        return;
    m_firstSaveCoach = on;
    emit firstSaveCoachChanged();
}

void LibraryWindowModel::clearSearch()
{
    m_search->resetSearch();
}

QStringList LibraryWindowModel::draggedClipURIs(const QString& clipID) const
{
    if (!m_clips)
        return {};
    for (const auto& clip : *m_clips) {
        if (clip.id == clipID)
            return m_cardActions ? m_cardActions->actionClips(clip.objectURI) : QStringList{clip.objectURI};
    }
    return {};
}

QString LibraryWindowModel::copyClip(const QString& uri)
{
    const ClipSnapshot* clip = clipByURI(uri);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clip || !clipboard)
        return {};
    if (clip->isNote()) {
        const auto text = clip->titleAndNote();
        if (!text)
            return QStringLiteral("Nothing to copy");
        clipboard->setText(*text);
        return QStringLiteral("Copied text");
    }
    if (canFetchOriginal(*clip)) {
        // Copied once the original is here; its toast tells the outcome.
        const bool media = (clip->videoFileName && !clip->videoFileName->isEmpty())
                           || (clip->documentFileName && !clip->documentFileName->isEmpty());
        const QString failed = !media ? QStringLiteral("Couldn't copy image")
                               : clip->clipKind() == store::ClipKind::Video ? QStringLiteral("Couldn't copy video")
                                                                            : QStringLiteral("Couldn't copy document");
        m_localOriginals->ensureLocal(QUuid(clip->id), sync::LocalOriginals::Want::shown, this,
                                      [this, uri, failed](const Result<QString>& local) {
            if (!local && local.error().is(sync::LocalOriginalsError::clipDeleted))
                return;
            if (!local)
                KOVI_LOG_INFO("window") << "copy: the original is not here:" << local.error().description();
            m_toast->show(local ? copyClip(uri) : failed);
        });
        return {};
    }
    const QString root = m_data->storageRoot();
    auto fileAt = [&root](const std::optional<QString>& name) -> QString {
        if (!name || name->isEmpty() || name->contains(QLatin1Char('/')) || *name == QLatin1String("..")
            || *name == QLatin1String("."))
            return {};
        return root + QLatin1Char('/') + *name;
    };
    const std::optional<QString> mediaName = clip->videoFileName && !clip->videoFileName->isEmpty()
        ? clip->videoFileName
        : clip->documentFileName;
    if (mediaName && !mediaName->isEmpty()) {
        const QString word = clip->clipKind() == store::ClipKind::Video ? QStringLiteral("video") : QStringLiteral("document");
        const QString path = fileAt(mediaName);
        if (path.isEmpty() || !QFileInfo::exists(path))
            return QStringLiteral("Couldn't copy ") + word;
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(path)});
        clipboard->setMimeData(mime);
        return QStringLiteral("Copied ") + word;
    }
    const QImage image(fileAt(clip->fileName));
    if (image.isNull())
        return QStringLiteral("Couldn't copy image");
    clipboard->setImage(image);
    return QStringLiteral("Copied image");
}

// Quick look.

QString LibraryWindowModel::quickLookFile(const ClipSnapshot& clip) const
{
    for (const auto& name : {clip.videoFileName, clip.documentFileName, clip.fileName}) {
        if (name && !name->isEmpty() && !name->contains(QLatin1Char('/')) && *name != QLatin1String("..")) {
            const QString path = m_data->storageRoot() + QLatin1Char('/') + *name;
            if (QFileInfo::exists(path))
                return path;
        }
    }
    return {};
}

bool LibraryWindowModel::canFetchOriginal(const ClipSnapshot& clip) const
{
    if (!m_localOriginals || clip.isNote() || QUuid(clip.id).isNull() || !m_localOriginals->canFetch())
        return false;
    // What Copy and Quick Look read first: the video, else the document, else the image.
    for (const auto& name : {clip.videoFileName, clip.documentFileName, clip.fileName})
        if (name && !name->isEmpty())
            return !m_localOriginals->localPath(*name);
    return false;
}

bool LibraryWindowModel::canQuickLook(const QString& uri) const
{
    const ClipSnapshot* clip = clipByURI(uri);
    return clip && !clip->isNote() && (!quickLookFile(*clip).isEmpty() || canFetchOriginal(*clip));
}

void LibraryWindowModel::showQuickLook(const QString& uri)
{
    const ClipSnapshot* clip = clipByURI(uri);
    if (!clip)
        return;
    m_quickLookWanted.clear();
    if (!canFetchOriginal(*clip)) {
        m_quickLookURI = uri;
        emit quickLookChanged();
        return;
    }
    m_quickLookWanted = uri;
    m_toast->show(QStringLiteral("Downloading original from the sync storage…"));
    m_localOriginals->ensureLocal(QUuid(clip->id), sync::LocalOriginals::Want::shown, this,
                                  [this, uri](const Result<QString>& local) {
        if (m_quickLookWanted != uri)
            return; // another card was asked for meanwhile, or Quick Look closed
        m_quickLookWanted.clear();
        if (!local) {
            if (local.error().is(sync::LocalOriginalsError::clipDeleted))
                return m_toast->clear();
            KOVI_LOG_INFO("window") << "quick look: the original is not here:" << local.error().description();
            m_toast->show(QStringLiteral("Couldn't download the original. Check your internet connection."));
            return;
        }
        m_toast->clear();
        m_quickLookURI = uri;
        emit quickLookChanged();
    });
}

QVariantMap LibraryWindowModel::quickLookItem() const
{
    const ClipSnapshot* clip = m_quickLookURI.isEmpty() ? nullptr : clipByURI(m_quickLookURI);
    if (!clip)
        return {};
    const QString path = quickLookFile(*clip);
    const QString suffix = QFileInfo(path).suffix().toLower();
    // The stored video plays; other files show by their extension's kind.
    auto type = store::fileKindOf(suffix).value_or(store::KindFilter::Image);
    if (clip->videoFileName && path.endsWith(*clip->videoFileName))
        type = store::KindFilter::Video;
    else if (type == store::KindFilter::Video)
        type = store::KindFilter::Image;
    const QStringList ids = orderedVisibleIDs();
    return {{"uri", m_quickLookURI},
            {"url", QUrl::fromLocalFile(path)},
            {"type", int(type)},
            {"title", clip->title.value_or(clip->aiTitle.value_or(QFileInfo(path).fileName()))},
            {"position", ids.indexOf(m_quickLookURI) + 1},
            {"total", ids.size()}};
}

void LibraryWindowModel::quickLook(const QString& uri)
{
    if (!canQuickLook(uri))
        return;
    showQuickLook(uri);
}

bool LibraryWindowModel::quickLookFromKey()
{
    if (!m_quickLookURI.isEmpty()) {
        closeQuickLook();
        return true;
    }
    QString uri = m_hoverTracker.hoveredID();
    if (uri.isEmpty() && m_selection.size() == 1)
        uri = *m_selection.cbegin();
    if (uri.isEmpty() || !canQuickLook(uri))
        return false;
    quickLook(uri);
    return true;
}

void LibraryWindowModel::pageQuickLook(int step)
{
    const QStringList ids = orderedVisibleIDs();
    int at = int(ids.indexOf(m_quickLookURI));
    if (at < 0)
        return;
    for (int i = at + step; i >= 0 && i < ids.size(); i += step) {
        // Paging shows what is here; nothing is downloaded for it.
        const ClipSnapshot* clip = clipByURI(ids[i]);
        if (clip && !clip->isNote() && !quickLookFile(*clip).isEmpty()) {
            m_quickLookWanted.clear();
            m_quickLookURI = ids[i];
            emit quickLookChanged();
            return;
        }
    }
}

void LibraryWindowModel::closeQuickLook()
{
    m_quickLookWanted.clear();
    if (m_quickLookURI.isEmpty())
        return;
    m_quickLookURI.clear();
    emit quickLookChanged();
}

// ZIP downloads: the save dialog asks where first. The selection's entries
// are gathered before it and written by the window's writer; a collection's
// archive is built by the collection export and saved over the destination.

bool LibraryWindowModel::zipBusy() const { return m_zip.busy() || (m_collectionZip && m_collectionZip->busy()); }

void LibraryWindowModel::requestSelectionZip(QList<ZipSource> sources)
{
    if (zipBusy())
        return;
    m_pendingZip = std::move(sources);
    m_pendingZipCollection.clear();
    emit zipSaveRequested(QStringLiteral("kovi-selection.zip"),
                          saveFolderURL());
}

void LibraryWindowModel::requestCollectionZip(const QString& collectionURI)
{
    store::ClipCollection* c = m_sidebar && m_sidebar->actions() ? m_sidebar->actions()->collection(collectionURI) : nullptr;
    if (!c || !m_collectionZip || zipBusy())
        return;
    if (CollectionZipDownload::imageCount(*c, m_data->storageRoot()) == 0) {
        m_toast->show(QStringLiteral("No images in this collection"));
        return;
    }
    m_pendingZip.clear();
    m_pendingZipCollection = collectionURI;
    emit zipSaveRequested(CollectionZipDownload::archiveName(*c),
                          saveFolderURL());
}

void LibraryWindowModel::cancelZip()
{
    m_pendingZip.clear();
    m_pendingZipCollection.clear();
}

void LibraryWindowModel::saveZip(const QUrl& destination)
{
    if (!destination.isLocalFile() || zipBusy())
        return;
    if (!m_pendingZipCollection.isEmpty())
        return saveCollectionZip(destination.toLocalFile());
    if (m_pendingZip.isEmpty())
        return;
    m_zip.disconnect(this);
    connect(&m_zip, &CollectionZipWriter::finished, this, [this](bool ok, int count) {
        m_toast->show(ok ? QStringLiteral("Exported %1 %2").arg(count).arg(count == 1 ? "card" : "cards")
                         : QStringLiteral("Export failed"));
    });
    m_zip.write(std::exchange(m_pendingZip, {}), destination.toLocalFile());
}

void LibraryWindowModel::saveCollectionZip(const QString& destination)
{
    const QString uri = std::exchange(m_pendingZipCollection, {});
    store::ClipCollection* c = m_sidebar && m_sidebar->actions() ? m_sidebar->actions()->collection(uri) : nullptr;
    if (!c || !m_collectionZip)
        return; // deleted while the dialog was open
    m_sidebar->setDownloading(true);
    m_collectionZip->disconnect(this);
    connect(m_collectionZip.get(), &CollectionZipDownload::finished, this, [this](bool ok, int count) {
        if (m_sidebar)
            m_sidebar->setDownloading(false);
        m_toast->show(ok ? QStringLiteral("Saved %1 %2").arg(count).arg(count == 1 ? "image" : "images")
                         : QStringLiteral("Couldn't save the zip"));
    });
    m_collectionZip->save(*c, destination);
}

} // namespace kovi::window
