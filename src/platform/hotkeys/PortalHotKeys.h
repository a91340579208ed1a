#pragma once
// System-wide key combinations through the desktop's GlobalShortcuts portal
// (org.freedesktop.portal.GlobalShortcuts: KDE Plasma 6, newer GNOME), for
// Wayland sessions where X11 grabs cannot work. Kovi opens one session,
// proposes every registered combination as that shortcut's preferred
// trigger, and hears the portal's Activated signal. The desktop decides the
// final keys (and may ask the person), so a registration is accepted at once
// and what the portal answers is logged.
#include "GlobalHotKeys.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <map>
#include <optional>

namespace kovi::hotkeys {

class PortalHotKeys final : public QObject, public HotKeyBackend {
    Q_OBJECT
public:
    // Whether the session bus has a portal offering GlobalShortcuts (asked
    // once, with a short time-out).
    static bool offered();

    PortalHotKeys();
    ~PortalHotKeys() override;

    Status registerKey(quint32 id, quint32 keysym, quint16 modifiers) override;
    void unregisterKey(quint32 id) override;

    // The portal's trigger text of a combination: "CTRL+LOGO+s" (the XDG
    // shortcuts form, modifiers in the order CTRL, ALT, SHIFT, LOGO, then the
    // keysym's name); empty for a keysym without a name in the key table.
    static QString trigger(quint32 keysym, quint16 modifiers);
    // "kovi-<id>", the portal's name of a shortcut, and back.
    static QString shortcutName(quint32 id);
    static std::optional<quint32> idOfShortcut(const QString& name);

private Q_SLOTS:
    void onSessionCreated(uint response, const QVariantMap& results);
    void onBound(uint response, const QVariantMap& results);
    void onActivated(const QDBusMessage& message);

private:
    // The request object the portal answers on for a handle token.
    QString requestPath(const QString& token) const;
    void createSession();
    void scheduleBind();
    void bind();

    std::map<quint32, QString> m_triggers;
    QString m_session;
    bool m_creating = false;
    bool m_bindScheduled = false;
    int m_requests = 0;
};

} // namespace kovi::hotkeys
