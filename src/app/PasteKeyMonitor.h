#pragma once
// Ctrl+V anywhere in the application outside a text field pastes the
// clipboard into the library. The monitor watches every key press delivered
// to the application's windows; it swallows the event only when it starts an
// import, so text fields paste as usual and other chords pass through. A
// paste into the library window goes through that window, so the new clips
// join the collection open in its sidebar.
#include <QObject>
#include <functional>

class QKeyEvent;
class QMimeData;

namespace kovi {
class ClipboardSource;
}

namespace kovi::app {

class IngestDoorsRole;

class PasteKeyMonitor : public QObject {
    Q_OBJECT
public:
    using FocusProbe = std::function<QObject*()>;
    // Hands the clipboard's contents to the window the key press came to;
    // false when that window does not take pastes itself.
    using WindowPaste = std::function<bool(QObject* window, const QMimeData* data)>;

    // focus gives the object that has keyboard focus (by default
    // QGuiApplication::focusObject()); windowPaste, by default, gives the
    // paste to a library window's model.
    PasteKeyMonitor(IngestDoorsRole& services, ClipboardSource& clipboard, FocusProbe focus = {}, QObject* parent = nullptr,
                    WindowPaste windowPaste = {});

    // Installs the monitor on the application.
    void install();

    // Decides one key press; true when it was taken for an import.
    bool handleKeyPress(const QKeyEvent& event, QObject* window = nullptr);

    // Exactly Ctrl (no Shift, Alt, Meta or keypad flag) with the V key.
    static bool isPasteChord(const QKeyEvent& event);
    // Whether the object accepts typed text (a text field or editor).
    static bool acceptsText(QObject* focus);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IngestDoorsRole& m_services;
    ClipboardSource& m_clipboard;
    FocusProbe m_focus;
    WindowPaste m_windowPaste;
};

} // namespace kovi::app
