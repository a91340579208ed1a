/*
 * Keeps one cached flag per item in step with three signals: the item's own visibility, its move
 * to another window, and the visibility of the window it is in now. Each leads to update(), which
 * runs the test again and signals only when the answer differs.
 */
#include "OnScreen.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqml.h>

namespace kovi::window {

OnScreen::OnScreen(QObject* attachee) : QObject(attachee), m_item(qobject_cast<QQuickItem*>(attachee))
{
    if (!m_item)
        return;
    // An item's visibleChanged also fires when a parent's visibility hides or shows it.
    connect(m_item, &QQuickItem::visibleChanged, this, &OnScreen::update);
    connect(m_item, &QQuickItem::windowChanged, this, [this](QQuickWindow* window) {
        followWindow(window);
        update();
    });
    followWindow(m_item->window());
    m_shown = isShown(m_item);
}

bool OnScreen::isShown(const QQuickItem* item)
{
    const QQuickWindow* window = item ? item->window() : nullptr;
    return window && item->isVisible() && window->isVisible() && window->visibility() != QWindow::Minimized
        && window->visibility() != QWindow::Hidden;
}

OnScreen* OnScreen::of(QQuickItem* item)
{
    // The same attached object QML makes, without needing the type registered first.
    return qobject_cast<OnScreen*>(qmlAttachedPropertiesObject(item, QQmlPrivate::attachedPropertiesFunc<OnScreen>(), true));
}

OnScreen* OnScreen::qmlAttachedProperties(QObject* object) { return new OnScreen(object); }

void OnScreen::followWindow(QQuickWindow* window)
{
    if (window == m_window)
        return;
    // Otherwise the item would go on listening to the window it left. On the first call the
    // connection is still empty and this does nothing.
    disconnect(m_windowVisibility);
    m_window = window;
    if (window)
        m_windowVisibility = connect(window, &QWindow::visibilityChanged, this, &OnScreen::update);
}

void OnScreen::update()
{
    const bool shown = isShown(m_item);
    if (shown == m_shown)
        return;
    // Stored before the signal, so that a handler reading shown() gets the new value.
    m_shown = shown;
    emit shownChanged();
}

} // namespace kovi::window
