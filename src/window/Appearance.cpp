/*
 * Holds the two colour tables and decides which one shows. followIn leaves the colour scheme as a
 * property on the engine; when the engine makes the singleton, create reads it back and follow
 * connects to it, so either may come first. Each change of the scheme then runs through setDark,
 * whose one signal refreshes every colour property in QML. Apart from that, the contrast functions
 * work out colours for fills and surfaces known only at run time.
 */
#include "Appearance.h"

#include "platform/ColorScheme.h"
#include "store/DisplayHelpers.h"

#include <QQmlEngine>
#include <algorithm>
#include <cmath>

namespace kovi::window {

namespace {
// The dark appearance's card edge and note paper keep the light one's
// contrast with their backgrounds (at least 3:1 for the edge).
const ThemeColors kLight{
    .background = QColor(0xf5, 0xf5, 0xf7), .sidebar = QColor(0xec, 0xec, 0xef), .toolbar = QColor(0xfb, 0xfb, 0xfc),
    .separator = QColor(0xdc, 0xdc, 0xe0), .primary = QColor(0x1d, 0x1d, 0x1f), .secondary = QColor(0x54, 0x54, 0x58),
    .tertiary = QColor(0x68, 0x68, 0x6c), .placeholder = QColor(0xe3, 0xe3, 0xe8), .accent = QColor(0x00, 0x64, 0xd2),
    .card = QColor(0xff, 0xff, 0xff), .sheet = QColor(0xff, 0xff, 0xff), .field = QColor(0xe8, 0xe8, 0xec),
    .notePaper = QColor(0xf5, 0xf5, 0xf5), .cardEdge = QColor(0x86, 0x86, 0x8b), .pill = QColor(0xfa, 0xfa, 0xfc, 0xf0),
    .pillText = QColor(0x1d, 0x1d, 0x1f), .danger = QColor(0xc0, 0x00, 0x13), .warning = QColor(0x8a, 0x51, 0x00),
    .success = QColor(0x1a, 0x6e, 0x2e), .accentText = QColor(0x0b, 0x4f, 0x9c),
    .wash = QColor(0, 0, 0, 10), .fill = QColor(0, 0, 0, 16), .hairline = QColor(0, 0, 0, 21), .fillStrong = QColor(0, 0, 0, 28),
    .line = QColor(0, 0, 0, 40),
    .control = QColor(0xec, 0xec, 0xf0), .controlHover = QColor(0xe4, 0xe4, 0xe9), .controlDown = QColor(0xd9, 0xd9, 0xde),
    .controlEdge = QColor(0xdc, 0xdc, 0xe1),
    .accentWash = QColor(10, 132, 255, 31), .accentEdge = QColor(10, 132, 255, 148), .onAccent = QColor(0xff, 0xff, 0xff),
    .successWash = QColor(51, 179, 89, 46), .aiText = QColor(0x7b, 0x3a, 0xa8), .aiWash = QColor(143, 69, 173, 31),
    .modalDim = QColor(0, 0, 0, 64), .modelessDim = QColor(0, 0, 0, 26), .scrim = QColor(0, 0, 0, 184),
    .badge = QColor(0, 0, 0, 128), .checkFill = QColor(255, 255, 255, 199), .checkEdge = QColor(0, 0, 0, 82),
    .mediaBackground = QColor(0, 0, 0), .mediaPanel = QColor(0x1c, 0x1c, 0x1e), .mediaBar = QColor(26, 26, 31, 184),
    .mediaText = QColor(0xff, 0xff, 0xff), .mediaLine = QColor(255, 255, 255, 77), .mediaTrack = QColor(255, 255, 255, 140),
    .shimmer = QColor(255, 255, 255, 102)};
// Fields must be named in the order of ThemeColors. The ink colours are white here, with a little
// more opacity than the black ones: 12 against 10 for wash, 52 against 40 for line. From
// accentWash on, only aiText differs from the light table.
const ThemeColors kDark{
    .background = QColor(0x1c, 0x1c, 0x1e), .sidebar = QColor(0x26, 0x26, 0x29), .toolbar = QColor(0x2a, 0x2a, 0x2d),
    .separator = QColor(0x3d, 0x3d, 0x41), .primary = QColor(0xf2, 0xf2, 0xf7), .secondary = QColor(0xb8, 0xb8, 0xbc),
    .tertiary = QColor(0x92, 0x92, 0x97), .placeholder = QColor(0x3a, 0x3a, 0x3c), .accent = QColor(0x0a, 0x73, 0xe4),
    .card = QColor(0x2c, 0x2c, 0x2e), .sheet = QColor(0x2c, 0x2c, 0x2e), .field = QColor(0x3a, 0x3a, 0x3e),
    .notePaper = QColor(0x33, 0x33, 0x33), .cardEdge = QColor(0x70, 0x70, 0x75), .pill = QColor(0x32, 0x32, 0x36, 0xf0),
    .pillText = QColor(0xf2, 0xf2, 0xf7), .danger = QColor(0xff, 0xa8, 0xa1), .warning = QColor(0xff, 0xb3, 0x40),
    .success = QColor(0x4c, 0xd9, 0x64), .accentText = QColor(0x8f, 0xc3, 0xff),
    .wash = QColor(255, 255, 255, 12), .fill = QColor(255, 255, 255, 20), .hairline = QColor(255, 255, 255, 26),
    .fillStrong = QColor(255, 255, 255, 36), .line = QColor(255, 255, 255, 52),
    .control = QColor(0x34, 0x34, 0x38), .controlHover = QColor(0x3e, 0x3e, 0x43), .controlDown = QColor(0x4a, 0x4a, 0x4f),
    .controlEdge = QColor(0x48, 0x48, 0x4d),
    .accentWash = QColor(10, 132, 255, 31), .accentEdge = QColor(10, 132, 255, 148), .onAccent = QColor(0xff, 0xff, 0xff),
    .successWash = QColor(51, 179, 89, 46), .aiText = QColor(0xd6, 0xa8, 0xf5), .aiWash = QColor(143, 69, 173, 31),
    .modalDim = QColor(0, 0, 0, 64), .modelessDim = QColor(0, 0, 0, 26), .scrim = QColor(0, 0, 0, 184),
    .badge = QColor(0, 0, 0, 128), .checkFill = QColor(255, 255, 255, 199), .checkEdge = QColor(0, 0, 0, 82),
    .mediaBackground = QColor(0, 0, 0), .mediaPanel = QColor(0x1c, 0x1c, 0x1e), .mediaBar = QColor(26, 26, 31, 184),
    .mediaText = QColor(0xff, 0xff, 0xff), .mediaLine = QColor(255, 255, 255, 77), .mediaTrack = QColor(255, 255, 255, 140),
    .shimmer = QColor(255, 255, 255, 102)};

// Undoes the sRGB curve of a channel from 0 to 1: 0.5 gives about 0.214.
double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
// Relative luminance, 0 for black to 1 for white, as the weights add up to 1. Alpha is ignored.
double luminance(const QColor& c)
{
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}
} // namespace

const ThemeColors& Appearance::colors(bool dark) { return dark ? kDark : kLight; }

QPalette Appearance::controlsPalette(bool dark)
{
    const ThemeColors& c = colors(dark);
    QPalette p;
    p.setColor(QPalette::Window, c.background);
    p.setColor(QPalette::WindowText, c.primary);
    p.setColor(QPalette::Base, c.card);
    p.setColor(QPalette::AlternateBase, c.sidebar);
    p.setColor(QPalette::Text, c.primary);
    // Not c.placeholder, which is close to the surfaces: #e3e3e8 would hardly show as text on the
    // white card.
    p.setColor(QPalette::PlaceholderText, c.secondary);
    p.setColor(QPalette::Button, dark ? c.control : c.background);
    p.setColor(QPalette::ButtonText, c.primary);
    p.setColor(QPalette::BrightText, dark ? c.primary : QColor(Qt::white));
    p.setColor(QPalette::ToolTipBase, c.sheet);
    p.setColor(QPalette::ToolTipText, c.primary);
    p.setColor(QPalette::Highlight, c.accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, c.accentText); // text in the accent colour (links, flat buttons, chosen tabs)
    p.setColor(QPalette::Light, dark ? c.separator.lighter(130) : QColor(Qt::white));
    p.setColor(QPalette::Midlight, c.separator);
    p.setColor(QPalette::Mid, c.tertiary);
    p.setColor(QPalette::Dark, c.secondary);
    p.setColor(QPalette::Shadow, Qt::black);
    // The calls above set a role for all colour groups, so the disabled colours must come after
    // them.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c.tertiary);
    return p;
}

namespace {
// The engine's property that holds the scheme its windows follow.
constexpr char kSchemeProperty[] = "koviColorScheme";
} // namespace

Appearance* Appearance::of(QQmlEngine& engine)
{
    // A negative id means that the type is not registered yet; otherwise singletonInstance may
    // call create.
    const int type = qmlTypeId("Kovi.Window", 1, 0, "Theme");
    return type < 0 ? nullptr : engine.singletonInstance<Appearance*>(type);
}

void Appearance::followIn(QQmlEngine& engine, ColorScheme* scheme)
{
    // Set first, since of() may make the singleton, and create reads this property. The engine
    // keeps a plain pointer, so the scheme must still be alive when that happens.
    engine.setProperty(kSchemeProperty, QVariant::fromValue<QObject*>(scheme));
    if (Appearance* appearance = of(engine))
        appearance->follow(scheme);
}

Appearance* Appearance::create(QQmlEngine* engine, QJSEngine*)
{
    auto* appearance = new Appearance;
    // With no property set the cast gives null, and the appearance stays light.
    if (engine)
        appearance->follow(qobject_cast<ColorScheme*>(engine->property(kSchemeProperty).value<QObject*>()));
    return appearance;
}

void Appearance::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit darkChanged();
}

// Replaces the scheme followed so far. With null the colours stay as they last were; they do not
// go back to light.
void Appearance::follow(ColorScheme* scheme)
{
    // Without this the old scheme would go on switching the colours, and following the same one
    // twice would connect it twice. m_scheme is null when the old scheme is already gone.
    if (m_scheme)
        disconnect(m_scheme, nullptr, this, nullptr);
    m_scheme = scheme;
    if (!scheme)
        return;
    connect(scheme, &ColorScheme::darkChanged, this, [this, scheme] { setDark(scheme->dark()); });
    // The signal tells of later changes only, so the present state is taken here.
    setDark(scheme->dark());
}

QColor Appearance::collectionColor(const QString& hex, bool dark) const
{
    if (hex.isEmpty())
        return colors(dark).secondary;
    return store::colorFromHex(hex, dark);
}

// Both candidates are the light table's in either appearance, since only the fill counts. On
// yellow (#ffff00) white reaches about 1.07 and the ink about 15.7, so the ink is chosen; a tie
// goes to white.
QColor Appearance::markOn(const QColor& fill) const
{
    const QColor white = kLight.onAccent, ink = kLight.primary;
    return contrast(white, fill) >= contrast(ink, fill) ? white : ink;
}

QColor Appearance::standingOut(const QColor& colour, const QColor& surface, double ratio) const
{
    if (!colour.isValid() || !surface.isValid())
        return colour;
    // Near luminance 0.18 black and white contrast about equally, 0.23 / 0.05 = 4.6 and 1.05 /
    // 0.23 = 4.57, so the direction with more room is taken. A ratio above that may be out of
    // reach on such a surface.
    const bool darken = luminance(surface) > 0.18;
    QColor c = colour.toHsl();
    // Twenty steps of lightness at most: the ends (black, white) stand out from any surface.
    for (int step = 0; step < 20 && contrast(c, surface) < ratio; ++step) {
        const float l = c.hslSaturationF() >= 0 ? c.lightnessF() : 0.5f;
        // Clamped because fromHslF takes a lightness from 0 to 1 only: 0.03 - 0.05 would give an
        // invalid colour.
        c = QColor::fromHslF(c.hslHueF(), c.hslSaturationF(), std::clamp(l + (darken ? -0.05f : 0.05f), 0.0f, 1.0f));
    }
    return c.toRgb();
}

double Appearance::contrast(const QColor& a, const QColor& b)
{
    // The larger luminance goes on top, so the order of the arguments does not matter. White and
    // black give 1.05 / 0.05 = 21, equal colours 1.
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace kovi::window
