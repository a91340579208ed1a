#pragma once
// Small value types shared by the application's role interfaces.
#include "platform/ScreenshotTool.h"

#include <QString>

namespace kovi::app {

// The two global hot-key actions, with their stable identifiers.
enum class HotKeyAction { captureArea = 1, saveClipboard = 2 };

// Screen-capture modes: area, full screen, window.
using kovi::CaptureMode;
using kovi::CaptureDone;

// A stored hot-key binding: the key, modifier bits (256 Command, 512 Shift,
// 2048 Option, 4096 Control) and the text shown for it, such as "Ctrl+Shift+S".
struct HotKeyCombo {
    quint32 keyCode = 0;
    quint32 carbonModifiers = 0;
    QString display;
};

} // namespace kovi::app
