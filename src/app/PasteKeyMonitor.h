#pragma once
// Ctrl+V anywhere in the application outside a text field pastes the
// clipboard into the library. The monitor watches every key press delivered
// to the application's windows; it swallows the event only when it starts an
// import, so text fields paste as usual and other chords pass through.
#include <QObject>
#include <functional>

class QKeyEvent;

namespace kovi {
class ClipboardSource;
}

namespace kovi::app {

class IngestDoorsRole;

class PasteKeyMonitor : public QObject {
    Q_OBJECT
public:
    using FocusProbe = std::function<QObject*()>;

    // focus gives the object that has keyboard focus (by default
    // QGuiApplication::focusObject()).
    PasteKeyMonitor(IngestDoorsRole& services, ClipboardSource& clipboard, FocusProbe focus = {}, QObject* parent = nullptr);

    // Installs the monitor on the application.
    void install();

    // Decides one key press; true when it was taken for an import.
    bool handleKeyPress(const QKeyEvent& event);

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
};

} // namespace kovi::app
