// Kovi asks Qt for the desktop portal's platform theme, so that its file
// dialogs are the desktop's own, unless the person chose a theme or there is
// no display to show a desktop's dialog on.
#include "app/DesktopDialogs.h"

#include <gtest/gtest.h>

using namespace kovi::app;

TEST(DesktopDialogs, ThePortalsThemeUnlessThePersonChoseOneOrThereIsNoDesktop)
{
    // Either display variable is enough by itself: the third row has no XDG_CURRENT_DESKTOP and
    // still gets the portal. QT_QPA_PLATFORMTHEME=gtk3 wins over DISPLAY=:0, and so does the
    // offscreen platform. A platform list such as "wayland;xcb" does not stand in the portal's
    // way.
    const struct {
        std::vector<std::pair<const char*, const char*>> env;
        // No value means that no theme is to be added at all.
        std::optional<QByteArray> theme;
    } cases[] = {
        {{{"DISPLAY", ":0"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}, "xdgdesktopportal"},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "KDE"}}, "xdgdesktopportal"},
        {{{"DISPLAY", ":1"}, {"QT_QPA_PLATFORM", "xcb"}}, "xdgdesktopportal"},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "wayland;xcb"}}, "xdgdesktopportal"},
        {{{"DISPLAY", ":0"}, {"QT_QPA_PLATFORMTHEME", "gtk3"}}, std::nullopt},
        {{{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "offscreen"}}, std::nullopt},
        {{{"QT_QPA_PLATFORM", "minimal"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        QProcessEnvironment env;
        QString shown;
        for (const auto& [name, value] : c.env) {
            env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
            shown += QStringLiteral("%1=%2 ").arg(name, value);
        }
        EXPECT_EQ(fileDialogTheme(env), c.theme) << qPrintable(shown);
    }
}

TEST(DesktopDialogs, TheThemeIsAddedToTheProgramsOwnArguments)
{
    char program[] = "kovi";
    char background[] = "--background";
    // Ends with a null pointer as main's argv does; the count of 2 leaves it out.
    char* argv[] = {program, background, nullptr};
    QProcessEnvironment desktop;
    desktop.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
    ApplicationArguments withTheme(2, argv, desktop);
    // The program's own two arguments keep places 0 and 1, then the option and its value follow: 2
    // + 2 = 4.
    ASSERT_EQ(withTheme.argc(), 4);
    EXPECT_STREQ(withTheme.argv()[0], "kovi");
    EXPECT_STREQ(withTheme.argv()[1], "--background");
    EXPECT_STREQ(withTheme.argv()[2], "-platformtheme");
    EXPECT_STREQ(withTheme.argv()[3], "xdgdesktopportal");
    // The list must still end in null after the additions, at index argc.
    EXPECT_EQ(withTheme.argv()[4], nullptr);

    // An empty environment names no display, so nothing is added and the count stays 2.
    ApplicationArguments plain(2, argv, QProcessEnvironment());
    ASSERT_EQ(plain.argc(), 2);
    EXPECT_STREQ(plain.argv()[1], "--background");
}
