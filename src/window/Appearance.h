#pragma once
// The window's colours in the light and the dark appearance, and which one
// shows: the desktop's colour scheme when the application hands one over
// (follow), else light. Every view reads them from this one place, the QML
// singleton Theme; the controls' palette (Fusion, the settings) is made from
// the same colours. Danger, warning, success and accentText are text
// colours (a failure, a caution, a good outcome, a link, token, symbol or a
// slider's filled track in the accent colour; accent itself is for fills
// under white text), readable on every surface and control of their
// appearance. Tertiary is the disabled text colour and that of the marks
// showing a control's state (a check box's edge and a disabled one's tick
// fill, a slider's unfilled track, a page dot): 3:1 on every surface, and
// plainly fainter than enabled text. The ink colours are the
// text colour (black in the light appearance, white in the dark) at growing
// opacity: for washes, fills, hairlines and lines over the surfaces.
// accentWash and accentEdge tint a chosen or targeted row or field; onAccent
// is the text and symbols on the accent fill or a collection's colour;
// aiText, like the text colours above, marks what the on-device AI does.
// The dims and the scrim lie over the window, a badge and a check box over a
// card's picture; the media colours are those of a video's controls and the
// dark stage a picture or video is shown on, the same in both appearances;
// a slider's unfilled track there (mediaTrack) and its filled track and texts
// (mediaText) stand out from the bar over a black frame and a white one.
#include <QColor>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace kovi {
class ColorScheme;
}

namespace kovi::window {

struct ThemeColors {
    QColor background, sidebar, toolbar, separator, primary, secondary, tertiary, placeholder, accent, card,
        sheet, field, notePaper, cardEdge, pill, pillText, danger, warning, success, accentText, wash, fill, hairline, fillStrong, line, control, controlHover, controlDown, controlEdge;
    QColor accentWash, accentEdge, onAccent, successWash, aiText, aiWash, modalDim, modelessDim, scrim,
        badge, checkFill, checkEdge, mediaBackground, mediaPanel, mediaBar, mediaText, mediaLine, mediaTrack, shimmer;
};

class Appearance : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(QColor background READ background NOTIFY darkChanged)
    Q_PROPERTY(QColor sidebar READ sidebar NOTIFY darkChanged)
    Q_PROPERTY(QColor toolbar READ toolbar NOTIFY darkChanged)
    Q_PROPERTY(QColor separator READ separator NOTIFY darkChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY darkChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY darkChanged)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY darkChanged)
    Q_PROPERTY(QColor placeholder READ placeholder NOTIFY darkChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY darkChanged)
    Q_PROPERTY(QColor card READ card NOTIFY darkChanged)
    Q_PROPERTY(QColor sheet READ sheet NOTIFY darkChanged)
    Q_PROPERTY(QColor field READ field NOTIFY darkChanged)
    Q_PROPERTY(QColor notePaper READ notePaper NOTIFY darkChanged)
    Q_PROPERTY(QColor cardEdge READ cardEdge NOTIFY darkChanged)
    Q_PROPERTY(QColor pill READ pill NOTIFY darkChanged)
    Q_PROPERTY(QColor pillText READ pillText NOTIFY darkChanged)
    Q_PROPERTY(QColor danger READ danger NOTIFY darkChanged)
    Q_PROPERTY(QColor warning READ warning NOTIFY darkChanged)
    Q_PROPERTY(QColor success READ success NOTIFY darkChanged)
    Q_PROPERTY(QColor accentText READ accentText NOTIFY darkChanged)
    Q_PROPERTY(QColor wash READ wash NOTIFY darkChanged)
    Q_PROPERTY(QColor fill READ fill NOTIFY darkChanged)
    Q_PROPERTY(QColor hairline READ hairline NOTIFY darkChanged)
    Q_PROPERTY(QColor fillStrong READ fillStrong NOTIFY darkChanged)
    Q_PROPERTY(QColor line READ line NOTIFY darkChanged)
    Q_PROPERTY(int cardRadius READ cardRadius CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QColor control READ control NOTIFY darkChanged)
    Q_PROPERTY(QColor controlHover READ controlHover NOTIFY darkChanged)
    Q_PROPERTY(QColor controlDown READ controlDown NOTIFY darkChanged)
    Q_PROPERTY(QColor controlEdge READ controlEdge NOTIFY darkChanged)
    Q_PROPERTY(QColor accentWash READ accentWash NOTIFY darkChanged)
    Q_PROPERTY(QColor accentEdge READ accentEdge NOTIFY darkChanged)
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY darkChanged)
    Q_PROPERTY(QColor successWash READ successWash NOTIFY darkChanged)
    Q_PROPERTY(QColor aiText READ aiText NOTIFY darkChanged)
    Q_PROPERTY(QColor aiWash READ aiWash NOTIFY darkChanged)
    Q_PROPERTY(QColor modalDim READ modalDim NOTIFY darkChanged)
    Q_PROPERTY(QColor modelessDim READ modelessDim NOTIFY darkChanged)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY darkChanged)
    Q_PROPERTY(QColor badge READ badge NOTIFY darkChanged)
    Q_PROPERTY(QColor checkFill READ checkFill NOTIFY darkChanged)
    Q_PROPERTY(QColor checkEdge READ checkEdge NOTIFY darkChanged)
    Q_PROPERTY(QColor mediaBackground READ mediaBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor mediaPanel READ mediaPanel NOTIFY darkChanged)
    Q_PROPERTY(QColor mediaBar READ mediaBar NOTIFY darkChanged)
    Q_PROPERTY(QColor mediaText READ mediaText NOTIFY darkChanged)
    Q_PROPERTY(QColor mediaLine READ mediaLine NOTIFY darkChanged)
    Q_PROPERTY(QColor mediaTrack READ mediaTrack NOTIFY darkChanged)
    Q_PROPERTY(QColor shimmer READ shimmer NOTIFY darkChanged)
public:
    static const ThemeColors& colors(bool dark);
    const ThemeColors& colors() const { return colors(m_dark); }
    // The palette of Qt's controls in that appearance.
    static QPalette controlsPalette(bool dark);
    // The engine's instance (made on first use), or null before the engine
    // has loaded the window's module.
    static Appearance* of(QQmlEngine& engine);
    // Hands the engine's windows the colour scheme to follow: the instance
    // follows it once made (or at once when it is).
    static void followIn(QQmlEngine& engine, ColorScheme* scheme);
    // Made by the engine: it follows the scheme handed to that engine.
    static Appearance* create(QQmlEngine* engine, QJSEngine*);

    bool dark() const { return m_dark; }
    QColor background() const { return colors().background; }
    QColor sidebar() const { return colors().sidebar; }
    QColor toolbar() const { return colors().toolbar; }
    QColor separator() const { return colors().separator; }
    QColor primary() const { return colors().primary; }
    QColor secondary() const { return colors().secondary; }
    QColor tertiary() const { return colors().tertiary; }
    QColor placeholder() const { return colors().placeholder; }
    QColor accent() const { return colors().accent; }
    QColor card() const { return colors().card; }
    QColor sheet() const { return colors().sheet; }
    QColor field() const { return colors().field; }
    QColor notePaper() const { return colors().notePaper; }
    QColor cardEdge() const { return colors().cardEdge; }
    QColor pill() const { return colors().pill; }
    QColor pillText() const { return colors().pillText; }
    QColor danger() const { return colors().danger; }
    QColor warning() const { return colors().warning; }
    QColor success() const { return colors().success; }
    QColor accentText() const { return colors().accentText; }
    QColor wash() const { return colors().wash; }
    QColor fill() const { return colors().fill; }
    QColor hairline() const { return colors().hairline; }
    QColor fillStrong() const { return colors().fillStrong; }
    QColor line() const { return colors().line; }
    static int cardRadius() { return 8; }
    static QString fontFamily() { return QStringLiteral("Cantarell"); }
    QColor control() const { return colors().control; }
    QColor controlHover() const { return colors().controlHover; }
    QColor controlDown() const { return colors().controlDown; }
    QColor controlEdge() const { return colors().controlEdge; }
    QColor accentWash() const { return colors().accentWash; }
    QColor accentEdge() const { return colors().accentEdge; }
    QColor onAccent() const { return colors().onAccent; }
    QColor successWash() const { return colors().successWash; }
    QColor aiText() const { return colors().aiText; }
    QColor aiWash() const { return colors().aiWash; }
    QColor modalDim() const { return colors().modalDim; }
    QColor modelessDim() const { return colors().modelessDim; }
    QColor scrim() const { return colors().scrim; }
    QColor badge() const { return colors().badge; }
    QColor checkFill() const { return colors().checkFill; }
    QColor checkEdge() const { return colors().checkEdge; }
    QColor mediaBackground() const { return colors().mediaBackground; }
    QColor mediaPanel() const { return colors().mediaPanel; }
    QColor mediaBar() const { return colors().mediaBar; }
    QColor mediaText() const { return colors().mediaText; }
    QColor mediaLine() const { return colors().mediaLine; }
    QColor mediaTrack() const { return colors().mediaTrack; }
    QColor shimmer() const { return colors().shimmer; }
    void setDark(bool dark);
    // Shows the scheme's appearance from now on, live.
    void follow(ColorScheme* scheme);

    // A collection's colour as drawn: a very dark one turns white in the dark
    // appearance, so that it stays visible; the secondary text colour when it
    // has none. QML passes Theme.dark, so that the binding follows it.
    Q_INVOKABLE QColor collectionColor(const QString& hex, bool dark) const;
    // The colour of a mark (a check) drawn on a fill of any colour: white, or
    // the light appearance's text colour where white would not stand out.
    Q_INVOKABLE QColor markOn(const QColor& fill) const;
    // The colour, darkened (on a light surface) or lightened (on a dark one)
    // just enough to stand out from the surface at the ratio, its hue kept:
    // a symbol in a collection's colour, readable on the control it is on.
    Q_INVOKABLE QColor standingOut(const QColor& colour, const QColor& surface, double ratio = 3.0) const;
    // WCAG's contrast ratio of two opaque colours (1 to 21).
    static double contrast(const QColor& a, const QColor& b);

signals:
    void darkChanged();

private:
    // Made by create() only, so that the engine's instance follows its scheme.
    Appearance() = default;

    bool m_dark = false;
    QPointer<ColorScheme> m_scheme;
};

} // namespace kovi::window
