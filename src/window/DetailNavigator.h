#pragma once
// Which clip the library window shows over its grid, and how it gets there:
// the detail with its hero flight out of the card and back, paging through
// the clips that were visible when it opened, and Quick Look, the previewer
// that pages through the visible clips. What the detail shows of its clip is
// the clip detail's own model; this only says which clip and when.
#include "DetailChrome.h"
#include "HeroGeometry.h"
#include "WindowContext.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRectF>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace kovi::window {

struct ClipSnapshot;

class DetailNavigator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The library window makes its detail navigator")
    Q_PROPERTY(kovi::window::DetailChrome* detailChrome READ detailChrome CONSTANT)
    Q_PROPERTY(bool gridMode READ gridMode NOTIFY detailChanged)
    Q_PROPERTY(bool clipOpen READ clipOpen NOTIFY detailChanged)
    Q_PROPERTY(QString openClipURI READ openClipURI NOTIFY detailChanged)
    Q_PROPERTY(bool gridZoomed READ gridZoomed NOTIFY heroChanged)
    Q_PROPERTY(QPointF gridZoomAnchor READ gridZoomAnchor NOTIFY heroChanged)
    Q_PROPERTY(bool heroVisible READ heroVisible NOTIFY heroChanged)
    Q_PROPERTY(bool heroLanded READ heroLanded NOTIFY heroChanged)
    Q_PROPERTY(bool heroReturning READ heroReturning NOTIFY heroChanged)
    Q_PROPERTY(bool heroIsNote READ heroIsNote NOTIFY heroChanged)
    Q_PROPERTY(bool heroFitsWhole READ heroFitsWhole NOTIFY heroChanged)
    Q_PROPERTY(int heroGeneration READ heroGeneration NOTIFY heroChanged)
    Q_PROPERTY(QRectF heroFrom READ heroFrom NOTIFY heroChanged)
    Q_PROPERTY(QRectF heroTo READ heroTo NOTIFY heroChanged)
    Q_PROPERTY(QString heroURI READ heroURI NOTIFY heroChanged)
    Q_PROPERTY(QString heroTitle READ heroTitle NOTIFY heroChanged)
    Q_PROPERTY(QString heroNoteText READ heroNoteText NOTIFY heroChanged)
    Q_PROPERTY(QString quickLookURI READ quickLookURI NOTIFY quickLookChanged)
    Q_PROPERTY(QVariantMap quickLookItem READ quickLookItem NOTIFY quickLookChanged)
public:
    explicit DetailNavigator(WindowContext& context, QObject* parent = nullptr);

    DetailChrome* detailChrome() { return &m_detailChrome; }

    bool gridMode() const { return !clipOpen(); }
    bool clipOpen() const { return m_openClip && m_detailShown && !m_closingDetail; }
    // A clip is open, also while its detail closes or before it is shown.
    bool hasOpenClip() const { return m_openClip.has_value(); }
    QString openClipURI() const { return m_openClip ? m_openClip->uri : QString(); }
    QStringList orderedIDs() const { return m_openClip ? m_openClip->orderedIDs : QStringList(); }
    bool closingDetail() const { return m_closingDetail; }
    bool gridZoomed() const { return m_gridZoomed; }
    QPointF gridZoomAnchor() const { return m_zoomAnchor; }
    bool heroVisible() const { return m_flight.has_value(); }
    bool heroLanded() const { return m_heroLanded; }
    bool heroReturning() const { return m_flight && m_flight->returning; }
    bool heroIsNote() const { return m_flight && m_flight->note; }
    bool heroFitsWhole() const { return m_flight && m_flight->fitsWhole; }
    QRectF heroFrom() const { return m_flight ? m_flight->from : QRectF(); }
    QRectF heroTo() const { return m_flight ? m_flight->to : QRectF(); }
    QString heroURI() const { return m_flight ? m_flight->uri : QString(); }
    // The flying note's title and text, drawn on its paper in flight.
    QString heroTitle() const;
    QString heroNoteText() const;
    int heroGeneration() const { return m_heroGeneration; }
    // The grid keeps its arrangement while it is zoomed behind a clip or a flight runs.
    bool freezesGrid() const { return m_gridZoomed || m_flight.has_value(); }
    // The card of the open clip (or of the clip paged to) gives way to the detail.
    bool hidesCard(const QString& uri) const;

    // Opens a clip from its card, with a flight when its picture is in memory.
    // The flight starts at once; the detail is shown (bound to the clip, the
    // toolbar switched) once the window has drawn the flight's first two
    // frames, so that the work of showing it never holds the flight's start.
    Q_INVOKABLE void openClip(const QString& uri);
    // The window whose frames the opening waits for; without one, the detail
    // shows at once.
    Q_INVOKABLE void followWindow(QObject* window);
    // Opens a clip without a flight (open requests, other windows' doors).
    Q_INVOKABLE void openDetail(const QString& uri);
    Q_INVOKABLE void closeDetail();
    // The flight's spring animation finished (QML).
    Q_INVOKABLE void heroAnimationFinished();
    // Pages the detail to the previous (-1) or next (+1) clip of the sequence.
    Q_INVOKABLE void pageDetail(int step);
    // The clips the open detail steps through (the visible ones, newest first).
    Q_INVOKABLE QStringList detailSequence() const { return orderedIDs(); }
    // Clips came or went while a clip is open: the sequence and the position follow.
    void followClipList();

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

    // Copies a clip's content to the clipboard; returns the toast.
    QString copyClip(const QString& uri);

signals:
    void detailChanged();
    void heroChanged();
    void quickLookChanged();
    // The detail has closed and let go of its clip.
    void detailClosed();

private:
    struct OpenClip {
        QUuid id;
        QString uri;
        QStringList orderedIDs;
    };
    struct Flight {
        QString uri;
        QRectF from, to;
        bool note = false;
        bool returning = false;
        bool fitsWhole = false; // the picture is shown whole on its card, not cropped
    };

    void setOpenClip(std::optional<OpenClip> item);
    // Binds the detail to the open clip and switches the window to it.
    void showDetail();
    void flightFrameSwapped();
    std::optional<QRectF> cardFrameInDetailSpace(const QString& uri) const;
    hero::Viewport heroViewport() const;
    // The shape (height over width) the detail gives the clip's picture.
    double heroAspect(const QString& uri, const QRectF& card) const;
    void performHeroOpen(int generation);
    void clearFlightIfCurrent(int generation);
    void finishDetailClose(int generation);
    void setHeroState(bool landed);
    QString quickLookFile(const ClipSnapshot& clip) const;
    // Whether the clip names a file Quick Look or Copy would read that is not
    // here but can be fetched.
    bool canFetchOriginal(const ClipSnapshot& clip) const;
    // Shows the clip in Quick Look, fetching its original first when needed.
    void showQuickLook(const QString& uri);

    WindowContext& m_ctx;
    DetailChrome m_detailChrome;
    std::optional<OpenClip> m_openClip;
    std::optional<Flight> m_flight;
    bool m_closingDetail = false;
    bool m_detailShown = false;
    QPointer<QQuickWindow> m_window;
    // Frames the window has prepared since the flight began while the detail waits to be shown.
    int m_flightFramesPrepared = 0;
    bool m_gridZoomed = false;
    bool m_heroLanded = false;
    int m_heroGeneration = 0;
    QPointF m_zoomAnchor{0.5, 0.5};
    QString m_quickLookURI;
    QString m_quickLookWanted; // being fetched before it is shown
};

} // namespace kovi::window
