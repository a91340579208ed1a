#pragma once
// The grid area's drop target: files, images and web links dragged in from
// other programs are imported through the window model, and join the
// collection open in the sidebar. A drag of one of the window's own cards is
// refused at once, so it reaches what lies under the grid area (the
// sub-collection chips); a drag holding nothing importable is refused too, so
// a drop is accepted only when it started an import.
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kovi::window {

class LibraryWindowModel;

class WindowDropArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kovi::window::LibraryWindowModel* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool containsDrag READ containsDrag NOTIFY containsDragChanged)
public:
    explicit WindowDropArea(QQuickItem* parent = nullptr);

    LibraryWindowModel* window() const { return m_window; }
    void setWindow(LibraryWindowModel* window);
    bool containsDrag() const { return m_containsDrag; }

signals:
    void windowChanged();
    void containsDragChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool takes(const QMimeData* data) const;
    void setContainsDrag(bool contains);

    QPointer<LibraryWindowModel> m_window;
    bool m_containsDrag = false;
};

} // namespace kovi::window
