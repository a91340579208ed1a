#pragma once
// The tray icon titled "Kovi" with the menu of MenuBarModel. It is shown
// while "menuBarIconEnabled" is on (absent counts as on) and the desktop has
// a tray.
#include <QObject>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace kovi {
class Defaults;
}

namespace kovi::app {

class MenuBarModel;

class TrayIcon : public QObject {
    Q_OBJECT
public:
    TrayIcon(MenuBarModel& model, Defaults& defaults, QObject* parent = nullptr);
    ~TrayIcon() override;

    bool shown() const;

private:
    void rebuildMenu();
    void updateVisibility();

    MenuBarModel& m_model;
    Defaults& m_defaults;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

} // namespace kovi::app
