#pragma once
// The cards near the grid's viewport, for a Flickable that places one
// delegate per row at the row's rectangle. Only cards within one viewport
// height above and below the visible area exist, and while scrolling a few
// spare rows whose cards left it. A card that enters takes over the row of
// one that left, as a data change of that row, so that scrolling re-reads
// delegates instead of making and destroying them; rows are inserted and
// removed only when the number of cards changes (never a reset, which would
// re-create every card and stop hover videos). Cards that stay keep
// their row and get their new rectangle as a data change. Cards in view come
// at once; cards ahead of the view come a few an update (and a frame's time
// apart once it rests), so the delegates set up on the GUI thread in one
// frame stay few.
#include "MasonryLayout.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <functional>

namespace kovi::window {

class GridViewportModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        UriRole = Qt::UserRole + 1, XRole, YRole, WidthRole, HeightRole, KindRole, BadgeRole, TitleRole,
        NoteTextRole, VideoPathRole, GifPathRole, SelectedRole, HiddenRole, AnalysingRole, CreatedRole,
        GridSourceRole, MicroSourceRole, DrawnCardRole,
    };

    // Per-card state the window decides: selection, the open clip, analysis.
    struct CardState {
        std::function<bool(const QString&)> selected;
        std::function<bool(const QString&)> hidden;
        std::function<bool(const QString&)> analysing;
    };

    explicit GridViewportModel(QObject* parent = nullptr);

    // Cards outside the view made at most per update, and the time between
    // updates that bring the rest while the view rests.
    static constexpr int kAheadCardsPerUpdate = 3;
    static constexpr int kAheadIntervalMs = 16;
    // Rows kept, while the layout stays, after their cards left the band.
    static constexpr int kSpareRows = 8;

    void setState(CardState state) { m_state = std::move(state); }
    void setStorageRoot(const QString& root) { m_root = root; }
    // Whether entering cards take over the rows of cards that left. Off while
    // the cards animate their moves: a row taken over jumps to its new
    // place, which would show as a card flying across the grid.
    void setRecycling(bool on) { m_recycling = on; }
    // The arrangement to show; the pointers stay valid until the next call.
    void setLayout(const std::vector<ClipSnapshot>* clips, const GridLayout* layout);
    void setViewport(double top, double height);
public slots:
    // Re-reads the per-card state of every row (selection, open clip, analysis).
    void refreshState();

public:

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString uriAt(int row) const;
    // The placement of a clip anywhere in the layout (not only near the viewport).
    std::optional<CardPlacement> placementOf(const QString& uri) const;

    // Symbol of the kind badge of a clip, empty for none.
    static QString badgeSymbol(const ClipSnapshot& clip);

private:
    // What a card draws of its clip; a row whose face changed (a note
    // edited, a title set) is re-read by its delegate.
    struct Face {
        std::optional<QString> kind, title, note, fileName, videoFileName, documentFileName;
        bool operator==(const Face&) const = default;
        static Face of(const ClipSnapshot& clip);
    };
    struct Row {
        QString uri;
        CardPlacement placement;
        Face face;
    };
    void update();
    std::vector<CardPlacement> placementsNear() const;

    const std::vector<ClipSnapshot>* m_clips = nullptr;
    const GridLayout* m_layout = nullptr;
    QHash<QString, CardPlacement> m_index; // uri → placement, built lazily
    mutable bool m_indexValid = false;
    QString m_root;
    CardState m_state;
    double m_top = 0;
    double m_height = 0;
    QVector<Row> m_rows;
    bool m_recycling = true;
    bool m_layoutChanged = false; // since the last update
    QTimer m_moreAhead; // brings the cards ahead that an update left out
};

} // namespace kovi::window
