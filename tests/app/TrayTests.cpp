// The tray menu and the clipboard monitor behind "Save Clipboard".
#include "Fakes.h"
#include "app/ClipboardMonitor.h"
#include "app/MenuBarModel.h"
#include "capture/HotKeyCenter.h"
#include "integration/OpenRequest.h"
#include "platform/Clock.h"
#include "platform/Events.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::app;
using namespace kovi::app::test;

// Both the poll timer and the time it runs on come from ManualClock, so nothing happens until the
// test advances it. FakeClipboard's reads counter tells a look at the contents apart from a poll
// that found nothing new.
TEST(ClipboardMonitor, FollowsTheClipboardWithinASecondAndRetestsOnlyOnChange)
{
    FakeServices services;
    FakeClipboard clipboard;
    ManualClock clock;
    ClipboardMonitor monitor(clipboard, services, clock);
    EXPECT_EQ(clipboard.reads, 1) << "the first test runs at once";
    EXPECT_FALSE(monitor.importable());
    // Attached after construction, so the spy counts only the flips that follow the first test.
    QSignalSpy changed(&monitor, &ClipboardMonitor::importableChanged);

    // An unchanged clipboard is never read again.
    clock.advance(10 * ClipboardMonitor::pollIntervalMs);
    // Ten intervals pass with the count untouched, and reads stays at the 1 from construction: a
    // poll must go by the count and not by the contents.
    EXPECT_EQ(clipboard.reads, 1);

    // Someone copies an image.
    services.importable = true;
    // The new count is what makes the next poll look; a changed services.importable alone would go
    // unnoticed.
    clipboard.count = 1;
    // The earlier advance was a whole number of intervals, so the next poll is due exactly one
    // interval from here. One millisecond short must change nothing, and the last one must bring
    // the change.
    clock.advance(ClipboardMonitor::pollIntervalMs - 1);
    EXPECT_FALSE(monitor.importable());
    clock.advance(1);
    EXPECT_TRUE(monitor.importable());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(clipboard.reads, 2);

    // Plain text that cannot be imported.
    services.importable = false;
    clipboard.count = 2;
    clock.advance(ClipboardMonitor::pollIntervalMs);
    EXPECT_FALSE(monitor.importable());
    EXPECT_EQ(changed.count(), 2);

    // A change to content of the same kind: tested again, nothing announced.
    clipboard.count = 3;
    clock.advance(ClipboardMonitor::pollIntervalMs);
    // The reads add up as one at construction, one for the image, one for the text and one for
    // this change. The answer stayed false, so the signal count remains 2.
    EXPECT_EQ(clipboard.reads, 4);
    EXPECT_EQ(changed.count(), 2);
}

TEST(ClipboardMonitor, StopsPollingWhenDestroyed)
{
    FakeServices services;
    FakeClipboard clipboard;
    ManualClock clock;
    {
        // The inner scope destroys the monitor while the clock still lives, so that the clock can
        // be asked whether a timer was left behind.
        ClipboardMonitor monitor(clipboard, services, clock);
        EXPECT_EQ(clock.pendingTimers(), 1);
    }
    EXPECT_EQ(clock.pendingTimers(), 0);
}

// One form for every shortcut shown (tray, window menu, Settings): Qt's key
// sequence in its native text, from the binding's key and modifier bits.
TEST(TrayMenu, ShortcutsShowTheBindingsKeyAndModifiersInOneForm)
{
    struct Case {
        const char* name;
        // No value stands for a binding the user removed. In shortcut, no value means that there
        // is nothing to show, either for that reason or because the key code is not known.
        std::optional<HotKeyCombo> combo;
        std::optional<QKeySequence> shortcut;
        const char* shown; // the text Settings and the Capture menu show, Linux's names for the keys
    };
    // The rows fix the modifier bits: 256 gives Meta, 512 Shift, 2048 Alt and 4096 Ctrl, so 0x1100
    // (4096 + 256) is Ctrl with Meta. The text inside the combo must not matter: key 96 carries
    // "Ctrl+Shift+5" yet has to come out as F5.
    const Case cases[] = {
        {"default capture area", HotKeyCombo{1, 0x1100, ""}, QKeySequence(Qt::CTRL | Qt::META | Qt::Key_S), "Super+Ctrl+S"},
        {"super stays super", HotKeyCombo{40, 256 | 2048, "Alt+Super+K"}, QKeySequence(Qt::META | Qt::ALT | Qt::Key_K), "Super+Alt+K"},
        {"named key keeps its name", HotKeyCombo{96, 4096 | 512, "Ctrl+Shift+5"}, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F5), "Ctrl+Shift+F5"},
        {"other bits ignored", HotKeyCombo{9, 512 | 1 | 8192, "Shift+V"}, QKeySequence(Qt::SHIFT | Qt::Key_V), "Shift+V"},
        {"digit", HotKeyCombo{18, 4096, "Ctrl+1"}, QKeySequence(Qt::CTRL | Qt::Key_1), "Ctrl+1"},
        {"space", HotKeyCombo{49, 4096 | 2048, ""}, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Space), "Ctrl+Alt+Space"},
        {"removed binding", std::nullopt, std::nullopt, ""},
        {"unknown key", HotKeyCombo{200, 4096, "Ctrl+?"}, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keyboardShortcutForHotKey(c.combo), c.shortcut);
        // Rows without a combo or a shortcut stop at the check above; their empty shown text is
        // never compared.
        if (c.combo && c.shortcut)
            EXPECT_EQ(capture::HotKeyCenter::displayText(c.combo->keyCode, c.combo->carbonModifiers, {}),
                      QString::fromUtf8(c.shown));
    }
    EXPECT_EQ(capture::HotKeyCenter::displayText(96, 4096 | 512, {}), QStringLiteral("Ctrl+Shift+F5"));
}

namespace {
// A tray model on fakes, with one FakeServices filling both service parameters. Members are
// destroyed in reverse order, so the model goes before the monitor, and the monitor before the
// clock its timer is registered with.
struct MenuFixture {
    FakeServices services;
    FakeClipboard clipboard;
    ManualClock clock;
    Events events;
    integration::OpenRequest openRequest{events};
    std::unique_ptr<ClipboardMonitor> monitor;
    int fronts = 0;
    std::unique_ptr<MenuBarModel> model;

    MenuFixture()
    {
        monitor = std::make_unique<ClipboardMonitor>(clipboard, services, clock);
        // The callback holds the fixture's address and counts how often the window is asked to
        // come forward.
        model = std::make_unique<MenuBarModel>(services, services, openRequest, *monitor, [this] { ++fronts; });
    }
};
} // namespace

TEST(TrayMenu, ItemsInOrderWithShortcutsAndStates)
{
    MenuFixture f;
    f.services.combos[HotKeyAction::saveClipboard] = std::nullopt; // the user removed it
    // This is a copy of the menu as it stands now, so the check after the clipboard change has to
    // call entries() again.
    const auto entries = f.model->entries();
    QStringList titles;
    for (const auto& e : entries)
        titles << (e.separator ? QStringLiteral("---") : e.title);
    EXPECT_EQ(titles, (QStringList{"Capture Area", "Capture Fullscreen", "Capture Window…", "---", "Save Clipboard",
                                   "New Note", "---", "Open Kovi"}));
    EXPECT_EQ(entries[0].shortcut, QKeySequence(Qt::CTRL | Qt::META | Qt::Key_S));
    EXPECT_FALSE(entries[4].shortcut.has_value()) << "a removed binding removes the shortcut, not the item";
    EXPECT_FALSE(entries[4].enabled) << "nothing importable on the clipboard";
    // These are the items other than Save Clipboard; 3 and 6 are separators.
    for (int i : {0, 1, 2, 5, 7})
        EXPECT_TRUE(entries[size_t(i)].enabled);

    // One clipboard change has to travel from the monitor to the model and be announced once, for
    // the menu to be rebuilt with the item enabled.
    QSignalSpy changed(f.model.get(), &MenuBarModel::changed);
    f.services.importable = true;
    f.clipboard.count = 1;
    f.clock.advance(ClipboardMonitor::pollIntervalMs);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(f.model->entries()[4].enabled);
}

TEST(TrayMenu, ItemsRunTheirActions)
{
    using Item = MenuBarModel::Item;
    MenuFixture f;
    f.model->trigger(Item::saveClipboard); // disabled: nothing happens
    f.model->trigger(Item::captureArea);
    f.model->trigger(Item::captureFullscreen);
    f.model->trigger(Item::captureWindow);
    f.services.importable = true;
    f.clipboard.count = 1;
    f.clock.advance(ClipboardMonitor::pollIntervalMs);
    f.model->trigger(Item::saveClipboard);
    // Two items run as hot key actions and two as direct screen captures. performHotKey(2) appears
    // once, at the end, which shows that the first trigger of Save Clipboard was dropped.
    EXPECT_EQ(f.services.calls, (QStringList{"performHotKey(1)", "captureScreen(fullScreen)", "captureScreen(window)",
                                             "performHotKey(2)"}));
    EXPECT_EQ(f.fronts, 0);
    f.model->trigger(Item::openKovi);
    EXPECT_EQ(f.fronts, 1);
}

TEST(TrayMenu, NewNoteOpensTheSavedNoteOnly)
{
    MenuFixture f;

    f.services.note = std::nullopt; // the store cannot save
    f.model->trigger(MenuBarModel::Item::newNote);
    EXPECT_EQ(f.fronts, 0);
    EXPECT_FALSE(f.openRequest.pendingClipObjectURI().has_value());

    f.services.note = QStringLiteral("x-coredata://S/Clip/p12");
    // The model is rebuilt with a callback that notes what was pending at the moment the window
    // came forward. Had the request been posted first, the note's URI would be caught here.
    std::optional<QString> pendingAtFront;
    f.model = std::make_unique<MenuBarModel>(f.services, f.services, f.openRequest, *f.monitor, [&] {
        ++f.fronts;
        pendingAtFront = f.openRequest.pendingClipObjectURI();
    });
    f.model->trigger(MenuBarModel::Item::newNote);
    EXPECT_EQ(f.fronts, 1);
    // pendingAtFront starts out empty too, so it is the fronts count above that proves the
    // callback ran.
    EXPECT_FALSE(pendingAtFront.has_value()) << "the window comes forward first";
    EXPECT_EQ(f.openRequest.takePendingClipObjectURI(), QStringLiteral("x-coredata://S/Clip/p12"));
}
