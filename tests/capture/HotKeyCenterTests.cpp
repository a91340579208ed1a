// Global hot keys: the stored JSON, defaults and removal, registration with a
// backend that may refuse, the 0.3 s repeat filter, and the key table that
// maps stored key codes to X11 keys.
#include "ingest/IntakeLibrary.h"
#include "capture/CapturePill.h"
#include "capture/HotKeyCenter.h"
#include "platform/hotkeys/X11KeyTable.h"
#include "support/TempRoot.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::capture;
using Action = HotKeyCenter::Action;
using Combo = HotKeyCenter::Combo;

namespace {

// Exercises HotKeyCenter, which keeps a binding per action as JSON in Defaults, registers it with
// a backend and turns presses into callbacks. FakeBackend takes the place of the real key grabber:
// it logs calls, holds the grabs, refuses chosen keysyms and can fire a press, so these tests need
// no display. The HotKeys fixture joins it to in-memory defaults, a manual clock and two counters.
// Further tests cover decoding, the key table and the X11 backend, and those that need a real X
// display skip themselves without one.
class FakeBackend final : public hotkeys::HotKeyBackend {
public:
    struct Grab {
        quint32 keysym;
        quint16 modifiers;
        // Lets the tests compare a keysym and its modifiers in one EXPECT_EQ.
        bool operator==(const Grab&) const = default;
    };
    Status registerKey(quint32 id, quint32 keysym, quint16 modifiers) override
    {
        // Logged before the refusal check, so the log also shows attempts that fail.
        log << QStringLiteral("register %1").arg(id);
        // Refusal goes by keysym alone, whatever the modifiers, and leaves the grabs untouched.
        if (refused.contains(keysym))
            return Error{QStringLiteral("hotkeys"), 3, QStringLiteral("Another application already uses this shortcut.")};
        grabs[id] = {keysym, modifiers};
        return Status::success();
    }
    void unregisterKey(quint32 id) override
    {
        log << QStringLiteral("unregister %1").arg(id);
        // Erasing an id that holds no grab does nothing, so releasing twice is harmless here.
        grabs.erase(id);
    }
    // Calls the handler directly, as a real backend would on a key event; an action that runs
    // later has been deferred by the center.
    void press(quint32 id) const { pressed(id); }

    // Keyed by the id the center registers: 1 is captureArea and 2 is saveClipboard.
    std::map<quint32, Grab> grabs;
    QSet<quint32> refused;
    QStringList log;
};

constexpr quint16 kControlShift = hotkeys::x11Control | hotkeys::x11Shift;
constexpr quint16 kControlSuper = hotkeys::x11Control | hotkeys::x11Super;

class HotKeys : public ::testing::Test {
protected:
    // Only center is initialised here. The members it refers to are declared above it, so they are
    // built before it and destroyed after it.
    HotKeys()
        : center(backend, *defaults, {[this] { ++captures; }, [this] { ++saves; }}, clock)
    {
    }
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    FakeBackend backend;
    ManualClock clock;
    int captures = 0;
    int saves = 0;
    HotKeyCenter center;
};

// Super-based defaults: a terminal's paste (Ctrl+Shift+V) and many programs'
// Save As (Ctrl+Shift+S) stay theirs.
TEST_F(HotKeys, FreshInstallationRegistersControlSuperSAndV)
{
    EXPECT_TRUE(center.registerAction(Action::captureArea));
    EXPECT_TRUE(center.registerAction(Action::saveClipboard));
    // For a lower-case letter the X11 keysym equals its character code, so 's' can be compared
    // directly.
    EXPECT_EQ(backend.grabs.at(1), (FakeBackend::Grab{'s', kControlSuper}));
    EXPECT_EQ(backend.grabs.at(2), (FakeBackend::Grab{'v', kControlSuper}));
    // 0x1100 is Control, 0x1000 (4096), plus Command, 0x0100 (256), which is written as Super
    // here.
    EXPECT_EQ(center.combo(Action::captureArea), (Combo{1, 0x1100, QStringLiteral("Super+Ctrl+S")}));
    EXPECT_EQ(center.combo(Action::saveClipboard), (Combo{9, 0x1100, QStringLiteral("Super+Ctrl+V")}));
    // Using a default does not store it, so an absent key keeps meaning that the default applies.
    EXPECT_FALSE(defaults->contains(QStringLiteral("hotkey.captureArea")));
}

TEST_F(HotKeys, StoredJsonHasTheThreeMembers)
{
    // 2304 is 2048 for Option plus 256 for Command, which the backend sees as Alt and Super.
    // Setting a binding registers it at once, without a registerAction call.
    center.setCombo(Combo{40, 2304, QStringLiteral("Alt+Super+K")}, Action::saveClipboard);
    const QString stored = defaults->stringValue(QStringLiteral("hotkey.saveClipboard"));
    const QJsonObject object = QJsonDocument::fromJson(stored.toUtf8()).object();
    EXPECT_EQ(object.size(), 3);
    EXPECT_EQ(object.value(QStringLiteral("keyCode")).toInt(), 40);
    EXPECT_EQ(object.value(QStringLiteral("carbonModifiers")).toInt(), 2304);
    EXPECT_EQ(object.value(QStringLiteral("display")).toString(), QStringLiteral("Alt+Super+K"));
    EXPECT_EQ(backend.grabs.at(2), (FakeBackend::Grab{'k', quint16(hotkeys::x11Alt | hotkeys::x11Super)}));
}

TEST_F(HotKeys, BindingSurvivesTheDefaultsFile)
{
    test::TempRoot dir;
    const QString path = dir.file(QStringLiteral("defaults.json"));
    {
        // This instance is gone at the end of the block, so the reader below can only learn the
        // bindings from the file.
        auto file = Defaults::atFile(path);
        HotKeyCenter writer(backend, *file, {}, clock);
        // 4608 | 256 is 4864: Control 4096, Shift 512 and Command 256.
        writer.setCombo(Combo{1, 4608 | 256, QStringLiteral("Ctrl+Shift+Super+S")}, Action::captureArea);
        writer.removeCombo(Action::saveClipboard);
    }
    auto file = Defaults::atFile(path);
    HotKeyCenter reader(backend, *file, {}, clock);
    // The display text comes back in the desktop's order, Super first, though it was stored as
    // Ctrl+Shift+Super+S.
    EXPECT_EQ(reader.combo(Action::captureArea), (Combo{1, 4864, QStringLiteral("Super+Ctrl+Shift+S")}));
    // The removal is kept in the file as well; otherwise the default would return here.
    EXPECT_EQ(reader.combo(Action::saveClipboard), std::nullopt);
}

struct DecodeCase {
    const char* name;
    QByteArray json;
    // Without a value, the JSON must be rejected as a whole.
    std::optional<Combo> combo;
};

class HotKeyDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(HotKeyDecode, ReadsOnlyCompleteBindings)
{
    EXPECT_EQ(HotKeyCenter::decode(GetParam().json), GetParam().combo);
}

// The glyph case shows that the display of a known key is rebuilt from its code and modifiers:
// 6912 is 4096 + 2048 + 512 + 256, so all four modifiers are named. Code 200 has no known key, so
// its stored text is kept. A missing member, a number given as text, a negative code or a fraction
// rejects the whole binding.
INSTANTIATE_TEST_SUITE_P(
    Cases, HotKeyDecode,
    ::testing::Values(
        DecodeCase{"Complete", R"({"keyCode":9,"carbonModifiers":4608,"display":"Ctrl+Shift+V"})", Combo{9, 4608, QStringLiteral("Ctrl+Shift+V")}},
        DecodeCase{"MemberOrderFree", R"({"display":"Ctrl+A","keyCode":0,"carbonModifiers":4096})", Combo{0, 4096, QStringLiteral("Ctrl+A")}},
        DecodeCase{"OldGlyphsAreWrittenAsThisDesktopWritesThem", R"({"keyCode":1,"carbonModifiers":6912,"display":"\u2303\u2325\u21E7\u2318S"})",
                   Combo{1, 6912, QStringLiteral("Super+Ctrl+Alt+Shift+S")}},
        DecodeCase{"UnknownKeyKeepsItsText", R"({"keyCode":200,"carbonModifiers":4096,"display":"Ctrl+?"})",
                   Combo{200, 4096, QStringLiteral("Ctrl+?")}},
        DecodeCase{"EmptyValueIsRemoved", "", std::nullopt},
        DecodeCase{"MissingDisplay", R"({"keyCode":9,"carbonModifiers":4608})", std::nullopt},
        DecodeCase{"MissingKeyCode", R"({"carbonModifiers":4608,"display":"x"})", std::nullopt},
        DecodeCase{"KeyCodeAsText", R"({"keyCode":"9","carbonModifiers":4608,"display":"x"})", std::nullopt},
        DecodeCase{"NegativeKeyCode", R"({"keyCode":-1,"carbonModifiers":4608,"display":"x"})", std::nullopt},
        DecodeCase{"FractionalModifiers", R"({"keyCode":1,"carbonModifiers":4608.5,"display":"x"})", std::nullopt},
        DecodeCase{"NotJson", "not json", std::nullopt},
        DecodeCase{"Array", "[1,2,3]", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HotKeyEncode, RoundTrips)
{
    // 4096 | 2048 is Control and Option, and 122 is the code of F1.
    const Combo combo{122, 4096 | 2048, QStringLiteral("Ctrl+Alt+F1")};
    EXPECT_EQ(HotKeyCenter::decode(HotKeyCenter::encode(combo)), combo);
}

TEST_F(HotKeys, RemovedBindingRegistersNothingAndHasNoDefault)
{
    center.registerAction(Action::saveClipboard);
    center.removeCombo(Action::saveClipboard);
    // A removed binding is stored as an empty string. The fallback "absent" would come back if the
    // key were missing, and a missing key would bring the default back.
    EXPECT_EQ(defaults->stringValue(QStringLiteral("hotkey.saveClipboard"), QStringLiteral("absent")), QString());
    EXPECT_EQ(center.combo(Action::saveClipboard), std::nullopt);
    EXPECT_FALSE(center.isRegistered(Action::saveClipboard));
    EXPECT_EQ(backend.grabs.count(2), 0u);

    // A later launch registers only the capture hot key.
    backend.log.clear();
    EXPECT_TRUE(center.registerAction(Action::captureArea));
    EXPECT_FALSE(center.registerAction(Action::saveClipboard));
    // The removed action never reaches the backend, not even as a failed attempt.
    EXPECT_EQ(backend.log, QStringList{QStringLiteral("register 1")});
}

TEST_F(HotKeys, UndecodableStoredValueCountsAsRemoved)
{
    // The display member is missing, so decoding fails. The default does not step in for a value
    // that is present but unreadable.
    defaults->setValue(QStringLiteral("hotkey.captureArea"), QStringLiteral(R"({"keyCode":1,"carbonModifiers":4608})"));
    EXPECT_EQ(center.combo(Action::captureArea), std::nullopt);
    EXPECT_FALSE(center.registerAction(Action::captureArea));
    EXPECT_TRUE(backend.grabs.empty());
}

TEST_F(HotKeys, RegisteringAgainReplacesTheOldGrab)
{
    center.registerAction(Action::captureArea);
    // Drops the first registration from the log, leaving only the calls made by the replacement.
    backend.log.clear();
    center.setCombo(Combo{0, 4096, QStringLiteral("Ctrl+A")}, Action::captureArea);
    // The old grab is released before the new one is made, as both use id 1.
    EXPECT_EQ(backend.log, (QStringList{QStringLiteral("unregister 1"), QStringLiteral("register 1")}));
    // Key code 0 is the letter A, a valid code and not a sign for no key.
    EXPECT_EQ(backend.grabs.at(1), (FakeBackend::Grab{'a', hotkeys::x11Control}));
}

TEST_F(HotKeys, RefusedGrabIsReportedAndAnotherBindingStillWorks)
{
    // Refuses every combination with S, so the default fails while X can still be taken later.
    backend.refused.insert('s');
    std::vector<Action> changes;
    QObject::connect(&center, &HotKeyCenter::registrationChanged, [&](Action a) { changes.push_back(a); });

    EXPECT_FALSE(center.registerAction(Action::captureArea));
    EXPECT_FALSE(center.isRegistered(Action::captureArea));
    const QString taken = QStringLiteral("Super+Ctrl+S");
    // The center puts the combination in front and uses its own wording, not the backend's
    // message.
    EXPECT_EQ(center.registrationError(Action::captureArea),
              taken + QStringLiteral(" is already used by another program. Choose another shortcut."));
    // The stored binding is still the one the settings show.
    EXPECT_EQ(center.combo(Action::captureArea)->display, taken);

    center.setCombo(Combo{7, 4608, QStringLiteral("Ctrl+Shift+X")}, Action::captureArea);
    EXPECT_TRUE(center.isRegistered(Action::captureArea));
    EXPECT_TRUE(center.registrationError(Action::captureArea).isEmpty());
    // The signal comes once for the refusal and once for the success, so listeners hear of
    // failures too.
    EXPECT_EQ(changes, (std::vector<Action>{Action::captureArea, Action::captureArea}));
}

// A new combination another program holds is refused: the earlier binding
// stays stored and working, and the clash is named.
TEST_F(HotKeys, ABindingAnotherProgramHoldsIsRefused)
{
    // Gives the action a working grab on Super+Ctrl+V, which the refused change must not cost it.
    ASSERT_TRUE(center.registerAction(Action::saveClipboard));
    backend.refused.insert('k');
    // False tells the caller that the new binding was neither stored nor taken.
    EXPECT_FALSE(center.setCombo(Combo{40, 2304, QStringLiteral("Alt+Super+K")}, Action::saveClipboard));
    EXPECT_EQ(center.combo(Action::saveClipboard)->keyCode, 9u) << "the earlier binding stays";
    EXPECT_FALSE(defaults->contains(QStringLiteral("hotkey.saveClipboard"))) << "still the default, as before";
    EXPECT_TRUE(center.isRegistered(Action::saveClipboard));
    // Whatever the attempt did on the way, V has to be held again at the end.
    EXPECT_EQ(backend.grabs.at(2), (FakeBackend::Grab{'v', kControlSuper}));
    // The error names the refused combination, not the one still in force, and writes it in the
    // desktop's order: Super+Alt+K for the given Alt+Super+K.
    EXPECT_EQ(center.registrationError(Action::saveClipboard),
              QStringLiteral("Super+Alt+K") + QStringLiteral(" is already used by another program. Choose another shortcut."));

    // A free one is taken.
    EXPECT_TRUE(center.setCombo(Combo{7, 4608, QStringLiteral("Ctrl+Shift+X")}, Action::saveClipboard));
    EXPECT_TRUE(center.registrationError(Action::saveClipboard).isEmpty());
}

TEST_F(HotKeys, KeyCodeOutsideTheTableIsNotRegistered)
{
    // Code 200 has no entry in the key table, so there is no keysym to grab.
    center.setCombo(Combo{200, 4096, QStringLiteral("Ctrl+?")}, Action::captureArea);
    EXPECT_FALSE(center.isRegistered(Action::captureArea));
    EXPECT_FALSE(center.registrationError(Action::captureArea).isEmpty());
    EXPECT_TRUE(backend.grabs.empty());
}

TEST_F(HotKeys, RepeatsWithinThreeTenthsOfASecondRunOnce)
{
    // The first run sets the filter's start. The call at 200 ms is dropped and does not restart
    // the 0.3 s, so the one at 300 ms runs; counted from the dropped call, only 100 ms would have
    // passed. The limit itself already lets a call through.
    center.perform(Action::captureArea);
    clock.advance(200);
    center.perform(Action::captureArea);
    EXPECT_EQ(captures, 1);
    clock.advance(100); // 0.3 s after the first run
    center.perform(Action::captureArea);
    EXPECT_EQ(captures, 2);

    // Each action has its own filter.
    center.perform(Action::saveClipboard);
    EXPECT_EQ(saves, 1);
}

TEST_F(HotKeys, PressRunsTheActionFromTheEventLoop)
{
    center.registerAction(Action::saveClipboard);
    backend.press(2);
    // The press is only queued so far; the action does not run inside the backend's callback.
    EXPECT_EQ(saves, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(saves, 1);

    // A press and a menu choice within 0.3 s save once; unknown ids do nothing.
    center.perform(Action::saveClipboard);
    // Neither 0 nor 7 belongs to an action, so both presses are ignored. The clock has not moved,
    // which is why the call to perform() above is dropped as a repeat.
    backend.press(0);
    backend.press(7);
    QCoreApplication::processEvents();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(captures, 0);
}

// Restores an environment variable when the test ends.
class EnvironmentOverride {
public:
    // The old value is read in the initialiser list, before the body overwrites it. m_had tells an
    // unset variable from one set to an empty string, as qgetenv returns empty for both.
    EnvironmentOverride(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentOverride()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

TEST(X11HotKeysSession, WaylandRegistrationFailsAndSaysWhy)
{
    // Set before the backend and the center exist, so both see a Wayland session from the start.
    EnvironmentOverride wayland("WAYLAND_DISPLAY", "wayland-0");
    hotkeys::X11HotKeys backend;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    ManualClock clock;
    HotKeyCenter center(backend, *defaults, {}, clock);
    EXPECT_FALSE(center.registerAction(Action::saveClipboard));
    EXPECT_FALSE(center.isRegistered(Action::saveClipboard));
    EXPECT_EQ(center.registrationError(Action::saveClipboard),
              QStringLiteral("Kovi cannot register global shortcuts in this Wayland session: the desktop offers no shortcuts portal."));
}

TEST(X11HotKeysSession, NoDisplayFailsAndSaysWhy)
{
    EnvironmentOverride session("XDG_SESSION_TYPE", "x11");
    // A Wayland display in the surroundings would produce the other message, so the test cannot
    // show its point there.
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        GTEST_SKIP() << "runs outside a Wayland session";
    // Empties the variable, so there is no display to connect to.
    EnvironmentOverride display("DISPLAY", "");
    hotkeys::X11HotKeys backend;
    // Asks the backend itself, so this is its own message and not the center's wording.
    const Status status = backend.registerKey(1, 's', hotkeys::x11Control);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, QStringLiteral("Global shortcuts need an X11 display."));
}

struct KeyCase {
    quint32 keyCode;
    quint32 keysym;
    // The key as Qt reports it, which may be the shifted one.
    int qtKey;
};

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, MapsStoredCodesToX11KeysAndQtKeysToCodes)
{
    const auto key = hotkeys::keyForCode(GetParam().keyCode);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->keysym, GetParam().keysym);
    // The reverse lookup also accepts shifted keys: Qt::Key_Exclam leads to code 18, the 1 key,
    // and Qt::Key_Greater to 47, the full stop.
    ASSERT_TRUE(hotkeys::keyForQtKey(GetParam().qtKey).has_value());
    EXPECT_EQ(hotkeys::keyForQtKey(GetParam().qtKey)->keyCode, GetParam().keyCode);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyTable,
                         ::testing::Values(KeyCase{1, 's', Qt::Key_S}, KeyCase{9, 'v', Qt::Key_V},
                                           KeyCase{0, 'a', Qt::Key_A}, KeyCase{6, 'z', Qt::Key_Z},
                                           KeyCase{29, '0', Qt::Key_0}, KeyCase{18, '1', Qt::Key_Exclam},
                                           KeyCase{47, '.', Qt::Key_Greater}, KeyCase{49, ' ', Qt::Key_Space},
                                           KeyCase{122, 0xffbe, Qt::Key_F1}, KeyCase{111, 0xffc9, Qt::Key_F12}));

TEST(KeyTable, EveryCodeAndKeysymAppearsOnce)
{
    // Goes through codes 0 to 255 and collects what the table returns. A duplicate would make the
    // way back from a keysym or a Qt key ambiguous.
    QSet<quint32> codes;
    QSet<quint32> keysyms;
    for (quint32 code = 0; code < 256; ++code) {
        if (auto key = hotkeys::keyForCode(code)) {
            EXPECT_FALSE(codes.contains(key->keyCode)) << code;
            EXPECT_FALSE(keysyms.contains(key->keysym)) << code;
            codes.insert(key->keyCode);
            keysyms.insert(key->keysym);
        }
    }
    // The exact size of the table; adding or removing a key means changing this number.
    EXPECT_EQ(codes.size(), 62);
    EXPECT_FALSE(hotkeys::keyForCode(53).has_value()); // Escape is never a shortcut key
}

TEST(KeyTable, ModifierBitsBecomeX11Masks)
{
    // 0x1200 is Control, 0x1000, plus Shift, 0x0200.
    EXPECT_EQ(hotkeys::x11Modifiers(0x1200), kControlShift);
    EXPECT_EQ(hotkeys::x11Modifiers(256), hotkeys::x11Super);
    EXPECT_EQ(hotkeys::x11Modifiers(2048), hotkeys::x11Alt);
    // 0x10000 is none of the four modifier bits and is dropped, leaving Control.
    EXPECT_EQ(hotkeys::x11Modifiers(0x10000 | 4096), hotkeys::x11Control);
}

} // namespace

// --- On a real X display ------------------------------------------------------
// Runs only with the xcb platform (for instance under Xvfb):
//   DISPLAY=:97 QT_QPA_PLATFORM=xcb kovi_capture_tests --gtest_filter='X11*'
// Another program (xclip) owns the clipboard with a PNG; xdotool presses
// Control+Shift+V; the grab fires and the clipboard becomes a clip.

namespace {

class X11SaveClipboard : public test::IntakeLibrary {};

TEST_F(X11SaveClipboard, TheDefaultShortcutSavesACopiedPng)
{
    const QString xclip = QStandardPaths::findExecutable(QStringLiteral("xclip"));
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    // Both tools and a usable X session are needed; with any of them missing the test is skipped,
    // not failed.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || xclip.isEmpty() || xdotool.isEmpty()
        || !hotkeys::X11HotKeys::sessionProblem().isEmpty())
        GTEST_SKIP() << "needs an X11 display, the xcb platform, xclip and xdotool";

    os::Context& main = ctx();
    ingest::IngestPipeline& pipeline = pipe();

    const QString png = files.write(QStringLiteral("copied.png"), test::pngBytes(12, 8));
    QProcess owner; // stays in the foreground while it owns the clipboard
    owner.start(xclip, {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                        QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-i"), png});
    ASSERT_TRUE(owner.waitForStarted());
    // That xclip has started does not mean it owns the clipboard yet. Pressing the keys before Qt
    // sees the PNG could save nothing.
    ASSERT_TRUE(test::waitFor([] {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasFormat(QStringLiteral("image/png"));
    }));

    ManualClock clock; // the repeat filter's time: each press comes well after the last
    CapturePill pill(clock);
    hotkeys::X11HotKeys backend;
    const std::unique_ptr<ClipboardReader> reader = systemClipboardReader();
    // Only the save action has a callback. It captures the pipeline, pill and reader by reference,
    // and all of them are set up before the center, so they outlive it.
    HotKeyCenter center(backend, *defaults,
                        {{}, [&pipeline, &pill, &reader] { saveClipboardToLibrary(pipeline, pill, *reader); }}, clock);
    ASSERT_TRUE(center.registerAction(Action::captureArea)) << center.registrationError(Action::captureArea).toStdString();
    ASSERT_TRUE(center.registerAction(Action::saveClipboard)) << center.registrationError(Action::saveClipboard).toStdString();

    // xdotool lets go of the modifiers before the key; the shortcut must
    // still fire on the next press.
    bool saved = true;
    // Two rounds, stopping at the first that fails, so a failure does not cost a second wait.
    for (int presses = 1; presses <= 2 && saved; ++presses) {
        // The manual clock does not move by itself; without this step the second press would fall
        // within 0.3 s of the first and be dropped.
        clock.advance(1000); // past the repeat filter
        QProcess press;
        press.start(xdotool, {QStringLiteral("key"), QStringLiteral("ctrl+super+v")});
        ASSERT_TRUE(press.waitForFinished());
        EXPECT_EQ(press.exitCode(), 0);
        // Round one waits for one clip and round two for two, so each press must add a clip. The
        // count is what proves the second press, as the pill may still hold the first one's
        // message.
        saved = test::waitFor([&] {
            auto found = main.fetch<store::Clip>();
            return found.ok() && found.value().size() == presses
                && pill.message() == QLatin1String("Saved to Kovi");
        });
    }
    // xclip is ended before the result is asserted, so a failed run also reaches this point and
    // does not leave it holding the clipboard.
    owner.kill();
    owner.waitForFinished();
    ASSERT_TRUE(saved);
    EXPECT_EQ(pill.message(), QStringLiteral("Saved to Kovi"));
    // Gives both grabs back to the X server before the backend goes.
    center.removeCombo(Action::captureArea);
    center.removeCombo(Action::saveClipboard);
}

} // namespace

namespace {

TEST(X11Grabs, CombinationHeldByAnotherClientIsRefused)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !hotkeys::X11HotKeys::sessionProblem().isEmpty())
        GTEST_SKIP() << "needs an X11 display and the xcb platform";
    // Two instances are two X clients, like two programs.
    hotkeys::X11HotKeys holder;
    hotkeys::X11HotKeys other;
    // Both instances use id 7, which shows that ids belong to one instance and that the clash is
    // over the key itself.
    ASSERT_TRUE(holder.registerKey(7, 'j', hotkeys::x11Control | hotkeys::x11Alt).ok());
    const Status refused = other.registerKey(7, 'j', hotkeys::x11Control | hotkeys::x11Alt);
    // Stops here if the grab was granted after all, since there would be no error to read.
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, QStringLiteral("Another application already uses this shortcut."));
    // Nothing of the refused grab is left behind: once the holder lets go,
    // the other client can take the combination.
    holder.unregisterKey(7);
    // Succeeds with the same id that was refused before, so the failed attempt does not block a
    // later one.
    EXPECT_TRUE(other.registerKey(7, 'j', hotkeys::x11Control | hotkeys::x11Alt).ok());
    other.unregisterKey(7);
}

} // namespace
