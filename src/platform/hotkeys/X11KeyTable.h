#pragma once
// The keys a global shortcut can use. A binding stores a virtual key code and
// modifier bits in a fixed numbering (the S key is 1, the V key 9; modifiers
// 256 Command, 512 Shift, 2048 Option, 4096 Control); this table maps those
// codes to X11 keysyms, and the keys of Qt key events to the codes.
#include <QString>
#include <optional>

namespace kovi::hotkeys {

enum ShortcutModifier : quint32 {
    shortcutCommand = 256,
    shortcutShift = 512,
    shortcutOption = 2048,
    shortcutControl = 4096,
};

struct KeyInfo {
    quint32 keyCode; // the stored virtual key code
    quint32 keysym;  // X11 keysym of the unshifted key
    int qtKey;       // Qt::Key of the unshifted key
    const char* text; // the key's text in a shortcut's display ("S", "F5", "Space")
};

// The table entry of a stored key code, or nothing for a code the table lacks.
std::optional<KeyInfo> keyForCode(quint32 keyCode);
// The entry of a Qt key; shifted symbols of a US layout ("!" on the 1 key)
// give their unshifted key.
std::optional<KeyInfo> keyForQtKey(int qtKey);
// The entry of an X11 keysym.
std::optional<KeyInfo> keyForKeysym(quint32 keysym);
// The key's keysym name as desktops' shortcut settings write it: "s", "5",
// "F5", "space", "minus", "bracketleft".
QString keysymName(const KeyInfo& key);
// X11 modifier mask (Shift, Control, Mod1 for Option, Mod4 for Command) of
// stored modifier bits; other bits are dropped.
quint16 x11Modifiers(quint32 shortcutModifiers);

} // namespace kovi::hotkeys
