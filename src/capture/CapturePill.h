#pragma once
// The capture confirmation: a short message in a small capsule at the
// top-right corner of the primary screen, above other windows, that never
// activates the application nor takes the keyboard focus. Each message fades
// in (0.18 s), stays until 2.2 s after it was shown, fades out (0.3 s) and
// the window is hidden; a new message replaces the one on screen and
// restarts the timing. Timings run on an injectable clock.
//
// On Wayland a program neither places its windows nor fades them, and a
// window of its own would take the focus: there the capsule is a tool tip of
// Kovi's window when one is up (at that window's top-right corner, faded by
// its drawing), and otherwise the message goes out as a passing desktop
// notification.
#include "platform/Clock.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

class QWindow;

namespace kovi::capture {

class CapturePillWindow;

class CapturePill : public QObject {
    Q_OBJECT
public:
    enum class Phase { orderedOut, fadingIn, shown, fadingOut };

    static constexpr qint64 fadeInMs = 180;
    static constexpr qint64 hideAfterMs = 2200;
    static constexpr qint64 fadeOutMs = 300;
    static constexpr int rightMargin = 16;
    static constexpr int topMargin = 12;

    // Where the pill can show itself; by default, as this session allows.
    struct Desktop {
        bool placesWindows = true; // X11: the pill places and fades its own window
        std::function<void(const QString& message)> notify; // without a window of Kovi's to show it in
    };
    static Desktop sessionDesktop();

    explicit CapturePill(Clock& clock, Desktop desktop = sessionDesktop());
    ~CapturePill() override;

    // Shows a message, replacing the one on screen. GUI thread only.
    void present(const QString& message, const QString& systemImage);

    Phase phase() const { return m_phase; }
    QString message() const { return m_message; }
    QString systemImage() const { return m_systemImage; }
    // The pill's window (made on the first message), for tests.
    QWindow* window() const;
    // Where a pill of this size sits in a screen's available area.
    static QPoint placement(const QRect& availableGeometry, const QSize& size);

Q_SIGNALS:
    void phaseChanged(kovi::capture::CapturePill::Phase phase);

private:
    void setPhase(Phase phase);
    void cancelTimers();

    Clock& m_clock;
    Desktop m_desktop;
    std::unique_ptr<CapturePillWindow> m_window;
    Phase m_phase = Phase::orderedOut;
    QString m_message;
    QString m_systemImage;
    quint64 m_shownTimer = 0;
    quint64 m_fadeOutTimer = 0;
    quint64 m_orderOutTimer = 0;
};

} // namespace kovi::capture
