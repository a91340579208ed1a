// The shortcut recorder: which key presses make a shortcut, the glyph text,
// and the recording states with storing and removal through the centre.
#include "capture/ShortcutRecorder.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::capture;
using Action = HotKeyCenter::Action;
using Combo = HotKeyCenter::Combo;

namespace {

// Drives the recorder in two ways: the static key-to-combo mapping is checked as a table, and the
// recording states run against a real HotKeyCenter over in-memory defaults and a stub backend.
// Presses reach the recorder through handleKey or, in the last test, as Qt events sent to another
// object. The centre is the shared state: what the recorder stores or removes is read back from
// it, or from a second recorder built on it. The fixture tests call appear() before anything else
// on a recorder.
class NoGrabs final : public hotkeys::HotKeyBackend {
public:
    // Ignores its arguments, so the outcome depends on refuse alone and no key is ever taken from
    // the desktop.
    Status registerKey(quint32, quint32, quint16) override
    {
        if (refuse)
            return Error{QStringLiteral("HotKeys"), 1, QStringLiteral("Global shortcuts need an X11 display.")};
        return Status::success();
    }
    void unregisterKey(quint32) override {}
    // Read on each call, so a test can flip it after the centre has been built and the next
    // registration sees the change.
    bool refuse = false;
};

struct PressCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    // Empty for presses that make no shortcut; an empty optional equals only another empty one, so
    // a combo returned by mistake fails the comparison.
    std::optional<Combo> combo;
};

class RecordedPress : public ::testing::TestWithParam<PressCase> {};

TEST_P(RecordedPress, MakesTheBindingWithGlyphsInFixedOrder)
{
    EXPECT_EQ(ShortcutRecorder::comboForKey(GetParam().key, GetParam().modifiers), GetParam().combo);
}

// The second number is a sum of modifier bits: Control 4096, Alt 2048, Shift 512, Super 256.
// Control with Shift gives 4608, and all four give 6912. The text order is fixed as Super, Ctrl,
// Alt, Shift, whatever order the flags are written in.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordedPress,
    ::testing::Values(
        PressCase{"ControlShiftS", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, Combo{1, 4608, QStringLiteral("Ctrl+Shift+S")}},
        PressCase{"OptionBeforeCommand", Qt::Key_K, Qt::MetaModifier | Qt::AltModifier, Combo{40, 2304, QStringLiteral("Super+Alt+K")}},
        PressCase{"AllFour", Qt::Key_V, Qt::MetaModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier,
                  Combo{9, 6912, QStringLiteral("Super+Ctrl+Alt+Shift+V")}},
        PressCase{"ShiftedDigitShowsItsKey", Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, Combo{18, 4608, QStringLiteral("Ctrl+Shift+1")}},
        PressCase{"FunctionKey", Qt::Key_F5, Qt::ControlModifier, Combo{96, 4096, QStringLiteral("Ctrl+F5")}},
        PressCase{"KeypadFlagIgnored", Qt::Key_S, Qt::ControlModifier | Qt::KeypadModifier, Combo{1, 4096, QStringLiteral("Ctrl+S")}},
        PressCase{"NoModifier", Qt::Key_S, Qt::NoModifier, std::nullopt},
        PressCase{"ShiftAlone", Qt::Key_S, Qt::ShiftModifier, std::nullopt},
        PressCase{"KeyOutsideTheTable", Qt::Key_Eacute, Qt::ControlModifier, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The default Capture Area shortcut as Linux desktops name its keys.
QString defaultArea() { return QStringLiteral("Super+Ctrl+S"); }

// Member order matters: the centre is built from the backend, defaults and clock, and the recorder
// from the centre, so each must be declared after what it uses. Destruction then runs in reverse.
class Recorder : public ::testing::Test {
protected:
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    NoGrabs backend;
    ManualClock clock;
    HotKeyCenter center{backend, *defaults, {}, clock};
    ShortcutRecorder recorder{Action::captureArea, center};
};

TEST_F(Recorder, NeverSetActionShowsItsDefaultWithTheRemoveButton)
{
    recorder.appear();
    EXPECT_EQ(recorder.buttonText(), defaultArea());
    EXPECT_TRUE(recorder.showsRemoveButton());
}

TEST_F(Recorder, RecordingStoresTheNextShortcut)
{
    recorder.appear();
    recorder.toggleRecording();
    EXPECT_EQ(recorder.buttonText(), QStringLiteral("Press keys…"));
    EXPECT_FALSE(recorder.showsRemoveButton());

    EXPECT_FALSE(recorder.handleKey(Qt::Key_Control, Qt::ControlModifier)); // modifiers alone: still recording
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_TRUE(recorder.handleKey(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.display(), QStringLiteral("Ctrl+Alt+K"));
    // The extra parentheses keep the macro from splitting the braced list at its commas. 6144 is
    // Control 4096 plus Alt 2048.
    EXPECT_EQ(center.combo(Action::captureArea), (Combo{40, 6144, QStringLiteral("Ctrl+Alt+K")}));
}

struct EndCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
};

// Takes the parameter through WithParamInterface because Recorder already derives from Test;
// TestWithParam would bring in a second Test base.
class RecordingEndsWithoutChange : public Recorder, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RecordingEndsWithoutChange, KeepsTheOldShortcut)
{
    recorder.appear();
    recorder.startRecording();
    // True although nothing is stored: the press is used up by ending the recording.
    EXPECT_TRUE(recorder.handleKey(GetParam().key, GetParam().modifiers));
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.display(), defaultArea());
    // The display check alone would also pass if the default had been written out, so this makes
    // sure no value was stored.
    EXPECT_FALSE(defaults->contains(QStringLiteral("hotkey.captureArea")));
}

// Escape cancels even with Control held, which would otherwise satisfy the modifier rule. A letter
// with no modifier or only Shift ends recording, whereas a modifier key pressed by itself keeps it
// going.
INSTANTIATE_TEST_SUITE_P(Cases, RecordingEndsWithoutChange,
                         ::testing::Values(EndCase{"Escape", Qt::Key_Escape, Qt::NoModifier},
                                           EndCase{"EscapeWithControl", Qt::Key_Escape, Qt::ControlModifier},
                                           EndCase{"LetterAlone", Qt::Key_S, Qt::NoModifier},
                                           EndCase{"ShiftLetter", Qt::Key_S, Qt::ShiftModifier}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only a shortcut Kovi registered is shown as one that works.
TEST_F(Recorder, ActiveOnlyOnceRegistered)
{
    recorder.appear();
    EXPECT_FALSE(recorder.active()) << "set, but not registered yet";
    int changes = 0;
    QObject::connect(&recorder, &ShortcutRecorder::changed, [&] { ++changes; });
    // A refused registration must leave the recorder inactive, although its shortcut is set.
    backend.refuse = true;
    EXPECT_FALSE(center.registerAction(Action::captureArea));
    EXPECT_FALSE(recorder.active());
    backend.refuse = false;
    EXPECT_TRUE(center.registerAction(Action::captureArea));
    EXPECT_TRUE(recorder.active());
    EXPECT_GE(changes, 1) << "the view hears it";
    // With another action registered too, removal must still turn this recorder inactive: active()
    // follows its own action.
    EXPECT_TRUE(center.registerAction(Action::saveClipboard));
    recorder.removeShortcut();
    EXPECT_FALSE(recorder.active());
}

TEST_F(Recorder, SecondClickStopsWithoutChange)
{
    recorder.appear();
    recorder.toggleRecording();
    recorder.toggleRecording();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.buttonText(), defaultArea());
}

TEST_F(Recorder, RemovalLeavesNoShortcutAlsoForANewControl)
{
    recorder.appear();
    recorder.removeShortcut();
    EXPECT_EQ(recorder.buttonText(), QStringLiteral("Record Shortcut"));
    EXPECT_FALSE(recorder.showsRemoveButton());
    EXPECT_FALSE(center.isRegistered(Action::captureArea));

    // A fresh recorder on the same centre would show the default if removal were remembered only
    // in the first one.
    ShortcutRecorder reopened(Action::captureArea, center);
    reopened.appear();
    EXPECT_EQ(reopened.buttonText(), QStringLiteral("Record Shortcut"));
}

// Records what reaches it, to see that the recorded press is consumed.
class Receiver : public QObject {
public:
    // Counts only presses that get as far as the object itself; one stopped by an event filter
    // never arrives here.
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress)
            ++presses;
        return QObject::event(e);
    }
    int presses = 0;
};

TEST_F(Recorder, ApplicationKeyPressIsRecordedAndConsumedOnce)
{
    recorder.appear();
    recorder.startRecording();
    Receiver receiver;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // sendEvent delivers before it returns, so the checks can follow without running an event
    // loop.
    QCoreApplication::sendEvent(&receiver, &press);
    EXPECT_EQ(receiver.presses, 0);
    EXPECT_EQ(recorder.display(), QStringLiteral("Ctrl+Shift+V"));

    // Recording is over: the next press goes through untouched.
    QKeyEvent next(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier);
    QCoreApplication::sendEvent(&receiver, &next);
    EXPECT_EQ(receiver.presses, 1);
    EXPECT_EQ(recorder.display(), QStringLiteral("Ctrl+Shift+V"));
}

} // namespace
