#pragma once
// Whether the desktop asks for a dark or a light appearance. The base class
// is the hand-driven form (tests call setDark); DesktopColorScheme follows
// the desktop: the settings portal's org.freedesktop.appearance
// color-scheme, read at start and followed live through SettingChanged,
// and where no portal answers, KDE's kdeglobals colours or GNOME's
// color-scheme setting, read once.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <optional>

namespace kovi {

class ColorScheme : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool dark() const { return m_dark; }
    void setDark(bool dark);

signals:
    void darkChanged();

private:
    bool m_dark = false;
};

class DesktopColorScheme final : public ColorScheme {
    Q_OBJECT
public:
    // Follows the portal on that bus (the session bus in the application);
    // kdeglobals is looked for in configFolder (XDG_CONFIG_HOME or ~/.config
    // when empty).
    explicit DesktopColorScheme(QDBusConnection bus, QString configFolder = {}, QObject* parent = nullptr);
    // Whether the portal answered: the scheme follows it live.
    bool followsPortal() const { return m_followsPortal; }
    // Whether the first answer came (the portal's, or its error and the
    // fallbacks read from files; GNOME's setting may still be on its way).
    bool decided() const { return m_decided; }

    // The portal's color-scheme value: 1 asks for dark, 2 for light, 0 (or
    // anything else) has no preference.
    static std::optional<bool> fromPortalValue(uint value);
    // From kdeglobals' window background ("r,g,b"): dark when it is dark; none without one.
    static std::optional<bool> fromKdeGlobals(const QString& path);
    // From GNOME's color-scheme or GTK theme setting as gsettings prints it.
    static std::optional<bool> fromGnomeSetting(const QString& printed);

public slots:
    // The portal's SettingChanged signal (namespace, key, value).
    void settingChanged(const QDBusMessage& signal);

private:
    void readFallbacks(const QString& configFolder);

    QDBusConnection m_bus;
    bool m_followsPortal = false;
    bool m_decided = false;
};

} // namespace kovi
