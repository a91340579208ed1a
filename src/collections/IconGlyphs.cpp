/*
 * Maps the icon names a collection can carry to code points in the symbol font. One hash table
 * holds the pairs, and iconCodepoint is the way in from outside: it looks the name up and returns
 * the code point, or nullopt for a name the table lacks. A caller has to treat nullopt as "cannot
 * be drawn" and choose its own fallback, since none is supplied here. The table is filled on the
 * first lookup and is read-only from then on.
 */
#include "IconGlyphs.h"

#include <QHash>

namespace kovi::collections {

namespace {

// Hands out a reference to a function-local static, so the hash is built on the first call and not
// at program start. That also spares other static objects from depending on the order in which
// source files are initialised. The reference stays valid until static destruction at exit.
const QHash<QString, char32_t>& glyphTable()
{
    // The key is the icon name and the value is the glyph's code point; the trailing comment names
    // the glyph in the font. The two names often differ, because the nearest available drawing is
    // used: "bolt" maps to 0xF241, which the font calls flash. Keys must be unique, as QHash keeps
    // one value per key and a repeated name would silently replace the earlier entry. The order of
    // the rows has no effect on lookups, since QHash is unordered.
    static const QHash<QString, char32_t> table{
        {QStringLiteral("brand.x"), 0xF544}, // twitter
        {QStringLiteral("brand.instagram"), 0xF2FE}, // instagram
        {QStringLiteral("brand.pinterest"), 0xF407}, // pinterest
        {QStringLiteral("brand.behance"), 0xF099}, // behance
        {QStringLiteral("brand.dribbble"), 0xF1E0}, // dribbble
        {QStringLiteral("brand.linkedin"), 0xF33B}, // linkedin
        {QStringLiteral("globe"), 0xF1E7}, // earth
        {QStringLiteral("folder"), 0xF24B}, // folder
        {QStringLiteral("archivebox"), 0xF03C}, // archive
        {QStringLiteral("tray"), 0xF2FB}, // inbox
        {QStringLiteral("bookmark"), 0xF0C0}, // bookmark
        {QStringLiteral("star"), 0xF4CE}, // star
        {QStringLiteral("heart"), 0xF2D1}, // heart
        {QStringLiteral("flag"), 0xF23B}, // flag
        {QStringLiteral("tag"), 0xF4F9}, // tag
        {QStringLiteral("pin"), 0xF403}, // pin
        {QStringLiteral("paperclip"), 0xF3E2}, // paperclip
        {QStringLiteral("bell"), 0xF09A}, // bell
        {QStringLiteral("clock"), 0xF150}, // clock
        {QStringLiteral("bolt"), 0xF241}, // flash
        {QStringLiteral("paintbrush"), 0xF0E3}, // brush
        {QStringLiteral("paintpalette"), 0xF3D8}, // palette
        {QStringLiteral("pencil.and.outline"), 0xF3EB}, // pencil
        {QStringLiteral("eyedropper"), 0xF20A}, // eyedropper
        {QStringLiteral("ruler"), 0xF46D}, // ruler
        {QStringLiteral("scissors"), 0xF190}, // content-cut
        {QStringLiteral("wand.and.stars"), 0xF068}, // auto-fix
        {QStringLiteral("crop"), 0xF19E}, // crop
        {QStringLiteral("cube"), 0xF1A6}, // cube
        {QStringLiteral("square.on.circle"), 0xF495}, // shape-plus
        {QStringLiteral("slider.horizontal.3"), 0xF62E}, // tune
        {QStringLiteral("camera"), 0xF100}, // camera
        {QStringLiteral("photo"), 0xF2E9}, // image
        {QStringLiteral("photo.on.rectangle.angled"), 0xF2F9}, // image-multiple
        {QStringLiteral("film"), 0xF230}, // filmstrip
        {QStringLiteral("video"), 0xF567}, // video
        {QStringLiteral("play.rectangle"), 0xF40B}, // play-box-outline
        {QStringLiteral("tv"), 0xF502}, // television
        {QStringLiteral("mic"), 0xF36C}, // microphone
        {QStringLiteral("waveform"), 0xF430}, // pulse
        {QStringLiteral("music.note"), 0xF387}, // music-note
        {QStringLiteral("headphones"), 0xF2CB}, // headphones
        {QStringLiteral("radio"), 0xF439}, // radio
        {QStringLiteral("link"), 0xF337}, // link
        {QStringLiteral("safari"), 0xF18B}, // compass
        {QStringLiteral("desktopcomputer"), 0xF1C4}, // desktop-mac
        {QStringLiteral("laptopcomputer"), 0xF322}, // laptop
        {QStringLiteral("iphone"), 0xF11C}, // cellphone
        {QStringLiteral("keyboard"), 0xF30C}, // keyboard
        {QStringLiteral("terminal"), 0xF18D}, // console
        {QStringLiteral("cpu"), 0xF61A}, // chip
        {QStringLiteral("gamecontroller"), 0xF297}, // gamepad-variant
        {QStringLiteral("qrcode"), 0xF432}, // qrcode
        {QStringLiteral("book"), 0xF0BA}, // book
        {QStringLiteral("books.vertical"), 0xF0BB}, // book-multiple
        {QStringLiteral("newspaper"), 0xF395}, // newspaper
        {QStringLiteral("doc.text"), 0xF219}, // file-document
        {QStringLiteral("note.text"), 0xF39E}, // note-text
        {QStringLiteral("quote.bubble"), 0xF27E}, // format-quote
        {QStringLiteral("textformat"), 0xF284}, // format-text
        {QStringLiteral("graduationcap"), 0xF474}, // school
        {QStringLiteral("lightbulb"), 0xF335}, // lightbulb
        {QStringLiteral("tshirt"), 0xF53F}, // tshirt-crew
        {QStringLiteral("handbag"), 0xF49A}, // shopping
        {QStringLiteral("eyeglasses"), 0xF2AA}, // glasses
        {QStringLiteral("crown"), 0xF1A5}, // crown
        {QStringLiteral("gift"), 0xF2A1}, // gift
        {QStringLiteral("cart"), 0xF110}, // cart
        {QStringLiteral("creditcard"), 0xF19B}, // credit-card
        {QStringLiteral("dumbbell"), 0xF1E6}, // dumbbell
        {QStringLiteral("pawprint"), 0xF3E9}, // paw
        {QStringLiteral("house"), 0xF2DC}, // home
        {QStringLiteral("building.2"), 0xF146}, // city
        {QStringLiteral("sofa"), 0xF4B9}, // sofa
        {QStringLiteral("chair.lounge"), 0xF482}, // seat-recline-normal
        {QStringLiteral("fork.knife"), 0xF4A3}, // silverware
        {QStringLiteral("cup.and.saucer"), 0xF176}, // coffee
        {QStringLiteral("wineglass"), 0xF2A8}, // glass-tulip
        {QStringLiteral("birthday.cake"), 0xF0E9}, // cake
        {QStringLiteral("storefront"), 0xF4DC}, // store
        {QStringLiteral("leaf"), 0xF32A}, // leaf
        {QStringLiteral("tree"), 0xF531}, // tree
        {QStringLiteral("sun.max"), 0xF5A8}, // white-balance-sunny
        {QStringLiteral("moon"), 0xF594}, // weather-night
        {QStringLiteral("cloud"), 0xF15F}, // cloud
        {QStringLiteral("drop"), 0xF58C}, // water
        {QStringLiteral("flame"), 0xF238}, // fire
        {QStringLiteral("mountain.2"), 0xF2F5}, // image-filter-hdr
        {QStringLiteral("airplane"), 0xF01D}, // airplane
        {QStringLiteral("map"), 0xF34D}, // map
        {QStringLiteral("tent"), 0xF508}, // tent
    };
    // Returned by const reference, so a lookup neither copies the hash nor can change it.
    return table;
}

} // namespace

// The match is exact and case-sensitive: "star" gives 0xF4CE, while "Star", an empty name or a
// name with stray spaces gives nullopt.
std::optional<char32_t> iconCodepoint(const QString& name)
{
    // Bound as a reference so that the iterator below points into the shared table.
    const auto& table = glyphTable();
    const auto it = table.constFind(name);
    // A find is used instead of value(), which would return 0 for a missing name and so make it
    // look like a real code point.
    if (it == table.constEnd())
        return std::nullopt;
    // Copies the code point out of the table, so the caller holds nothing that refers to it.
    return *it;
}

} // namespace kovi::collections
