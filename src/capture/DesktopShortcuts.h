#pragma once
// The capture doors as commands for the desktop's own keyboard shortcuts,
// for sessions where Kovi cannot register global shortcuts itself (Wayland
// without a shortcuts portal): `kovi capture area|fullscreen|window` and
// `kovi save-clipboard`, with the hot keys' bindings where they have one;
// and, on GNOME, adding them to its custom shortcuts through gsettings (the
// keys of org.gnome.settings-daemon.plugins.media-keys), keeping the custom
// shortcuts already there.
#include "HotKeyCenter.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kovi::capture {

struct CommandShortcut {
    QString id;      // names its GNOME entry: "kovi-capture-area"
    QString title;   // "Capture Area"
    QString command; // "kovi capture area"
    std::optional<HotKeyCenter::Combo> binding;
};

// The program a shortcut runs: "kovi" when that name on PATH is this very
// executable, else this executable's absolute path.
QString koviProgram();
// The four capture doors with program as their command's first word; the
// area capture and the clipboard save carry the hot keys' bindings.
QList<CommandShortcut> captureCommandShortcuts(const QString& program, const std::optional<HotKeyCenter::Combo>& area,
                                               const std::optional<HotKeyCenter::Combo>& clipboard);

// Whether the session's desktop is GNOME (XDG_CURRENT_DESKTOP).
bool isGnomeDesktop();
// GNOME's accelerator text of a binding ("<Control><Super>s"); empty when
// the key has no name in this table.
QString gnomeAccelerator(const HotKeyCenter::Combo& combo);
// The gsettings argument lists that add the shortcuts: each one's name,
// command and binding, then the list of custom shortcuts, keeping every
// entry of currentList (what `gsettings get` printed for that list).
QList<QStringList> gnomeShortcutCalls(const QString& currentList, const QList<CommandShortcut>& shortcuts);
// Runs `gsettings` (no shell) to read the list and make those calls; done
// hears whether every call succeeded and what to tell the person.
void addToGnomeShortcuts(const QList<CommandShortcut>& shortcuts, std::function<void(bool ok, const QString& message)> done);

} // namespace kovi::capture
