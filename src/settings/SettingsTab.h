#pragma once
// The settings window's tabs. The selected tab is the setting "settingsTab"
// (its raw value); anything that is not one of the raw values reads as
// General. Any part of the application opens a tab by writing the value and
// then showing the settings window.
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace kovi {
class Defaults;
}

namespace kovi::settings {

enum class SettingsTab { general, capture, browserExtension, tags, ai, data, dev };

QString rawValue(SettingsTab tab);
// Exact, case-sensitive match of the whole string.
std::optional<SettingsTab> settingsTabFromRaw(const QString& raw);

// One tab of the window: its value, title and symbol name.
struct TabItem {
    SettingsTab tab;
    QString title;
    QString symbol;
};
// The tabs in window order (dev has none).
const QList<TabItem>& windowTabs();

// The stored tab; general when absent or not a raw value.
SettingsTab storedTab(const Defaults& defaults);
void storeTab(SettingsTab tab, Defaults& defaults);

// A request from elsewhere (a What's New action, a tip) to show a tab by its
// raw value: an unknown value changes nothing and opens nothing; otherwise the
// tab is stored and the window opened. Returns whether it opened.
bool openSettingsTab(const QString& raw, Defaults& defaults, const std::function<void()>& openWindow);

} // namespace kovi::settings
