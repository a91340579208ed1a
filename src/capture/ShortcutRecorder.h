#pragma once
// The control that records or removes the global shortcut of one action.
// It shows the current shortcut as text ("Ctrl+Shift+S"); startRecording()
// watches the application's key presses, and the next press with Control,
// Option (Alt) or Command (Super) becomes the new shortcut; Escape, or a key
// without one of those modifiers, ends recording without a change. Storing
// and registering is the HotKeyCenter's.
#include "HotKeyCenter.h"

#include <QObject>
#include <QString>
#include <optional>

class QKeyEvent;

namespace kovi::capture {

class ShortcutRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY changed)
    Q_PROPERTY(QString display READ display NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(bool showsRemoveButton READ showsRemoveButton NOTIFY changed)
    // The shortcut is set and registered: pressing it anywhere reaches Kovi.
    Q_PROPERTY(bool active READ active NOTIFY changed)
public:
    ShortcutRecorder(HotKeyCenter::Action action, HotKeyCenter& center, QObject* parent = nullptr);
    ~ShortcutRecorder() override;

    bool isRecording() const { return m_recording; }
    QString display() const { return m_display; }
    // "Press keys…" while recording, else the shortcut, else "Record Shortcut".
    QString buttonText() const;
    bool showsRemoveButton() const { return !m_display.isEmpty() && !m_recording; }
    bool active() const;
    static inline const QString removeHelp = QStringLiteral("Remove shortcut");

    // The control came on screen: show the action's current binding.
    Q_INVOKABLE void appear();
    // The control left the screen.
    Q_INVOKABLE void disappear() { stopRecording(); }
    // The main button: stops recording when recording, else starts.
    Q_INVOKABLE void toggleRecording();
    Q_INVOKABLE void removeShortcut();
    void startRecording();
    void stopRecording();

    // A key press while recording; always consumed. Modifier keys alone are
    // not a press and leave recording on (returns false for them).
    bool handleKey(int qtKey, Qt::KeyboardModifiers modifiers);

    // Modifier bits of Qt modifiers: Control 4096, Alt (Option) 2048,
    // Shift 512, Meta (Command) 256; other modifiers are ignored.
    static quint32 modifierBits(Qt::KeyboardModifiers modifiers);
    // The binding a key press makes, or nothing when it cannot be one.
    static std::optional<HotKeyCenter::Combo> comboForKey(int qtKey, Qt::KeyboardModifiers modifiers);

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HotKeyCenter::Action m_action;
    HotKeyCenter& m_center;
    bool m_recording = false;
    bool m_monitoring = false;
    QString m_display;
};

} // namespace kovi::capture
