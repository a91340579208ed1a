#pragma once
// Whether an item is on screen: visible itself and through its parents, in a
// window that is shown and not minimised. Everything that moves by itself
// (spinners, GIFs, video, looping animations) runs only while this holds, so
// that a hidden view or a minimised window draws no frames. In QML it is the
// attached property `OnScreen.shown` of any item.
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QQuickWindow;

namespace kovi::window {

class OnScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_ATTACHED(OnScreen)
    QML_UNCREATABLE("OnScreen is an attached property")
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
public:
    explicit OnScreen(QObject* attachee);

    bool shown() const { return m_shown; }
    // The same test, once, for any item.
    static bool isShown(const QQuickItem* item);
    // The attached object of item (made on first use), as QML gets it.
    static OnScreen* of(QQuickItem* item);
    static OnScreen* qmlAttachedProperties(QObject* object);

signals:
    void shownChanged();

private:
    void followWindow(QQuickWindow* window);
    void update();

    QPointer<QQuickItem> m_item;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_windowVisibility;
    bool m_shown = false;
};

} // namespace kovi::window
