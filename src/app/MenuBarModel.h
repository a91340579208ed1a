#pragma once
// The tray menu: the capture doors, saving the clipboard, a new note and
// opening the library window. The model decides titles, shortcuts, enabled
// states and actions; TrayIcon only shows it.
#include "roles/HotKeysAndCaptureRole.h"
#include "roles/LibraryStoreRole.h"

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace kovi::integration {
class OpenRequest;
}

namespace kovi::app {

class ClipboardMonitor;

// The menu shortcut that mirrors a hot key's binding: its key with its
// modifiers (HotKeyCenter::keySequence). Nothing when there is no binding or
// its key is unknown.
std::optional<QKeySequence> keyboardShortcutForHotKey(const std::optional<HotKeyCombo>& combo);

class MenuBarModel : public QObject {
    Q_OBJECT
public:
    enum class Item { captureArea, captureFullscreen, captureWindow, saveClipboard, newNote, openKovi };

    struct Entry {
        bool separator = false;
        Item item = Item::openKovi;
        QString title;
        std::optional<QKeySequence> shortcut;
        bool enabled = true;
    };

    MenuBarModel(HotKeysAndCaptureRole& hotKeys, LibraryStoreRole& store, integration::OpenRequest& openRequest,
                 ClipboardMonitor& clipboard, std::function<void()> bringMainWindowToFront,
                 QObject* parent = nullptr);

    // The menu from top to bottom, separators included.
    std::vector<Entry> entries() const;
    void trigger(Item item);

    // Creates a note, shows the library window and opens the note there.
    // A note that cannot be saved opens nothing.
    void createNoteFromMenu();

signals:
    // Something the menu shows has changed (for now: the clipboard state).
    void changed();

private:
    HotKeysAndCaptureRole& m_hotKeys;
    LibraryStoreRole& m_store;
    integration::OpenRequest& m_openRequest;
    ClipboardMonitor& m_clipboard;
    std::function<void()> m_front;
};

} // namespace kovi::app
