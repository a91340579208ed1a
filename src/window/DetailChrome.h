/*
 * Holds the detail view's state as properties and notifies when a value really changes. The
 * setters compare first, then store, then emit, so a slot reads the new value, and writing the
 * same value back from a binding ends there. Scale and its maximum share one signal, as do index
 * and total. Nothing here loads or draws a clip; DetailNavigator writes much of the state while it
 * opens, pages and closes clips.
 */
#pragma once
// State shared by the detail view and the detail-mode toolbar: zoom, the info
// panel, the position in the paged sequence, the clip shown and the frame of
// a shown note's paper (where the flight back to its card starts).
#include <QObject>
#include <QRectF>
#include <algorithm>

namespace kovi::window {

class DetailChrome final : public QObject {
    Q_OBJECT
    Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY scaleChanged)
    Q_PROPERTY(double maxScale READ maxScale WRITE setMaxScale NOTIFY scaleChanged)
    Q_PROPERTY(bool zoomable READ zoomable WRITE setZoomable NOTIFY zoomableChanged)
    Q_PROPERTY(bool panelVisible READ panelVisible WRITE setPanelVisible NOTIFY panelVisibleChanged)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY positionChanged)
    Q_PROPERTY(int total READ total WRITE setTotal NOTIFY positionChanged)
    Q_PROPERTY(QString currentClipID READ currentClipID WRITE setCurrentClipID NOTIFY currentClipIDChanged)
    Q_PROPERTY(bool closing READ closing WRITE setClosing NOTIFY closingChanged)
    Q_PROPERTY(QRectF noteCanvasFrame READ noteCanvasFrame WRITE setNoteCanvasFrame NOTIFY noteCanvasFrameChanged)
public:
    using QObject::QObject;

    double scale() const { return m_scale; }
    // Clamped to 1…maxScale; notifies only on a change.
    void setScale(double s)
    {
        // std::clamp needs the upper bound to be at least the lower one, so maxScale must not go
        // below 1.0. At 4.8 with a maximum of 5.0, stepScale(0.5) asks for 5.3 and stores 5.0; a
        // further step up changes nothing and emits nothing.
        s = std::clamp(s, 1.0, m_maxScale);
        if (s == m_scale)
            return;
        m_scale = s;
        emit scaleChanged();
    }
    Q_INVOKABLE void stepScale(double by) { setScale(m_scale + by); }
    double maxScale() const { return m_maxScale; }
    void setMaxScale(double m)
    {
        if (m == m_maxScale)
            return;
        m_maxScale = m;
        emit scaleChanged();
    }
    bool zoomable() const { return m_zoomable; }
    void setZoomable(bool z) { set(m_zoomable, z, &DetailChrome::zoomableChanged); }
    bool panelVisible() const { return m_panel; }
    void setPanelVisible(bool v) { set(m_panel, v, &DetailChrome::panelVisibleChanged); }
    Q_INVOKABLE void togglePanel() { setPanelVisible(!m_panel); }
    int index() const { return m_index; } // 0: not in the sequence
    // Index and total are set one after the other, each with its own positionChanged: going from 3
    // of 10 to 1 of 4, a slot may first read 1 of 10.
    void setIndex(int i) { set(m_index, i, &DetailChrome::positionChanged); }
    int total() const { return m_total; }
    void setTotal(int t) { set(m_total, t, &DetailChrome::positionChanged); }
    QString currentClipID() const { return m_current; }
    void setCurrentClipID(const QString& id) { set(m_current, id, &DetailChrome::currentClipIDChanged); }
    bool closing() const { return m_closing; }
    void setClosing(bool c) { set(m_closing, c, &DetailChrome::closingChanged); }
    // In the detail container's coordinates; an empty rectangle: none reported.
    QRectF noteCanvasFrame() const { return m_noteFrame; }
    void setNoteCanvasFrame(const QRectF& frame)
    {
        // Rectangles without a positive width and height are stored as the same null one, so a
        // change between two empty frames does not notify.
        const QRectF value = frame.isEmpty() ? QRectF() : frame;
        if (value == m_noteFrame)
            return;
        m_noteFrame = value;
        emit noteCanvasFrameChanged();
    }

signals:
    void scaleChanged();
    void zoomableChanged();
    void panelVisibleChanged();
    void positionChanged();
    void currentClipIDChanged();
    void closingChanged();
    void noteCanvasFrameChanged();

private:
    template <typename T>
    void set(T& field, const T& value, void (DetailChrome::*signal)())
    {
        if (field == value)
            return;
        field = value;
        emit(this->*signal)();
    }

    double m_scale = 1.0;
    double m_maxScale = 5.0;
    bool m_zoomable = false;
    bool m_panel = true;
    int m_index = 0;
    int m_total = 0;
    QString m_current;
    bool m_closing = false;
    QRectF m_noteFrame;
};

} // namespace kovi::window
