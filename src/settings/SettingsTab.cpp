/*
 * Translates settings tabs to and from the strings kept in the defaults, using one table that both
 * directions scan. A request to open a tab goes from raw string to lookup, to the store, and then
 * to the window callback, so the new tab is already stored when the window is shown.
 */
#include "SettingsTab.h"

#include "platform/Defaults.h"

namespace kovi::settings {

namespace {
struct RawName {
    SettingsTab tab;
    const char* raw;
};
// Each tab needs an entry: without one rawValue() returns a null string, and settingsTabFromRaw()
// has nothing to match on reading back.
constexpr RawName kRawNames[] = {
    {SettingsTab::general, "general"}, {SettingsTab::capture, "capture"},
    {SettingsTab::browserExtension, "browserExtension"}, {SettingsTab::tags, "tags"},
    {SettingsTab::ai, "ai"}, {SettingsTab::data, "data"}, {SettingsTab::dev, "dev"},
};
} // namespace

QString rawValue(SettingsTab tab)
{
    for (const RawName& n : kRawNames)
        if (n.tab == tab)
            return QString::fromLatin1(n.raw);
    return {};
}

std::optional<SettingsTab> settingsTabFromRaw(const QString& raw)
{
    for (const RawName& n : kRawNames)
        if (raw == QLatin1String(n.raw))
            return n.tab;
    return std::nullopt;
}

const QList<TabItem>& windowTabs()
{
    static const QList<TabItem> tabs{
        {SettingsTab::general, QStringLiteral("General"), QStringLiteral("gearshape")},
        {SettingsTab::data, QStringLiteral("Data"), QStringLiteral("cylinder.split.1x2")},
        {SettingsTab::tags, QStringLiteral("Tags"), QStringLiteral("tag")},
        {SettingsTab::browserExtension, QStringLiteral("Extension"), QStringLiteral("globe")},
        {SettingsTab::ai, QStringLiteral("AI"), QStringLiteral("sparkles")},
        {SettingsTab::capture, QStringLiteral("Capture"), QStringLiteral("tray.and.arrow.down")},
    };
    return tabs;
}

SettingsTab storedTab(const Defaults& defaults)
{
    const QVariant v = defaults.value(SettingsKey::SettingsTab);
    // A value of another type is not converted to text first; it reads as General at once.
    if (v.typeId() != QMetaType::QString)
        return SettingsTab::general;
    return settingsTabFromRaw(v.toString()).value_or(SettingsTab::general);
}

void storeTab(SettingsTab tab, Defaults& defaults)
{
    defaults.setValue(SettingsKey::SettingsTab, rawValue(tab));
}

bool openSettingsTab(const QString& raw, Defaults& defaults, const std::function<void()>& openWindow)
{
    const auto tab = settingsTabFromRaw(raw);
    if (!tab)
        return false;
    storeTab(*tab, defaults);
    // With an empty callback the tab is still stored and the result is still true.
    if (openWindow)
        openWindow();
    return true;
}

} // namespace kovi::settings
