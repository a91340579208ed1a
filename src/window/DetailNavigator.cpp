/*
 * Drives opening, paging, closing and copying a clip, and the quick look over the grid. openClip
 * starts a flight from the card and shows the detail once two frames of it are prepared, or after
 * a timer; closeDetail runs a flight back, and finishDetailClose then drops the open clip.
 * m_heroGeneration rises with each open and close, so timers of an earlier transition find a stale
 * number and do nothing. The chrome's current clip ID follows paging, while m_openClip keeps the
 * clip that was opened. Quick look has its own URI and a separate wanted URI for a download under
 * way.
 */
#include "DetailNavigator.h"

#include "ClipMemoryProvider.h"
#include "ClipSnapshot.h"
#include "StatusToast.h"
#include "WindowGrid.h"
#include "WindowSelection.h"
#include "media/ImageStore.h"
#include "platform/Log.h"
#include "store/ZoomRule.h"
#include "sync/LocalOriginals.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace kovi::window {

DetailNavigator::DetailNavigator(WindowContext& context, QObject* parent) : QObject(parent), m_ctx(context)
{
    connect(&m_detailChrome, &DetailChrome::currentClipIDChanged, m_ctx.grid->cards(), &GridViewportModel::refreshState);
}

bool DetailNavigator::hidesCard(const QString& uri) const
{
    // Two cards can be hidden at once: after paging from A to B, the opened A and the shown B both
    // match.
    return m_openClip && (m_openClip->uri == uri || m_detailChrome.currentClipID() == uri);
}

QString DetailNavigator::heroTitle() const
{
    const ClipSnapshot* clip = m_flight ? m_ctx.grid->clipByURI(m_flight->uri) : nullptr;
    return clip ? clip->title.value_or(clip->aiTitle.value_or(QString())) : QString();
}

QString DetailNavigator::heroNoteText() const
{
    const ClipSnapshot* clip = m_flight ? m_ctx.grid->clipByURI(m_flight->uri) : nullptr;
    return clip ? clip->note.value_or(QString()) : QString();
}

std::optional<QRectF> DetailNavigator::cardFrameInDetailSpace(const QString& uri) const
{
    // A card without a placement gives no frame, and openClip and closeDetail then go on without a
    // flight.
    const auto placement = m_ctx.grid->cards()->placementOf(uri);
    if (!placement)
        return std::nullopt;
    return placement->rect.translated(m_ctx.grid->frozenContentOrigin());
}

// The fallbacks give height over width: an image 1600 wide and 1200 high gives 0.75. The lower
// bound of 1 on the width keeps an empty size from dividing by zero.
double DetailNavigator::heroAspect(const QString& uri, const QRectF& card) const
{
    // The picture's own shape, as the detail fits it; else the one in memory;
    // else the card's (a square tile or a picture not measured yet).
    const auto& ratios = m_ctx.grid->ratioCache()->ratios();
    if (const auto ratio = ratios.constFind(uri); ratio != ratios.constEnd() && *ratio > 0)
        return *ratio;
    if (media::ImageStore* images = m_ctx.parts().images) {
        if (const QImage shown = ClipMemoryProvider::inMemory(*images, uri); !shown.isNull())
            return double(shown.height()) / std::max(shown.width(), 1);
    }
    return card.height() / std::max(card.width(), 1.0);
}

hero::Viewport DetailNavigator::heroViewport() const
{
    return {QSizeF(m_ctx.grid->width(), m_ctx.grid->viewportHeight()), 0, m_detailChrome.panelVisible()};
}

void DetailNavigator::setOpenClip(std::optional<OpenClip> item)
{
    const bool closing = !item && m_openClip;
    m_openClip = std::move(item);
    m_detailShown = false;
    if (m_openClip) {
        // Opening forgets the last note's paper, or this clip could later fly back from another
        // note's frame. heroChanged and detailChanged are not sent on this path: the callers emit
        // and refresh in their own order.
        m_detailChrome.setNoteCanvasFrame({});
        return;
    }
    m_detailChrome.setCurrentClipID(QString());
    if (closing) {
        m_gridZoomed = false;
        m_closingDetail = false;
        m_flight.reset();
        m_detailChrome.setClosing(false);
        emit heroChanged();
    }
    m_ctx.grid->cards()->refreshState();
    emit detailChanged();
}

void DetailNavigator::showDetail()
{
    // openClip's timer, the frame count, the landing and closeDetail can each ask for this; the
    // first to come does the work.
    if (!m_openClip || m_detailShown)
        return;
    m_detailShown = true;
    // indexOf gives -1 for a clip outside the list, which becomes 0, the chrome's value for not in
    // the sequence; the first clip is 1.
    const int index = int(m_openClip->orderedIDs.indexOf(m_openClip->uri)) + 1;
    m_detailChrome.setCurrentClipID(m_openClip->uri);
    m_detailChrome.setIndex(index);
    m_detailChrome.setTotal(int(m_openClip->orderedIDs.size()));
    const ClipSnapshot* clip = m_ctx.grid->clipByURI(m_openClip->uri);
    m_detailChrome.setZoomable(clip && store::zoomable(clip->kindFacts()));
    m_ctx.grid->cards()->refreshState();
    emit detailChanged();
}

void DetailNavigator::followWindow(QObject* window)
{
    auto* quick = qobject_cast<QQuickWindow*>(window);
    if (m_window == quick)
        return;
    // The former window is disconnected first, or its frames would go on counting towards the
    // flight.
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = quick;
    if (!quick)
        return;
    // Prepared on the GUI thread; swapped on the render thread (when it has one).
    connect(quick, &QQuickWindow::afterAnimating, this, [this] {
        if (m_openClip && !m_detailShown && m_flight)
            ++m_flightFramesPrepared;
    });
    // frameSwapped can be emitted on the render thread, so the queued connection brings the call
    // to this object's thread, where the frame counter is changed too.
    connect(quick, &QQuickWindow::frameSwapped, this, &DetailNavigator::flightFrameSwapped, Qt::QueuedConnection);
}

void DetailNavigator::flightFrameSwapped()
{
    // Once the second frame of the flight has been handed to the renderer,
    // the first is on the screen and the second's drawing is fixed.
    if (m_openClip && !m_detailShown && m_flightFramesPrepared >= 2)
        showDetail();
}

void DetailNavigator::openClip(const QString& uri)
{
    const ClipSnapshot* clip = m_ctx.grid->clipByURI(uri);
    if (!clip)
        return;
    const QStringList ordered = m_ctx.grid->orderedVisibleIDs();
    m_detailChrome.setScale(1.0);
    m_detailChrome.setPanelVisible(true);
    m_closingDetail = false;
    m_detailChrome.setClosing(false);
    const int generation = ++m_heroGeneration;
    auto frame = cardFrameInDetailSpace(uri);
    // The anchor is taken before an out-of-sight frame is dropped below, so it still reflects
    // where the card lies.
    m_zoomAnchor = hero::zoomAnchor(frame, QSizeF(m_ctx.grid->width(), m_ctx.grid->viewportHeight()));
    if (frame && !frame->intersects(QRectF(0, 0, m_ctx.grid->width(), m_ctx.grid->viewportHeight())))
        frame.reset(); // opened from the keyboard on a card out of sight: no flight
    m_heroLanded = false;
    m_flight.reset();
    if (frame && clip->isNote())
        m_flight = Flight{uri, *frame, hero::noteTargetRect(heroViewport()), true, false};
    else if (frame)
        m_flight = Flight{uri, *frame, hero::imageTargetRect(heroAspect(uri, *frame), heroViewport()), false, false,
                          m_ctx.grid->pictureFitsWhole(*clip)};
    setOpenClip(OpenClip{QUuid::createUuid(), uri, ordered});
    m_ctx.grid->cards()->refreshState(); // the card gives way to its flight
    // The flight is drawn on the card, then moves from there on the same turn.
    emit heroChanged();
    performHeroOpen(generation);
    // Reset in the same turn as the flight starts, so frames of an earlier flight do not count.
    m_flightFramesPrepared = 0;
    // Without a flight, or with no exposed window to draw it, there are no frames to wait for.
    if (!m_flight || !m_window || !m_window->isExposed()) {
        showDetail();
        return;
    }
    // Shown once the window has drawn the flight's start, or soon whatever it drew.
    m_ctx.clock->singleShot(100, this, [this, generation] {
        if (generation == m_heroGeneration)
            showDetail();
    });
}

void DetailNavigator::openDetail(const QString& uri)
{
    if (!m_ctx.grid->clipByURI(uri))
        return;
    // Goes straight to the end state of an opening: landed, zoomed, no flight. The raised
    // generation silences the timers of a transition under way.
    ++m_heroGeneration;
    m_flight.reset();
    m_closingDetail = false;
    m_heroLanded = true;
    m_gridZoomed = true;
    emit heroChanged();
    setOpenClip(OpenClip{QUuid::createUuid(), uri, m_ctx.grid->orderedVisibleIDs()});
    showDetail();
}

void DetailNavigator::setHeroState(bool landed)
{
    m_heroLanded = landed;
    m_gridZoomed = landed;
    emit heroChanged();
}

void DetailNavigator::performHeroOpen(int generation)
{
    if (generation != m_heroGeneration)
        return;
    // The grid zooms away behind the flight as it leaves the card, so that
    // the card's place is never an empty slot in a grid drawn in full.
    setHeroState(true);
    // A fallback for a flight whose end is not reported through heroAnimationFinished; if that
    // came first, m_flight is already empty and the timer does nothing.
    m_ctx.clock->singleShot(1500, this, [this, generation] { clearFlightIfCurrent(generation); });
}

void DetailNavigator::clearFlightIfCurrent(int generation)
{
    if (generation != m_heroGeneration || !m_flight)
        return;
    showDetail(); // a flight that landed before the window drew two of its frames
    m_flight.reset();
    emit heroChanged();
}

void DetailNavigator::heroAnimationFinished()
{
    // A close that fades has no flight, so this call returns and closeDetail's timer ends the
    // close.
    if (!m_flight)
        return;
    if (m_flight->returning)
        finishDetailClose(m_heroGeneration);
    else
        clearFlightIfCurrent(m_heroGeneration);
}

void DetailNavigator::closeDetail()
{
    if (!m_openClip || m_closingDetail)
        return;
    showDetail(); // closed before it was shown: the detail it leaves is the clip's
    // After paging, the clip to fly home is the one shown, not the one opened.
    const QString uri = m_detailChrome.currentClipID().isEmpty() ? m_openClip->uri : m_detailChrome.currentClipID();
    m_detailChrome.setScale(1.0);
    const int generation = ++m_heroGeneration;
    m_detailChrome.setClosing(true);
    m_closingDetail = true;
    m_ctx.grid->relayout(); // cards that changed behind the detail take their places, so the flight aims at them
    const auto frame = cardFrameInDetailSpace(uri);
    m_zoomAnchor = hero::zoomAnchor(frame, QSizeF(m_ctx.grid->width(), m_ctx.grid->viewportHeight()));
    // A card scrolled out of sight is not flown to: the detail fades.
    const QRectF viewport(0, 0, m_ctx.grid->width(), m_ctx.grid->viewportHeight());
    if (const ClipSnapshot* clip = m_ctx.grid->clipByURI(uri); clip && frame && frame->intersects(viewport)) {
        if (clip->isNote()) {
            // A note flies back from where its paper is drawn, when the canvas reported it.
            const QRectF paper = m_detailChrome.noteCanvasFrame();
            m_flight = Flight{uri, *frame, paper.isEmpty() ? hero::noteTargetRect(heroViewport()) : paper, true, true};
        } else {
            m_flight = Flight{uri, *frame, hero::imageTargetRect(heroAspect(uri, *frame), heroViewport()), false, true,
                              m_ctx.grid->pictureFitsWhole(*clip)};
        }
        // Landed for the first heroChanged, then setHeroState(false) sends the second: the flight
        // gets its start and then its destination.
        m_heroLanded = true;
    } else {
        m_flight.reset();
    }
    // The flight back is drawn where the detail shows the clip, then moves
    // from there to the card on the same turn.
    emit heroChanged();
    setHeroState(false);
    m_ctx.grid->cards()->refreshState();
    emit detailChanged();
    // Either this timer or heroAnimationFinished ends the close; the one that comes second finds
    // m_closingDetail cleared and does nothing.
    m_ctx.clock->singleShot(1500, this, [this, generation] { finishDetailClose(generation); });
}

void DetailNavigator::finishDetailClose(int generation)
{
    // A clip opened while the detail was closing has raised the generation and cleared
    // m_closingDetail, so the old close must not shut it.
    if (!m_closingDetail || generation != m_heroGeneration)
        return;
    m_flight.reset();
    setOpenClip(std::nullopt);
    // Emitted with the open clip already gone, so a slot sees the closed state; the relayout
    // follows.
    emit detailClosed();
    m_ctx.grid->relayout(); // what changed behind the detail shows now
}

void DetailNavigator::followClipList()
{
    if (!clipOpen())
        return;
    QStringList ordered = m_ctx.grid->orderedVisibleIDs();
    if (ordered == m_openClip->orderedIDs)
        return;
    m_openClip->orderedIDs = std::move(ordered);
    // If the clip shown has left the list, the index becomes 0 and pageDetail does nothing, but
    // the detail stays open.
    m_detailChrome.setIndex(int(m_openClip->orderedIDs.indexOf(m_detailChrome.currentClipID())) + 1);
    m_detailChrome.setTotal(int(m_openClip->orderedIDs.size()));
    emit detailChanged();
}

void DetailNavigator::pageDetail(int step)
{
    if (!m_openClip || m_openClip->orderedIDs.isEmpty())
        return;
    const QString current = m_detailChrome.currentClipID();
    const int at = int(m_openClip->orderedIDs.indexOf(current));
    if (at < 0)
        return;
    // Paging stops at the ends: on the last of 5 clips, at is 4 and a step of 1 gives 5, which is
    // refused.
    const int next = at + step;
    if (next < 0 || next >= m_openClip->orderedIDs.size())
        return;
    m_detailChrome.setCurrentClipID(m_openClip->orderedIDs[next]);
    m_detailChrome.setIndex(next + 1);
    m_ctx.grid->cards()->refreshState();
}

// Returns the text for the toast, or an empty string when there is nothing to tell yet: an unknown
// clip, no clipboard, or an original still being fetched.
QString DetailNavigator::copyClip(const QString& uri)
{
    const ClipSnapshot* clip = m_ctx.grid->clipByURI(uri);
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
        // The callback keeps the URI, not the snapshot pointer, so copyClip looks the clip up
        // afresh when the original arrives; a clip deleted meanwhile ends without a toast.
        m_ctx.parts().localOriginals->ensureLocal(QUuid(clip->id), sync::LocalOriginals::Want::shown, this,
                                      [this, uri, failed](const Result<QString>& local) {
            if (!local && local.error().is(sync::LocalOriginalsError::clipDeleted))
                return;
            if (!local)
                KOVI_LOG_INFO("window") << "copy: the original is not here:" << local.error().description();
            if (local)
                m_ctx.toast->show(copyClip(uri));
            else
                m_ctx.toast->showProblem(failed);
        });
        return {};
    }
    const QString root = m_ctx.data->storageRoot();
    // A name that is missing, empty, "." or "..", or that holds a slash gives an empty path, which
    // the code below reports as a failed copy.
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
        // Videos and documents go on the clipboard as a file URL, images further down as pixels.
        // The clipboard takes ownership of mime.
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

QString DetailNavigator::quickLookFile(const ClipSnapshot& clip) const
{
    // The first name whose file exists wins, so a clip whose video is missing can still show its
    // document or image.
    for (const auto& name : {clip.videoFileName, clip.documentFileName, clip.fileName}) {
        if (name && !name->isEmpty() && !name->contains(QLatin1Char('/')) && *name != QLatin1String("..")) {
            const QString path = m_ctx.data->storageRoot() + QLatin1Char('/') + *name;
            if (QFileInfo::exists(path))
                return path;
        }
    }
    return {};
}

// The first name that is set decides: if the video is here, a missing image does not call for a
// download, and if the video is missing, a present image does not prevent one.
bool DetailNavigator::canFetchOriginal(const ClipSnapshot& clip) const
{
    sync::LocalOriginals* originals = m_ctx.parts().localOriginals;
    if (!originals || clip.isNote() || QUuid(clip.id).isNull() || !originals->canFetch())
        return false;
    // What Copy and Quick Look read first: the video, else the document, else the image.
    for (const auto& name : {clip.videoFileName, clip.documentFileName, clip.fileName})
        if (name && !name->isEmpty())
            return !originals->localPath(*name);
    return false;
}

bool DetailNavigator::canQuickLook(const QString& uri) const
{
    const ClipSnapshot* clip = m_ctx.grid->clipByURI(uri);
    return clip && !clip->isNote() && (!quickLookFile(*clip).isEmpty() || canFetchOriginal(*clip));
}

void DetailNavigator::showQuickLook(const QString& uri)
{
    const ClipSnapshot* clip = m_ctx.grid->clipByURI(uri);
    if (!clip)
        return;
    // Cleared before either path, so an earlier download that arrives later no longer opens its
    // card.
    m_quickLookWanted.clear();
    if (!canFetchOriginal(*clip)) {
        m_quickLookURI = uri;
        emit quickLookChanged();
        return;
    }
    // m_quickLookURI stays as it is until the file is here, so a quick look already open keeps its
    // card meanwhile.
    m_quickLookWanted = uri;
    m_ctx.toast->show(QStringLiteral("Downloading original from the sync storage…"));
    m_ctx.parts().localOriginals->ensureLocal(QUuid(clip->id), sync::LocalOriginals::Want::shown, this,
                                  [this, uri](const Result<QString>& local) {
        if (m_quickLookWanted != uri)
            return; // another card was asked for meanwhile, or Quick Look closed
        m_quickLookWanted.clear();
        if (!local) {
            if (local.error().is(sync::LocalOriginalsError::clipDeleted))
                return m_ctx.toast->clear();
            KOVI_LOG_INFO("window") << "quick look: the original is not here:" << local.error().description();
            m_ctx.toast->showProblem(QStringLiteral("Couldn't download the original. Check your internet connection."));
            return;
        }
        m_ctx.toast->clear();
        m_quickLookURI = uri;
        emit quickLookChanged();
    });
}

QVariantMap DetailNavigator::quickLookItem() const
{
    const ClipSnapshot* clip = m_quickLookURI.isEmpty() ? nullptr : m_ctx.grid->clipByURI(m_quickLookURI);
    if (!clip)
        return {};
    const QString path = quickLookFile(*clip);
    const QString suffix = QFileInfo(path).suffix().toLower();
    // The stored video plays; other files show by their extension's kind.
    auto type = store::fileKindOf(suffix).value_or(store::KindFilter::Image);
    // A file with a video extension that is not the clip's stored video shows as an image; an
    // extension without a known kind does too.
    if (clip->videoFileName && path.endsWith(*clip->videoFileName))
        type = store::KindFilter::Video;
    else if (type == store::KindFilter::Video)
        type = store::KindFilter::Image;
    const QStringList ids = m_ctx.grid->orderedVisibleIDs();
    // position counts from 1 and is 0 when the clip is not among the visible ones.
    return {{"uri", m_quickLookURI},
            {"url", QUrl::fromLocalFile(path)},
            {"type", int(type)},
            {"title", clip->title.value_or(clip->aiTitle.value_or(QFileInfo(path).fileName()))},
            {"position", ids.indexOf(m_quickLookURI) + 1},
            {"total", ids.size()}};
}

void DetailNavigator::quickLook(const QString& uri)
{
    if (!canQuickLook(uri))
        return;
    showQuickLook(uri);
}

bool DetailNavigator::quickLookFromKey()
{
    if (!m_quickLookURI.isEmpty()) {
        closeQuickLook();
        return true;
    }
    // The hovered card comes first; without one, a selection counts only when it holds exactly one
    // clip. A false return means nothing was opened or closed.
    QString uri = m_ctx.selection->hoveredID();
    if (uri.isEmpty() && m_ctx.selection->count() == 1)
        uri = *m_ctx.selection->uris().cbegin();
    if (uri.isEmpty() || !canQuickLook(uri))
        return false;
    quickLook(uri);
    return true;
}

void DetailNavigator::pageQuickLook(int step)
{
    const QStringList ids = m_ctx.grid->orderedVisibleIDs();
    int at = int(ids.indexOf(m_quickLookURI));
    if (at < 0)
        return;
    // With a step of 1 from index 2, a note at 3 is skipped and a picture at 4 is shown; running
    // off either end leaves the current one.
    for (int i = at + step; i >= 0 && i < ids.size(); i += step) {
        // Paging shows what is here; nothing is downloaded for it.
        const ClipSnapshot* clip = m_ctx.grid->clipByURI(ids[i]);
        if (clip && !clip->isNote() && !quickLookFile(*clip).isEmpty()) {
            m_quickLookWanted.clear();
            m_quickLookURI = ids[i];
            emit quickLookChanged();
            return;
        }
    }
}

void DetailNavigator::closeQuickLook()
{
    // Cleared even with nothing open, so closing during a download keeps it from opening
    // afterwards.
    m_quickLookWanted.clear();
    if (m_quickLookURI.isEmpty())
        return;
    m_quickLookURI.clear();
    emit quickLookChanged();
}

} // namespace kovi::window
