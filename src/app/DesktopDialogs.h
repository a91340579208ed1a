#pragma once
// Kovi's file dialogs (a copy of a clip, a collection's ZIP, a backup, the
// files to add, a sync folder; in QML and in widgets alike) are the desktop's
// own. Qt shows the dialogs of its platform theme, which it chooses once, when
// the application is made: the desktop portal's theme shows the FileChooser
// portal's dialog (GNOME's, KDE's own, the sandbox's in Flatpak) and, where no
// portal answers, the dialogs of the desktop's theme (GTK's on GNOME). Qt's
// own dialogs are left for sessions without a display.
#include <QByteArray>
#include <QProcessEnvironment>
#include <optional>
#include <vector>

namespace kovi::app {

// The platform theme to ask Qt for, or nothing to leave Qt's choice: the
// person's QT_QPA_PLATFORMTHEME wins, and a session without a display
// (offscreen, a console) keeps Qt's.
std::optional<QByteArray> fileDialogTheme(const QProcessEnvironment& env);

// The command line QApplication is made with: the program's arguments, then
// "-platformtheme <theme>" when fileDialogTheme names one. Lives as long as
// the application it is given to.
class ApplicationArguments {
public:
    ApplicationArguments(int argc, char** argv, const QProcessEnvironment& env);
    ApplicationArguments(const ApplicationArguments&) = delete;
    ApplicationArguments& operator=(const ApplicationArguments&) = delete;

    int& argc() { return m_argc; }
    char** argv() { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_strings;
    std::vector<char*> m_pointers;
    int m_argc = 0;
};

} // namespace kovi::app
