// The settings window's tabs: raw values, the stored selection, opening a tab
// from elsewhere, and the window following "settingsTab".
#include "SettingsFixture.h"

#include "settings/CaptureSettingsModel.h"
#include "settings/SettingsTab.h"

#include <QSignalSpy>

using namespace kovi;
using namespace kovi::settings;

namespace {

// Matching is exact in both directions. Letter case, a leading space or an empty string gives no
// tab, and so does "extension", because the raw value is "browserExtension" even though the window
// titles that tab Extension.
TEST(SettingsTabs, RawValuesMatchExactly)
{
    const QList<QPair<QString, std::optional<SettingsTab>>> cases{
        {"general", SettingsTab::general}, {"capture", SettingsTab::capture},
        {"browserExtension", SettingsTab::browserExtension}, {"tags", SettingsTab::tags},
        {"ai", SettingsTab::ai}, {"data", SettingsTab::data}, {"dev", SettingsTab::dev},
        {"Data", std::nullopt}, {"extension", std::nullopt}, {"", std::nullopt}, {" ai", std::nullopt},
        {"Capture", std::nullopt},
    };
    for (const auto& [raw, tab] : cases) {
        EXPECT_EQ(settingsTabFromRaw(raw), tab) << raw.toStdString();
        // Only known tabs are turned back into text, since dereferencing an empty optional is
        // undefined behaviour.
        if (tab)
            EXPECT_EQ(rawValue(*tab), raw);
    }
}

TEST(SettingsTabs, WindowOrderTitlesAndSymbols)
{
    // Each tab becomes one joined string, so a single comparison covers order, titles, symbols and
    // the number of tabs. "dev" is absent although it is a valid raw value.
    QStringList order;
    for (const TabItem& t : windowTabs())
        order << rawValue(t.tab) + "|" + t.title + "|" + t.symbol;
    EXPECT_EQ(order, (QStringList{"general|General|gearshape", "data|Data|cylinder.split.1x2", "tags|Tags|tag",
                                  "browserExtension|Extension|globe", "ai|AI|sparkles",
                                  "capture|Capture|tray.and.arrow.down"}));
}

TEST(SettingsTabs, StoredValueReadsAsGeneralUnlessKnown)
{
    auto defaults = Defaults::inMemory();
    EXPECT_EQ(storedTab(*defaults), SettingsTab::general);
    // The stored value can be of the wrong case, of another type or empty. Each must fall back to
    // General rather than fail.
    for (const QVariant& v : {QVariant("Capture"), QVariant(3), QVariant("")}) {
        defaults->setValue("settingsTab", v);
        EXPECT_EQ(storedTab(*defaults), SettingsTab::general) << v.toString().toStdString();
    }
    defaults->setValue("settingsTab", "browserExtension");
    EXPECT_EQ(storedTab(*defaults), SettingsTab::browserExtension);
}

TEST(SettingsTabs, WhatsNewActionsOpenOnlyKnownTabs)
{
    const QList<QPair<QString, bool>> cases{{"data", true}, {"Data", false}, {"extension", false}, {"", false}};
    for (const auto& [raw, opens] : cases) {
        auto defaults = Defaults::inMemory();
        // Starting from "tags" makes a refusal visible: after "Data" the store must still hold
        // "tags" and the callback must not have run.
        defaults->setValue("settingsTab", "tags");
        int opened = 0;
        EXPECT_EQ(openSettingsTab(raw, *defaults, [&] { ++opened; }), opens) << raw.toStdString();
        EXPECT_EQ(opened, opens ? 1 : 0);
        EXPECT_EQ(defaults->stringValue("settingsTab"), opens ? raw : QString("tags"));
    }
}

class SettingsWindowTest : public kovi::settings::test::SettingsTest {};

TEST_F(SettingsWindowTest, FollowsTheStoredTabBothWays)
{
    SettingsWindowModel window(environment());
    EXPECT_EQ(window.tab(), "general");
    EXPECT_EQ(window.tabIndex(), 0);

    defaults->setValue("settingsTab", "browserExtension");
    EXPECT_EQ(window.tabIndex(), 3); // fourth in the window, not in the enumeration

    // The spy starts after the earlier write, so its count covers just the next one.
    QSignalSpy changed(&window, &SettingsWindowModel::tabChanged);
    defaults->setValue("settingsTab", "ai"); // written from elsewhere while open
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(window.tab(), "ai");

    // Index 1 is Data in the window's order, and setting it writes through to the stored value.
    window.setTabIndex(1);
    EXPECT_EQ(defaults->stringValue("settingsTab"), "data");
    window.setTab("nonsense");
    EXPECT_EQ(defaults->stringValue("settingsTab"), "data");

    // "dev" is a known raw value without a place in the window, so tab() reports it while
    // tabIndex() falls back to 0.
    defaults->setValue("settingsTab", "dev"); // no tab carries it: General shows
    EXPECT_EQ(window.tab(), "dev");
    EXPECT_EQ(window.tabIndex(), 0);
}

TEST_F(SettingsWindowTest, CaptureTabSwitchesToTheExtensionTab)
{
    SettingsWindowModel window(environment());
    window.setTab("capture");
    // The capture model asks for the switch, and both the window and the stored value must follow.
    window.captureModel().setUpExtension();
    EXPECT_EQ(window.tab(), "browserExtension");
    EXPECT_EQ(defaults->stringValue("settingsTab"), "browserExtension");
}

} // namespace
