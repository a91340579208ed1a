#pragma once
// Pinch zoom and drag pan of the detail image. The zoom factor lives in the
// window's DetailChrome, so the toolbar's zoom controls act on the same
// value; the factor at the end of the last pinch and the pan stay here.
#include "window/DetailChrome.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kovi::detail {

class ZoomPan : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kovi::window::DetailChrome* chrome READ chrome WRITE setChrome NOTIFY chromeChanged)
    Q_PROPERTY(double offsetX READ offsetX NOTIFY offsetChanged)
    Q_PROPERTY(double offsetY READ offsetY NOTIFY offsetChanged)
public:
    using QObject::QObject;

    window::DetailChrome* chrome() const { return m_chrome; }
    void setChrome(window::DetailChrome* chrome);
    double offsetX() const { return m_offset.x(); }
    double offsetY() const { return m_offset.y(); }
    double lastScale() const { return m_lastScale; }

    // A pinch in progress with its magnification since it began.
    Q_INVOKABLE void magnify(double magnification);
    Q_INVOKABLE void magnifyEnded();
    // A drag in progress with its translation since it began; moves only a zoomed image.
    Q_INVOKABLE void drag(double dx, double dy);
    Q_INVOKABLE void dragEnded();
    // Double click: back to fitted, without pan.
    Q_INVOKABLE void reset();
    // The zoom limit for an image of that size in the available box (5 without
    // an image); a smaller limit pulls the current zoom down with it.
    Q_INVOKABLE void updateMaxScale(double imageWidth, double imageHeight, double availableWidth,
                                    double availableHeight);

signals:
    void chromeChanged();
    void offsetChanged();

private:
    void setOffset(QPointF offset);
    double scale() const { return m_chrome ? m_chrome->scale() : 1.0; }

    QPointer<window::DetailChrome> m_chrome;
    double m_lastScale = 1.0;
    QPointF m_offset;
    QPointF m_lastOffset;
};

} // namespace kovi::detail
