#pragma once
// The library window's grid: the live clips it lists (a large list lands on
// a worker thread), the kind filter, the tiles and their settings, the
// laid-out arrangement with the cards near the viewport, and the empty state.
// It lays out the clips the search ranks, of the open collection; while a
// clip is open in front of it, it keeps its arrangement.
#include "AspectRatioCache.h"
#include "ClipLanding.h"
#include "EmptyState.h"
#include "GridViewportModel.h"
#include "MasonryLayout.h"
#include "WindowContext.h"
#include "store/ClipKinds.h"

#include <QObject>
#include <QThreadPool>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

namespace kovi::window {

class WindowGrid : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The library window makes its grid")
    Q_PROPERTY(kovi::window::GridViewportModel* cards READ cards CONSTANT)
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
    Q_PROPERTY(QString emptyType READ emptyType NOTIFY emptyStateChanged)
    Q_PROPERTY(QString emptySearchText READ emptySearchText NOTIFY emptyStateChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY emptyStateChanged)
    Q_PROPERTY(bool showSamples READ showSamples NOTIFY emptyStateChanged)
public:
    explicit WindowGrid(WindowContext& context, QObject* parent = nullptr);
    ~WindowGrid() override;

    // From this many clips on, a complete list is prepared on the worker, and
    // laid out again there when aspect ratios arrive: its index, ratio plan
    // and layout take longer than a frame.
    static constexpr size_t kBackgroundLandingClips = 2000;

    // New services: the cards let go of the old lists, a new aspect-ratio
    // cache is read. Then start() reads the tile settings, follows the new
    // lists and lands the first of them.
    void reset();
    void start();

    GridViewportModel* cards() { return &m_cards; }
    AspectRatioCache* ratioCache() const { return m_ratios.get(); }
    double contentHeight() const { return m_layout.contentHeight; }
    bool gridEmpty() const { return m_layout.isEmpty(); }
    bool animateLayout() const { return m_animateLayout; }
    int clipCount() const { return m_clips ? int(m_clips->size()) : 0; }
    const GridLayout& layout() const { return m_layout; }
    // The clips the layout refers to (the marquee reads them with it).
    const std::vector<ClipSnapshot>* laidOutClips() const { return m_layoutClips.get(); }
    const std::vector<ClipSnapshot>& clips() const { return *m_clips; }
    const ClipSnapshot* clipByURI(const QString& uri) const;
    // The visible clips in the order the detail and Quick Look step through (newest first).
    QStringList orderedVisibleIDs() const;
    // Whether the data holds only the newest clips so far.
    bool loading() const { return m_dataLoading; }
    // The source hosts of the clips, most clips first.
    const QStringList& knownHosts() const { return m_knownHosts; }

    int columnCount() const { return m_columnCount; }
    bool squareTiles() const { return m_squareTiles; }
    // A link's picture (a page's wide preview, often with its address in it)
    // is shown whole in square tiles; the card Kovi drew is never cut,
    // whatever the tile's shape. The cards and the flight from them follow it.
    static bool pictureFitsWhole(bool link, bool drawnCard, bool squareTiles) { return link && (drawnCard || squareTiles); }
    bool pictureFitsWhole(const ClipSnapshot& clip) const;
    // For the cards: their kind as QML sees it (ClipKind.Link).
    Q_INVOKABLE bool pictureFitsWhole(int kind, bool drawnCard, bool squareTiles) const
    {
        return pictureFitsWhole(store::KindFilter(kind) == store::KindFilter::Link, drawnCard, squareTiles);
    }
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

    Q_INVOKABLE void setGridGeometry(double width, double viewportHeight, double contentY);
    double width() const { return m_gridWidth; }
    double viewportHeight() const { return m_viewportHeight; }
    // Where the grid's content was when it last moved freely: the flights
    // aim at cards there while the grid is zoomed behind a clip.
    QPointF frozenContentOrigin() const { return m_frozenContentOrigin; }

    QString emptyType() const;
    QString emptySearchText() const { return m_empty.searchText; }
    QString emptyTitle() const { return m_empty.title; }
    bool showSamples() const { return m_empty.showSamples; }

    // Recomputes what the grid shows; relayoutAfterChange first drops the
    // arrangement, so that a frozen grid too lays out anew.
    void relayout();
    void relayoutAfterChange();

signals:
    void layoutChanged();
    void tilesChanged();
    void typeFilterChanged();
    // The library's list of clips was replaced (clips came, went or changed).
    void clipListChanged();
    void emptyStateChanged();
    // Missing files arrived from the sync target: cards without their picture load again.
    void cardFilesArrived();
    // The whole library has been read: requests that waited for it can be taken.
    void libraryRead();

private Q_SLOTS:
    // Also run when sync's importing state changes.
    void updateEmptyState();

private:
    void clipsChanged();
    // Takes the data's new list in place of one that shows the same.
    void adoptRefreshedClips();
    // A large list is prepared on the worker and put in place by finishLanding.
    void landInBackground(std::shared_ptr<const std::vector<ClipSnapshot>> clips, bool loaded);
    void finishLanding(quint64 generation, quint64 relayouts, quint64 ratioChanges,
                       const std::shared_ptr<ClipLanding>& landing, bool loaded);
    // New aspect ratios of a large list: laid out on the worker, put in place
    // by finishBackgroundRelayout unless something newer came first.
    void relayoutInBackground();
    void finishBackgroundRelayout(quint64 request, quint64 relayouts, quint64 listChanges,
                                  const std::shared_ptr<GridLayout>& layout);
    // What a new complete list tells the search and the aspect-ratio cache.
    void applyLibraryFacts(const QStringList& sourceHosts, const AspectRatioCache::RefreshPlan& ratioPlan);
    void handOverClips(const std::vector<ClipSnapshot>& clips);
    const search::TokenFilter& tokenFilter() const;
    // The clips the applied query matches; null while there is none.
    const QSet<os::ObjectID>* queryMatches() const;
    std::vector<int> visibleOf(const std::vector<ClipSnapshot>& clips) const;
    LayoutInput layoutInput(const std::vector<ClipSnapshot>& clips) const;
    void installLayout(GridLayout layout);
    // Whether a clip is open over the grid (zoomed or in flight): the arrangement stays.
    bool frozen() const;
    void setColumnCount(int n);

    WindowContext& m_ctx;
    bool m_handingOverClips = false;
    QStringList m_knownHosts; // source hosts of the clips, most clips first
    mutable std::optional<search::TokenFilter> m_tokenFilter; // of the tokens and library of the moment
    mutable std::optional<QSet<os::ObjectID>> m_matches;       // of the ranking m_matchesOf
    mutable QList<os::ObjectID> m_matchesOf;
    std::unique_ptr<AspectRatioCache> m_ratios;
    std::shared_ptr<const std::vector<ClipSnapshot>> m_clips;
    std::shared_ptr<const std::vector<ClipSnapshot>> m_layoutClips; // the clips m_layout refers to
    QHash<QString, int> m_clipIndex;
    bool m_dataLoading = false; // the data holds only the newest clips so far
    quint64 m_landingGeneration = 0; // a background landing applies only while it is the latest
    quint64 m_landedGeneration = 0;  // the latest list put in place (m_landingGeneration while none is under way)
    quint64 m_listChanges = 0;       // lists that showed something new: a layout of an earlier one is stale
    quint64 m_relayoutCount = 0;     // layouts made: one made after a landing started supersedes it
    bool m_applyingLanding = false;
    quint64 m_ratioChanges = 0;        // ratio maps announced: a landing begun before one lays out again
    quint64 m_backgroundRelayouts = 0; // only the latest background layout applies
    QThreadPool m_worker;            // one thread: landings of large lists

    GridViewportModel m_cards;
    GridLayout m_layout;
    bool m_layoutValid = false;
    bool m_animateLayout = false;
    EmptyState m_empty;

    double m_gridWidth = 0;
    double m_viewportHeight = 0;
    double m_contentY = 0;
    QPointF m_frozenContentOrigin;
    int m_columnCount = 4;
    bool m_squareTiles = false;
    std::optional<store::KindFilter> m_typeFilter;
};

} // namespace kovi::window
