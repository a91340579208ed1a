/*
 * Accepts or refuses a drag when it enters, keeps that verdict in m_containsDrag for the moves
 * that follow, and checks again on the drop before importing.
 */
#include "WindowDropArea.h"

#include "LibraryWindowModel.h"

#include <QDropEvent>

namespace kovi::window {

// Qt Quick delivers drag events only to items with this flag.
WindowDropArea::WindowDropArea(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemAcceptsDrops, true); }

void WindowDropArea::setWindow(LibraryWindowModel* window)
{
    if (m_window == window)
        return;
    m_window = window;
    emit windowChanged();
}

// A non-empty draggingClipID means one of the window's own cards is being dragged. Without a
// window nothing is taken.
bool WindowDropArea::takes(const QMimeData* data) const
{
    return m_window && m_window->selection()->draggingClipID().isEmpty() && m_window->imports()->canImportData(data);
}

void WindowDropArea::setContainsDrag(bool contains)
{
    if (m_containsDrag == contains)
        return;
    m_containsDrag = contains;
    emit containsDragChanged();
}

void WindowDropArea::dragEnterEvent(QDragEnterEvent* event)
{
    if (!takes(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setContainsDrag(true);
}

void WindowDropArea::dragMoveEvent(QDragMoveEvent* event)
{
    // Decided on entering: a foreign drag's contents are not read again on every move.
    if (m_containsDrag)
        event->acceptProposedAction();
    else
        event->ignore();
}

void WindowDropArea::dragLeaveEvent(QDragLeaveEvent*) { setContainsDrag(false); }

void WindowDropArea::dropEvent(QDropEvent* event)
{
    setContainsDrag(false);
    // takes() comes first because it also rules out a null m_window, which the import call
    // dereferences.
    if (takes(event->mimeData()) && m_window->imports()->importData(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace kovi::window
