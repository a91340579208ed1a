#include "MenuBarModel.h"

#include "ClipboardMonitor.h"
#include "capture/HotKeyCenter.h"
#include "integration/OpenRequest.h"

namespace kovi::app {

std::optional<QKeySequence> keyboardShortcutForHotKey(const std::optional<HotKeyCombo>& combo)
{
    if (!combo)
        return std::nullopt;
    return capture::HotKeyCenter::keySequence(combo->keyCode, combo->carbonModifiers);
}

MenuBarModel::MenuBarModel(HotKeysAndCaptureRole& hotKeys, LibraryStoreRole& store, integration::OpenRequest& openRequest,
                           ClipboardMonitor& clipboard,
                           std::function<void()> bringMainWindowToFront, QObject* parent)
    : QObject(parent), m_hotKeys(hotKeys), m_store(store), m_openRequest(openRequest), m_clipboard(clipboard), m_front(std::move(bringMainWindowToFront))
{
    connect(&m_clipboard, &ClipboardMonitor::importableChanged, this, &MenuBarModel::changed);
}

std::vector<MenuBarModel::Entry> MenuBarModel::entries() const
{
    Entry separator;
    separator.separator = true;
    return {
        {false, Item::captureArea, QStringLiteral("Capture Area"),
         keyboardShortcutForHotKey(m_hotKeys.hotKeyCombo(HotKeyAction::captureArea)), true},
        {false, Item::captureFullscreen, QStringLiteral("Capture Fullscreen"), std::nullopt, true},
        {false, Item::captureWindow, QStringLiteral("Capture Window…"), std::nullopt, true},
        separator,
        {false, Item::saveClipboard, QStringLiteral("Save Clipboard"),
         keyboardShortcutForHotKey(m_hotKeys.hotKeyCombo(HotKeyAction::saveClipboard)), m_clipboard.importable()},
        {false, Item::newNote, QStringLiteral("New Note"), std::nullopt, true},
        separator,
        {false, Item::openKovi, QStringLiteral("Open Kovi"), std::nullopt, true},
    };
}

void MenuBarModel::trigger(Item item)
{
    switch (item) {
    case Item::captureArea: m_hotKeys.performHotKey(HotKeyAction::captureArea); break;
    case Item::captureFullscreen: m_hotKeys.captureScreen(CaptureMode::fullScreen, {}); break;
    case Item::captureWindow: m_hotKeys.captureScreen(CaptureMode::window, {}); break;
    case Item::saveClipboard:
        if (m_clipboard.importable())
            m_hotKeys.performHotKey(HotKeyAction::saveClipboard);
        break;
    case Item::newNote: createNoteFromMenu(); break;
    case Item::openKovi: m_front(); break;
    }
}

void MenuBarModel::createNoteFromMenu()
{
    const auto objectURI = m_store.createNoteClip();
    if (!objectURI)
        return;
    m_front();
    m_openRequest.openClipObject(*objectURI);
}

} // namespace kovi::app
