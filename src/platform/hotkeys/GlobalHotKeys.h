#pragma once
// System-wide key combinations. A backend grabs a key with modifiers under a
// numeric id and reports presses of it; the X11 backend does this with passive
// grabs on the root window of its own X connection. On Wayland, without an X
// display, or when another client already holds a combination, registering
// fails with a message instead of pretending to work.
#include "platform/Result.h"

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>

namespace kovi::hotkeys {

// Modifier bits as the X server defines them.
enum X11Modifier : quint16 {
    x11Shift = 1 << 0,
    x11Lock = 1 << 1,
    x11Control = 1 << 2,
    x11Alt = 1 << 3,  // Mod1
    x11NumLock = 1 << 4, // Mod2
    x11Super = 1 << 6, // Mod4
};

// Codes of the domain "hotkeys".
enum class HotKeyError {
    noConnection = 1,
    noKey,
    shortcutTaken, // another client holds the combination
    refused,
};
constexpr const char* errorDomain(HotKeyError) { return "hotkeys"; }

class HotKeyBackend {
public:
    virtual ~HotKeyBackend() = default;
    // Grabs keysym with exactly these modifiers (Lock and NumLock states are
    // ignored) under id, replacing nothing: the caller unregisters first.
    virtual Status registerKey(quint32 id, quint32 keysym, quint16 modifiers) = 0;
    virtual void unregisterKey(quint32 id) = 0;
    // Why no combination can be registered in this session at all (no X11
    // display, Wayland without a shortcuts portal); empty when they can.
    virtual QString unavailableReason() const { return {}; }
    // Called on the GUI thread for every press of a registered key (auto
    // repeat of a held key is not a new press).
    void setPressHandler(std::function<void(quint32 id)> handler) { m_onPress = std::move(handler); }

protected:
    void pressed(quint32 id) const
    {
        if (m_onPress)
            m_onPress(id);
    }

private:
    std::function<void(quint32)> m_onPress;
};

// The X11 implementation. Opens its connection on first use; its events are
// read on the GUI thread through a socket notifier.
class X11HotKeys final : public QObject, public HotKeyBackend {
    Q_OBJECT
public:
    X11HotKeys();
    ~X11HotKeys() override;

    Status registerKey(quint32 id, quint32 keysym, quint16 modifiers) override;
    void unregisterKey(quint32 id) override;
    QString unavailableReason() const override;

    // Why grabs cannot work in this session, or empty when they can.
    static QString sessionProblem();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    void readEvents();
};

} // namespace kovi::hotkeys
