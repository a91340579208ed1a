/*
 * Shows a short message in a capsule window and takes it through fading in, shown, fading out and
 * hidden. Everything starts in present(), which sets the text, drops what an earlier message still
 * had pending and picks one of three ways out: a window placed on the screen, a tool tip on one of
 * Kovi's windows, or a notification. It then arms three timers on the injected clock, and those
 * alone move the phase on. The animations change only opacity, so a slow or skipped fade never
 * delays a phase.
 */
#include "CapturePill.h"

#include "platform/DesktopNotification.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRasterWindow>
#include <QScreen>
#include <QSurfaceFormat>
#include <QVariantAnimation>

namespace kovi::capture {

// The capsule: an icon drawn for the symbol name and the message, on a
// translucent rounded background with room for a soft shadow.
class CapturePillWindow final : public QRasterWindow {
public:
    // fittingSize() and paintEvent() must use the same four measures, or the text no longer fits
    // the capsule. The shadow is drawn 2 px lower than the capsule and has to stay inside this
    // margin.
    static constexpr int outer = 8;      // room around the capsule
    static constexpr int padX = 16;      // inside the capsule, left and right
    static constexpr int padY = 10;      // above and below
    static constexpr int iconGap = 6;

    CapturePillWindow()
    {
        // A tool tip window is not managed by the window manager: it never
        // takes the focus, stays above other windows and on every desktop.
        setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                 | Qt::WindowTransparentForInput);
        // The format counts only when the platform window is created, so it is set here, before
        // the first show(). Without an alpha channel the area round the capsule could not be
        // transparent.
        QSurfaceFormat format;
        format.setAlphaBufferSize(8);
        setFormat(format);
        m_font = QGuiApplication::font();
        m_font.setWeight(QFont::Medium);
    }

    void setContent(const QString& message, const QString& systemImage)
    {
        m_message = message;
        m_symbol = systemImage;
        resize(fittingSize());
        // A message of the same width leaves the size unchanged, so the resize alone would not
        // bring a repaint.
        update();
    }

    // The fade where the window system cannot fade a window: drawn.
    void setDrawnOpacity(qreal opacity)
    {
        m_drawnOpacity = opacity;
        update();
    }

    QSize fittingSize() const
    {
        // With a font height of 18 and a text 100 wide, the width is 16 + 32 + 18 + 6 + 100 = 172
        // and the height 16 + 20 + 18 = 54.
        const QFontMetrics fm(m_font);
        const int icon = fm.height();
        const int width = outer * 2 + padX * 2 + icon + iconGap + fm.horizontalAdvance(m_message);
        const int height = outer * 2 + padY * 2 + fm.height();
        return {width, height};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Source mode overwrites the old pixels, alpha included. Painting transparent in the usual
        // SourceOver mode would change nothing, and the frames of a drawn fade would pile up.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(QPoint(), size()), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setOpacity(m_drawnOpacity);
        const QRectF capsule = QRectF(QPointF(), QSizeF(size())).adjusted(outer, outer, -outer, -outer);
        // Half the height turns both ends into semicircles: a window 54 high leaves a capsule of
        // 38 and a radius of 19.
        const qreal radius = capsule.height() / 2;
        QPainterPath shadow;
        shadow.addRoundedRect(capsule.translated(0, 2), radius, radius);
        p.fillPath(shadow, QColor(0, 0, 0, 50));
        QPainterPath body;
        body.addRoundedRect(capsule, radius, radius);
        p.fillPath(body, QColor(40, 40, 44, 230));
        p.setPen(QPen(QColor(255, 255, 255, 40), 1));
        p.drawPath(body);

        const QFontMetrics fm(m_font);
        const qreal iconSize = fm.height();
        const QRectF iconRect(capsule.left() + padX, capsule.top() + padY, iconSize, iconSize);
        drawSymbol(p, iconRect.adjusted(2, 2, -2, -2));
        p.setFont(m_font);
        p.setPen(Qt::white);
        p.drawText(QRectF(iconRect.right() + iconGap, capsule.top() + padY, fm.horizontalAdvance(m_message) + 1,
                          fm.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, m_message);
    }

private:
    // Knows three symbol names; any other name, the empty one included, gets a circle with an
    // exclamation mark. The clipboard returns early because it has no circle round it.
    void drawSymbol(QPainter& p, const QRectF& r)
    {
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        if (m_symbol == QLatin1String("doc.on.clipboard")) {
            p.drawRoundedRect(r.adjusted(r.width() * 0.15, r.height() * 0.1, -r.width() * 0.15, 0), 2, 2);
            p.drawLine(QPointF(r.center().x() - r.width() * 0.2, r.top() + r.height() * 0.1),
                       QPointF(r.center().x() + r.width() * 0.2, r.top() + r.height() * 0.1));
            return;
        }
        p.drawEllipse(r);
        const QPointF c = r.center();
        // Strokes are scaled from the centre. In a 14 px square s is about 3.1, so the tick starts
        // 3.1 left, dips to 0.8 left and 2.5 below, and ends 3.4 right and 2.5 above.
        const qreal s = r.width() * 0.22;
        if (m_symbol == QLatin1String("checkmark.circle")) {
            QPainterPath check;
            check.moveTo(c.x() - s, c.y());
            check.lineTo(c.x() - s * 0.25, c.y() + s * 0.8);
            check.lineTo(c.x() + s * 1.1, c.y() - s * 0.8);
            p.drawPath(check);
        } else if (m_symbol == QLatin1String("xmark.circle")) {
            p.drawLine(QPointF(c.x() - s, c.y() - s), QPointF(c.x() + s, c.y() + s));
            p.drawLine(QPointF(c.x() - s, c.y() + s), QPointF(c.x() + s, c.y() - s));
        } else {
            p.drawLine(QPointF(c.x(), c.y() - s * 1.2), QPointF(c.x(), c.y() + s * 0.3));
            p.drawPoint(QPointF(c.x(), c.y() + s * 1.0));
        }
    }

    QFont m_font;
    QString m_message;
    QString m_symbol;
    qreal m_drawnOpacity = 1;
};

CapturePill::Desktop CapturePill::sessionDesktop()
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        return {};
    return {false, [](const QString& message) {
                // 2200 + 300 = 2500 ms, the time a pill takes from present() until it is hidden.
                notifyDesktop({message, QString(), true, int(hideAfterMs + fadeOutMs)});
            }};
}

CapturePill::CapturePill(Clock& clock, Desktop desktop) : m_clock(clock), m_desktop(std::move(desktop)) {}

// The timer callbacks use this object, so they must not outlive it. The clock is held by reference
// and has to be alive here still.
CapturePill::~CapturePill() { cancelTimers(); }

QWindow* CapturePill::window() const { return m_window.get(); }

QPoint CapturePill::placement(const QRect& available, const QSize& size)
{
    // On a 1920 wide area at 0,0 a 172 wide pill lands at x = 1920 - 172 - 16 = 1732, y = 12. The
    // size includes the shadow margin, so the visible capsule sits 8 px further in.
    return {available.x() + available.width() - size.width() - rightMargin, available.y() + topMargin};
}

void CapturePill::setPhase(Phase phase)
{
    // A message presented while the last one is still fading in restarts the timers but emits no
    // second signal.
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged(phase);
}

void CapturePill::cancelTimers()
{
    for (quint64* id : {&m_shownTimer, &m_fadeOutTimer, &m_orderOutTimer}) {
        if (*id)
            m_clock.cancel(*id);
        *id = 0;
    }
}

namespace {
// The fade is only drawn; the phases follow the clock.
void animateOpacity(CapturePillWindow* window, bool drawn, qreal from, qreal to, qint64 ms)
{
    // Being a child of the window lets present() find and stop a running fade, and ends the fade
    // with the window.
    auto* animation = new QVariantAnimation(window);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(int(ms));
    QObject::connect(animation, &QVariantAnimation::valueChanged, window, [window, drawn](const QVariant& v) {
        if (drawn)
            window->setDrawnOpacity(v.toReal());
        else
            window->setOpacity(v.toReal());
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// A visible window of Kovi's own for the pill to stand on, the focused one first.
QWindow* hostWindow(const QWindow* pill)
{
    QWindow* focused = QGuiApplication::focusWindow();
    if (focused && focused != pill && focused->isVisible())
        return focused;
    // Without a focused window, only visible normal windows and dialogs that belong to no other
    // window qualify, which leaves out menus and tool tips. Null sends the message to the
    // notification.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window != pill && window->isVisible() && window->transientParent() == nullptr
            && (window->type() == Qt::Window || window->type() == Qt::Dialog))
            return window;
    }
    return nullptr;
}
} // namespace

void CapturePill::present(const QString& message, const QString& systemImage)
{
    m_message = message;
    m_systemImage = systemImage;
    if (!m_window)
        m_window = std::make_unique<CapturePillWindow>();
    // The content comes before the placing below, which needs the new size.
    m_window->setContent(message, systemImage);

    // A newer message cancels what the older one still had to do.
    cancelTimers();
    // A fade-out left running would fight the new fade-in over the same opacity.
    for (QVariantAnimation* running : m_window->findChildren<QVariantAnimation*>())
        running->stop();

    const bool drawnFade = !m_desktop.placesWindows;
    bool shown = true;
    if (m_desktop.placesWindows) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            m_window->setPosition(placement(screen->availableGeometry(), m_window->size()));
        m_window->setOpacity(0);
    } else if (QWindow* host = hostWindow(m_window.get())) {
        // A tool tip of that window: placed on it, and never focused.
        if (m_window->transientParent() != host) {
            // Hidden first, so that show() below puts the tool tip up afresh on its new parent.
            m_window->hide();
            m_window->setTransientParent(host);
        }
        m_window->setPosition(placement(host->geometry(), m_window->size()));
        m_window->setDrawnOpacity(0);
    } else {
        m_window->hide();
        shown = false;
        if (m_desktop.notify)
            m_desktop.notify(message);
    }
    if (shown) {
        m_window->show();
        animateOpacity(m_window.get(), drawnFade, 0, 1, fadeInMs);
    }
    setPhase(Phase::fadingIn);

    // All three delays count from this call and are not chained: 180, 2200 and 2500 ms, so the
    // shown phase lasts 2020 ms. They run even when only a notification went out. Each callback
    // zeroes its id first, so cancelTimers() never cancels a timer that has fired.
    m_shownTimer = m_clock.singleShot(fadeInMs, this, [this] {
        m_shownTimer = 0;
        setPhase(Phase::shown);
    });
    m_fadeOutTimer = m_clock.singleShot(hideAfterMs, this, [this, drawnFade, shown] {
        m_fadeOutTimer = 0;
        setPhase(Phase::fadingOut);
        if (shown)
            animateOpacity(m_window.get(), drawnFade, 1, 0, fadeOutMs);
    });
    m_orderOutTimer = m_clock.singleShot(hideAfterMs + fadeOutMs, this, [this] {
        m_orderOutTimer = 0;
        m_window->hide();
        setPhase(Phase::orderedOut);
    });
}

} // namespace kovi::capture
