/*
 * Builds the tray icon's menu from the model's entries and sends each chosen entry back to the
 * model. The menu is filled at construction, whenever the model changes and again just before it
 * opens. Visibility follows a setting, read at construction and each time its key changes.
 */
#include "TrayIcon.h"

#include "MenuBarModel.h"
#include "platform/Defaults.h"

#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace kovi::app {

TrayIcon::TrayIcon(MenuBarModel& model, Defaults& defaults, QObject* parent)
    : QObject(parent), m_model(model), m_defaults(defaults), m_menu(std::make_unique<QMenu>())
{
    m_icon = std::make_unique<QSystemTrayIcon>(QIcon(QStringLiteral(":/kovi/app/icons/MenuBarIcon.svg")));
    m_icon->setToolTip(QStringLiteral("Kovi"));
    // The icon does not take ownership of the menu. The menu is declared first in the class, so it
    // outlives the icon.
    m_icon->setContextMenu(m_menu.get());
    m_menu->setTitle(QStringLiteral("Kovi"));
    rebuildMenu();
    connect(&m_model, &MenuBarModel::changed, this, &TrayIcon::rebuildMenu);
    connect(m_menu.get(), &QMenu::aboutToShow, this, &TrayIcon::rebuildMenu);
    // A click on the icon pulls the menu down too, not only a right click.
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_menu->popup(QCursor::pos());
    });
    connect(&m_defaults, &Defaults::changed, this, [this](const QString& key) {
        if (key == SettingsKey::TrayIconEnabled)
            updateVisibility();
    });
    updateVisibility();
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::shown() const { return m_icon->isVisible(); }

void TrayIcon::rebuildMenu()
{
    // Clearing deletes the actions the menu owns and their connections with them, so rebuilding
    // does not pile up handlers.
    m_menu->clear();
    for (const auto& entry : m_model.entries()) {
        if (entry.separator) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(entry.title);
        action->setEnabled(entry.enabled);
        if (entry.shortcut) {
            // Shown only: the global hot keys do the work.
            action->setShortcut(*entry.shortcut);
            // Limits the shortcut to the focused widget, so it does not fire across the
            // application beside the global hot key.
            action->setShortcutContext(Qt::WidgetShortcut);
        }
        // Copied out, because the handler runs long after the loop's entry is gone.
        const auto item = entry.item;
        connect(action, &QAction::triggered, this, [this, item] { m_model.trigger(item); });
    }
}

void TrayIcon::updateVisibility()
{
    const bool enabled = m_defaults.boolValue(SettingsKey::TrayIconEnabled);
    m_icon->setVisible(enabled && QSystemTrayIcon::isSystemTrayAvailable());
}

} // namespace kovi::app
