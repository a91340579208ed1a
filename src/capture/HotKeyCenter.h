#pragma once
// The two global shortcuts: capture an area of the screen, and save the
// clipboard. Each binding is stored in the user defaults under its action's
// key as the JSON object {"keyCode", "carbonModifiers", "display"} (key codes
// and modifier bits in the numbering of X11KeyTable); an empty value means
// the user removed it, an absent key means the default. Registration grabs
// the combination on the X11 display; where that is impossible (Wayland, no
// display, a combination another program holds) it fails, logs why, and
// keeps the reason for the settings to show.
#include "platform/ClipboardReader.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/ScreenshotTool.h"
#include "platform/hotkeys/GlobalHotKeys.h"

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>

namespace kovi::ingest {
class IngestPipeline;
}

namespace kovi::capture {

class CapturePill;

class HotKeyCenter : public QObject {
    Q_OBJECT
public:
    // The raw values double as the hot-key ids.
    enum class Action : quint32 { captureArea = 1, saveClipboard = 2 };
    static constexpr Action allActions[] = {Action::captureArea, Action::saveClipboard};

    struct Combo {
        quint32 keyCode = 0;
        quint32 carbonModifiers = 0; // 256 Command, 512 Shift, 2048 Option, 4096 Control
        QString display;             // "Ctrl+Shift+S"
        bool operator==(const Combo&) const = default;
    };

    // What each action does when it fires.
    struct Handlers {
        std::function<void()> captureArea;
        std::function<void()> saveClipboard;
    };


    HotKeyCenter(hotkeys::HotKeyBackend& backend, Defaults& defaults, Handlers handlers,
                 Clock& clock);
    ~HotKeyCenter() override;

    static SettingsKey key(Action action);
    static Combo defaultCombo(Action action);
    // The one form a shortcut is shown in, wherever it is shown: Qt's key
    // sequence of the key and modifier bits (Command is Meta, the Super key)
    // in its native text ("Ctrl+Shift+F5"). Nothing when the key code is
    // unknown; displayText then gives fallback.
    static std::optional<QKeySequence> keySequence(quint32 keyCode, quint32 modifierBits);
    static QString displayText(quint32 keyCode, quint32 modifierBits, const QString& fallback);
    // The JSON of a binding, and a binding read back (all three members required).
    static QByteArray encode(const Combo& combo);
    static std::optional<Combo> decode(const QByteArray& json);

    // The stored binding; the default when none is stored; nothing when the
    // stored value is empty (removed) or not a binding.
    std::optional<Combo> combo(Action action) const;
    // Stores a binding (nothing: an empty value) and registers the action
    // again. A combination another program already holds is refused: the
    // earlier binding stays, and registrationError says which shortcut is
    // taken. False when refused.
    bool setCombo(const std::optional<Combo>& combo, Action action);
    // Stores the empty value and registers again, which leaves no hot key.
    void removeCombo(Action action);
    // Replaces the action's registration with its current binding. True when
    // the action now has a working hot key.
    bool registerAction(Action action);
    // Runs the action unless it ran less than 0.3 s ago.
    void perform(Action action);

    bool isRegistered(Action action) const;
    // Why no global shortcut can work in this session; empty when they can.
    QString unavailableReason() const { return m_backend.unavailableReason(); }
    // Why the last registration of the action failed; empty when it did not.
    QString registrationError(Action action) const;

Q_SIGNALS:
    void registrationChanged(kovi::capture::HotKeyCenter::Action action);

private:
    hotkeys::HotKeyBackend& m_backend;
    Defaults& m_defaults;
    Handlers m_handlers;
    Clock& m_clock;
    std::map<quint32, bool> m_registered;
    std::map<quint32, QString> m_errors;
    std::map<quint32, bool> m_taken;
    std::map<quint32, QDateTime> m_lastFire;
};

// The save-clipboard action: reads the clipboard (without focus where the
// desktop allows, see ClipboardReader), imports it into the main context and
// confirms with the capture pill once the import has ended: "Saved to Kovi"
// when a clip was saved, "Nothing to save on the clipboard" when it held
// nothing importable, "Nothing was saved from the clipboard" otherwise, and
// why when it could not be read. done (if any) hears the same.
void saveClipboardToLibrary(ingest::IngestPipeline& pipeline, CapturePill& pill, ClipboardReader& reader,
                            CaptureDone done = {});

} // namespace kovi::capture
