#pragma once
// What the person holds in the library window's grid: the selected cards,
// the marquee that selects them by dragging over empty space, the card under
// the pointer, and a card dragged out of the window.
#include "HoverTracker.h"
#include "MarqueeSelection.h"
#include "WindowContext.h"
#include "sync/ExportWorkspace.h"

#include <QObject>
#include <QRectF>
#include <QSet>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace kovi::window {

class WindowSelection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The library window makes its selection")
    Q_PROPERTY(int count READ count NOTIFY selectionChanged)
    Q_PROPERTY(QRectF marqueeRect READ marqueeRect NOTIFY selectionChanged)
    Q_PROPERTY(bool marqueeActive READ marqueeActive NOTIFY selectionChanged)
public:
    explicit WindowSelection(WindowContext& context, QObject* parent = nullptr);

    int count() const { return int(m_selection.size()); }
    const QSet<QString>& uris() const { return m_selection; }
    bool contains(const QString& uri) const { return m_selection.contains(uri); }
    QRectF marqueeRect() const { return m_marquee.rect().value_or(QRectF()); }
    bool marqueeActive() const { return m_marquee.active(); }
    Q_INVOKABLE bool isSelected(const QString& uri) const { return m_selection.contains(uri); }
    Q_INVOKABLE void toggle(const QString& uri);
    Q_INVOKABLE void clear();
    // Lets go of the cards whose clips the library no longer has.
    void dropMissing();
    Q_INVOKABLE void marqueeChanged(double startX, double startY, double x, double y, bool additive);
    Q_INVOKABLE void marqueeEnded();

    Q_INVOKABLE void cardHovered(const QString& uri, bool hovering) { m_hoverTracker.update(uri, hovering); }
    QString hoveredID() const { return m_hoverTracker.hoveredID(); }

    // Card drag-out; returns when the drag ended.
    Q_INVOKABLE void startDrag(const QString& uri, QQuickItem* source);
    Q_INVOKABLE QString draggingClipID() const { return m_draggingClipID; }
    // The id of the own card being dragged (empty when none): the sidebar and
    // the chips file it, the grid area refuses it.
    void setDraggingClipID(const QString& clipID) { m_draggingClipID = clipID; }
    QString takeDraggingClipID() { return std::exchange(m_draggingClipID, QString()); }
    // The clips a dragged card carries (the selection when it is selected);
    // for the drag under way, those it carried when it began.
    QStringList draggedClipURIs(const QString& clipID) const;

signals:
    void selectionChanged();

private:
    void changed();

    WindowContext& m_ctx;
    QSet<QString> m_selection;
    MarqueeSelection m_marquee;
    HoverTracker m_hoverTracker;
    QString m_draggingClipID;
    // What the drag under way carries (the drop takes its id, not this).
    struct Carried {
        QString clipID;
        QStringList uris;
    } m_dragged;
    sync::ExportWorkspace m_dragFolder;
};

} // namespace kovi::window
