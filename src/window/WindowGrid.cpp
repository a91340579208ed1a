#include "WindowGrid.h"

#include "ClipBytes.h"
#include "CollectionPane.h"
#include "DetailNavigator.h"
#include "ReflowAnimationGate.h"
#include "VisibleClips.h"
#include "WindowSelection.h"
#include "store/LinkPreviewFile.h"

#include <cmath>

namespace kovi::window {

WindowGrid::WindowGrid(WindowContext& context, QObject* parent) : QObject(parent), m_ctx(context)
{
    m_cards.setState({[this](const QString& uri) { return m_ctx.selection->contains(uri); },
                      [this](const QString& uri) { return m_ctx.navigator->hidesCard(uri); },
                      [this](const QString& uri) {
                          const auto& parts = m_ctx.parts();
                          return parts.isAnalysing && parts.isAnalysing(uri);
                      }});
    m_worker.setMaxThreadCount(1);
}

WindowGrid::~WindowGrid()
{
    m_worker.waitForDone(); // a landing under way posts to this object
    // The cards refer to the clips and the layout; drop them first.
    m_cards.setLayout(nullptr, nullptr);
}

void WindowGrid::reset()
{
    const WindowServices::Parts& parts = m_ctx.parts();
    m_cards.setLayout(nullptr, nullptr);
    m_tokenFilter.reset();
    m_ratios = std::make_unique<AspectRatioCache>(parts.aspectRatioFile, parts.storageRoot, clipBytesLoader(parts.store));
    m_ratios->load([this](const QString& uri) { return m_ctx.data->resolves(uri); });
    m_cards.setStorageRoot(parts.storageRoot);
}

void WindowGrid::start()
{
    const WindowServices::Parts& parts = m_ctx.parts();
    const qint64 stored = m_ctx.defaults->intValue(SettingsKey::GridColumnCount);
    m_columnCount = stored == 0 ? 4 : int(stored);
    m_squareTiles = m_ctx.defaults->boolValue(SettingsKey::GridSquareTiles);

    connect(m_ctx.data, &LibraryData::clipsChanged, this, &WindowGrid::clipsChanged);
    connect(m_ctx.data, &LibraryData::clipsRefreshed, this, &WindowGrid::adoptRefreshedClips);
    connect(m_ratios.get(), &AspectRatioCache::ratiosChanged, this, [this] {
        if (m_applyingLanding)
            return; // only ratios of clips that left went: the landing's layout stands
        ++m_ratioChanges;
        if (m_clips && m_clips->size() >= kBackgroundLandingClips && !frozen()) {
            relayoutInBackground(); // the grid keeps its layout until the new one is ready
            return;
        }
        relayoutAfterChange();
    });
    // The grid follows the ranking (which a new query, new clips or a
    // change of the index replace) and the tokens.
    connect(m_ctx.search, &search::ContentViewModel::rankedClipsChanged, this, [this] {
        if (!m_handingOverClips)
            relayout();
    });
    connect(m_ctx.search, &search::ContentViewModel::searchTokensChanged, this, [this] {
        m_tokenFilter.reset();
        relayout();
    });
    connect(m_ctx.search, &search::ContentViewModel::textTokensChanged, this, [this] {
        m_tokenFilter.reset();
        relayout();
    });
    connect(m_ctx.search, &search::ContentViewModel::searchTextChanged, this, &WindowGrid::updateEmptyState);
    // Tag and collection tokens hold the clips of the moment they were read
    // (clipsChanged lets go of them too).
    connect(m_ctx.data, &LibraryData::collectionsChanged, this, [this] { m_tokenFilter.reset(); });
    if (parts.events) {
        connect(parts.events, &Events::syncFilesMaterialized, this, [this] {
            if (!m_dataLoading)
                m_ratios->refresh(*m_clips);
            emit cardFilesArrived();
        });
    }
    if (parts.analysisNotifier && parts.analysisSignal)
        connect(parts.analysisNotifier, parts.analysisSignal, &m_cards, SLOT(refreshState()));
    if (parts.analysisHoldNotifier && parts.analysisHoldSignal)
        connect(parts.analysisHoldNotifier, parts.analysisHoldSignal, &m_cards, SLOT(refreshState()));
    if (parts.syncNotifier && parts.syncSignal)
        connect(parts.syncNotifier, parts.syncSignal, this, SLOT(updateEmptyState()));

    m_clips.reset();
    ++m_listChanges;
    m_dataLoading = false;
    ++m_landingGeneration; // a landing of the previous data never applies
    clipsChanged();
    emit tilesChanged();
    emit typeFilterChanged();
}

bool WindowGrid::frozen() const { return m_ctx.navigator->freezesGrid(); }

void WindowGrid::clipsChanged()
{
    m_tokenFilter.reset();
    const bool loaded = m_dataLoading && !m_ctx.data->isLoading();
    auto clips = m_ctx.data->sharedClips();
    if (!m_ctx.data->isLoading() && clips->size() >= kBackgroundLandingClips) {
        landInBackground(std::move(clips), loaded);
        return;
    }
    m_landedGeneration = ++m_landingGeneration; // a landing under way is older than this list
    m_dataLoading = m_ctx.data->isLoading();
    handOverClips(*clips);
    m_clips = std::move(clips);
    ++m_listChanges;
    m_clipIndex = clipIndexOf(*m_clips);
    m_layoutValid = false;
    emit clipListChanged();
    if (m_dataLoading) {
        // Only the newest clips so far: lay them out for the first screenful;
        // what looks at the whole library waits until it is read.
        relayout();
        return;
    }
    applyLibraryFacts(knownSourceHostsOf(*m_clips), m_ratios->planRefresh(*m_clips));
    relayout();
    if (loaded)
        emit libraryRead();
}

// The data's list was read again and shows nothing new: the same clips in the
// same order, so the index, the layout and the cards hold for it. Taken in
// place of the grid's own, the list it replaces can go; else the grid and the
// data would each hold a whole list for as long as no other change comes.
// Not while a landing is under way: the grid's list is then older than the
// one the data replaced.
void WindowGrid::adoptRefreshedClips()
{
    auto clips = m_ctx.data->sharedClips();
    if (!m_clips || m_dataLoading || m_ctx.data->isLoading() || m_landedGeneration != m_landingGeneration
        || clips == m_clips || clips->size() != m_clips->size()
        || (!clips->empty() && (clips->front().objectURI != m_clips->front().objectURI
                                || clips->back().objectURI != m_clips->back().objectURI)))
        return;
    const bool laidOut = m_layoutClips == m_clips;
    releaseOn(m_worker, std::exchange(m_clips, std::move(clips)));
    if (laidOut) {
        m_cards.setLayout(m_clips.get(), &m_layout);
        releaseOn(m_worker, std::exchange(m_layoutClips, m_clips));
    }
}

void WindowGrid::applyLibraryFacts(const QStringList& sourceHosts, const AspectRatioCache::RefreshPlan& ratioPlan)
{
    m_knownHosts = sourceHosts;
    m_ratios->applyRefresh(ratioPlan);
}

// The search model ranks the clips the window lists; its answer comes back
// through rankedClipsChanged. An answer given at once (no query, or the last
// ranking still holds) is laid out by the caller.
void WindowGrid::handOverClips(const std::vector<ClipSnapshot>& clips)
{
    QList<os::ObjectID> ids;
    ids.reserve(qsizetype(clips.size()));
    for (const ClipSnapshot& c : clips)
        ids.append(c.objectID);
    m_handingOverClips = true;
    m_ctx.search->setFetchedClips(ids);
    m_handingOverClips = false;
}

const search::TokenFilter& WindowGrid::tokenFilter() const
{
    if (!m_tokenFilter)
        m_tokenFilter = m_ctx.data->tokenFilter(m_ctx.search->searchTokens() + m_ctx.search->textTokens(),
                                                m_ctx.search->wordHolders());
    return *m_tokenFilter;
}

const QSet<os::ObjectID>* WindowGrid::queryMatches() const
{
    if (m_ctx.search->appliedQuery().isEmpty())
        return nullptr;
    const QList<os::ObjectID> ranked = m_ctx.search->rankedClips();
    if (!m_matches || m_matchesOf != ranked) {
        m_matches = QSet<os::ObjectID>(ranked.cbegin(), ranked.cend());
        m_matchesOf = ranked;
    }
    return &*m_matches;
}

// The window keeps showing the list it has (and keeps answering for it)
// until the new one is ready; then the new list, its index and its layout
// replace the old in one step, and the cards move by row inserts and removes.
void WindowGrid::landInBackground(std::shared_ptr<const std::vector<ClipSnapshot>> clips, bool loaded)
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
    WindowGrid* grid = this; // alive until the worker is drained in the destructor
    m_worker.start([grid, input = std::move(input), generation, relayouts, ratioChanges, loaded] {
        auto landing = std::make_shared<ClipLanding>(prepareLanding(input));
        QMetaObject::invokeMethod(grid, [grid, landing, generation, relayouts, ratioChanges, loaded] {
            grid->finishLanding(generation, relayouts, ratioChanges, landing, loaded);
        }, Qt::QueuedConnection);
    });
}

void WindowGrid::relayoutInBackground()
{
    const quint64 request = ++m_backgroundRelayouts;
    const quint64 relayouts = m_relayoutCount;
    const quint64 listChanges = m_listChanges;
    auto clips = m_clips;
    LayoutInput input = layoutInput(*clips);
    WindowGrid* grid = this; // alive until the worker is drained in the destructor
    m_worker.start([grid, clips = std::move(clips), input = std::move(input), request, relayouts, listChanges]() mutable {
        auto layout = std::make_shared<GridLayout>(layoutClips(*clips, input));
        // The last hold on a list the window let go of meanwhile may be this
        // one: it is dropped here.
        clips.reset();
        QMetaObject::invokeMethod(grid, [grid, layout, request, relayouts, listChanges] {
            grid->finishBackgroundRelayout(request, relayouts, listChanges, layout);
        }, Qt::QueuedConnection);
    });
}

void WindowGrid::finishBackgroundRelayout(quint64 request, quint64 relayouts, quint64 listChanges,
                                          const std::shared_ptr<GridLayout>& layout)
{
    // A newer request, a layout made here meanwhile (which read the new
    // ratios) or a list that shows something new (whose landing lays out
    // again) supersede it; a list taken in place of one that shows the same
    // does not.
    const bool sameList = listChanges == m_listChanges;
    if (request != m_backgroundRelayouts || relayouts != m_relayoutCount || !sameList || !m_clips || frozen())
        return;
    ++m_relayoutCount;
    m_animateLayout = m_ctx.gate->isOpen();
    installLayout(std::move(*layout));
    emit layoutChanged();
    updateEmptyState();
}

void WindowGrid::finishLanding(quint64 generation, quint64 relayouts, quint64 ratioChanges,
                               const std::shared_ptr<ClipLanding>& landing, bool loaded)
{
    if (generation != m_landingGeneration)
        return;
    m_landedGeneration = generation;
    m_dataLoading = false;
    // What the landing replaces is let go of on the worker: freeing a large
    // list's snapshots and index would cost the GUI thread a frame.
    releaseOn(m_worker, std::exchange(m_clips, landing->clips));
    ++m_listChanges;
    releaseOn(m_worker, std::exchange(m_clipIndex, std::move(landing->index)));
    emit clipListChanged();
    m_applyingLanding = true;
    applyLibraryFacts(landing->sourceHosts, landing->ratioPlan);
    m_applyingLanding = false;
    // A layout made meanwhile (new width, query, columns, ratios) means the
    // landing's inputs are stale: lay out again here.
    if (relayouts == m_relayoutCount && !frozen()) {
        m_animateLayout = m_ctx.gate->isOpen();
        installLayout(std::move(landing->layout));
        emit layoutChanged();
        updateEmptyState();
        if (ratioChanges != m_ratioChanges)
            relayoutInBackground(); // ratios arrived after the landing's layout was begun
    } else {
        relayoutAfterChange();
    }
    if (loaded)
        emit libraryRead();
}

std::vector<int> WindowGrid::visibleOf(const std::vector<ClipSnapshot>& clips) const
{
    VisibleClipsInput input{&clips, queryMatches(), m_typeFilter, &tokenFilter(), std::nullopt};
    const QString collection = m_ctx.collections->selectedCollectionURI();
    if (!collection.isEmpty())
        input.collectionClipURIs = m_ctx.data->clipURIsInCollection(collection);
    return visibleClips(input);
}

LayoutInput WindowGrid::layoutInput(const std::vector<ClipSnapshot>& clips) const
{
    std::vector<int> visible = visibleOf(clips);
    if (!m_ctx.search->appliedQuery().isEmpty())
        sortClipsByCreatedAtDescending(visible, clips);
    return {std::move(visible), m_ratios->ratios(), m_gridWidth, m_columnCount, m_squareTiles};
}

void WindowGrid::installLayout(GridLayout layout)
{
    releaseOn(m_worker, std::exchange(m_layout, std::move(layout)));
    m_layoutValid = true;
    m_cards.setRecycling(!m_animateLayout);
    m_cards.setLayout(m_clips.get(), &m_layout);
    releaseOn(m_worker, std::exchange(m_layoutClips, m_clips)); // perhaps the last hold on the old list
}

void WindowGrid::relayout()
{
    if (!m_clips)
        return;
    const bool reuse = frozen() && m_layoutValid;
    if (!reuse) {
        ++m_relayoutCount;
        m_animateLayout = m_ctx.gate->isOpen();
        installLayout(layoutClips(*m_clips, layoutInput(*m_clips)));
    }
    emit layoutChanged();
    updateEmptyState();
}

void WindowGrid::relayoutAfterChange()
{
    m_layoutValid = false;
    relayout();
}

void WindowGrid::updateEmptyState()
{
    const auto& parts = m_ctx.parts();
    const bool firstSaved = clipCount() > 0 || (parts.firstItemSaved && parts.firstItemSaved());
    const bool importing = parts.syncImporting && parts.syncImporting();
    m_empty = chooseEmptyState(gridEmpty(), m_ctx.search->searchText(), m_ctx.search->searchTokens(), importing,
                               firstSaved);
    emit emptyStateChanged();
}

QString WindowGrid::emptyType() const
{
    switch (m_empty.type) {
    case EmptyState::Type::None: return {};
    case EmptyState::Type::NoResults: return QStringLiteral("noResults");
    case EmptyState::Type::Syncing: return QStringLiteral("syncing");
    case EmptyState::Type::Coach: return QStringLiteral("coach");
    }
    return {};
}

void WindowGrid::setGridGeometry(double width, double viewportHeight, double contentY)
{
    m_viewportHeight = viewportHeight;
    m_contentY = contentY;
    if (!frozen())
        m_frozenContentOrigin = QPointF(0, -contentY);
    if (width != m_gridWidth) {
        m_gridWidth = width;
        relayout(); // kept as it is while the grid is zoomed behind a clip
    }
    m_cards.setViewport(contentY, viewportHeight);
}

bool WindowGrid::pictureFitsWhole(const ClipSnapshot& clip) const
{
    return pictureFitsWhole(clip.clipKind() == store::ClipKind::Link, store::isDrawnLinkCard(clip.clipKind(), clip.fileName),
                            m_squareTiles);
}

const ClipSnapshot* WindowGrid::clipByURI(const QString& uri) const
{
    const auto it = m_clipIndex.constFind(uri);
    return it == m_clipIndex.constEnd() ? nullptr : &(*m_clips)[size_t(*it)];
}

QStringList WindowGrid::orderedVisibleIDs() const
{
    if (!m_clips)
        return {};
    std::vector<int> visible = visibleOf(*m_clips);
    sortClipsByCreatedAtDescending(visible, *m_clips);
    QStringList out;
    out.reserve(qsizetype(visible.size()));
    for (int i : visible)
        out << (*m_clips)[size_t(i)].objectURI;
    return out;
}

// Tiles and the kind filter.

void WindowGrid::setColumnCount(int n)
{
    m_ctx.gate->open();
    m_columnCount = n;
    m_ctx.defaults->setValue(SettingsKey::GridColumnCount, n);
    emit tilesChanged();
    relayoutAfterChange();
}

void WindowGrid::changeColumnCount(int step)
{
    const int n = masonry::clampColumns(m_columnCount + step);
    if (n != m_columnCount)
        setColumnCount(n);
}

void WindowGrid::setTileSliderValue(double value)
{
    const int n = 10 - int(std::round(value));
    if (n != m_columnCount)
        setColumnCount(n);
}

void WindowGrid::setSquareTiles(bool on)
{
    if (on == m_squareTiles)
        return;
    m_ctx.gate->open();
    m_squareTiles = on;
    m_ctx.defaults->setValue(SettingsKey::GridSquareTiles, on);
    emit tilesChanged();
    relayoutAfterChange();
}

QString WindowGrid::typeFilter() const { return m_typeFilter ? store::rawValue(*m_typeFilter) : QString(); }

void WindowGrid::setTypeFilter(const QString& raw)
{
    const auto filter = store::kindFilterFromRaw(raw);
    if (filter == m_typeFilter)
        return;
    m_typeFilter = filter;
    m_ctx.gate->open();
    emit typeFilterChanged();
    relayoutAfterChange();
}

QString WindowGrid::typeFilterLabel() const
{
    return m_typeFilter ? store::label(*m_typeFilter) : QStringLiteral("All");
}

QString WindowGrid::typeFilterSymbol() const
{
    return m_typeFilter ? store::symbolName(*m_typeFilter) : QStringLiteral("square.grid.2x2");
}

QVariantList WindowGrid::kindOptions() const
{
    QVariantList out;
    out.append(QVariantMap{{"value", QString()}, {"label", QStringLiteral("All")}, {"symbol", QStringLiteral("square.grid.2x2")}});
    for (store::KindFilter k : store::allKindFilters())
        out.append(QVariantMap{{"value", store::rawValue(k)}, {"label", store::label(k)}, {"symbol", store::symbolName(k)}});
    return out;
}

} // namespace kovi::window
