// The smart collections explainer in front of the smart-collection sheet.
#include "platform/Defaults.h"
#include "window/SmartExplainerGate.h"

#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::window;

TEST(SmartExplainerGate, FirstRequestExplainsThenItsButtonOpensTheKeptRequest)
{
    auto defaults = Defaults::inMemory();
    SmartExplainerGate gate(*defaults);
    QStringList opened;

    gate.request([&] { opened << "search"; });
    EXPECT_TRUE(gate.explainerOpen());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(defaults->boolValue(storedName(SettingsKey::SmartExplainerSeen))); // seen once shown

    gate.continueToSheet();
    EXPECT_FALSE(gate.explainerOpen());
    EXPECT_EQ(opened, QStringList{"search"});
    gate.continueToSheet(); // a second press of a closed explainer does nothing
    EXPECT_EQ(opened, QStringList{"search"});

    gate.request([&] { opened << "sidebar"; }); // straight to the sheet now
    EXPECT_FALSE(gate.explainerOpen());
    EXPECT_EQ(opened, (QStringList{"search", "sidebar"}));
}

TEST(SmartExplainerGate, ClosingTheExplainerDropsTheRequestButCountsAsSeen)
{
    auto defaults = Defaults::inMemory();
    SmartExplainerGate gate(*defaults);
    int opened = 0;
    gate.request([&] { ++opened; });
    gate.explainerClosed();
    EXPECT_FALSE(gate.explainerOpen());
    EXPECT_EQ(opened, 0);

    SmartExplainerGate later(*defaults); // another window, same settings
    later.request([&] { ++opened; });
    EXPECT_FALSE(later.explainerOpen());
    EXPECT_EQ(opened, 1);
}
