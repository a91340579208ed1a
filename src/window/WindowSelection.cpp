/*
 * Keeps the set of selected clip URIs and runs the marquee and the drag of cards out of the grid.
 * Changes to the set refresh the cards' state and then emit selectionChanged, which also announces
 * the marquee's rectangle. A drag fixes its clips at the start and blocks in startDrag until it
 * ends, while drop targets may ask draggedClipURIs what it carries.
 */
#include "WindowSelection.h"

#include "CardActionsModel.h"
#include "CardDragPayload.h"
#include "ClipBytes.h"
#include "CollectionPane.h"
#include "StatusToast.h"
#include "WindowGrid.h"

#include <QDrag>
#include <QMimeData>
#include <QQuickItem>
#include <QTimer>

namespace kovi::window {

WindowSelection::WindowSelection(WindowContext& context, QObject* parent) : QObject(parent), m_ctx(context) {}

void WindowSelection::changed()
{
    m_ctx.grid->cards()->refreshState();
    emit selectionChanged();
}

void WindowSelection::toggle(const QString& uri)
{
    // remove returns false when the URI wasn't selected, which is the case for adding it.
    if (!m_selection.remove(uri))
        m_selection.insert(uri);
    changed();
}

void WindowSelection::clear()
{
    if (m_selection.isEmpty())
        return;
    m_selection.clear();
    changed();
}

void WindowSelection::dropMissing()
{
    // All missing clips go in one pass, so losing five cards emits one signal and losing none
    // emits nothing.
    const auto gone = m_selection.removeIf([this](const QString& uri) { return !m_ctx.grid->clipByURI(uri); });
    if (gone > 0)
        changed();
}

void WindowSelection::marqueeChanged(double startX, double startY, double x, double y, bool additive)
{
    // The layout refers to these clips, which can differ from the current list while the grid is
    // frozen, so the two must be read together.
    const auto* clips = m_ctx.grid->laidOutClips();
    const auto selection =
        clips ? m_marquee.changed({startX, startY}, {x, y}, additive, m_selection, m_ctx.grid->layout(), *clips)
              : std::nullopt;
    if (!selection)
        return;
    if (*selection != m_selection) {
        m_selection = *selection;
        m_ctx.grid->cards()->refreshState();
    }
    // Emitted even when the same cards stay selected, because the marquee's rectangle has the same
    // notify signal and may have moved.
    emit selectionChanged();
}

void WindowSelection::marqueeEnded()
{
    m_marquee.ended();
    emit selectionChanged();
}

QStringList WindowSelection::draggedClipURIs(const QString& clipID) const
{
    if (!clipID.isEmpty() && clipID == m_dragged.clipID)
        return m_dragged.uris;
    // clips() dereferences the list, which is null until a first one is in place; the count is 0
    // then.
    if (m_ctx.grid->clipCount() == 0)
        return {};
    CardActionsModel* actions = m_ctx.collections->cardActions();
    for (const auto& clip : m_ctx.grid->clips()) {
        if (clip.id == clipID)
            return actions ? actions->actionClips(clip.objectURI) : QStringList{clip.objectURI};
    }
    return {};
}

void WindowSelection::startDrag(const QString& uri, QQuickItem* source)
{
    const ClipSnapshot* clip = m_ctx.grid->clipByURI(uri);
    if (!clip || !source)
        return;
    // What the drag carries is what was picked up: the grid may change under
    // the drag (a save elsewhere reloads it).
    m_dragged = {clip->id, draggedClipURIs(clip->id)};
    m_draggingClipID = clip->id;
    os::PersistentStore* store = m_ctx.parts().store;
    // The loader captures the store and URI by value, so it doesn't depend on the clip pointer,
    // which a change of the grid could invalidate.
    const auto payload = cardDragPayload(*clip, m_ctx.data->storageRoot(), [store, uri]() -> std::optional<QByteArray> {
        const auto load = clipBytesLoader(store);
        return load ? load(uri, AspectRatioCache::Bytes::Thumbnail) : std::nullopt;
    });
    QMimeData* mime = mimeDataFor(payload, m_dragFolder.isValid() ? m_dragFolder.path() : QString());
    if (!mime) {
        m_draggingClipID.clear();
        m_dragged = {};
        return;
    }
    if (payload.type == CardDragPayload::Type::File || payload.type == CardDragPayload::Type::ThumbnailData)
        QTimer::singleShot(0, this, [this] { m_ctx.toast->show(StatusToast::copyingText()); });
    auto* drag = new QDrag(source);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction);
    // Wherever the drag ended, it is over: a stale ID would make the next
    // outside drop look like one of our own cards.
    m_draggingClipID.clear();
    m_dragged = {};
    // Only the copying text is cleared, so another message shown during the drag stays.
    QTimer::singleShot(0, this, [this] {
        if (m_ctx.toast->message() == StatusToast::copyingText())
            m_ctx.toast->clear();
    });
}

} // namespace kovi::window
