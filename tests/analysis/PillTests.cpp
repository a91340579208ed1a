/*
 * Checks what the analyzing pill shows, and what its buttons do, as the batch's counts and the
 * tagging hold change. State goes in from two sides: the counts through the fake progress, the
 * hold through a TaggingControl over in-memory defaults, fake power and a manual clock. The pill
 * reads both, so the tests set them and then compare its getters; the button test goes the other
 * way, from the pill to the control. The last test loads the QML over the same model and compares
 * what its items show.
 */
#include "Fakes.h"
#include "analysis/AnalyzingPillModel.h"
#include "analysis/TaggingControl.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// Names the statically linked QML module so that the linker keeps it; without this the harness's
// "import Kovi.Window" in the last test could not be resolved.
Q_IMPORT_QML_PLUGIN(Kovi_WindowPlugin)

using namespace kovi;
using analysis::AnalyzingPillModel;

namespace {

// The members' order is part of the setup: control is built from defaults, power and clock, and
// pill from progress and control, so each must be declared after what it is built from.
class Pill : public ::testing::Test {
protected:
    // n distinct object IDs (the pill only counts them).
    QSet<os::ObjectID> ids(int n)
    {
        // The keys run from 1 to n in one entity and store, so ids(3) holds keys 1, 2 and 3. The
        // same n gives the same IDs again.
        QSet<os::ObjectID> out;
        for (int i = 0; i < n; ++i)
            out.insert(os::ObjectID(&m_entity, QStringLiteral("store"), i + 1));
        return out;
    }

    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    test::FakePower power;
    ManualClock clock;
    analysis::TaggingControl control{*defaults, power, clock};
    test::FakeProgress progress;
    AnalyzingPillModel pill{progress, control};

private:
    os::EntityDescription m_entity;
};

} // namespace

TEST_F(Pill, ShowsNothingWithoutClips)
{
    EXPECT_FALSE(pill.visible());
}

TEST_F(Pill, FormsTextsAndControlsFollowTheBatchAndTheHold)
{
    // active counts the clips still to finish and total the whole batch, so 3 of 5 reads
    // "Analyzing 2 of 5…". The detailed form goes with a batch above one; the pause control also
    // shows for a batch of one once that is paused.
    struct Case {
        const char* name;
        int active;
        int total;
        bool pause;
        bool battery;
        bool detailed;
        const char* icon;
        const char* status;
        const char* compact;
        bool controlShown;
        const char* controlText;
        const char* toolTip;
    };
    const Case cases[] = {
        {"one running", 1, 1, false, false, false, "spinner", "Analyzing 0 of 1…", "Analyzing 1…", false, "",
         "Pause tagging (the current item finishes)"},
        {"five, two done", 3, 5, false, false, true, "spinner", "Analyzing 2 of 5…", "Analyzing 3…", true, "",
         "Pause tagging (the current item finishes)"},
        {"paused, four waiting", 4, 4, true, false, true, "pause.circle.fill", "Paused: 4 waiting", "Paused: 4 waiting",
         true, "Resume", "Resume tagging"},
        {"paused, batch of one", 1, 1, true, false, false, "pause.circle.fill", "Paused: 1 waiting",
         "Paused: 1 waiting", true, "Resume", "Resume tagging"},
        {"on battery", 2, 2, false, true, true, "battery.25", "On battery: 2 waiting", "On battery: 2 waiting", true,
         "Tag now", "Tag these now, without waiting for power"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the hold of the row before. togglePause flips the state, so a pause left over
        // from "paused, four waiting" would turn the next row's toggle into a resume.
        control.cancelAll();
        if (c.pause)
            control.togglePause(false);
        if (c.battery)
            control.updateActiveHold(analysis::TaggingControl::HoldReason::battery);
        progress.setCounts(ids(c.active), c.total);
        EXPECT_TRUE(pill.visible());
        EXPECT_EQ(pill.detailed(), c.detailed);
        EXPECT_EQ(pill.skipShown(), c.detailed);
        EXPECT_EQ(pill.stateIcon(), QString::fromUtf8(c.icon));
        EXPECT_EQ(pill.statusText(), QString::fromUtf8(c.status));
        EXPECT_EQ(pill.compactText(), QString::fromUtf8(c.compact));
        EXPECT_EQ(pill.pauseControlShown(), c.controlShown);
        EXPECT_EQ(pill.pauseControlText(), QString::fromUtf8(c.controlText));
        EXPECT_EQ(pill.pauseControlToolTip(), QString::fromUtf8(c.toolTip));
        // The bar's value is what is done: 5 - 3 = 2 in the second row, 0 in the others, where the
        // whole batch is still active.
        EXPECT_EQ(pill.progressValue(), c.total - c.active);
    }
}

TEST_F(Pill, ButtonsDriveTheTaggingControl)
{
    progress.setCounts(ids(3), 5);
    // The spy starts after the counts are set, so the signal it sees comes from the toggle and not
    // from setCounts.
    QSignalSpy changed(&pill, &AnalyzingPillModel::changed);
    pill.togglePause();
    EXPECT_TRUE(control.isPaused());
    EXPECT_EQ(pill.pauseControlText(), QStringLiteral("Resume"));
    EXPECT_FALSE(changed.isEmpty());

    // Both the setting and the power source are changed while the manual pause holds, so the next
    // toggle lifts that pause and meets the battery hold.
    defaults->setValue(QStringLiteral("pauseTaggingOnBattery"), true);
    power.onBattery = true;
    pill.togglePause(); // resume: the battery now holds
    EXPECT_EQ(pill.pauseControlText(), QStringLiteral("Tag now"));
    // Under a battery hold the same button means "Tag now": it sets the override and does not
    // pause.
    pill.togglePause();
    EXPECT_TRUE(control.batteryOverrideActive());

    const int token = control.cancelToken();
    pill.skip();
    EXPECT_EQ(control.cancelToken(), token + 1);
}

TEST_F(Pill, ABatchOfZeroOrOneHasABarOfOne)
{
    // A total of 0 beside an active clip still gives a bar of one, so its range is not empty.
    progress.setCounts(ids(1), 0);
    EXPECT_EQ(pill.progressTotal(), 1);
    progress.setCounts(ids(1), 1);
    EXPECT_EQ(pill.progressTotal(), 1);
    EXPECT_EQ(pill.skipToolTip(),
              QStringLiteral("Skip the waiting items — they stay saved without AI tags (Regenerate adds them later)"));
}

// The library window's pill, loaded from its QML over the model: a batch of
// one reads the short text, a larger batch the status line with its bar.
TEST_F(Pill, TheWindowsPillShowsTheModelsTextsForEachState)
{
    QQmlEngine engine;
    QList<QQmlError> warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError>& w) { warnings += w; });
    // Must be set before create(), as the harness binds pillModel while it is built.
    engine.rootContext()->setContextProperty(QStringLiteral("pillModel"), &pill);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Kovi.Window
        StatusOverlay {
            width: 600
            window: QtObject {
                property var navigator: QtObject { property bool gridMode: true }
                property var toast: null
                property var services: QtObject { property var analysisPill: pillModel }
                function glyph(name) { return name }
            }
        })",
                      QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Window/pill-harness.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << qPrintable(component.errorString());
    // A missing item is reported by its name here; the ASSERT_TRUE below then ends the test before
    // a null pointer is used.
    auto item = [&](const char* name) {
        auto* found = root->findChild<QQuickItem*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    };
    QQuickItem* box = item("analysisPill");
    QQuickItem* text = item("analysisPillText");
    QQuickItem* bar = item("analysisPillBar");
    QQuickItem* pause = item("analysisPillPause");
    QQuickItem* skip = item("analysisPillSkip");
    ASSERT_TRUE(box && text && bar && pause && skip);
    EXPECT_FALSE(box->isVisible()) << "no clip in analysis";

    const struct {
        const char* name;
        int active;
        int total;
        bool pause;
        const char* text;
        bool bar;
        bool pauseShown;
        bool skipShown;
    } cases[] = {
        {"one running", 1, 1, false, "Analyzing 1…", false, false, false},
        {"five, two done", 3, 5, false, "Analyzing 2 of 5…", true, true, true},
        {"paused, batch of one", 1, 1, true, "Paused: 1 waiting", false, true, false},
        {"paused, four waiting", 4, 4, true, "Paused: 4 waiting", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Toggles where the state differs from the row's: the pause goes on at the third row and
        // stays for the fourth.
        if (control.isPaused() != c.pause)
            control.togglePause(false);
        progress.setCounts(ids(c.active), c.total);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(text->property("text").toString(), QString::fromUtf8(c.text));
        EXPECT_EQ(bar->isVisible(), c.bar);
        EXPECT_EQ(pause->isVisible(), c.pauseShown);
        EXPECT_EQ(skip->isVisible(), c.skipShown);
    }
    progress.setCounts({}, 0);
    EXPECT_FALSE(box->isVisible());
    // Warnings gathered since the engine was made, such as a binding's error at load or on a state
    // change, each fail the test.
    for (const QQmlError& w : warnings)
        ADD_FAILURE() << qPrintable(w.toString());
}
