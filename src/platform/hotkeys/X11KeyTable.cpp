/*
 * Translates between stored key codes, Qt keys and X11 keysyms by scanning one constant table, and
 * converts stored modifier bits to X11 ones. The lookups return a copy of the matching row, whose
 * text points to a string literal and stays valid for the whole run. Codes, keysyms and Qt keys
 * are each unique in the table, so the first match is the only one; a new row must keep it that
 * way. The functions hold no changing state and can be called in any order.
 */
#include "X11KeyTable.h"

#include "GlobalHotKeys.h"

#include <Qt>
#include <array>

namespace kovi::hotkeys {

namespace {

// Virtual key codes of a US keyboard in the stored numbering.
constexpr std::array<KeyInfo, 62> kKeys{{
    {0, 0x61, Qt::Key_A, "A"}, {11, 0x62, Qt::Key_B, "B"}, {8, 0x63, Qt::Key_C, "C"},
    {2, 0x64, Qt::Key_D, "D"}, {14, 0x65, Qt::Key_E, "E"}, {3, 0x66, Qt::Key_F, "F"},
    {5, 0x67, Qt::Key_G, "G"}, {4, 0x68, Qt::Key_H, "H"}, {34, 0x69, Qt::Key_I, "I"},
    {38, 0x6a, Qt::Key_J, "J"}, {40, 0x6b, Qt::Key_K, "K"}, {37, 0x6c, Qt::Key_L, "L"},
    {46, 0x6d, Qt::Key_M, "M"}, {45, 0x6e, Qt::Key_N, "N"}, {31, 0x6f, Qt::Key_O, "O"},
    {35, 0x70, Qt::Key_P, "P"}, {12, 0x71, Qt::Key_Q, "Q"}, {15, 0x72, Qt::Key_R, "R"},
    {1, 0x73, Qt::Key_S, "S"}, {17, 0x74, Qt::Key_T, "T"}, {32, 0x75, Qt::Key_U, "U"},
    {9, 0x76, Qt::Key_V, "V"}, {13, 0x77, Qt::Key_W, "W"}, {7, 0x78, Qt::Key_X, "X"},
    {16, 0x79, Qt::Key_Y, "Y"}, {6, 0x7a, Qt::Key_Z, "Z"},
    {29, 0x30, Qt::Key_0, "0"}, {18, 0x31, Qt::Key_1, "1"}, {19, 0x32, Qt::Key_2, "2"},
    {20, 0x33, Qt::Key_3, "3"}, {21, 0x34, Qt::Key_4, "4"}, {23, 0x35, Qt::Key_5, "5"},
    {22, 0x36, Qt::Key_6, "6"}, {26, 0x37, Qt::Key_7, "7"}, {28, 0x38, Qt::Key_8, "8"},
    {25, 0x39, Qt::Key_9, "9"},
    {27, 0x2d, Qt::Key_Minus, "-"}, {24, 0x3d, Qt::Key_Equal, "="},
    {33, 0x5b, Qt::Key_BracketLeft, "["}, {30, 0x5d, Qt::Key_BracketRight, "]"},
    {42, 0x5c, Qt::Key_Backslash, "\\"}, {41, 0x3b, Qt::Key_Semicolon, ";"},
    {39, 0x27, Qt::Key_Apostrophe, "'"}, {50, 0x60, Qt::Key_QuoteLeft, "`"},
    {43, 0x2c, Qt::Key_Comma, ","}, {47, 0x2e, Qt::Key_Period, "."}, {44, 0x2f, Qt::Key_Slash, "/"},
    {49, 0x20, Qt::Key_Space, "Space"}, {36, 0xff0d, Qt::Key_Return, "Return"},
    {48, 0xff09, Qt::Key_Tab, "Tab"},
    {122, 0xffbe, Qt::Key_F1, "F1"}, {120, 0xffbf, Qt::Key_F2, "F2"}, {99, 0xffc0, Qt::Key_F3, "F3"},
    {118, 0xffc1, Qt::Key_F4, "F4"}, {96, 0xffc2, Qt::Key_F5, "F5"}, {97, 0xffc3, Qt::Key_F6, "F6"},
    {98, 0xffc4, Qt::Key_F7, "F7"}, {100, 0xffc5, Qt::Key_F8, "F8"}, {101, 0xffc6, Qt::Key_F9, "F9"},
    {109, 0xffc7, Qt::Key_F10, "F10"}, {103, 0xffc8, Qt::Key_F11, "F11"}, {111, 0xffc9, Qt::Key_F12, "F12"},
}};

// Shifted symbols of a US layout and the Qt key of their unshifted key.
constexpr std::array<std::pair<int, int>, 21> kShifted{{
    {Qt::Key_Exclam, Qt::Key_1}, {Qt::Key_At, Qt::Key_2}, {Qt::Key_NumberSign, Qt::Key_3},
    {Qt::Key_Dollar, Qt::Key_4}, {Qt::Key_Percent, Qt::Key_5}, {Qt::Key_AsciiCircum, Qt::Key_6},
    {Qt::Key_Ampersand, Qt::Key_7}, {Qt::Key_Asterisk, Qt::Key_8}, {Qt::Key_ParenLeft, Qt::Key_9},
    {Qt::Key_ParenRight, Qt::Key_0}, {Qt::Key_Underscore, Qt::Key_Minus}, {Qt::Key_Plus, Qt::Key_Equal},
    {Qt::Key_BraceLeft, Qt::Key_BracketLeft}, {Qt::Key_BraceRight, Qt::Key_BracketRight},
    {Qt::Key_Bar, Qt::Key_Backslash}, {Qt::Key_Colon, Qt::Key_Semicolon}, {Qt::Key_QuoteDbl, Qt::Key_Apostrophe},
    {Qt::Key_AsciiTilde, Qt::Key_QuoteLeft}, {Qt::Key_Less, Qt::Key_Comma}, {Qt::Key_Greater, Qt::Key_Period},
    {Qt::Key_Question, Qt::Key_Slash},
}};

} // namespace

// Returns an optional because 0 is a real code, that of the A key, and cannot stand for a missing
// one.
std::optional<KeyInfo> keyForCode(quint32 keyCode)
{
    for (const KeyInfo& k : kKeys)
        if (k.keyCode == keyCode)
            return k;
    return std::nullopt;
}

// Maps a shifted symbol to its base key first, then looks up the row: Key_Question becomes
// Key_Slash and gives code 44. A key found in neither table gives nothing.
std::optional<KeyInfo> keyForQtKey(int qtKey)
{
    // The loop can run on after a match because no base key is also listed as a shifted symbol, so
    // at most one replacement takes place.
    for (const auto& [shifted, base] : kShifted)
        if (shifted == qtKey)
            qtKey = base;
    for (const KeyInfo& k : kKeys)
        if (k.qtKey == qtKey)
            return k;
    return std::nullopt;
}

// Knows only the keysyms of unshifted keys: 0x61 finds the A row, while 0x41, the capital letter,
// finds nothing.
std::optional<KeyInfo> keyForKeysym(quint32 keysym)
{
    for (const KeyInfo& k : kKeys)
        if (k.keysym == keysym)
            return k;
    return std::nullopt;
}

// Punctuation and Space take their names from a small list; other keys derive theirs from the
// display text. So 0x2d gives "minus", the S key gives "s" and F5 stays "F5".
QString keysymName(const KeyInfo& key)
{
    // Covers the keys whose display text is not their keysym name. Without an entry, Space would
    // come out as "Space" and the minus key as "-", so a new punctuation key in kKeys needs a line
    // here too.
    static const std::array<std::pair<quint32, const char*>, 12> names{{
        {0x20, "space"}, {0x2d, "minus"}, {0x3d, "equal"}, {0x5b, "bracketleft"}, {0x5d, "bracketright"},
        {0x5c, "backslash"}, {0x3b, "semicolon"}, {0x27, "apostrophe"}, {0x60, "grave"}, {0x2c, "comma"},
        {0x2e, "period"}, {0x2f, "slash"},
    }};
    for (const auto& [keysym, name] : names)
        if (keysym == key.keysym)
            return QString::fromLatin1(name);
    const QString text = QString::fromUtf8(key.text);
    return text.size() == 1 ? text.toLower() : text; // letters, digits; F1…F12, Return, Tab
}

// Tests each stored bit on its own, so combinations add up: Command with Shift is 256 + 512 = 768
// and becomes 64 | 1 = 65. The result never contains Caps Lock or Num Lock; the X11 backend adds
// those itself when grabbing. Input without a known bit gives 0.
quint16 x11Modifiers(quint32 bits)
{
    quint16 mask = 0;
    if (bits & shortcutShift)
        mask |= x11Shift;
    if (bits & shortcutControl)
        mask |= x11Control;
    if (bits & shortcutOption)
        mask |= x11Alt;
    if (bits & shortcutCommand)
        mask |= x11Super;
    return mask;
}

} // namespace kovi::hotkeys
