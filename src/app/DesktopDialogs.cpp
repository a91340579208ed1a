/*
 * Decides whether Qt should be asked for the desktop portal's theme and builds the argument list
 * that carries the request. The constructor copies the arguments, adds the theme if one is named,
 * then collects pointers into those copies.
 */
#include "DesktopDialogs.h"

namespace kovi::app {

std::optional<QByteArray> fileDialogTheme(const QProcessEnvironment& env)
{
    if (!env.value(QStringLiteral("QT_QPA_PLATFORMTHEME")).isEmpty())
        return std::nullopt;
    // The platform's options are cut off first: "vnc:size=800x600" becomes "vnc" and is refused,
    // while "wayland-egl" passes by its prefix.
    const QString platform = env.value(QStringLiteral("QT_QPA_PLATFORM")).section(QLatin1Char(':'), 0, 0);
    if (!platform.isEmpty() && platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland")))
        return std::nullopt; // offscreen, minimal, vnc: no desktop to ask
    if (env.value(QStringLiteral("DISPLAY")).isEmpty() && env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return std::nullopt;
    return QByteArrayLiteral("xdgdesktopportal");
}

ApplicationArguments::ApplicationArguments(int argc, char** argv, const QProcessEnvironment& env)
{
    for (int i = 0; i < argc; ++i)
        m_strings.emplace_back(argv[i]);
    if (const auto theme = fileDialogTheme(env)) {
        m_strings.emplace_back(QByteArrayLiteral("-platformtheme"));
        m_strings.push_back(*theme);
    }
    // Pointers are taken once the list of strings is complete; changing a string later could leave
    // its pointer dangling.
    for (QByteArray& s : m_strings)
        m_pointers.push_back(s.data());
    // Counted before the closing null is added: one argument plus the theme pair gives 3, with
    // four pointers stored.
    m_argc = int(m_pointers.size());
    m_pointers.push_back(nullptr);
}

} // namespace kovi::app
