#pragma once
// The library window's state and rules: the live clips, the kind filter,
// tiles, selection, hover and marquee, the laid-out grid with the cards near
// the viewport, the open clip with its hero flight, the empty state, the
// toast and the chrome. One per library window; QML only draws it and
// forwards input.
#include "AspectRatioCache.h"
#include "CardActionsModel.h"
#include "ClipLanding.h"
#include "CollectionZipDownload.h"
#include "SidebarModel.h"
#include "SmartExplainerGate.h"
#include "collections/CollectionSheet.h"
#include "collections/SmartCollectionSheet.h"
#include "DetailChrome.h"
#include "EmptyState.h"
#include "GridViewportModel.h"
#include "HeroGeometry.h"
#include "HoverPlayback.h"
#include "HoverTracker.h"
#include "LibraryData.h"
#include "MarqueeSelection.h"
#include "MasonryLayout.h"
#include "ReflowAnimationGate.h"
#include "SearchFieldModel.h"
#include "StatusToast.h"
#include "WindowServices.h"
#include "sync/ExportWorkspace.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QThreadPool>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

class QQuickItem;

namespace kovi::window {

class LibraryWindowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kovi::window::WindowServices* services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(kovi::window::GridViewportModel* cards READ cards CONSTANT)
    Q_PROPERTY(kovi::window::SearchFieldModel* search READ search NOTIFY servicesChanged)
    Q_PROPERTY(kovi::window::StatusToast* toast READ toast NOTIFY servicesChanged)
    Q_PROPERTY(kovi::window::DetailChrome* detailChrome READ detailChrome CONSTANT)
    Q_PROPERTY(kovi::window::HoverPlayback* hoverPlayback READ hoverPlayback NOTIFY servicesChanged)
    Q_PROPERTY(double contentHeight READ contentHeight NOTIFY layoutChanged)
    Q_PROPERTY(bool gridEmpty READ gridEmpty NOTIFY layoutChanged)
    Q_PROPERTY(bool animateLayout READ animateLayout NOTIFY layoutChanged)
    Q_PROPERTY(int clipCount READ clipCount NOTIFY layoutChanged)
    Q_PROPERTY(int columnCount READ columnCount NOTIFY tilesChanged)
    Q_PROPERTY(bool squareTiles READ squareTiles WRITE setSquareTiles NOTIFY tilesChanged)
    Q_PROPERTY(double tileSliderValue READ tileSliderValue WRITE setTileSliderValue NOTIFY tilesChanged)
    Q_PROPERTY(bool canShowMoreTiles READ canShowMoreTiles NOTIFY tilesChanged)
    Q_PROPERTY(bool canShowFewerTiles READ canShowFewerTiles NOTIFY tilesChanged)
    Q_PROPERTY(QString typeFilter READ typeFilter WRITE setTypeFilter NOTIFY typeFilterChanged)
    Q_PROPERTY(QString typeFilterLabel READ typeFilterLabel NOTIFY typeFilterChanged)
    Q_PROPERTY(QString typeFilterSymbol READ typeFilterSymbol NOTIFY typeFilterChanged)
    Q_PROPERTY(QVariantList kindOptions READ kindOptions CONSTANT)
    Q_PROPERTY(int selectionCount READ selectionCount NOTIFY selectionChanged)
    Q_PROPERTY(QRectF marqueeRect READ marqueeRect NOTIFY selectionChanged)
    Q_PROPERTY(bool marqueeActive READ marqueeActive NOTIFY selectionChanged)
    Q_PROPERTY(bool gridMode READ gridMode NOTIFY detailChanged)
    Q_PROPERTY(bool clipOpen READ clipOpen NOTIFY detailChanged)
    Q_PROPERTY(QString openClipURI READ openClipURI NOTIFY detailChanged)
    Q_PROPERTY(bool gridZoomed READ gridZoomed NOTIFY heroChanged)
    Q_PROPERTY(QPointF gridZoomAnchor READ gridZoomAnchor NOTIFY heroChanged)
    Q_PROPERTY(bool heroVisible READ heroVisible NOTIFY heroChanged)
    Q_PROPERTY(bool heroLanded READ heroLanded NOTIFY heroChanged)
    Q_PROPERTY(bool heroReturning READ heroReturning NOTIFY heroChanged)
    Q_PROPERTY(bool heroIsNote READ heroIsNote NOTIFY heroChanged)
    Q_PROPERTY(QRectF heroFrom READ heroFrom NOTIFY heroChanged)
    Q_PROPERTY(QRectF heroTo READ heroTo NOTIFY heroChanged)
    Q_PROPERTY(QString heroURI READ heroURI NOTIFY heroChanged)
    Q_PROPERTY(QString emptyType READ emptyType NOTIFY emptyStateChanged)
    Q_PROPERTY(QString emptySearchText READ emptySearchText NOTIFY emptyStateChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY emptyStateChanged)
    Q_PROPERTY(bool showSamples READ showSamples NOTIFY emptyStateChanged)
    Q_PROPERTY(QStringList sampleNames READ sampleNames CONSTANT)
    Q_PROPERTY(QString windowTitle READ windowTitle NOTIFY windowTitleChanged)
    Q_PROPERTY(bool collectionHeaderHidden READ collectionHeaderHidden NOTIFY windowTitleChanged)
    Q_PROPERTY(QVariantList collections READ collectionsList NOTIFY collectionsChanged)
    Q_PROPERTY(QString selectedCollectionURI READ selectedCollectionURI WRITE selectCollection NOTIFY selectedCollectionChanged)
    Q_PROPERTY(kovi::window::SidebarModel* sidebar READ sidebar NOTIFY servicesChanged)
    Q_PROPERTY(kovi::window::CardActionsModel* cardActions READ cardActions NOTIFY servicesChanged)
    Q_PROPERTY(kovi::collections::CollectionSheet* collectionSheet READ collectionSheet NOTIFY servicesChanged)
    Q_PROPERTY(kovi::collections::SmartCollectionSheet* smartCollectionSheet READ smartCollectionSheet NOTIFY servicesChanged)
    Q_PROPERTY(kovi::window::SmartExplainerGate* smartExplainer READ smartExplainer NOTIFY servicesChanged)
    Q_PROPERTY(bool firstSaveCoach READ firstSaveCoach WRITE setFirstSaveCoach NOTIFY firstSaveCoachChanged)
    Q_PROPERTY(QString quickLookURI READ quickLookURI NOTIFY quickLookChanged)
    Q_PROPERTY(QVariantMap quickLookItem READ quickLookItem NOTIFY quickLookChanged)
public:
    explicit LibraryWindowModel(QObject* parent = nullptr);
    ~LibraryWindowModel() override;

    WindowServices* services() const { return m_services; }
    void setServices(WindowServices* services);

    GridViewportModel* cards() { return &m_cards; }
    SearchFieldModel* search() const { return m_searchField.get(); }
    StatusToast* toast() const { return m_toast.get(); }
    DetailChrome* detailChrome() { return &m_detailChrome; }
    HoverPlayback* hoverPlayback() const { return m_hover.get(); }
    search::ContentViewModel* searchModel() const { return m_search.get(); }
    LibraryData* data() const { return m_data.get(); }
    AspectRatioCache* ratioCache() const { return m_ratios.get(); }

    double contentHeight() const { return m_layout.contentHeight; }
    bool gridEmpty() const { return m_layout.isEmpty(); }
    bool animateLayout() const { return m_animateLayout; }
    int clipCount() const { return m_clips ? int(m_clips->size()) : 0; }
    const GridLayout& layout() const { return m_layout; }
    const std::vector<ClipSnapshot>& clips() const { return *m_clips; }

    int columnCount() const { return m_columnCount; }
    bool squareTiles() const { return m_squareTiles; }
    double tileSliderValue() const { return 10 - m_columnCount; }
    bool canShowMoreTiles() const { return m_columnCount < masonry::kMaxColumns; }
    bool canShowFewerTiles() const { return m_columnCount >= 3; }
    Q_INVOKABLE void changeColumnCount(int step);
    void setTileSliderValue(double value);
    void setSquareTiles(bool on);

    QString typeFilter() const;
    void setTypeFilter(const QString& raw);
    QString typeFilterLabel() const;
    QString typeFilterSymbol() const;
    QVariantList kindOptions() const;
    std::optional<store::KindFilter> kindFilter() const { return m_typeFilter; }

    int selectionCount() const { return int(m_selection.size()); }
    const QSet<QString>& selection() const { return m_selection; }
    QRectF marqueeRect() const { return m_marquee.rect().value_or(QRectF()); }
    bool marqueeActive() const { return m_marquee.active(); }
    Q_INVOKABLE bool isSelected(const QString& uri) const { return m_selection.contains(uri); }
    Q_INVOKABLE void toggleSelection(const QString& uri);
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE void marqueeChanged(double startX, double startY, double x, double y, bool additive);
    Q_INVOKABLE void marqueeEnded();
    Q_INVOKABLE void cardHovered(const QString& uri, bool hovering);
    QString hoveredID() const { return m_hoverTracker.hoveredID(); }

    Q_INVOKABLE void setGridGeometry(double width, double viewportHeight, double contentY);

    // The detail and its flights.
    bool gridMode() const { return !m_openClip || m_closingDetail; }
    bool clipOpen() const { return m_openClip && !m_closingDetail; }
    QString openClipURI() const { return m_openClip ? m_openClip->uri : QString(); }
    QStringList orderedIDs() const { return m_openClip ? m_openClip->orderedIDs : QStringList(); }
    bool closingDetail() const { return m_closingDetail; }
    bool gridZoomed() const { return m_gridZoomed; }
    QPointF gridZoomAnchor() const { return m_zoomAnchor; }
    bool heroVisible() const { return m_flight.has_value(); }
    bool heroLanded() const { return m_heroLanded; }
    bool heroReturning() const { return m_flight && m_flight->returning; }
    bool heroIsNote() const { return m_flight && m_flight->note; }
    QRectF heroFrom() const { return m_flight ? m_flight->from : QRectF(); }
    QRectF heroTo() const { return m_flight ? m_flight->to : QRectF(); }
    QString heroURI() const { return m_flight ? m_flight->uri : QString(); }
    int heroGeneration() const { return m_heroGeneration; }
    // Opens a clip from its card, with a flight when its picture is in memory.
    Q_INVOKABLE void openClip(const QString& uri);
    // Opens a clip without a flight (open requests, other windows' doors).
    Q_INVOKABLE void openDetail(const QString& uri);
    Q_INVOKABLE void closeDetail();
    // The flight's spring animation finished (QML).
    Q_INVOKABLE void heroAnimationFinished();
    // Pages the detail to the previous (-1) or next (+1) clip of the sequence.
    Q_INVOKABLE void pageDetail(int step);
    // The clips the open detail steps through (visible when it was opened, newest first).
    Q_INVOKABLE QStringList detailSequence() const { return m_openClip ? m_openClip->orderedIDs : QStringList(); }
    // uri, kind (a ClipKind value) and kindName, title, note, sourceURL, tags, created.
    Q_INVOKABLE QVariantMap clipInfo(const QString& uri) const;

    QString emptyType() const;
    QString emptySearchText() const { return m_empty.searchText; }
    QString emptyTitle() const { return m_empty.title; }
    bool showSamples() const { return m_empty.showSamples; }
    QString windowTitle() const;
    // The collection header scrolled: its bottom edge is at `maxY` in the
    // grid viewport, whose top inset is `gridTopInset`. Ignored while the grid
    // is zoomed or a hero flight runs.
    Q_INVOKABLE void collectionHeaderMoved(double maxY, double gridTopInset = 0);
    bool collectionHeaderHidden() const { return m_collectionHeaderHidden; }

    QString selectedCollectionURI() const { return m_selectedCollection; }
    // Top-level collections with their sub-collections for the sidebar.
    QVariantList collectionsList() const;
    // The sidebar's selection ("" = All).
    Q_INVOKABLE void selectCollection(const QString& uri);
    // Takes the pending open requests (links, intents, search results).
    Q_INVOKABLE void handleOpenRequest();

    // Card drag-out; returns when the drag ended.
    Q_INVOKABLE void startDrag(const QString& uri, QQuickItem* source);
    Q_INVOKABLE QString draggingClipID() const { return m_draggingClipID; }
    // The id of the own card being dragged (empty when none): the sidebar and
    // the chips file it, the grid area refuses it.
    void setDraggingClipID(const QString& clipID) { m_draggingClipID = clipID; }
    // Files chosen in the file chooser, and dropped or pasted contents
    // (whether they hold something to import, and the import): the new clips
    // are saved into the collection open in the sidebar when the import
    // starts (none for All). importData is false when nothing was imported.
    Q_INVOKABLE void importFiles(const QList<QUrl>& urls);
    bool canImportData(const QMimeData* data) const;
    bool importData(const QMimeData* data);

    // A note's rows as its paper draws them (see noteBlockList).
    Q_INVOKABLE QVariantList noteBlocks(const QString& text) const;
    // Symbols and images for QML.
    Q_INVOKABLE QString glyph(const QString& symbol) const;
    Q_INVOKABLE QString imageSource(const QString& uri, const QString& size = QStringLiteral("grid")) const;

    // Recomputes what the grid shows.
    void relayout();

    // The sidebar, the card actions and the collection sheet.
    SidebarModel* sidebar() const { return m_sidebar.get(); }
    CardActionsModel* cardActions() const { return m_cardActions.get(); }
    collections::CollectionSheet* collectionSheet() const { return m_sheet.get(); }
    collections::SmartCollectionSheet* smartCollectionSheet() const { return m_smartSheet.get(); }
    // The smart collections explainer in front of the smart-collection sheet.
    SmartExplainerGate* smartExplainer() const { return m_smartExplainer.get(); }
    // The add menu's entries: text, symbol, action ("chooseFiles", "addLink",
    // "note"), shortcut; dividers between groups.
    Q_INVOKABLE QVariantList addMenuItems() const;
    // The add menu's "Note": a new saved note, opened in the detail as soon
    // as the window's clips list it.
    Q_INVOKABLE void createNote();
    // The set-up checklist's first step: every clip, no search, no kind
    // filter, no open clip, and the coach pointing at the file chooser.
    Q_INVOKABLE void startFirstSave();
    bool firstSaveCoach() const { return m_firstSaveCoach; }
    // The empty library's sample photos: their names, a thumbnail source
    // ("" when the application lacks the resource), and the import of one,
    // which is opened in the detail half a second after it was saved.
    QStringList sampleNames() const;
    Q_INVOKABLE QString sampleThumbnailSource(const QString& name) const;
    Q_INVOKABLE void importSamplePhoto(const QString& name);
    void setFirstSaveCoach(bool on);
    // The clips a dragged card carries (the selection when it is selected).
    QStringList draggedClipURIs(const QString& clipID) const;
    // Copies a clip's content to the clipboard; returns the toast.
    QString copyClip(const QString& uri);

    // Quick look: the previewer over the window, paging through the visible clips.
    QString quickLookURI() const { return m_quickLookURI; }
    // uri, url, type (the ClipKind it shows as), title, position, total.
    QVariantMap quickLookItem() const;
    Q_INVOKABLE bool canQuickLook(const QString& uri) const;
    Q_INVOKABLE void quickLook(const QString& uri);
    // Space on the grid: the hovered card, else the only selected one.
    Q_INVOKABLE bool quickLookFromKey();
    Q_INVOKABLE void pageQuickLook(int step);
    Q_INVOKABLE void closeQuickLook();

    // ZIP downloads: a collection (header menu) or the selection.
    Q_INVOKABLE void saveZip(const QUrl& destination);
    Q_INVOKABLE void cancelZip();

signals:
    void servicesChanged();
    // Missing files arrived from the sync target: cards without their picture load again.
    void cardFilesArrived();
    void layoutChanged();
    void tilesChanged();
    void typeFilterChanged();
    void selectionChanged();
    void detailChanged();
    void heroChanged();
    void emptyStateChanged();
    void windowTitleChanged();
    void selectedCollectionChanged();
    void collectionsChanged();
    void quickLookChanged();
    void firstSaveCoachChanged();
    // The save dialog for a prepared ZIP download, with the proposed file name.
    void zipSaveRequested(const QString& proposedName, const QUrl& folder);

private:
    void buildCollections(const WindowServices::Parts& parts);
    void buildSmartSheet(const WindowServices::Parts& parts);
    // The search field's "Save as Smart Collection" and the sidebar's bolt.
    void openSmartSheet(const QString& text, const QList<search::SearchToken>& tokens, const std::optional<QString>& scope);
    void smartCollectionSaved(const QString& uri, bool updated);
    // Empties the search field, its tokens and the semantic state.
    void clearSearch();
    void sampleImported(const QString& uri);
    void openSampleClip(const QString& uri);
    QString quickLookFile(const ClipSnapshot& clip) const;
    // Whether the clip names a file Quick Look or Copy would read that is not
    // here but can be fetched.
    bool canFetchOriginal(const ClipSnapshot& clip) const;
    // Shows the clip in Quick Look, fetching its original first when needed.
    void showQuickLook(const QString& uri);
    struct OpenClip {
        QUuid id;
        QString uri;
        QStringList orderedIDs;
    };
private Q_SLOTS:
    // Also run when sync's importing state changes.
    void updateEmptyState();

private:
    struct Flight {
        QString uri;
        QRectF from, to;
        bool note = false;
        bool returning = false;
    };

    void build();
    void clipsChanged();
    // A large list is prepared on the worker and put in place by finishLanding.
    void landInBackground(std::shared_ptr<const std::vector<ClipSnapshot>> clips, bool loaded);
    void finishLanding(quint64 generation, quint64 relayouts, quint64 ratioChanges,
                       const std::shared_ptr<ClipLanding>& landing, bool loaded);
    // New aspect ratios of a large list: laid out on the worker, put in place
    // by finishBackgroundRelayout unless something newer came first.
    void relayoutInBackground();
    void finishBackgroundRelayout(quint64 request, quint64 relayouts,
                                  const std::weak_ptr<const std::vector<ClipSnapshot>>& clips,
                                  const std::shared_ptr<GridLayout>& layout);
    // What a new complete list tells the search and the aspect-ratio cache.
    void applyLibraryFacts(const QStringList& sourceHosts, const AspectRatioCache::RefreshPlan& ratioPlan);
    void handOverClips(const std::vector<ClipSnapshot>& clips);
    const search::TokenFilter& tokenFilter() const;
    // The clips the applied query matches; null while there is none.
    const QSet<os::ObjectID>* queryMatches() const;
    LayoutInput layoutInput(const std::vector<ClipSnapshot>& clips) const;
    void installLayout(GridLayout layout);
    void setOpenClip(std::optional<OpenClip> item);
    std::optional<QRectF> cardFrameInDetailSpace(const QString& uri) const;
    hero::Viewport heroViewport() const;
    void performHeroOpen(int generation);
    void clearFlightIfCurrent(int generation);
    void heroReturnLanded(int generation);
    void finishDetailClose(int generation);
    void setHeroState(bool landed);
    QStringList orderedVisibleIDs() const;
    const ClipSnapshot* clipByURI(const QString& uri) const;
    Clock& clock() const;
    void setColumnCount(int n);

    QPointer<WindowServices> m_services;
    std::unique_ptr<LibraryData> m_data;
    std::unique_ptr<search::ContentViewModel> m_search;
    bool m_handingOverClips = false;
    QStringList m_knownHosts; // source hosts of the clips, most clips first
    mutable std::optional<search::TokenFilter> m_tokenFilter; // of the tokens and library of the moment
    mutable std::optional<QSet<os::ObjectID>> m_matches;       // of the ranking m_matchesOf
    mutable QList<os::ObjectID> m_matchesOf;
    std::unique_ptr<SearchFieldModel> m_searchField;
    std::unique_ptr<StatusToast> m_toast;
    std::unique_ptr<HoverPlayback> m_hover;
    std::unique_ptr<AspectRatioCache> m_ratios;
    std::unique_ptr<ReflowAnimationGate> m_gate;
    std::unique_ptr<Clock> m_ownClock;
    std::unique_ptr<Defaults> m_ownDefaults;
    std::shared_ptr<const std::vector<ClipSnapshot>> m_clips;
    std::shared_ptr<const std::vector<ClipSnapshot>> m_layoutClips; // the clips m_layout refers to
    QHash<QString, int> m_clipIndex;
    bool m_dataLoading = false; // the data holds only the newest clips so far
    quint64 m_landingGeneration = 0; // a background landing applies only while it is the latest
    quint64 m_relayoutCount = 0;     // layouts made: one made after a landing started supersedes it
    bool m_applyingLanding = false;
    quint64 m_ratioChanges = 0;        // ratio maps announced: a landing begun before one lays out again
    quint64 m_backgroundRelayouts = 0; // only the latest background layout applies
    QThreadPool m_worker;            // one thread: landings of large lists

    GridViewportModel m_cards;
    DetailChrome m_detailChrome;
    HoverTracker m_hoverTracker;
    MarqueeSelection m_marquee;
    GridLayout m_layout;
    bool m_layoutValid = false;
    bool m_animateLayout = false;
    EmptyState m_empty;

    double m_gridWidth = 0;
    double m_viewportHeight = 0;
    double m_contentY = 0;
    int m_columnCount = 4;
    bool m_squareTiles = false;
    std::optional<store::KindFilter> m_typeFilter;
    QString m_selectedCollection;
    bool m_collectionHeaderHidden = false;
    bool m_firstSaveCoach = false;
    QMetaObject::Connection m_openNewNote;
    // The note the add menu made last, until its detail closes: kept only
    // when it got a title or text by then.
    QString m_newNoteURI;
    void dropUntouchedNote();
    QMetaObject::Connection m_openSample; // the sample waiting to be listed
    QSet<QString> m_selection;

    std::optional<OpenClip> m_openClip;
    std::optional<Flight> m_flight;
    bool m_closingDetail = false;
    bool m_gridZoomed = false;
    bool m_heroLanded = false;
    int m_heroGeneration = 0;
    QPointF m_zoomAnchor{0.5, 0.5};
    QPointF m_frozenContentOrigin;

    std::unique_ptr<SidebarModel> m_sidebar;
    std::unique_ptr<CardActionsModel> m_cardActions;
    std::unique_ptr<collections::CollectionSheet> m_sheet;
    std::unique_ptr<collections::SmartCollectionSheet> m_smartSheet;
    std::unique_ptr<SmartExplainerGate> m_smartExplainer;
    QString m_quickLookURI;
    QString m_quickLookWanted; // being fetched before it is shown
    sync::LocalOriginals* m_localOriginals = nullptr;
    // The selection's ZIP is written here; a collection's goes through the
    // data side's collection export (fetching originals through
    // m_localOriginals).
    CollectionZipWriter m_zip;
    std::unique_ptr<CollectionZipDownload> m_collectionZip;
    QList<ZipSource> m_pendingZip;
    QString m_pendingZipCollection; // the collection whose ZIP waits for the save dialog
    bool zipBusy() const;
    void requestSelectionZip(QList<ZipSource> sources);
    void requestCollectionZip(const QString& collectionURI);
    void saveCollectionZip(const QString& destination);

    QString m_draggingClipID;
    sync::ExportWorkspace m_dragFolder;
};

} // namespace kovi::window
