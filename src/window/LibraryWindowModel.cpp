#include "LibraryWindowModel.h"

#include "ClipImageProvider.h"
#include "ClipMemoryProvider.h"
#include "NoteBlockList.h"
#include "StoreLibraryData.h"
#include "SymbolTable.h"
#include "WarmingVideoFrame.h"
#include "platform/objectstore/PersistentStore.h"

#include <QQmlEngine>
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

} // namespace

LibraryWindowModel::LibraryWindowModel(QObject* parent) : QObject(parent)
{
    // The parts find each other through the context; each may reach the
    // ones made before it while it is made.
    m_selection = std::make_unique<WindowSelection>(m_ctx);
    m_ctx.selection = m_selection.get();
    m_grid = std::make_unique<WindowGrid>(m_ctx);
    m_ctx.grid = m_grid.get();
    m_navigator = std::make_unique<DetailNavigator>(m_ctx);
    m_ctx.navigator = m_navigator.get();
    m_collections = std::make_unique<CollectionPane>(m_ctx);
    m_ctx.collections = m_collections.get();
    m_imports = std::make_unique<WindowImports>(m_ctx);
    m_ctx.imports = m_imports.get();
    // Clips that went leave the selection, and the detail's sequence follows the list.
    connect(m_grid.get(), &WindowGrid::clipListChanged, m_selection.get(), &WindowSelection::dropMissing);
    connect(m_grid.get(), &WindowGrid::clipListChanged, m_navigator.get(), &DetailNavigator::followClipList);
    // The lists are not refreshed, and analyses write no results, while a
    // flight is under way: its frames would wait for them.
    connect(m_navigator.get(), &DetailNavigator::heroChanged, this, [this] {
        const bool flying = m_navigator->heroVisible();
        if (m_data)
            m_data->holdRefreshes(flying);
        holdBackgroundResults(flying);
    });
    connect(m_grid.get(), &WindowGrid::libraryRead, this, [this] {
        if (m_ctx.hasServices())
            handleOpenRequest(); // requests that came while loading name clips read only now
    });
    build();
}

void LibraryWindowModel::cardPressed(bool pressed)
{
    holdBackgroundResults(pressed || m_navigator->heroVisible());
}

void LibraryWindowModel::holdBackgroundResults(bool held)
{
    if (!m_ctx.hasServices() || !m_ctx.services->parts().holdBackgroundResults)
        return;
    const quint64 motion = ++m_motions;
    if (held) {
        m_ctx.services->parts().holdBackgroundResults(true);
        return;
    }
    m_ctx.clock->singleShot(kMotionSettleMs, this, [this, motion] {
        if (motion == m_motions && m_ctx.hasServices() && m_ctx.services->parts().holdBackgroundResults)
            m_ctx.services->parts().holdBackgroundResults(false);
    });
}

// The parts go in the reverse order of their making, before the lists they
// read; the grid drains its worker first.
LibraryWindowModel::~LibraryWindowModel() = default;

void LibraryWindowModel::setServices(WindowServices* services)
{
    if (services == m_ctx.services)
        return;
    m_ctx.services = services;
    build();
    emit servicesChanged();
}

void LibraryWindowModel::build()
{
    const WindowServices::Parts& parts = m_ctx.parts();
    if (!m_ownClock)
        m_ownClock = std::make_unique<SystemClock>();
    if (!parts.defaults && !m_ownDefaults)
        m_ownDefaults = Defaults::inMemory();
    m_ctx.clock = parts.clock ? parts.clock : m_ownClock.get();
    m_ctx.defaults = parts.defaults ? parts.defaults : m_ownDefaults.get();

    // What reads the old lists goes before them.
    m_searchField.reset();
    m_collections->release();
    if (m_data)
        m_data->disconnect(this);
    if (parts.makeData)
        m_data = parts.makeData();
    else if (parts.store)
        m_data = std::make_unique<StoreLibraryData>(parts.store->mainContext(), parts.storageRoot);
    else
        m_data = std::make_unique<EmptyLibraryData>();
    m_ctx.data = m_data.get();
    m_grid->reset();
    m_search = parts.makeSearch ? parts.makeSearch() : std::make_unique<search::ContentViewModel>(*m_ctx.clock);
    m_ctx.search = m_search.get();
    m_gate = std::make_unique<ReflowAnimationGate>(*m_ctx.clock);
    m_ctx.gate = m_gate.get();
    m_toast = std::make_unique<StatusToast>(*m_ctx.clock);
    m_ctx.toast = m_toast.get();
    m_hover = std::make_unique<HoverPlayback>(*m_ctx.clock);

    SearchFieldModel::Hooks hooks;
    hooks.knownHosts = [this] { return m_grid->knownHosts(); };
    hooks.typeFilter = [this] { return m_grid->kindFilter(); };
    hooks.selectedCollectionTitle = [this] { return m_collections->selectedCollectionTitle(); };
    hooks.requestSmartCollectionSave = [this](const SmartSaveSeed& seed) {
        m_collections->requestSmartSave(seed.text, seed.tokens, seed.scopeNotice);
    };
    m_searchField = std::make_unique<SearchFieldModel>(*m_search, *m_data, *m_ctx.clock, *m_gate, *m_ctx.defaults,
                                                       hooks, parts.calendar);
    // Typed text reads as `kovi search` reads it: "yesterday" filters by date.
    m_search->setTextReader([this, calendar = parts.calendar.value_or(Calendar::current())](const QString& text) {
        return search::readSearchRequest(text, searchNames(*m_data, m_grid->knownHosts()), m_ctx.clock->now(),
                                         calendar);
    });
    m_collections->build();
    if (parts.events) {
        connect(parts.events, &Events::openRequestChanged, this, &LibraryWindowModel::handleOpenRequest);
        connect(parts.events, &Events::desktopSearchOpenClip, this, &LibraryWindowModel::handleOpenRequest);
    }
    m_grid->start();
    if (m_ctx.hasServices())
        QTimer::singleShot(0, this, &LibraryWindowModel::handleOpenRequest);
}

void LibraryWindowModel::handleOpenRequest()
{
    if (!m_ctx.hasServices() || m_grid->loading())
        return; // taken when the whole library is read
    const auto& parts = m_ctx.parts();
    if (parts.takePendingSearchText) {
        if (const auto text = parts.takePendingSearchText()) {
            // A search asked for from outside covers the whole library.
            if (m_navigator->hasOpenClip())
                m_navigator->closeDetail();
            if (!m_collections->selectedCollectionURI().isEmpty())
                m_collections->selectCollection(QString());
            m_search->setSearchText(*text);
        }
    }
    if (parts.takePendingCollectionURI) {
        if (const auto collection = parts.takePendingCollectionURI()) {
            for (const auto& c : m_data->collections()) {
                if (c.objectURI == *collection) {
                    m_collections->selectCollection(*collection);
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
        m_navigator->openDetail(*uri);
}

QVariantList LibraryWindowModel::noteBlocks(const QString& text) const { return noteBlockList(text); }

QString LibraryWindowModel::glyph(const QString& symbol) const { return symbolGlyph(symbol); }

QString LibraryWindowModel::imageSource(const QString& uri, const QString& size) const
{
    return clipImageSource(uri, size);
}

bool LibraryWindowModel::picturesInMemoryAnswered() const
{
    // Without an image store nothing is in memory; a window whose engine has
    // no provider for them would only warn of each source asked for.
    const QQmlEngine* engine = qmlEngine(this);
    return m_ctx.parts().images && engine && engine->imageProvider(ClipMemoryProvider::providerId());
}

QString LibraryWindowModel::memoryImageSource(const QString& uri) const
{
    return picturesInMemoryAnswered() ? ClipMemoryProvider::source(uri) : QString();
}

QString LibraryWindowModel::warmingImageSource(int width, int height) const
{
    return picturesInMemoryAnswered() ? ClipMemoryProvider::warmingSource(width, height) : QString();
}

void LibraryWindowModel::showWarmingVideoFrame(QObject* videoSink, bool semiPlanar) const
{
    window::showWarmingVideoFrame(videoSink, semiPlanar);
}

} // namespace kovi::window
