/*
 * Looks symbol names up in one fixed hash from name to code point and hands the glyph back as a
 * string ready to draw in the symbol font. Both public functions read the same hash, which is
 * filled on first use and not changed afterwards. An unknown name still gives a glyph, so a caller
 * that must tell the two cases apart asks hasSymbol.
 */
#include "SymbolTable.h"

#include <QHash>

namespace kovi::window {

namespace {
const QHash<QString, char32_t>& table()
{
    // Built once, on the first lookup, and C++ makes that initialisation thread-safe. Names have
    // to be unique here, but glyphs need not be: beziercurve and the long point.topleft name share
    // 0xF559, so a glyph can't be turned back into one name.
    static const QHash<QString, char32_t> glyphs{
        {QStringLiteral("play.fill"), 0xF40A},
        {QStringLiteral("pause.fill"), 0xF3E4},
        {QStringLiteral("pause.circle.fill"), 0xF3E5},
        {QStringLiteral("battery.25"), 0xF07B},
        {QStringLiteral("xmark.circle"), 0xF15A},
        {QStringLiteral("link"), 0xF339},
        {QStringLiteral("note.text"), 0xF39E},
        {QStringLiteral("point.topleft.down.curvedto.point.bottomright.up"), 0xF559},
        {QStringLiteral("doc.fill"), 0xF219},
        {QStringLiteral("checkmark.circle.fill"), 0xF5E0},
        {QStringLiteral("checkmark.circle"), 0xF5E1},
        {QStringLiteral("circle"), 0xF130},
        {QStringLiteral("circle.fill"), 0xF12F},
        {QStringLiteral("photo"), 0xF2E9},
        {QStringLiteral("play.rectangle"), 0xF40B},
        {QStringLiteral("doc.text"), 0xF226},
        {QStringLiteral("beziercurve"), 0xF559},
        {QStringLiteral("photo.stack"), 0xF2F9},
        {QStringLiteral("square.grid.2x2"), 0xF570},
        {QStringLiteral("chevron.up.chevron.down"), 0xF54F},
        {QStringLiteral("minus"), 0xF374},
        {QStringLiteral("plus"), 0xF415},
        {QStringLiteral("square.split.2x2"), 0xF573},
        {QStringLiteral("rectangle.3.group"), 0xF574},
        {QStringLiteral("magnifyingglass"), 0xF349},
        {QStringLiteral("xmark.circle.fill"), 0xF159},
        {QStringLiteral("bolt.fill"), 0xF241},
        {QStringLiteral("number"), 0xF423},
        {QStringLiteral("calendar"), 0xF0ED},
        {QStringLiteral("globe"), 0xF59F},
        {QStringLiteral("folder"), 0xF24B},
        {QStringLiteral("cursorarrow.rays"), 0xF1B7},
        {QStringLiteral("doc.on.clipboard"), 0xF14D},
        {QStringLiteral("photo.on.rectangle.angled"), 0xF2F9},
        {QStringLiteral("arrow.triangle.2.circlepath.icloud"), 0xF63F},
        {QStringLiteral("chevron.left"), 0xF141},
        {QStringLiteral("sidebar.right"), 0xF56D},
        {QStringLiteral("ellipsis"), 0xF1D8},
        {QStringLiteral("xmark"), 0xF156},
        {QStringLiteral("tag"), 0xF4F9},
        {QStringLiteral("info.circle"), 0xF2FD},
        {QStringLiteral("pencil"), 0xF3EB},
        {QStringLiteral("folder.badge.plus"), 0xF257},
        {QStringLiteral("folder.badge.minus"), 0xF252},
        {QStringLiteral("arrow.up.right"), 0xF05C},
        {QStringLiteral("trash"), 0xF1C0},
        {QStringLiteral("square.and.arrow.down"), 0xF1DA},
        {QStringLiteral("eye"), 0xF208},
        {QStringLiteral("doc.on.doc"), 0xF18F},
        {QStringLiteral("checkmark"), 0xF12C},
        {QStringLiteral("chevron.right"), 0xF142},
        {QStringLiteral("slider.horizontal.3"), 0xF62E},
        {QStringLiteral("exclamationmark.triangle"), 0xF026},
        {QStringLiteral("hand.raised"), 0xF2C7},
        {QStringLiteral("arrow.left"), 0xF04D},
        {QStringLiteral("arrow.right"), 0xF054},
    };
    return glyphs;
}
} // namespace

// An exact, case-sensitive match; an empty name has no entry and gives false.
bool hasSymbol(const QString& name) { return table().contains(name); }

QString symbolGlyph(const QString& name)
{
    // The second argument is what value() returns for a missing key: "plus" gives 0xF415, while
    // "Plus" gives the fallback 0xF1A2.
    const char32_t code = table().value(name, 0xF1A2);
    // The length is passed because code is a single value with no terminating zero to stop at.
    return QString::fromUcs4(&code, 1);
}

} // namespace kovi::window
